// Turns a native failure text into what the user reads. Known failures are recognised by
// substrings of an accent-free lower-case key, read without the text's web addresses (whose
// words are no failure's), and replaced by fixed sentences in the interface language; a few
// native texts, network failures among them, are told with their cause kept inside
// (nativeTexts.ts); anything else is shown as is, shortened when long, with the sentences of
// ours in the interface language (ourSentences.ts).

import type { Lang } from '../i18n/translate';
import { useStore } from '../store';
import { selectLang } from '../store/slices/settings/selectors';
import { headUnits, withoutWebAddresses } from '../util/text';
import { asIs, nativeText } from './nativeTexts';
import { storeText } from './storeTexts';

type Test = (key: string) => boolean;
type Said = Record<Lang, string>;

const any = (...parts: string[]): Test => (k) => parts.some((p) => k.includes(p));
const all = (...tests: Test[]): Test => (k) => tests.every((t) => t(k));
const either = (...tests: Test[]): Test => (k) => tests.some((t) => t(k));

const CANCELLED = any('annul', 'cancel', 'aborted');
const CANCELLED_SAID: Said = { fr: 'Opération annulée.', en: 'Operation cancelled.' };

// The server's own words for a model file it cannot read: cut short, or not a model past its
// first bytes ("failed to load model from" is what the loader says when the file did not parse).
const DAMAGED_MODEL = any(
  'model is corrupted or incomplete', 'not within the file bounds', 'gguf_init_from_file',
  'llama_model_loader: failed to load model from',
);

// What the server writes when the projector it was given does not load.
const PROJECTOR_FAILED = any('failed to load multimodal');

// A start that ended while loading has already run on the CPU unless the setting asks for the
// GPU only (Auto falls back to the CPU by itself): switching to the CPU would change nothing.
const LOAD_ENDED = any('pendant le chargement');
const gpuOnly = () => useStore.getState().settings.gpu_mode === 'gpu';

const GPU_SAID: Said = {
  fr: 'Échec du chargement (souvent GPU). Dans Réglages, passez le mode graphique sur CPU, puis réessayez.',
  en: 'Loading failed (often the GPU). In Settings, set the graphics mode to CPU, then try again.',
};
const CPU_TRIED_SAID: Said = {
  fr: 'Le modèle n’a pas pu être chargé, même sur CPU. Choisissez un modèle plus léger ou un autre modèle, puis réessayez.',
  en: 'The model could not be loaded, even on the CPU. Choose a lighter model or another one, then try again.',
};

const ROWS: [Test, Said | ((key: string) => Said)][] = [
  [either(any('ajoutez un modele', 'aucun modele'), all(any('modele'), any('avant'))),
    { fr: 'Ajoutez un modèle avant de discuter.', en: 'Add a model before chatting.' }],
  [either(any('modele introuvable', 'model not found', 'no such file'),
    all(any('introuvable'), any('modele', 'model', '.gguf'))),
    { fr: 'Modèle introuvable. Ajoutez ou retéléchargez un modèle dans Modèles.', en: 'Model not found. Add a model, or download it again, in Models.' }],
  // The model file itself, whatever the log says of a projector further up; a projector the
  // server could not read is the next row's.
  [all(DAMAGED_MODEL, (k) => !PROJECTOR_FAILED(k)), {
    fr: 'Le fichier du modèle est endommagé ou incomplet : le moteur ne peut pas le lire. Supprimez ce modèle dans Modèles, puis téléchargez-le de nouveau.',
    en: 'The model file is damaged or incomplete: the engine cannot read it. Delete this model in Models, then download it again.',
  }],
  // The server's failure to load a projector, and our own sentences about one; never a word
  // that merely contains a projector's name part ("n_embd" is inside "token_embd").
  [any('mmproj', 'multimodal'), {
    fr: 'Projecteur vision manquant ou refusé par le moteur. Quorel le télécharge de nouveau au prochain démarrage du modèle. Réessayez.',
    en: 'Vision projector missing or refused by the engine. Quorel downloads it again at the model’s next start. Try again.',
  }],
  // Before the load rows: the log tail that follows names ggml too.
  [any('port local du moteur est pris'), {
    fr: 'Le port local du moteur est pris par un autre programme. Réessayez.',
    en: 'The local engine’s port is taken by another program. Try again.',
  }],
  [any('ne peut pas etre rendu executable'), {
    fr: 'Le moteur local n’est pas exécutable et Quorel n’a pas pu le réparer. Supprimez le dossier « bin » du dossier de données de Quorel, puis réessayez : Quorel le réinstalle.',
    en: 'The local engine is not executable and Quorel could not repair it. Delete the “bin” folder in Quorel’s data folder, then try again: Quorel installs it again.',
  }],
  [either(any('llama-server introuvable', 'runtime llama.cpp incomplet', 'libs manquantes'),
    all(any('ensure_runtime'), any('telecharger'))),
    { fr: 'Moteur local manquant ou incomplet. Réessayez : Quorel le prépare automatiquement.', en: 'Local engine missing or incomplete. Try again: Quorel prepares it automatically.' }],
  [any('gpu', 'metal', 'cuda', 'vulkan', 'error loading model', 'failed to allocate', 'ggml', 'unable to load model'),
    (key) => (LOAD_ENDED(key) && !gpuOnly() ? CPU_TRIED_SAID : GPU_SAID)],
  [all(any('llama-server'), any('arrete', 'exiting', 'loading error')),
    { fr: 'Le modèle n’a pas pu démarrer. Réessayez, ou choisissez un autre modèle.', en: 'The model could not start. Try again, or choose another model.' }],
  [any('timeout', 'trop longtemps'),
    { fr: 'Le modèle met trop longtemps à charger. Réessayez, ou choisissez un modèle plus léger.', en: 'The model takes too long to load. Try again, or choose a lighter model.' }],
  [any('memoire', 'memory', 'oom', 'compute', 'sature'),
    { fr: 'Mémoire saturée. Baissez le contexte dans Réglages, ou choisissez un modèle plus léger.', en: 'Out of memory. Lower the context in Settings, or choose a lighter model.' }],
  [any('runtime non demarre', 'runtime arrete', "moteur s'est arrete", 'moteur ne repond', 'ne repond plus'),
    { fr: 'Le moteur local s’est arrêté. Relancez une réponse.', en: 'The local engine stopped. Try the reply again.' }],
  [any('charge encore', 'loading model'),
    { fr: 'Le modèle charge encore. Réessayez dans un instant.', en: 'The model is still loading. Try again in a moment.' }],
  [any('hors-ligne', 'offline'),
    { fr: 'Mode hors-ligne activé : connexion réseau indisponible pour cette action.', en: 'Offline mode is on: no network connection for this action.' }],
  [any('historique invalide'),
    { fr: 'Historique invalide pour ce modèle. Ouvrez une nouvelle discussion.', en: 'Invalid history for this model. Open a new conversation.' }],
  [any('foreign key'),
    { fr: 'Données incohérentes (projet ou discussion). Réessayez, ou ouvrez une nouvelle discussion.', en: 'Inconsistent data (project or conversation). Try again, or open a new conversation.' }],
  [any('le demarrage a echoue'),
    { fr: 'Quorel n’a pas pu démarrer. Fermez l’application, puis relancez-la.', en: 'Quorel could not start. Close the app, then open it again.' }],
];

const GENERIC_SAID: Said = { fr: 'Une erreur est survenue. Réessayez.', en: 'An error occurred. Try again.' };

/** The French form, as the fixed table gives it. */
export const GENERIC_ERROR = GENERIC_SAID.fr;

/** The text of a failure: an error object's message, or the value as text. */
export function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  if (error === null || error === undefined) return '';
  return String(error);
}

/** Lower case, canonical decomposition, combining marks dropped: "é" compares as "e". */
export function comparisonKey(text: string): string {
  return text.toLowerCase().normalize('NFD').replace(/\p{M}/gu, '');
}

function looksTechnical(text: string, key: string): boolean {
  return /[{}[\]\\]/.test(text) || /https?:\/\//i.test(text) || key.includes('stack') || key.includes('panic');
}

export function friendlyError(error: unknown): string {
  const text = errorText(error).trim().replace(/\s+/g, ' ');
  const lang = selectLang(useStore.getState());
  if (!text) return GENERIC_SAID[lang];
  const key = comparisonKey(withoutWebAddresses(text));
  if (CANCELLED(key)) return CANCELLED_SAID[lang];
  const stored = storeText(text, key);
  if (stored !== null) return stored;
  // Ahead of the rows: a server out of reach is not a slow model ("Timeout was reached").
  const told = nativeText(text, key);
  if (told !== null) return told;
  for (const [test, answer] of ROWS) if (test(key)) return (typeof answer === 'function' ? answer(key) : answer)[lang];
  const shown = asIs(text);
  if (shown.length <= 180 && !looksTechnical(text, key)) return shown;
  if (shown.length > 160) return `${headUnits(shown, 157).trimEnd()}…`;
  return shown;
}

/**
 * For screens that show native texts as they came: a store or disk failure told as every other
 * write tells it, anything else unchanged.
 */
export function withStoreSentence(error: unknown): string {
  const text = errorText(error);
  return storeText(text, comparisonKey(text)) ?? text;
}

/** Callers treat a mapped text that speaks of cancelling as a cancellation, not a failure. */
export const isCancellation = (mapped: string): boolean =>
  mapped === CANCELLED_SAID.en || mapped.toLowerCase().includes('annul');
