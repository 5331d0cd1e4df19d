import { describe, expect, it } from 'vitest';
import { translate } from '../../i18n/translate';
import { tipText } from './tipText';

describe('the onboarding tips off macOS', () => {
  it('name the computer in English, the Mac only on macOS, and stay as they are in French', () => {
    const en = translate('en', 'onboarding.tip13');
    expect(tipText(en, 'linux')).toBe('Replies come from an open-source model on your computer.');
    expect(tipText(en, 'macos')).toBe('Replies come from an open-source model on your Mac.');
    const fr = translate('fr', 'onboarding.tip13');
    expect(tipText(fr, 'linux')).toBe(fr);
    for (let i = 1; i <= 15; i++) expect(tipText(translate('en', `onboarding.tip${i}`), 'linux')).not.toMatch(/\bMac\b/);
  });
});
