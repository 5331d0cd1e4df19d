// Making sure the model of a turn is the one the server runs.
import { call } from '../../native/commands';
import { useStore } from '../../store';
import { loadModel } from '../models/loadModel';

/** Marks a failure that was already shown to the user (the model loader shows its own). */
export class ShownError extends Error {}

export async function ensureModelLoaded(path: string): Promise<void> {
  const status = await call('runtime_status').catch(() => null);
  if (status?.ready && status.model_path === path) {
    useStore.getState().setRuntime(status);
    return;
  }
  try {
    await loadModel(path);
  } catch (e) {
    throw new ShownError(String(e instanceof Error ? e.message : e));
  }
}

/** Whether the model reads images: asked once per model path. */
const vision = new Map<string, boolean>();
export async function modelReadsImages(path: string): Promise<boolean> {
  const known = vision.get(path);
  if (known !== undefined) return known;
  const answer = await call('model_has_vision', { modelPath: path }).catch(() => false);
  vision.set(path, answer === true);
  return answer === true;
}
export const knownVision = (path: string | null): boolean => (path ? vision.get(path) === true : false);
