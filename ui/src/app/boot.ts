// The start-up sequence, run once when the application component is first shown. Every step
// first checks that the component is still shown and stops silently otherwise.
import { call } from '../native/commands';
import { friendlyError } from '../errors/friendlyError';
import { pageSettings } from '../settings/presets';
import { useStore } from '../store';
import { takeBootCalls } from './bootCalls';
import { readEarlierMessages } from './chat/earlierMessages';
import { FIRST_MESSAGES } from './conversations';
import { browserLanguage, decideLanguage } from './language';
import { loadModel } from './models/loadModel';
import { tellStoreAtBoot } from './storeNotices';

export interface BootDeps {
  /** `system`: the system's preferred languages as the boot answer lists them. */
  systemLanguage: (system: readonly string[]) => 'fr' | 'en';
  loadModel: (path: string) => Promise<unknown>;
}

const defaultDeps: BootDeps = { systemLanguage: browserLanguage, loadModel };

/** Writes a setting without waiting; a failure here changes nothing the user sees. */
function writeSetting(key: string, value: string): void {
  call('set_setting', { key, value }).catch(() => {});
}

export async function boot(isShown: () => boolean, deps: BootDeps = defaultDeps): Promise<void> {
  const store = useStore.getState;
  let bootAnswer;
  try {
    if (!isShown()) return;
    // Started ahead by the entry script when it could; each step still waits for its own answers.
    const calls = takeBootCalls();
    const [b, catalog] = calls
      ? await Promise.all([calls.boot, calls.catalog])
      : await Promise.all([call('get_boot'), call('get_catalog')]);
    bootAnswer = b;
    if (!isShown()) return;
    const stored = await (calls?.settings ?? call('get_settings'));
    if (!isShown()) return;
    const models = await (calls?.models ?? call('list_local_models'));
    if (!isShown()) return;
    const [conversations, projects] = calls
      ? await Promise.all([calls.conversations, calls.projects])
      : await Promise.all([call('list_conversations'), call('list_projects')]);
    if (!isShown()) return;

    const screen = b.has_models ? 'chat' : 'welcome';
    // The web search is off at every start, whatever was stored.
    if (stored.web_search_active === 'true') writeSetting('web_search_active', 'false');
    const fresh = models.length === 0 && conversations.length === 0;
    const language = decideLanguage(stored.ui_lang, fresh, () => deps.systemLanguage(b.system_languages ?? []));
    if (language.write) writeSetting('ui_lang', language.lang);

    const activeId = conversations[0]?.id ?? null;
    store().bootSucceeded({
      runtime: b.runtime,
      catalog,
      models,
      conversations,
      projects,
      screen,
      settings: { ...pageSettings(stored), web_search_active: 'false', ui_lang: language.lang },
      activeId,
    });
    // Told in the language just decided.
    tellStoreAtBoot(b);
    if (activeId) {
      // As an open does: the end of the thread first, the earlier messages after the paint.
      const messages = await call('list_messages', { conversationId: activeId, last: FIRST_MESSAGES });
      if (!isShown()) return;
      // The user may have opened another conversation meanwhile.
      if (store().activeId === activeId) {
        store().setMessages(messages);
        if (messages.length === FIRST_MESSAGES) readEarlierMessages(activeId, messages[0].id);
      }
    }
  } catch (e) {
    if (isShown()) store().bootFailed(friendlyError(e));
    return;
  }
  if (bootAnswer.has_models && bootAnswer.default_model_path) {
    // Failures are shown by the routine itself.
    deps.loadModel(bootAnswer.default_model_path).catch(() => {});
  }
}
