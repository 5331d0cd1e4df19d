import { useEffect, useState } from 'react';
import { dataDirText } from '../app/dataDir';
import { useLang } from '../i18n/useT';
import { platformClass } from '../platform';
import { AppMain } from './AppMain';
import { ToastHost } from './ToastHost';
import { WindowControls } from './WindowControls';

/** The data folder in a hidden node, read by the end-to-end tests of the real window. */
function DataDirProbe() {
  const [text, setText] = useState('');
  useEffect(() => {
    void dataDirText().then(setText);
  }, []);
  return <output id="data-dir" hidden>{text}</output>;
}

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
      <DataDirProbe />
    </>
  );
}
