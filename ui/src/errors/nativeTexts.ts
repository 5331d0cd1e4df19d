// Native failure texts that reach the user unmatched by the fixed sentences, told in the
// interface language with the underlying cause (the network client's own words) kept inside:
// recognised by their prefix, as the local engine's own failure, or as a failure to reach a
// remote server. The native texts themselves stay as they are. The interface tables are fixed;
// these few sentences live here.
import { useStore } from '../store';
import { selectLang } from '../store/slices/settings/selectors';
import type { Lang } from '../i18n/translate';
import { englishForm } from './ourSentences';

type Told = Record<Lang, (detail: string) => string>;

const PREFIXES: [prefix: string, told: Told][] = [
  ['sonde téléchargement:', {
    fr: (d) => `Serveur de téléchargement injoignable (${d}). Vérifiez la connexion, puis réessayez.`,
    en: (d) => `Could not reach the download server (${d}). Check the connection, then try again.`,
  }],
];

// A remote server that answered with an error status: its status line is the detail.
const HTTP_STATUS = /^HTTP status (?:client|server) error \(([^)]*)\)/;
const SERVER_ERROR: Told = {
  fr: (d) => `Le serveur a répondu par une erreur (${d}). Réessayez plus tard.`,
  en: (d) => `The server answered with an error (${d}). Try again later.`,
};

// The network client's failures (its own words, and the time limits of its callers), on the
// comparison key.
const UNREACHABLE_WORDS = [
  "couldn't resolve", 'could not resolve', "couldn't connect", 'could not connect', 'failed to connect',
  'timeout was reached', 'ssl', 'receiving data from the peer', 'sending data to the peer', 'server returned nothing',
  'weird server reply', 'http2', 'http/2', 'http/3', 'transferred a partial file', 'delai depasse',
  'trop de redirections', 'redirection refusee',
];
/** The network client's failure to reach a server, its time limits included, on the comparison key. */
export const isUnreachable = (key: string): boolean => UNREACHABLE_WORDS.some((w) => key.includes(w));
// Its time limits alone: the server may well be up, only slower than the bound.
const TIMED_OUT_WORDS = ['timeout was reached', 'delai depasse', 'operation timed out'];
export const isTimedOut = (key: string): boolean => TIMED_OUT_WORDS.some((w) => key.includes(w));

const UNREACHABLE: Told = {
  fr: (d) => `Connexion au serveur impossible (${d}). Vérifiez la connexion, puis réessayez.`,
  en: (d) => `Could not reach the server (${d}). Check the connection, then try again.`,
};

// The app's own engine: its server stopped (whatever the network client said about it), it sent
// something that is no readable reply, it sent nothing at all, it fell silent mid-reply, or it
// failed on a request. None of these is the network's failure nor a lack of memory (the empty
// reply's native text guesses at one). Recognised on the comparison key, also inside a caller's
// wrapper ("compactage impossible (…)").
export const EMPTY_REPLY: Record<Lang, string> = {
  fr: 'Le modèle n’a renvoyé aucune réponse. Réessayez, ou changez de modèle.',
  en: 'The model returned no reply. Try again, or choose another model.',
};
const LOCAL_ENGINE: [words: string, told: Record<Lang, string>][] = [
  ["moteur s'est arrete", {
    fr: 'Le moteur local s’est arrêté. Relancez une réponse.',
    en: 'The local engine stopped. Try the reply again.',
  }],
  ['reponse du modele illisible', {
    fr: 'Réponse du modèle illisible. Réessayez, ou changez de modèle.',
    en: 'The model sent a reply that could not be read. Try again, or choose another model.',
  }],
  ['aucune reponse du modele', EMPTY_REPLY],
  ['modele ne repond plus (timeout)', {
    fr: 'Le modèle a cessé de répondre. Réessayez.',
    en: 'The model stopped answering. Try again.',
  }],
  ['moteur local a echoue', {
    fr: 'Le moteur local a échoué sur cette demande. Réessayez.',
    en: 'The local engine failed on this request. Try again.',
  }],
];

const lang = () => selectLang(useStore.getState());

/** The told sentence in the interface language; in English, its detail too where it is ours. */
const say = (told: Told, detail: string) => (lang() === 'en' ? told.en(englishForm(detail) ?? detail) : told.fr(detail));

/** A text shown as it is: in an English interface, with the sentences of ours in English. */
export function asIs(text: string): string {
  return lang() === 'en' ? englishForm(text) ?? text : text;
}

/**
 * The text in the interface language, or null when it is not one of these native texts. `key`
 * is the text's comparison key, its web addresses taken out.
 */
export function nativeText(text: string, key: string): string | null {
  for (const [prefix, told] of PREFIXES) {
    if (text.startsWith(prefix)) return say(told, text.slice(prefix.length).trim());
  }
  const local = LOCAL_ENGINE.find(([words]) => key.includes(words));
  if (local) return local[1][lang()];
  const status = HTTP_STATUS.exec(text);
  if (status) return say(SERVER_ERROR, status[1]);
  if (isUnreachable(key)) return say(UNREACHABLE, text);
  return null;
}
