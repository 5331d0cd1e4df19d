// Turns a native failure text into what the user reads. Known failures are recognised by
// substrings of an accent-free lower-case key, read without the text's web addresses (whose
// words are no failure's), and replaced by fixed French sentences (French whatever the interface
// language); a few native texts, network failures among them, are told in the interface
// language (nativeTexts.ts); anything else is shown as is, shortened when long, with the
// sentences of ours in the interface language (ourSentences.ts).

import { headUnits, withoutWebAddresses } from '../util/text';
import { asIs, nativeText } from './nativeTexts';
import { storeText } from './storeTexts';

type Test = (key: string) => boolean;

const any = (...parts: string[]): Test => (k) => parts.some((p) => k.includes(p));
const all = (...tests: Test[]): Test => (k) => tests.every((t) => t(k));
const either = (...tests: Test[]): Test => (k) => tests.some((t) => t(k));

const CANCELLED = any('annul', 'cancel', 'aborted');

const ROWS: [Test, string][] = [
  [either(any('ajoutez un modele', 'aucun modele'), all(any('modele'), any('avant'))),
    'Ajoutez un modèle avant de discuter.'],
  [either(any('modele introuvable', 'model not found', 'no such file'),
    all(any('introuvable'), any('modele', 'model', '.gguf'))),
    'Modèle introuvable. Ajoutez ou retéléchargez un modèle dans Modèles.'],
  [any('mmproj', 'multimodal', 'wrong mmproj', 'n_embd'),
    'Projecteur vision manquant ou refusé par le moteur. Quorel le télécharge de nouveau au prochain démarrage du modèle. Réessayez.'],
  [either(any('llama-server introuvable', 'runtime llama.cpp incomplet', 'libs manquantes'),
    all(any('ensure_runtime'), any('telecharger'))),
    'Moteur local manquant ou incomplet. Réessayez : Quorel le prépare automatiquement.'],
  [any('gpu', 'metal', 'cuda', 'vulkan', 'error loading model', 'failed to allocate', 'ggml', 'unable to load model'),
    'Échec du chargement (souvent GPU). Dans Réglages, passez le mode graphique sur CPU, puis réessayez.'],
  [all(any('llama-server'), any('arrete', 'exiting', 'loading error')),
    'Le modèle n’a pas pu démarrer. Réessayez, ou choisissez un autre modèle.'],
  [any('timeout', 'trop longtemps'),
    'Le modèle met trop longtemps à charger. Réessayez, ou choisissez un modèle plus léger.'],
  [any('memoire', 'memory', 'oom', 'compute', 'sature'),
    'Mémoire saturée. Baissez le contexte dans Réglages, ou choisissez un modèle plus léger.'],
  [any('runtime non demarre', 'runtime arrete', "moteur s'est arrete", 'moteur ne repond', 'ne repond plus'),
    'Le moteur local s’est arrêté. Relancez une réponse.'],
  [any('charge encore', 'loading model'), 'Le modèle charge encore. Réessayez dans un instant.'],
  [any('hors-ligne', 'offline'), 'Mode hors-ligne activé : connexion réseau indisponible pour cette action.'],
  [any('historique invalide'), 'Historique invalide pour ce modèle. Ouvrez une nouvelle discussion.'],
  [any('foreign key'), 'Données incohérentes (projet ou discussion). Réessayez, ou ouvrez une nouvelle discussion.'],
  [any('le demarrage a echoue'), 'Quorel n’a pas pu démarrer. Fermez l’application, puis relancez-la.'],
];

export const GENERIC_ERROR = 'Une erreur est survenue. Réessayez.';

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
  if (!text) return GENERIC_ERROR;
  const key = comparisonKey(withoutWebAddresses(text));
  if (CANCELLED(key)) return 'Opération annulée.';
  const stored = storeText(text, key);
  if (stored !== null) return stored;
  // Ahead of the rows: a server out of reach is not a slow model ("Timeout was reached").
  const told = nativeText(text, key);
  if (told !== null) return told;
  for (const [test, answer] of ROWS) if (test(key)) return answer;
  const shown = asIs(text);
  if (shown.length <= 180 && !looksTechnical(text, key)) return shown;
  if (shown.length > 160) return `${headUnits(shown, 157).trimEnd()}…`;
  return shown;
}

/** Callers treat a mapped text that speaks of cancelling as a cancellation, not a failure. */
export const isCancellation = (mapped: string): boolean => mapped.toLowerCase().includes('annul');
