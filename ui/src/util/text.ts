// Text helpers of the page. Lengths are UTF-16 code units, but a cut never splits a surrogate pair.

const isHigh = (c: number) => c >= 0xd800 && c <= 0xdbff;
const isLow = (c: number) => c >= 0xdc00 && c <= 0xdfff;

/** The first `n` code units of `s`, one fewer when the cut would split a surrogate pair. */
export function headUnits(s: string, n: number): string {
  if (n <= 0) return '';
  if (s.length <= n) return s;
  return isHigh(s.charCodeAt(n - 1)) && isLow(s.charCodeAt(n)) ? s.slice(0, n - 1) : s.slice(0, n);
}

/** The last `n` code units of `s`, one fewer when the cut would split a surrogate pair. */
export function tailUnits(s: string, n: number): string {
  if (n <= 0) return '';
  if (s.length <= n) return s;
  const start = s.length - n;
  return isLow(s.charCodeAt(start)) && isHigh(s.charCodeAt(start - 1)) ? s.slice(start + 1) : s.slice(start);
}

/** `s` from position `i`, moved one on when `i` falls inside a surrogate pair. */
export function fromUnit(s: string, i: number): string {
  if (i <= 0) return s;
  if (i < s.length && isLow(s.charCodeAt(i)) && isHigh(s.charCodeAt(i - 1))) return s.slice(i + 1);
  return s.slice(i);
}

/** `s` from `a` to `b`, both ends kept off the middle of a surrogate pair. */
export function sliceUnits(s: string, a: number, b: number): string {
  const from = fromUnit(s, a);
  const skipped = s.length - from.length;
  return headUnits(from, Math.max(0, b - skipped));
}

/** Lower case, canonical decomposition, combining marks removed ("É" compares as "e"). */
export const foldForMatch = (text: string): string => text.toLowerCase().normalize('NFD').replace(/\p{M}/gu, '');

// A web address: a scheme, "://" and what follows up to white space, a quote or a bracket. The
// scheme starts at the first letter of its run of scheme characters, found from the run's start
// only: tried from every letter of a long word, the search would take time in its square.
const WEB_ADDRESS = /(?<![A-Za-z0-9+.-])([0-9+.-]*)[A-Za-z][A-Za-z0-9+.-]*:\/\/[^\s"'<>()]*/g;
/** The text with each web address replaced by a space, for rules that read its words. */
export const withoutWebAddresses = (text: string): string => text.replace(WEB_ADDRESS, (_, lead: string) => `${lead} `);

// A search for the first non-space character rather than a trimmed copy: messages are long and
// this runs over the whole thread on every render.
const NON_SPACE = /\S/;
export const isBlank = (s: string | null | undefined): boolean => !s || !NON_SPACE.test(s);
