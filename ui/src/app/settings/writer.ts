// The settings writer: every change from the settings sheets and the welcome screen lands in
// the store at once and is saved with `set_setting`, at once or after 400 ms of quiet for the
// fields that change while typing or sliding. A newer save overtakes an older one.
import { friendlyError } from '../../errors/friendlyError';
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import type { SettingKey, Settings } from '../../settings/defaults';
import { pageSettings } from '../../settings/presets';
import { keepProfileInStep } from '../../settings/profiles';
import { useStore } from '../../store';
import { selectLang } from '../../store/slices/settings/selectors';
import { settleWork } from '../chat/turns';
import { loadModel } from '../models/loadModel';

const DEBOUNCED: readonly SettingKey[] = ['system_prompt', 'context_size', 'history_turns', 'done_sound_volume'];
export const SAVE_DELAY_MS = 400;

let waiting: SettingKey[] = [];
/** The keys of every save that has started and not ended. */
const inFlight = new Set<SettingKey[]>();
/**
 * The settings the running model was started with, as far as the writer knows: taken at the
 * first unsaved change and kept until a save that is not overtaken has written its keys, so a
 * change that comes during a save is still compared with the state before that save.
 */
let before: Settings | null = null;
let timer: ReturnType<typeof setTimeout> | null = null;
let saveCounter = 0;

export function writeSettings(change: Partial<Settings>): void {
  const store = useStore.getState;
  if (before === null) before = { ...store().settings };
  const stepped = keepProfileInStep(store().settings, change, selectLang(store()));
  store().patchSettings(stepped);
  for (const k of Object.keys(stepped) as SettingKey[]) if (!waiting.includes(k)) waiting.push(k);
  if (timer) clearTimeout(timer);
  timer = null;
  if (Object.keys(stepped).some((k) => DEBOUNCED.includes(k as SettingKey))) {
    timer = setTimeout(() => void save(), SAVE_DELAY_MS);
  } else {
    void save();
  }
}

/** The page's values of the keys not yet stored: a reload of the stored settings keeps them. */
export function unsavedSettings(): Partial<Settings> {
  const settings = useStore.getState().settings;
  const held: Partial<Settings> = {};
  for (const k of [...waiting, ...[...inFlight].flat()]) held[k] = settings[k];
  return held;
}

/** Whether a save other than `own` still has to write the key, or a newer change waits for one. */
const pendingElsewhere = (key: SettingKey, own: SettingKey[]) =>
  waiting.includes(key) || [...inFlight].some((keys) => keys !== own && keys.includes(key));

/** After a refused save the sheet shows what is stored (else what was there before the change),
 * except for keys that a newer change or save owns. */
async function showStored(keys: SettingKey[], previous: Settings | null): Promise<void> {
  let stored: Settings | null = previous;
  try {
    stored = pageSettings(await call('get_settings'));
  } catch {
    // the settings before the change stand in for the stored ones
  }
  if (!stored) return;
  const shown: Partial<Record<SettingKey, string>> = {};
  for (const k of keys) if (!pendingElsewhere(k, keys)) shown[k] = stored[k];
  useStore.getState().patchSettings(shown as Partial<Settings>);
}

async function save(): Promise<void> {
  timer = null;
  const keys = waiting;
  waiting = [];
  if (keys.length === 0) return;
  const previous = before;
  const ticket = ++saveCounter;
  const overtaken = () => ticket !== saveCounter;
  const store = useStore.getState;
  const saved = store().settings;
  inFlight.add(keys);
  try {
    for (const key of keys) await call('set_setting', { key, value: saved[key] });
    if (overtaken()) return;
    // From here the model runs (or is about to run) with what this save wrote.
    before = waiting.length > 0 ? saved : null;
    const modelPath = store().runtime?.model_path;
    const restart = previous && (previous.context_size !== saved.context_size || previous.gpu_mode !== saved.gpu_mode);
    // A failed restart is reported by the loading routine itself.
    if (restart && modelPath) {
      // A reply or a compaction running now is stopped or waited for: a restart never cuts it.
      await settleWork();
      await loadModel(modelPath).catch(() => {});
    }
  } catch (e) {
    if (!overtaken() && waiting.length === 0) before = null;
    store().pushToast('error', `${tr('app.toastSettingsSaveFailed')} ${friendlyError(e)}`);
    await showStored(keys, previous);
  } finally {
    inFlight.delete(keys);
  }
}
