import logo from '../assets/logo.png';
import { useT } from '../i18n/useT';

export function BootPanel() {
  const t = useT();
  return (
    <main className="panel boot-panel">
      <img className="brand-mark brand-mark-lg" src={logo} alt="" width={44} height={44} />
      <h1 className="boot-title">Quorel</h1>
      <p className="boot-text">{t('welcome.bootStarting')}</p>
    </main>
  );
}
