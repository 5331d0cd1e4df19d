// The "assistant" sheet: profile, reply length, creativity, token cap, reasoning, context,
// instructions and acceleration. Every control goes through the settings writer.
import type { CSSProperties } from 'react';
import { writeSettings } from '../../app/settings/writer';
import { useT } from '../../i18n/useT';
import { CONTEXT_PRESETS, CREATIVITY, TOKEN_CAPS, readContextPreset, readCreativity, readGpuMode, readReplyStyle, readThinking, readTokenCap } from '../../settings/presets';
import { matchingProfile, PROFILES, profileSettings } from '../../settings/profiles';
import { useStore } from '../../store';
import { formatNumber } from '../../util/numbers';
import { SettingsGroup, SettingsRow, SettingsSelect, SettingsShell } from './SettingsFrame';

const REPLY_STYLES = [
  { value: 'short', label: 'settings.replyStyleCourte' },
  { value: 'medium', label: 'settings.replyStyleMoyenne' },
  { value: 'rich', label: 'settings.replyStyleEnrichi' },
] as const;
const GPU_MODES = [
  { value: 'auto', label: 'settings.gpuAuto' },
  { value: 'gpu', label: 'settings.gpuGpu' },
  { value: 'cpu', label: 'settings.gpuCpu' },
] as const;
const THINKING = [
  { value: 'auto', label: 'settings.thinkingAuto' },
  { value: 'on', label: 'settings.thinkingOn' },
  { value: 'off', label: 'settings.thinkingOff' },
] as const;

export function AssistantSheet() {
  const t = useT();
  const s = useStore((st) => st.settings);
  const profile = matchingProfile(s, t.lang);
  const profiles = PROFILES.map((p) => ({ value: p.id, label: t(p.label as Parameters<typeof t>[0]) }));
  if (profile === 'custom') profiles.push({ value: 'custom', label: t('settings.profileCustom') });
  const context = readContextPreset(s.context_size, s.history_turns);
  const position = CONTEXT_PRESETS.indexOf(context);
  const tokensText = (size: string) => `${formatNumber(Number(size), t.lang)} tokens`;

  return (
    <SettingsShell title={t('settings.pageTitleAssistant')}>
      <SettingsGroup>
        <SettingsRow label={t('settings.sectionProfile')} hint={t('settings.sectionProfileLead')}
          control={<SettingsSelect label={t('settings.ariaProfile')} value={profile} options={profiles}
            onChange={(v) => v !== 'custom' && writeSettings(profileSettings(v, t.lang))} />} />
        <SettingsRow label={t('settings.sectionReplies')} hint={t('settings.sectionRepliesLead')}
          control={<SettingsSelect label={t('settings.ariaReplyStyle')} value={readReplyStyle(s.reply_style)}
            options={REPLY_STYLES.map((o) => ({ value: o.value, label: t(o.label) }))}
            onChange={(v) => writeSettings({ reply_style: v })} />} />
        <SettingsRow label={t('settings.sectionCreativity')} hint={t('settings.sectionCreativityLead')}
          control={<SettingsSelect label={t('settings.ariaCreativity')} value={readCreativity(s.temperature, s.top_p).id}
            options={CREATIVITY.map((o) => ({ value: o.id, label: t(o.label) }))}
            onChange={(v) => {
              const c = CREATIVITY.find((o) => o.id === v)!;
              writeSettings({ temperature: c.temperature, top_p: c.top_p });
            }} />} />
        <SettingsRow label={t('settings.sectionTokenCap')} hint={t('settings.sectionTokenCapLead')}
          control={<SettingsSelect label={t('settings.ariaTokenCap')} value={readTokenCap(s.max_tokens).id}
            options={TOKEN_CAPS.map((o) => ({ value: o.id, label: t(o.label) }))}
            onChange={(v) => writeSettings({ max_tokens: TOKEN_CAPS.find((o) => o.id === v)!.value })} />} />
        <SettingsRow label={t('settings.sectionThinking')} hint={t('settings.sectionThinkingLead')}
          control={<SettingsSelect label={t('settings.ariaThinking')} value={readThinking(s.thinking_mode)}
            options={THINKING.map((o) => ({ value: o.value, label: t(o.label) }))}
            onChange={(v) => writeSettings({ thinking_mode: v })} />} />
        <SettingsRow label={t('settings.sectionContext')} hint={t('settings.sectionContextLead')}
          control={
            <span className="settings-context-value">
              <strong>{context.label}</strong> <em>{tokensText(context.context_size)}</em>
            </span>
          }
          extra={
            <div className="settings-slider-wrap">
              <input type="range" className="settings-slider" min={0} max={5} step={1} value={position}
                aria-label={t('settings.ariaContextSize')}
                aria-valuetext={`${context.label}, ${tokensText(context.context_size)}`}
                style={{ '--t': position / 5 } as CSSProperties}
                onChange={(e) => {
                  const p = CONTEXT_PRESETS[Number(e.target.value)];
                  if (p) writeSettings({ context_size: p.context_size, history_turns: p.history_turns });
                }} />
              <div className="settings-slider-ticks">
                {CONTEXT_PRESETS.map((p, i) => (
                  <span key={p.id} style={{ left: `${i * 20}%` }}>
                    {p.label}
                  </span>
                ))}
              </div>
            </div>
          } />
        <SettingsRow label={t('settings.sectionInstructions')} hint={t('settings.sectionInstructionsLead')}
          extra={
            <textarea id="sys" className="settings-textarea" rows={5} placeholder={t('settings.instructionsPlaceholder')}
              aria-label={t('settings.ariaInstructions')} value={s.system_prompt}
              onChange={(e) => writeSettings({ system_prompt: e.target.value })} />
          } />
        <SettingsRow label={t('settings.sectionAcceleration')} hint={t('settings.sectionAccelerationLead')}
          control={<SettingsSelect label={t('settings.ariaAcceleration')} value={readGpuMode(s.gpu_mode)}
            options={GPU_MODES.map((o) => ({ value: o.value, label: t(o.label) }))}
            onChange={(v) => writeSettings({ gpu_mode: v })} />} />
      </SettingsGroup>
    </SettingsShell>
  );
}
