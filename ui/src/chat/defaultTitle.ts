// The title the app gives a new conversation is stored as the app's own words in the language
// of the moment. A stored title equal to that default in either language is the app's, not the
// user's, so it is shown in the interface language until the user renames the conversation;
// stored titles stay as they are (no flag in the store).
import { translate, type Lang } from '../i18n/translate';

const DEFAULTS = new Set((['fr', 'en'] as const).map((lang) => translate(lang, 'app.newConversation')));

/** The title is the one the app wrote itself. */
export const isDefaultTitle = (title: string): boolean => DEFAULTS.has(title);

/** The title as the interface shows it. */
export const shownTitle = (title: string, lang: Lang): string =>
  isDefaultTitle(title) ? translate(lang, 'app.newConversation') : title;
