/** The interface languages. */
export type Lang = 'fr' | 'en';
