// What the person reads for a native failure, in French and in English: one row per native
// text, as the engine, the server and the network client word them.
import { afterEach, describe, expect, it } from 'vitest';
import { useStore } from '../store';
import { friendlyError, isCancellation } from './friendlyError';
import { webSearchFailure } from './webSearchTexts';

const setLang = (lang: 'fr' | 'en') => useStore.getState().patchSettings({ ui_lang: lang });
afterEach(() => useStore.getState().patchSettings({ ui_lang: 'fr', gpu_mode: 'auto' }));

const EMPTY = {
  fr: 'Le modèle n’a renvoyé aucune réponse. Réessayez, ou changez de modèle.',
  en: 'The model returned no reply. Try again, or choose another model.',
};
const ONLY_THOUGHT = {
  fr: 'Le modèle n’a fait que réfléchir, sans écrire de réponse. Augmentez «\u00a0Longueur maximale\u00a0» ou le contexte dans Réglages, ou désactivez le raisonnement.',
  en: 'The model only thought and wrote no reply. Raise “Maximum length” or the context in Settings, or turn reasoning off.',
};
const SILENT = { fr: 'Le modèle a cessé de répondre. Réessayez.', en: 'The model stopped answering. Try again.' };
const ENGINE_FAILED = {
  fr: 'Le moteur local a échoué sur cette demande. Réessayez.',
  en: 'The local engine failed on this request. Try again.',
};
const MEMORY = {
  fr: 'Mémoire saturée. Baissez le contexte dans Réglages, ou choisissez un modèle plus léger.',
  en: 'Out of memory. Lower the context in Settings, or choose a lighter model.',
};
const SLOW = {
  fr: 'Le modèle met trop longtemps à charger. Réessayez, ou choisissez un modèle plus léger.',
  en: 'The model takes too long to load. Try again, or choose a lighter model.',
};
const DAMAGED = {
  fr: 'Le fichier du modèle est endommagé ou incomplet : le moteur ne peut pas le lire. Supprimez ce modèle dans Modèles, puis téléchargez-le de nouveau.',
  en: 'The model file is damaged or incomplete: the engine cannot read it. Delete this model in Models, then download it again.',
};
const VISION = {
  fr: 'Projecteur vision manquant ou refusé par le moteur. Quorel le télécharge de nouveau au prochain démarrage du modèle. Réessayez.',
  en: 'Vision projector missing or refused by the engine. Quorel downloads it again at the model’s next start. Try again.',
};
const GPU = {
  fr: 'Échec du chargement (souvent GPU). Dans Réglages, passez le mode graphique sur CPU, puis réessayez.',
  en: 'Loading failed (often the GPU). In Settings, set the graphics mode to CPU, then try again.',
};
const CPU_TRIED = {
  fr: 'Le modèle n’a pas pu être chargé, même sur CPU. Choisissez un modèle plus léger ou un autre modèle, puis réessayez.',
  en: 'The model could not be loaded, even on the CPU. Choose a lighter model or another one, then try again.',
};
const STOPPED = { fr: 'Le moteur local s’est arrêté. Relancez une réponse.', en: 'The local engine stopped. Try the reply again.' };

const ended = (tail: string) => `llama-server s'est arrêté pendant le chargement (exit status: 1)\n\n${tail}`;
const CUT_SHORT = ended(
  "llama_model_load: error loading model: tensor 'token_embd.weight' data is not within the file bounds, model is corrupted or incomplete\n" +
    'llama_model_load_from_file_impl: failed to load model\n',
);
const RANDOM_BYTES = ended(
  'load_backend: loaded CPU backend from ./libggml-cpu.so\ngguf_init_from_file_impl: failed to read key-value pairs\n' +
    'llama_model_load: error loading model: llama_model_loader: failed to load model from /data/models/x.gguf\n',
);

describe('the engine says what happened', () => {
  it.each([
    ['an empty reply', 'aucune réponse du modèle (mémoire saturée ou contexte trop plein)', EMPTY],
    ['a reply that was all thought',
      'le modèle n\'a fait que réfléchir, sans écrire de réponse : augmentez la longueur maximale ou le contexte dans Réglages, ou désactivez le raisonnement.',
      ONLY_THOUGHT],
    ['a plain HTTP 500', 'le moteur local a échoué (erreur 500). Réessayez.', ENGINE_FAILED],
    ['a compute error', 'le moteur a saturé (souvent plusieurs instances ou contexte trop grand). Réessayez.', MEMORY],
    ['a memory error event', 'mémoire saturée côté modèle. Baissez le contexte ou réessayez.', MEMORY],
    ['a reply gone silent', 'le modèle ne répond plus (timeout). Réessayez.', SILENT],
    ['a silent compaction', 'compactage impossible (le modèle ne répond plus (timeout). Réessayez.)', SILENT],
    ['a slow load', 'timeout: le modèle met trop longtemps à charger', SLOW],
    ['a model file cut short', CUT_SHORT, DAMAGED],
    ['random bytes after the magic', RANDOM_BYTES, DAMAGED],
    ['a vision model cut short, its projector named in the log', ended(
      "srv load_model: loading model '/m/gemma.gguf' with mmproj '/m/mmproj-gemma.gguf'\n" +
        "llama_model_load: error loading model: tensor 'blk.3.ffn_up.weight' data is not within the file bounds, model is corrupted or incomplete\n",
    ), DAMAGED],
    ['a projector cut short', ended(
      "gguf_init_from_file_impl: failed to read tensor data\nclip_model_loader: failed to load model\nfailed to load multimodal model, '/m/mmproj-x.gguf'\n",
    ), VISION],
    ['a refused projector', ended("clip_model_loader: failed to load model\nfailed to load multimodal model, '/m/mmproj-x.gguf'\n"), VISION],
    ['a projector of another model', 'mismatch between text model (n_embd = 2048) and mmproj (n_embd = 1152)', VISION],
    ['an image without its projector', 'ce modèle ne lit pas les images sans son projecteur vision (mmproj). Rouvrez Modèles pour le télécharger, puis réessayez.', VISION],
    ['the engine stopped', "le moteur s'est arrêté. Relancez une réponse.", STOPPED],
    ['the engine not answering its health check', 'le moteur ne répond plus. Relancez une réponse.', STOPPED],
  ])('%s', (_, native, want) => {
    for (const lang of ['fr', 'en'] as const) {
      setLang(lang);
      expect(friendlyError(native), lang).toBe(want[lang]);
    }
  });

  it('a bare n_embd inside another word is no projector', () => {
    expect(friendlyError('token_embd n_embd mismatch')).toBe('token_embd n_embd mismatch');
  });

  it.each([
    ['auto', ended('ggml_vulkan: device lost\n'), CPU_TRIED],
    ['cpu', ended('failed to allocate buffer\n'), CPU_TRIED],
    ['gpu', ended('ggml_vulkan: device lost\n'), GPU],
    // A failure during a reply ran on the GPU when Auto found one: the CPU is worth a try.
    ['auto', 'ggml_metal: out of memory', GPU],
  ])('a %s start that failed to load: %j', (mode, native, want) => {
    useStore.getState().patchSettings({ gpu_mode: mode });
    for (const lang of ['fr', 'en'] as const) {
      setLang(lang);
      expect(friendlyError(native), lang).toBe(want[lang]);
    }
  });
});

describe('the English interface reads English', () => {
  it.each([
    ['téléchargement annulé', 'Opération annulée.', 'Operation cancelled.'],
    ['Aucun modèle installé', 'Ajoutez un modèle avant de discuter.', 'Add a model before chatting.'],
    ['modèle introuvable: /m/a.gguf', 'Modèle introuvable. Ajoutez ou retéléchargez un modèle dans Modèles.', 'Model not found. Add a model, or download it again, in Models.'],
    ['llama-server introuvable', 'Moteur local manquant ou incomplet. Réessayez : Quorel le prépare automatiquement.', 'Local engine missing or incomplete. Try again: Quorel prepares it automatically.'],
    ['Vulkan device lost', GPU.fr, GPU.en],
    ['le port local du moteur est pris par un autre programme. Réessayez.',
      'Le port local du moteur est pris par un autre programme. Réessayez.',
      'The local engine’s port is taken by another program. Try again.'],
    ['le moteur local ne peut pas être rendu exécutable (/d/bin/llama-server): Operation not permitted',
      'Le moteur local n’est pas exécutable et Quorel n’a pas pu le réparer. Supprimez le dossier « bin » du dossier de données de Quorel, puis réessayez : Quorel le réinstalle.',
      'The local engine is not executable and Quorel could not repair it. Delete the “bin” folder in Quorel’s data folder, then try again: Quorel installs it again.'],
    ['llama-server exiting with code 1', 'Le modèle n’a pas pu démarrer. Réessayez, ou choisissez un autre modèle.', 'The model could not start. Try again, or choose another model.'],
    ['runtime non démarré. Relancez une réponse.', STOPPED.fr, STOPPED.en],
    ['le modèle charge encore. Réessayez dans un instant.', 'Le modèle charge encore. Réessayez dans un instant.', 'The model is still loading. Try again in a moment.'],
    ['Mode hors-ligne activé : aucune connexion réseau.', 'Mode hors-ligne activé : connexion réseau indisponible pour cette action.', 'Offline mode is on: no network connection for this action.'],
    ['historique invalide pour ce modèle. Ouvrez une nouvelle discussion si ça continue.', 'Historique invalide pour ce modèle. Ouvrez une nouvelle discussion.', 'Invalid history for this model. Open a new conversation.'],
    ['FOREIGN KEY constraint failed', 'Données incohérentes (projet ou discussion). Réessayez, ou ouvrez une nouvelle discussion.', 'Inconsistent data (project or conversation). Try again, or open a new conversation.'],
    ["Quorel n'est pas prêt : le démarrage a échoué.", 'Quorel n’a pas pu démarrer. Fermez l’application, puis relancez-la.', 'Quorel could not start. Close the app, then open it again.'],
    ['', 'Une erreur est survenue. Réessayez.', 'An error occurred. Try again.'],
    // The engine's answers quoted as they came
    ['erreur runtime (404): File Not Found', 'erreur runtime (404): File Not Found', 'runtime error (404): File Not Found'],
    ['erreur runtime: context shift is disabled', 'erreur runtime: context shift is disabled', 'runtime error: context shift is disabled'],
    ['erreur runtime', 'erreur runtime', 'runtime error'],
    ['runtime en cours de chargement', 'runtime en cours de chargement', 'runtime still loading'],
    ['requête trop longue', 'requête trop longue', 'query too long'],
  ])('%j', (native, fr, en) => {
    setLang('fr');
    expect(friendlyError(native)).toBe(fr);
    setLang('en');
    expect(friendlyError(native)).toBe(en);
  });

  it('an English cancellation is still a cancellation', () => {
    setLang('en');
    expect(isCancellation(friendlyError('téléchargement annulé'))).toBe(true);
    expect(isCancellation(friendlyError('out of memory'))).toBe(false);
  });
});

describe('a failed web search', () => {
  it.each([
    ['Timeout was reached', 'La recherche web n’a pas répondu à temps : la réponse part sans sources web.',
      'The web search did not answer in time: the reply goes on without web sources.'],
    ["Couldn't resolve host name", 'La recherche web est injoignable : la réponse part sans sources web. Vérifiez la connexion.',
      'The web search could not be reached: the reply goes on without web sources. Check the connection.'],
    ['recherche web indisponible (503 Service Unavailable)', 'La recherche web a échoué (503 Service Unavailable) : la réponse part sans sources web.',
      'The web search failed (503 Service Unavailable): the reply goes on without web sources.'],
    ['requête trop longue', 'La recherche web a échoué (requête trop longue) : la réponse part sans sources web.',
      'The web search failed (query too long): the reply goes on without web sources.'],
  ])('%s', (native, fr, en) => {
    setLang('fr');
    expect(webSearchFailure(native)).toBe(fr);
    setLang('en');
    expect(webSearchFailure(native)).toBe(en);
  });
});
