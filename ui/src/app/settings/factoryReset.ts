// The confirmed factory reset: the native side erases everything, then the page forgets all it
// holds (conversations, models, pinned excerpts, downloads...) and starts again on the welcome screen.
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { pageSettings } from '../../settings/presets';
import { useStore } from '../../store';
import { selectLang } from '../../store/slices/settings/selectors';
import { forgetTurns, turnRuns } from '../chat/work';

/** A failure before the page's state is cleared rejects, and the dialog stays open. */
export async function factoryReset(): Promise<void> {
  const store = useStore.getState;
  // The interface keeps its language, which the erased store no longer holds.
  const lang = selectLang(store());
  if (store().streaming || turnRuns(store().work)) await call('stop_generation').catch(() => {});
  await call('factory_reset');
  const [stored, catalog, runtime] = await Promise.all([call('get_settings'), call('get_catalog'), call('runtime_status')]);
  forgetTurns();
  const settings = pageSettings(stored);
  if (settings.ui_lang !== 'fr' && settings.ui_lang !== 'en') {
    settings.ui_lang = lang;
    call('set_setting', { key: 'ui_lang', value: lang }).catch(() => {});
  }
  store().startOver({ screen: 'welcome', catalog, runtime, settings });
  store().pushToast('success', tr('app.toastFactoryResetDone'));
}
