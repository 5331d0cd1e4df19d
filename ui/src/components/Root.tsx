import { useEffect } from 'react';
import { useLang } from '../i18n/useT';
import { platformClass } from '../platform';
import { AppMain } from './AppMain';
import { ToastHost } from './ToastHost';
import { WindowControls } from './WindowControls';

export function Root() {
  const lang = useLang();
  useEffect(() => {
    document.documentElement.lang = lang;
  }, [lang]);
  return (
    <>
      {platformClass() === 'platform-winlinux' && <WindowControls />}
      <AppMain />
      <ToastHost />
    </>
  );
}
