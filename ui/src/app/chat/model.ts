// Making sure the model of a turn is the one the server runs, and whether it reads images.
import { call } from '../../native/commands';
import { useStore, type StoreState } from '../../store';
import { effectiveModel } from '../models/effectiveModel';
import { loadModel } from '../models/loadModel';

/** Marks a failure that was already shown to the user (the model loader shows its own). */
export class ShownError extends Error {}

/** A quiet load (an automatic compaction's) shows nothing when it fails and rejects with the raw error. */
export async function ensureModelLoaded(path: string, o: { quiet?: boolean } = {}): Promise<void> {
  const status = await call('runtime_status').catch(() => null);
  if (status?.ready && status.model_path === path) {
    useStore.getState().setRuntime(status);
    return;
  }
  if (o.quiet) {
    await loadModel(path, { quiet: true });
    return;
  }
  try {
    await loadModel(path);
  } catch (e) {
    throw new ShownError(String(e instanceof Error ? e.message : e));
  }
}

/** After a turn failed, the server may be gone: the footer and the composer show what it says now. */
export function refreshRuntime(): void {
  call('runtime_status').then((status) => useStore.getState().setRuntime(status), () => {});
}

/** The vision flag: for the effective model, asked again whenever that model or the server's ready flag changes. */
let vision = { key: '', model: null as string | null, reads: false };
let visionChecks = 0;

function checkVision(s: StoreState): void {
  const model = effectiveModel(s);
  const key = `${model ?? ''}\n${s.runtime?.ready === true}`;
  if (key === vision.key) return;
  vision = { key, model, reads: false };
  if (!model) return;
  const ticket = ++visionChecks;
  void modelReadsImages(model).then((reads) => {
    if (ticket === visionChecks) vision = { key, model, reads };
  });
}

/** Keeps the vision flag in step with the store; returns the unsubscribe. */
export function watchVision(): () => void {
  vision = { key: '', model: null, reads: false };
  checkVision(useStore.getState());
  return useStore.subscribe(checkVision);
}

/** Asks the engine, every time: an answer of no may change once the projector is there. */
export const modelReadsImages = (path: string): Promise<boolean> =>
  call('model_has_vision', { modelPath: path }).then((answer) => answer === true, () => false);

export const knownVision = (path: string | null): boolean => path !== null && vision.model === path && vision.reads;
