// The attach envelope: how a user message with attached files is stored. It keeps the list of
// files and the typed text apart from the text meant for the model:
//   <!--quorel:attach:v1-->\n{"files":[…],"body":"…"}\n<!--quorel:llm-->\n<model text>
import { headUnits } from '../util/text';

export const ATTACH_MARKER = '<!--quorel:attach:v1-->';
export const MODEL_MARKER = '<!--quorel:llm-->';
export const PREVIEW_LENGTH = 8000;
const SEPARATOR = '\n\n---\n\n';
const ATTACHMENTS_HEADING = 'Pièces jointes :\n\n';

/** An attachment as the page holds it while the message is being written. */
export interface AttachmentItem {
  id: string;
  name: string;
  kind: 'text' | 'image';
  source: string;
  text: string;
  truncated: boolean;
  excerpted: boolean;
  path?: string;
  mime?: string;
  imageUrl?: string;
}

/** A file entry of a stored envelope. */
export interface EnvelopeFile {
  name: string;
  kind: 'text' | 'image';
  truncated: boolean;
  excerpted: boolean;
  preview: string;
  mime?: string;
  imagePath?: string;
}

export interface ParsedEnvelope {
  files: EnvelopeFile[];
  body: string;
  modelText: string;
}

export function attachmentPreview(text: string, limit = PREVIEW_LENGTH): string {
  const t = text.replace(/\r\n/g, '\n').trim();
  if (t.length <= limit) return t;
  return headUnits(t, limit).trimEnd() + '\n\n[…]';
}

/** A section title of the text for the model: the name, marked when an excerpt or cut on reading. */
export function attachmentLabel(a: { name: string; excerpted?: boolean; truncated?: boolean }): string {
  if (a.excerpted) return a.name + ' (extrait)';
  if (a.truncated) return a.name + ' (tronqué)';
  return a.name;
}

function fileEntry(item: AttachmentItem): EnvelopeFile {
  const kind = item.kind ?? 'text';
  const entry: EnvelopeFile = {
    name: item.name,
    kind,
    truncated: item.truncated,
    excerpted: item.excerpted,
    preview: kind === 'image' ? '' : attachmentPreview(item.text !== '' ? item.text : item.source),
  };
  if (item.mime) entry.mime = item.mime;
  if (kind === 'image') entry.imagePath = item.path ?? '';
  return entry;
}

const section = (item: AttachmentItem): string =>
  item.kind === 'image'
    ? `## ${item.name}\n\n[Image jointe]`
    : `## ${attachmentLabel(item)}\n\n${item.text.trim()}`;

function envelope(files: EnvelopeFile[], body: string, modelText: string): string {
  return `${ATTACH_MARKER}\n${JSON.stringify({ files, body })}\n${MODEL_MARKER}\n${modelText}`;
}

/** The stored content of a message: the trimmed draft alone, or the envelope over the fitted items. */
export function buildAttachEnvelope(draft: string, items: readonly AttachmentItem[]): string {
  const body = draft.trim();
  if (items.length === 0) return body;
  const ordered = [...items.filter((i) => i.kind !== 'image'), ...items.filter((i) => i.kind === 'image')];
  const modelText = ATTACHMENTS_HEADING + ordered.map(section).join('\n\n') + (body !== '' ? SEPARATOR + body : '');
  return envelope(ordered.map(fileEntry), body, modelText);
}

const escapeRegExp = (s: string) => s.replace(/[.*+?^${}()|[\]\\]/g, '\\$&');

function sectionPreview(modelText: string, name: string): string {
  const m = new RegExp(`## ${escapeRegExp(name)}[^\\n]*\\n\\n([\\s\\S]*?)(?=\\n## |$)`).exec(modelText);
  return m ? attachmentPreview(m[1]) : '';
}

const plain = (content: string): ParsedEnvelope => ({ files: [], body: content, modelText: content });

export function parseAttachEnvelope(content: string): ParsedEnvelope {
  if (!content.startsWith(ATTACH_MARKER)) return plain(content);
  let rest = content.slice(ATTACH_MARKER.length);
  if (rest.startsWith('\n')) rest = rest.slice(1);
  const split = rest.indexOf(`\n${MODEL_MARKER}\n`);
  if (split < 0) return plain(content);
  const modelText = rest.slice(split + MODEL_MARKER.length + 2);
  let parsed: unknown;
  try {
    parsed = JSON.parse(rest.slice(0, split));
  } catch {
    return plain(content);
  }
  if (parsed === null || typeof parsed !== 'object') return plain(content);
  const o = parsed as Record<string, unknown>;
  const list = Array.isArray(o.files) ? o.files : [];
  const files = list.map((raw): EnvelopeFile => {
    const e = (raw && typeof raw === 'object' ? raw : {}) as Record<string, unknown>;
    const name = typeof e.name === 'string' && e.name !== '' ? e.name : 'fichier';
    const kind = e.kind === 'image' ? 'image' : 'text';
    const preview =
      typeof e.preview === 'string' && e.preview !== '' ? e.preview : kind === 'text' ? sectionPreview(modelText, name) : '';
    const file: EnvelopeFile = { name, kind, truncated: Boolean(e.truncated), excerpted: Boolean(e.excerpted), preview };
    if (e.mime !== undefined) file.mime = e.mime as string;
    if (e.imagePath !== undefined) file.imagePath = e.imagePath as string;
    return file;
  });
  return { files, body: typeof o.body === 'string' ? o.body : '', modelText };
}

export const envelopeModelText = (content: string): string => parseAttachEnvelope(content).modelText;

/** The content after an edit of the last message: the attachments kept, the body replaced; empty when nothing is left. */
export function editAttachEnvelope(oldContent: string, draft: string): string {
  const body = draft.trim();
  if (!oldContent.startsWith(ATTACH_MARKER)) return body;
  const old = parseAttachEnvelope(oldContent);
  let part = '';
  if (old.files.length > 0) {
    if (old.body.trim() === '') part = old.modelText;
    else if (old.modelText.endsWith(SEPARATOR + old.body)) part = old.modelText.slice(0, -(SEPARATOR + old.body).length);
    else if (old.modelText.endsWith('\n\n' + old.body)) part = old.modelText.slice(0, -('\n\n' + old.body).length);
    else part = old.modelText;
  }
  const modelText = part !== '' && body !== '' ? part + SEPARATOR + body : part === '' ? body : part;
  if (modelText.trim() === '') return '';
  return envelope(old.files, body, modelText);
}

/** Whether a text sent to the model holds attached files (after a context block, if any). */
export const carriesAttachments = (modelText: string): boolean => modelText.includes(`${ATTACHMENTS_HEADING}## `);
