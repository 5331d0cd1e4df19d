// The sources screen's work: the global folders, adding, rescanning, removing and revealing
// them, and following scans (its own through the events, another's by polling). The state
// lives while the screen is shown; answers that arrive after it was left are ignored.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { errorText, friendlyError } from '../../errors/friendlyError';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { useStore } from '../../store';
import type { ScanProgress, ScanStats, SourceRoot } from '../../types';
import { subscribeAll } from '../events';
import { pickFolder } from '../folderPicker';
import { checkMeaningModel } from './meaningModel';
import { isFolderFailure, isScanCancellation, isScanRefusal, rootsAreStale, unscannedText } from './scanErrors';

export const POLL_MS = 400;

export interface SourcesScreenState {
  roots: SourceRoot[];
  /** A list has been answered (this visit's, or a known one from before). */
  listed: boolean;
  working: boolean;
  picking: boolean;
  removingId: string | null;
  lastProgress: ScanProgress | null;
  /** "all", a root id, or null: which rescan icon turns (and the progress row shows). */
  spinning: string | null;
  cancelling: boolean;
  /** The folders the last rescan could not scan: root id -> the native reason. */
  unscanned: Record<string, string>;
}

// The last list answered, kept between visits: the screen draws it at once and replaces it with
// the list it asks for, so that opening it never flashes the empty hint nor waits for the read.
let knownRoots: SourceRoot[] | null = null;

/** Reads the list ahead of a visit, when the settings navigation opens; failures are silent. */
export async function preloadSourceRoots(): Promise<void> {
  try {
    knownRoots = await call('list_source_roots');
  } catch {
    // the screen asks again when it is shown
  }
}

/** For tests: the next screen starts with no known list. */
export function forgetKnownRoots(): void {
  knownRoots = null;
}

const initial = (): SourcesScreenState => ({
  roots: knownRoots ?? [], listed: knownRoots !== null, working: false, picking: false, removingId: null,
  lastProgress: null, spinning: null, cancelling: false, unscanned: {},
});

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));
const toast = (tone: 'success' | 'info' | 'error', message: string) => useStore.getState().pushToast(tone, message);

export class SourcesScreen {
  readonly state: StoreApi<SourcesScreenState> = createStore(initial);
  private shown = false;
  private generation = 0;
  private unsubscribe: () => void = () => {};

  private get s() {
    return this.state.getState();
  }
  private set(patch: Partial<SourcesScreenState>) {
    if (!this.shown) return;
    if (patch.roots) knownRoots = patch.roots;
    this.state.setState(patch.roots ? { ...patch, listed: true } : patch);
  }

  /** Notes which folders a rescan could not scan; a folder scanned since is forgotten. */
  private noteRescan(stats: ScanStats[], labelOf: (id: string) => string, tell: boolean) {
    const unscanned = { ...this.s.unscanned };
    for (const st of stats) {
      if (st.error === undefined) {
        delete unscanned[st.root_id];
        continue;
      }
      unscanned[st.root_id] = st.error;
      if (tell) toast('error', unscannedText(labelOf(st.root_id), st.error));
    }
    this.set({ unscanned });
  }

  private labelOf = (id: string) => this.s.roots.find((r) => r.id === id)?.label ?? id;

  /** Called once when the screen is shown. */
  async show(): Promise<void> {
    this.shown = true;
    void checkMeaningModel();
    this.unsubscribe = subscribeAll({
      'sources:scan-progress': (p) => this.set({ lastProgress: p }),
      'sources:scan-done': () => this.set({ lastProgress: null, cancelling: false }),
    });
    try {
      const roots = await call('list_source_roots');
      this.set({ roots });
      if (await call('is_source_scan_busy')) {
        void this.waitForIdleScanner();
        return;
      }
      if (!this.shown || !rootsAreStale(roots, Date.now())) return;
      this.set({ spinning: 'all' });
      let waiting = false;
      try {
        const stats = await call('rescan_source_roots');
        await this.reload();
        // Silent: a folder that is gone is told on its card only.
        this.noteRescan(stats, this.labelOf, false);
        void checkMeaningModel();
      } catch (e) {
        if (isScanRefusal(e)) {
          waiting = true;
          void this.waitForIdleScanner();
        }
      }
      if (!waiting) this.set({ spinning: null });
    } catch {
      // the list and the automatic rescan are silent
    }
  }

  /** Called when the screen is left: pending answers and any wait loop stop here. */
  leave(): void {
    this.shown = false;
    this.generation++;
    this.unsubscribe();
  }

  private async reload(): Promise<void> {
    try {
      const roots = await call('list_source_roots');
      this.set({ roots });
    } catch {
      // keep the cards shown
    }
  }

  /** Waits for a scan started elsewhere, then shows the list it left. */
  async waitForIdleScanner(): Promise<void> {
    const gen = ++this.generation;
    const current = () => this.shown && gen === this.generation;
    this.set({ spinning: 'all' });
    try {
      while (current() && (await call('is_source_scan_busy'))) await sleep(POLL_MS);
    } catch {
      // a failing probe ends the wait
    }
    if (current()) await this.reload();
    if (gen === this.generation) this.set({ spinning: null });
  }

  /** The end of an add or rescan: a refusal keeps the icon turning until the other scan ends. */
  private finish(extra: Partial<SourcesScreenState>, refused: boolean) {
    this.set({ ...extra, working: false, cancelling: false, ...(refused ? {} : { spinning: null }) });
    if (refused) void this.waitForIdleScanner();
  }

  /** A failure of an add or rescan: the toast it calls for; whether it was a refusal. */
  private async failed(e: unknown, cancelledText: string): Promise<boolean> {
    if (isScanCancellation(e)) {
      toast('info', cancelledText);
      await this.reload();
      return false;
    }
    toast('error', friendlyError(e));
    return isScanRefusal(e);
  }

  async add(): Promise<void> {
    if (this.s.working || this.s.picking) return;
    this.set({ picking: true });
    let path: string | null = null;
    try {
      path = await pickFolder(tr('sources.dialogAllowFolder'));
    } catch {
      toast('error', tr('app.toastOpenPickerFailed'));
    }
    if (!path) return this.finish({ picking: false }, false);
    this.set({ working: true, spinning: 'all' });
    let refused = false;
    try {
      const root = await call('add_source_root', { path });
      await this.reload();
      toast('success', tr('sources.toastFolderIndexed', { label: root.label, count: root.file_count }));
      void checkMeaningModel();
    } catch (e) {
      refused = await this.failed(e, tr('sources.toastImportCancelled'));
    }
    this.finish({ picking: false }, refused);
  }

  async rescanAll(): Promise<void> {
    if (this.s.working || this.s.roots.length === 0) return;
    this.set({ working: true, spinning: 'all' });
    let refused = false;
    try {
      const stats = await call('rescan_source_roots');
      await this.reload();
      toast('success', tr('sources.toastIndexUpdated', { count: stats.reduce((n, s) => n + s.indexed, 0) }));
      this.noteRescan(stats, this.labelOf, true);
      void checkMeaningModel();
    } catch (e) {
      refused = await this.failed(e, tr('sources.toastRescanCancelled'));
    }
    this.finish({}, refused);
  }

  async rescanOne(root: SourceRoot): Promise<void> {
    if (this.s.working) return;
    this.set({ working: true, spinning: root.id });
    let refused = false;
    try {
      const stats = await call('rescan_source_root', { id: root.id });
      await this.reload();
      toast('success', tr('sources.toastFolderIndexed', { label: root.label, count: stats.indexed }));
      this.noteRescan([stats], this.labelOf, false);
    } catch (e) {
      if (isFolderFailure(e)) this.noteRescan([{ root_id: root.id, indexed: 0, skipped: 0, error: errorText(e) }], () => root.label, true);
      else refused = await this.failed(e, tr('sources.toastRescanCancelled'));
    }
    this.finish({}, refused);
  }

  /** No confirmation: the native side cancels a running scan of the folder first. */
  async remove(root: SourceRoot): Promise<void> {
    if (this.s.removingId !== null) return;
    this.set({ removingId: root.id });
    try {
      await call('remove_source_root', { id: root.id });
      this.generation++;
      this.set({ spinning: null, lastProgress: null, working: false });
      await this.reload();
      toast('success', tr('sources.toastFolderRemoved'));
    } catch (e) {
      toast('error', friendlyError(e));
    }
    this.set({ removingId: null });
  }

  async cancel(): Promise<void> {
    if (this.s.cancelling) return;
    this.set({ cancelling: true });
    try {
      await call('cancel_source_scan');
    } catch (e) {
      this.set({ cancelling: false });
      toast('error', friendlyError(e));
    }
  }

  async reveal(root: SourceRoot): Promise<void> {
    if (!root.path) {
      toast('error', tr('sources.toastPathUnavailable'));
      return;
    }
    try {
      await call('reveal_source_file', { path: root.path });
    } catch (e) {
      toast('error', friendlyError(e));
    }
  }
}

/** The roots whose label or path holds the filter (trimmed, lower case); all for an empty one. */
export function filterRoots(roots: SourceRoot[], filter: string): SourceRoot[] {
  const f = filter.trim().toLowerCase();
  if (!f) return roots;
  return roots.filter((r) => r.label.toLowerCase().includes(f) || r.path.toLowerCase().includes(f));
}
