import { useT } from '../../i18n/useT';
import type { Screen } from '../../store';
import type { TranslationKey } from '../../i18n/translate';

const ENTRIES: [Screen, TranslationKey][] = [
  ['settings', 'sidebar.navGeneral'],
  ['assistant', 'sidebar.navAssistant'],
  ['personalization', 'sidebar.navPersonalization'],
  ['models', 'sidebar.navModels'],
  ['sources', 'sidebar.navSources'],
  ['stats', 'sidebar.navStats'],
];

export function SettingsNav({ screen, onOpen }: { screen: Screen; onOpen(s: Screen): void }) {
  const t = useT();
  return (
    <nav className="settings-nav" aria-label={t('sidebar.navSettings')}>
      {ENTRIES.map(([s, key]) => (
        <button key={s} type="button" className={`settings-nav-item${screen === s ? ' is-active' : ''}`}
          aria-current={screen === s ? 'page' : undefined} onClick={() => onOpen(s)}>
          {t(key)}
        </button>
      ))}
    </nav>
  );
}
