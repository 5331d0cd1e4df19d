import logo from '../assets/logo.png';
import { useT } from '../i18n/useT';
import { writeSettings } from '../app/settings/writer';
import { useStore } from '../store';

export function WelcomeScreen() {
  const t = useT();
  const error = useStore((s) => s.error);
  const setScreen = useStore((s) => s.setScreen);
  return (
    <main className="panel welcome">
      <img className="brand-mark brand-mark-lg" src={logo} alt="Quorel" width={44} height={44} />
      <h1 className="welcome-title">{t('welcome.title')}</h1>
      {error && <p className="welcome-error" role="alert">{error}</p>}
      <button type="button" className="btn-model primary welcome-cta" onClick={() => setScreen('onboarding')}>
        {t('welcome.cta')}
      </button>
      <label className="welcome-lang">
        <select
          className="welcome-lang-select"
          aria-label={t('settings.ariaLanguage')}
          value={t.lang}
          onChange={(e) => writeSettings({ ui_lang: e.target.value === 'en' ? 'en' : 'fr' })}
        >
          <option value="fr">{t('settings.langFr')}</option>
          <option value="en">{t('settings.langEn')}</option>
        </select>
      </label>
    </main>
  );
}
