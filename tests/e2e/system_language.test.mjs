// A fresh install speaks the system's language, as GLib reads it from the environment, whether
// or not that locale is compiled on the machine (none of these is compiled here): the welcome
// screen's texts, the document language and the stored choice. Screenshots go to $E2E_SHOTS.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { freshDataHome, launch } from './lib.mjs';

const shots = process.env.E2E_SHOTS || tmpdir();
const TITLES = { fr: 'Bienvenue dans Quorel', en: 'Welcome to Quorel' };

const CASES = [
  ['LANG=fr_FR.UTF-8', { LANG: 'fr_FR.UTF-8' }, 'fr'],
  ['LANGUAGE=fr:en over an English LANG', { LANG: 'en_US.UTF-8', LANGUAGE: 'fr:en' }, 'fr'],
  ['LC_MESSAGES=fr_CA.UTF-8', { LANG: 'C.UTF-8', LC_MESSAGES: 'fr_CA.UTF-8' }, 'fr'],
  ['LANG=en_GB.UTF-8', { LANG: 'en_GB.UTF-8' }, 'en'],
  ['LANG=de_DE.UTF-8 (no German interface)', { LANG: 'de_DE.UTF-8' }, 'en'],
  ['LANG=C.UTF-8', { LANG: 'C.UTF-8' }, 'en'],
  // WebKit shows the page only the first entry of the list: the second one is still read.
  ['LANGUAGE=de:fr', { LANG: 'C.UTF-8', LANGUAGE: 'de:fr' }, 'fr'],
  ['LANGUAGE=de:en:fr', { LANG: 'C.UTF-8', LANGUAGE: 'de:en:fr' }, 'en'],
];

test('a fresh install follows the system language', async () => {
  const failures = [];
  for (const [name, env, lang] of CASES) {
    const app = await launch({ env: { XDG_DATA_HOME: freshDataHome(), LC_ALL: '', LANGUAGE: '', ...env } });
    try {
      await app.waitFor(() => !!document.querySelector('.welcome-title'), 20000);
      const got = {
        title: await app.text('.welcome-title'),
        lang: (await app.run(() => document.documentElement.lang)).ok,
        stored: await app.waitFor(() => window.__QUOREL__.invoke('get_settings').then((s) => s.ui_lang), 5000),
      };
      if (lang === 'fr' && name.startsWith('LANG=')) await app.screenshot(join(shots, 'system-language-welcome-fr.png'));
      const want = { title: TITLES[lang], lang, stored: lang };
      if (JSON.stringify(got) !== JSON.stringify(want)) failures.push(`${name}: ${JSON.stringify(got)}`);
    } finally {
      await app.close();
    }
  }
  assert.deepEqual(failures, []);
});
