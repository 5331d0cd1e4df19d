// The failure texts written in the native sources, read from the C++ files themselves:
//   - every string literal given to `fail(...)`, `fail_as(...)`, `failed(...)`, `Error(...)`,
//     `std::unexpected(...)` or `OpenFailure{...}`;
//   - every string constant (`constexpr` or `const`, a literal or a `std::format` of one);
//   - every French literal of a `std::format(...)` or of a `return "..."` (texts built by a helper).
// Comments, log lines and the start-up dialog's own texts (src/startup_text.cpp, src/shell/) are
// left out. A literal's "{}" slots are filled with a plain number; a literal joined to a cause at
// run time ("scan interrompu: " + what) is kept as written.
// Only the French ones are kept: a text in English needs no other form.
// For tests only: the page never reads the sources.

const SOURCES = import.meta.glob('../../../src/**/*.{cpp,hpp}', { query: '?raw', import: 'default', eager: true }) as Record<string, string>;

export interface NativeText {
  file: string;
  text: string;
}

// A C++ string literal, escapes included; raw and prefixed literals are not used for texts.
const LITERAL = /"((?:[^"\\\n]|\\.)*)"/g;

const unescape = (s: string) => s.replace(/\\(["'\\nt])/g, (_, c: string) => (c === 'n' ? '\n' : c === 't' ? '\t' : c));

/** The literals of a piece of code, adjacent ones joined as the compiler joins them. */
function literalsOf(code: string): string[] {
  const out: string[] = [];
  let last = -1;
  for (const m of code.matchAll(LITERAL)) {
    const value = unescape(m[1]);
    const between = last < 0 ? null : code.slice(last, m.index);
    if (between !== null && /^\s*$/.test(between) && out.length > 0) out[out.length - 1] += value;
    else out.push(value);
    last = m.index + m[0].length;
  }
  return out;
}

/** The argument list that opens at `open` (the index of its "("), literals skipped whole. */
function argumentsAt(code: string, open: number): string {
  let depth = 0;
  for (let i = open; i < code.length; i++) {
    const c = code[i];
    if (c === '"') {
      for (i++; i < code.length && code[i] !== '"'; i++) if (code[i] === '\\') i++;
      continue;
    }
    if (c === '(' || c === '{') depth++;
    else if (c === ')' || c === '}') {
      depth--;
      if (depth === 0) return code.slice(open + 1, i);
    }
  }
  return code.slice(open + 1);
}

const withoutComments = (code: string) => code.replace(/\/\*[\s\S]*?\*\//g, '').replace(/(^|[^:"])\/\/.*$/gm, '$1');

const CALLS = /\b(?:fail|fail_as|failed|Error|std::unexpected|OpenFailure)\s*[({]/g;
const CONSTANTS = /\b(?:constexpr|const)\s+(?:const\s+)?(?:char\s*\*\s*(?:const\s+)?|std::string_view\s+|std::string\s+)\w+\s*=\s*([^;]*);/g;
const BUILT = /\b(?:std::format\s*\(|return\s+(?="))/g;

/** A literal in French: an accented letter or a French word of a failure. */
export const looksFrench = (text: string): boolean =>
  /[àâäçéèêëîïôöùûüÿœæ]/i.test(text) ||
  /\b(?:le|la|les|de|du|des|un|une|est|pas|ou|et|en|au|aux|trop|aucune?|fichier|dossier|invalide|introuvable|impossible|sans|pour|avec|dans|sur|vide|requise?|autorisée?s?)\b/i.test(text);

const sample = (text: string) => text.replace(/\{[^{}]*\}/g, '7');

export function nativeSourceTexts(): NativeText[] {
  const found = new Map<string, NativeText>();
  for (const [path, raw] of Object.entries(SOURCES)) {
    const file = path.replace(/^(\.\.\/)+/, '');
    if (file.startsWith('src/shell/') || file === 'src/startup_text.cpp') continue;
    const code = withoutComments(raw).replace(/^.*\b(?:log::\w+|fprintf)\s*\(.*$/gm, '');
    const pieces: [code: string, frenchOnly: boolean][] = [];
    for (const m of code.matchAll(CALLS)) pieces.push([argumentsAt(code, m.index + m[0].length - 1), false]);
    for (const m of code.matchAll(CONSTANTS)) pieces.push([m[1], false]);
    for (const m of code.matchAll(BUILT)) {
      const at = m.index + m[0].length;
      pieces.push([m[0].startsWith('return') ? code.slice(at, code.indexOf(';', at)) : argumentsAt(code, at - 1), true]);
    }
    for (const [piece, frenchOnly] of pieces) {
      for (const literal of literalsOf(piece)) {
        if (frenchOnly && !looksFrench(literal)) continue;
        const text = sample(literal).trim();
        if (looksFrench(text) && !found.has(text)) found.set(text, { file, text });
      }
    }
  }
  return [...found.values()];
}
