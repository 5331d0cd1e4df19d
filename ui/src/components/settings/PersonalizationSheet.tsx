// The "personalization" sheet: interface switches and the completion sound's volume.
import type { CSSProperties } from 'react';
import { playDoneSound } from '../../app/sound';
import { writeSettings } from '../../app/settings/writer';
import type { TranslationKey } from '../../i18n/translate';
import { useT } from '../../i18n/useT';
import { isOn, type SettingKey } from '../../settings/defaults';
import { useStore } from '../../store';
import { SettingsGroup, SettingsRow, SettingsShell, SettingsToggle } from './SettingsFrame';

const SWITCHES: readonly [SettingKey, TranslationKey, TranslationKey][] = [
  ['enter_to_send', 'settings.enterToSend', 'settings.enterToSendHint'],
  ['show_status_dots', 'settings.showStatusDots', 'settings.showStatusDotsHint'],
  ['show_icon_tips', 'settings.showIconTips', 'settings.showIconTipsHint'],
  ['done_sound', 'settings.doneSound', 'settings.doneSoundHint'],
];

/** The stored volume as a slider position: rounded, 0..100, 70 when not a number. */
export function volumeOf(v: string): number {
  const n = v.trim() === '' ? NaN : Number(v);
  return Number.isFinite(n) ? Math.min(100, Math.max(0, Math.round(n))) : 70;
}

export function PersonalizationSheet() {
  const t = useT();
  const s = useStore((st) => st.settings);
  const volume = volumeOf(s.done_sound_volume);
  return (
    <SettingsShell title={t('settings.pageTitlePersonalization')}>
      <SettingsGroup>
        {SWITCHES.map(([key, label, hint]) => (
          <SettingsRow key={key} label={t(label)} hint={t(hint)}
            control={<SettingsToggle on={isOn(s[key])} label={t(label)} onChange={(on) => writeSettings({ [key]: on ? 'true' : 'false' })} />}
            extra={key === 'done_sound' && isOn(s.done_sound) ? (
              <label className="settings-volume">
                <span>{t('settings.volume')}</span>
                <input type="range" className="settings-slider settings-volume-slider" min={0} max={100} step={5} value={volume}
                  aria-label={t('settings.ariaDoneSoundVolume')} style={{ '--t': volume / 100 } as CSSProperties}
                  onChange={(e) => {
                    writeSettings({ done_sound_volume: e.target.value });
                    playDoneSound(useStore.getState().settings);
                  }} />
                <span className="settings-volume-value">{volume} %</span>
              </label>
            ) : undefined} />
        ))}
      </SettingsGroup>
    </SettingsShell>
  );
}
