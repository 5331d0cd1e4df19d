// Attaching files to the next message: from the picker or a drop, read one by one, then fitted
// to the context. One intake at a time.
import { attachmentId, dropKey, fitAttachments, IMAGE_TYPES, isImageType, isTextType, lastSegment, MAX_ATTACHMENTS, TEXT_TYPES } from '../../chat/attachments';
import type { AttachmentItem } from '../../chat/envelope';
import { errorText, friendlyError } from '../../errors/friendlyError';
import { quotedList } from '../../i18n/quoted';
import { tr } from '../../i18n/useT';
import { onDragDrop, openDialog, type DragDropEvent } from '../../native/bridge';
import { call } from '../../native/commands';
import { useStore } from '../../store';
import { selectLang } from '../../store/slices/settings/selectors';
import { effectiveModel } from '../models/effectiveModel';
import { knownVision, modelReadsImages } from './model';

const store = useStore.getState;
const REPEATED_DROP_MS = 1500;

/** A failure told in the interface language, naming the file; `fallback` when it says nothing. */
const told = (e: unknown, fallback: string, file?: string) => (errorText(e).trim() ? friendlyError(e, { file }) : fallback);

async function visionFlag(): Promise<boolean> {
  const model = effectiveModel(store());
  if (!model) return false;
  return knownVision(model) || (await modelReadsImages(model));
}

/** Refits the list to the context size and the draft; keeps the list when nothing changed. */
export function refitAttachments(): void {
  const s = store();
  if (s.attachments.length === 0) return;
  const fit = fitAttachments(s.attachments, s.settings.context_size, s.draft);
  const changed = fit.files.some((f, i) => f.text !== s.attachments[i]?.text || f.excerpted !== s.attachments[i]?.excerpted || f.id !== s.attachments[i]?.id);
  if (changed) s.setAttachments(fit.files);
}

export async function attachPaths(raw: readonly string[]): Promise<void> {
  const s = store();
  if (s.streaming || s.loadingModel || s.attaching || s.screen === 'onboarding') return;
  s.setAttaching(true);
  try {
    const paths = [...new Set(raw.map((p) => p.trim()).filter((p) => p !== ''))];
    const free = MAX_ATTACHMENTS - store().attachments.length;
    if (free <= 0) {
      s.pushToast('info', tr('app.toastMaxAttachments', { max: MAX_ATTACHMENTS }));
      return;
    }
    const vision = paths.some(isImageType) ? await visionFlag() : false;
    const accepted = paths.filter((p) => isTextType(p) || (vision && isImageType(p)));
    // Each file left out is named, under what kept it out.
    const unreadable = paths.filter((p) => !isTextType(p) && !isImageType(p));
    const unseen = vision ? [] : paths.filter(isImageType);
    const named = (list: string[]) => ({ count: list.length, names: quotedList(list.map(lastSegment), selectLang(store())) });
    if (accepted.length === 0) {
      if (unseen.length > 0) s.pushToast('info', tr('app.toastVisionNotReady'));
      if (unreadable.length > 0) s.pushToast('info', tr('app.toastUnsupportedType', named(unreadable)));
      return;
    }
    if (unseen.length > 0) s.pushToast('info', tr('app.toastImagesSkipped', named(unseen)));
    if (unreadable.length > 0) s.pushToast('info', tr('app.toastFilesSkipped', named(unreadable)));
    const names = new Set(store().attachments.map((a) => a.name.toLowerCase()));
    const fresh = accepted.filter((p) => !names.has(lastSegment(p).toLowerCase()));
    if (fresh.length > free) s.pushToast('info', tr('app.toastMaxAttachments', { max: MAX_ATTACHMENTS }));
    const toRead = fresh.slice(0, free);
    const items: AttachmentItem[] = [];
    for (const path of toRead) {
      try {
        if (isImageType(path)) {
          const img = await call('ingest_image', { path });
          items.push({ id: attachmentId(), name: img.name, kind: 'image', source: '', text: '', truncated: false, excerpted: false, path: img.path, mime: img.mime, imageUrl: img.data_url });
        } else {
          const doc = await call('read_attachment', { path });
          items.push({ id: attachmentId(), name: doc.name, kind: 'text', source: doc.text, text: doc.text, truncated: doc.truncated, excerpted: false });
        }
      } catch (e) {
        store().pushToast('error', told(e, tr('app.toastReadFileFailed'), lastSegment(path)));
      }
    }
    if (items.length === 0) return;
    const st = store();
    const fit = fitAttachments([...st.attachments, ...items].slice(0, MAX_ATTACHMENTS), st.settings.context_size, st.draft);
    st.setAttachments(fit.files);
    if (fit.warned) st.pushToast('info', tr('app.toastFileTooLong'));
  } finally {
    store().setAttaching(false);
  }
}

/** Resolves once no reply streams, no model loads and no intake runs. */
function intakeFree(): Promise<void> {
  const free = (s: ReturnType<typeof store>) => !s.streaming && !s.loadingModel && !s.attaching;
  if (free(store())) return Promise.resolve();
  return new Promise((resolve) => {
    const stop = useStore.subscribe((s) => {
      if (!free(s)) return;
      stop();
      resolve();
    });
  });
}

// The shell's picker does not hold the window: a second press would open a second one.
let pickerOpen = false;

export async function openAttachPicker(): Promise<void> {
  const s = store();
  if (pickerOpen || s.streaming || s.loadingModel || s.attaching) return;
  if (s.attachments.length >= MAX_ATTACHMENTS) {
    s.pushToast('info', tr('app.toastMaxAttachments', { max: MAX_ATTACHMENTS }));
    return;
  }
  pickerOpen = true;
  let chosen: string | string[] | null;
  try {
    const vision = await visionFlag();
    chosen = await openDialog({
      title: tr('app.attachDialogTitle'),
      multiple: true,
      filters: [{
        name: tr(vision ? 'app.attachFilterDocsImages' : 'app.attachFilterDocs'),
        extensions: [...TEXT_TYPES, ...(vision ? IMAGE_TYPES : [])],
      }],
    });
  } catch (e) {
    store().pushToast('error', told(e, tr('app.toastOpenPickerFailed')));
    return;
  } finally {
    pickerOpen = false;
  }
  if (chosen === null) return;
  // A reply may have started while the picker was open: its files wait for it to end.
  await intakeFree();
  await attachPaths(Array.isArray(chosen) ? chosen : [chosen]);
}

let lastDrop = { key: '', at: 0 };

export function onWindowDrop(e: DragDropEvent): void {
  const s = store();
  if (e.type === 'enter' || e.type === 'over') return s.setDropActive(true);
  s.setDropActive(false);
  if (e.type !== 'drop') return;
  const key = dropKey(e.paths);
  const now = Date.now();
  if (key !== '' && key === lastDrop.key && now - lastDrop.at < REPEATED_DROP_MS) return;
  lastDrop = { key, at: now };
  void attachPaths(e.paths);
}

/** Subscribes to the window's file drops; the returned function ends it. */
export function subscribeDrops(): () => void {
  let live = true;
  let off: (() => void) | undefined;
  onDragDrop(onWindowDrop).then((u) => (live ? (off = u) : u()), () => {});
  return () => {
    live = false;
    off?.();
  };
}

export interface PreviewRequest {
  name: string;
  kind: 'text' | 'image';
  text?: string;
  imageUrl?: string;
  imagePath?: string;
  note?: string;
}

/** Resolves what the preview dialog shows, reading a stored image again; null when it cannot. */
export async function resolvePreview(r: PreviewRequest): Promise<PreviewRequest | null> {
  if (r.kind === 'image' && r.imagePath && !r.imageUrl) {
    try {
      return { ...r, imageUrl: await call('read_image_data_url', { path: r.imagePath }) };
    } catch {
      store().pushToast('error', tr('app.toastImagePreviewFailed'));
      return null;
    }
  }
  return r;
}
