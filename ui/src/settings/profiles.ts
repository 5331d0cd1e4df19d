// Assistant profiles: named bundles of settings with standing instructions per language.
import type { Settings } from './defaults';
import { CONTEXT_PRESETS, CREATIVITY, readContextPreset, readCreativity, readReplyStyle, readThinking, readTokenCap } from './presets';

export interface Profile {
  id: string;
  label: string;
  reply_style: string;
  creativity: string;
  context: string;
  max_tokens: string;
  thinking_mode: string;
  instruction: { fr: string; en: string };
}

export const PROFILES: Profile[] = [
  { id: 'balanced', label: 'settings.profileBalanced', reply_style: 'medium', creativity: 'balanced', context: 'c32k',
    max_tokens: '4096', thinking_mode: 'auto', instruction: { fr: '', en: '' } },
  { id: 'work', label: 'settings.profileWork', reply_style: 'medium', creativity: 'precise', context: 'c32k',
    max_tokens: '4096', thinking_mode: 'off', instruction: {
      fr: 'Vous êtes un assistant professionnel. Répondez clairement, de façon structurée et concise. Priorisez l’utile et l’actionnable.',
      en: 'You are a professional assistant. Reply clearly, in a structured and concise way. Prioritize useful and actionable answers.' } },
  { id: 'code', label: 'settings.profileCode', reply_style: 'rich', creativity: 'precise', context: 'c64k',
    max_tokens: '8192', thinking_mode: 'on', instruction: {
      fr: 'Vous êtes un assistant pour le développement logiciel. Privilégiez du code correct, simple et sûr. Expliquez brièvement les choix importants.',
      en: 'You are a software development assistant. Prefer correct, simple, and safe code. Briefly explain important choices.' } },
  { id: 'creative', label: 'settings.profileCreative', reply_style: 'rich', creativity: 'creative', context: 'c32k',
    max_tokens: '8192', thinking_mode: 'auto', instruction: {
      fr: 'Vous êtes un assistant créatif. Proposez des idées variées, avec un ton vivant, sans jargon inutile.',
      en: 'You are a creative assistant. Offer varied ideas with a lively tone, without unnecessary jargon.' } },
];

const PROFILE_IDS = [...PROFILES.map((p) => p.id), 'custom'];

export const readProfile = (v: string): string => (PROFILE_IDS.includes(v) ? v : 'balanced');

/** The settings a profile sets, with its instruction in the interface language. */
export function profileSettings(id: string, lang: 'fr' | 'en'): Partial<Settings> {
  const p = PROFILES.find((x) => x.id === id) ?? PROFILES[0];
  const c = CREATIVITY.find((x) => x.id === p.creativity)!;
  const ctx = CONTEXT_PRESETS.find((x) => x.id === p.context)!;
  return {
    assistant_profile: p.id,
    reply_style: p.reply_style,
    max_tokens: p.max_tokens,
    thinking_mode: p.thinking_mode,
    temperature: c.temperature,
    top_p: c.top_p,
    context_size: ctx.context_size,
    history_turns: ctx.history_turns,
    system_prompt: p.instruction[lang],
  };
}

/** The profile that the settings match, ignoring the stored mark unless it reads "custom". */
export function matchingProfile(s: Settings, lang: 'fr' | 'en', honourCustomMark = true): string {
  if (honourCustomMark && readProfile(s.assistant_profile) === 'custom') return 'custom';
  const found = PROFILES.find(
    (p) =>
      p.reply_style === readReplyStyle(s.reply_style) &&
      p.creativity === readCreativity(s.temperature, s.top_p).id &&
      p.context === readContextPreset(s.context_size, s.history_turns).id &&
      p.max_tokens === readTokenCap(s.max_tokens).value &&
      p.thinking_mode === readThinking(s.thinking_mode) &&
      p.instruction[lang].trim() === s.system_prompt.trim(),
  );
  return found ? found.id : 'custom';
}

/** Adds the profile mark a change implies: "custom" when it leaves every profile, or the profile it lands on. */
export function keepProfileInStep(current: Settings, change: Partial<Settings>, lang: 'fr' | 'en'): Partial<Settings> {
  if (change.assistant_profile !== undefined && change.assistant_profile !== 'custom') return change;
  const matched = matchingProfile({ ...current, ...change }, lang, false);
  const currentMark = readProfile(current.assistant_profile);
  if (matched === 'custom' && currentMark !== 'custom') return { ...change, assistant_profile: 'custom' };
  if (matched !== 'custom' && currentMark === 'custom') return { ...change, assistant_profile: matched };
  return change;
}
