import { afterEach, describe, expect, it } from 'vitest';
import { useStore } from '../store';
import { friendlyError, GENERIC_ERROR, isCancellation } from './friendlyError';

const CANCELLED = 'Opération annulée.';
const NEED_MODEL = 'Ajoutez un modèle avant de discuter.';
const NOT_FOUND = 'Modèle introuvable. Ajoutez ou retéléchargez un modèle dans Modèles.';
const VISION = 'Projecteur vision manquant ou refusé par le moteur. Quorel le télécharge de nouveau au prochain démarrage du modèle. Réessayez.';
const ENGINE = 'Moteur local manquant ou incomplet. Réessayez : Quorel le prépare automatiquement.';
const GPU = 'Échec du chargement (souvent GPU). Dans Réglages, passez le mode graphique sur CPU, puis réessayez.';
const NO_START = 'Le modèle n’a pas pu démarrer. Réessayez, ou choisissez un autre modèle.';
const SLOW = 'Le modèle met trop longtemps à charger. Réessayez, ou choisissez un modèle plus léger.';
const MEMORY = 'Mémoire saturée. Baissez le contexte dans Réglages, ou choisissez un modèle plus léger.';
const STOPPED = 'Le moteur local s’est arrêté. Relancez une réponse.';
const LOADING = 'Le modèle charge encore. Réessayez dans un instant.';
const OFFLINE = 'Mode hors-ligne activé : connexion réseau indisponible pour cette action.';
const HISTORY = 'Historique invalide pour ce modèle. Ouvrez une nouvelle discussion.';
const FOREIGN = 'Données incohérentes (projet ou discussion). Réessayez, ou ouvrez une nouvelle discussion.';
const NOT_STARTED = 'Quorel n’a pas pu démarrer. Fermez l’application, puis relancez-la.';

describe('friendlyError rows', () => {
  it.each([
    ['téléchargement annulé', CANCELLED],
    ['Request cancelled by user', CANCELLED],
    ['stream aborted', CANCELLED],
    ['Ajoutez un modèle pour commencer', NEED_MODEL],
    ['Aucun modèle installé', NEED_MODEL],
    ['Choisissez un modèle avant', NEED_MODEL],
    ['Modèle introuvable', NOT_FOUND],
    ['model not found: x', NOT_FOUND],
    ['No such file or directory', NOT_FOUND],
    ['fichier introuvable : /m/a.gguf', NOT_FOUND],
    ['mmproj absent', VISION],
    ['multimodal projector failed', VISION],
    ['mismatch between text model (n_embd = 2048) and mmproj (n_embd = 1152)', VISION],
    ["llama-server s'est arrêté pendant le chargement (exit status: 1)\n\nfailed to load multimodal model, '/m/mmproj.gguf'", VISION],
    ['llama-server introuvable', ENGINE],
    ['runtime llama.cpp incomplet', ENGINE],
    ['libs manquantes : libggml.so', ENGINE], // row 5 before row 6's "ggml"
    ['ensure_runtime : impossible de télécharger', ENGINE],
    ['Vulkan device lost', GPU],
    ['ggml_metal: out of memory', GPU], // row 6 wins over the memory row
    ['failed to allocate buffer', GPU],
    ['unable to load model', GPU],
    ['llama-server s’est arrêté', NO_START],
    ['llama-server exiting with code 1', NO_START],
    ['health timeout', SLOW],
    ['Le serveur met trop longtemps', SLOW],
    ['out of memory', MEMORY],
    ['Mémoire insuffisante', MEMORY],
    ['runtime non démarré. Relancez une réponse.', STOPPED],
    ["le moteur s'est arrêté", STOPPED],
    ['Le moteur ne répond plus', STOPPED],
    ['Le modèle charge encore', LOADING],
    ['503 Loading model', LOADING],
    ['Mode hors-ligne activé : aucune connexion réseau.', OFFLINE],
    ['offline', OFFLINE],
    ['Historique invalide', HISTORY],
    ['FOREIGN KEY constraint failed', FOREIGN],
    ["Quorel n'est pas prêt : le démarrage a échoué.", NOT_STARTED], // an object never registered
  ])('%s', (input, want) => {
    expect(friendlyError(input)).toBe(want);
  });
});

describe('friendlyError fallbacks', () => {
  const sentence120 = 'Le dossier choisi ne peut pas être lu par Quorel pour le moment, vérifiez vos droits et recommencez plus tard, merci bien.';
  const plain170 = 'x'.repeat(170);
  const braces170 = '{' + 'y'.repeat(169);
  const braces150 = '{' + 'z'.repeat(149);

  it.each([
    ['', GENERIC_ERROR],
    ['   \n\t ', GENERIC_ERROR],
    [null, GENERIC_ERROR],
    [undefined, GENERIC_ERROR],
    [sentence120, sentence120],
    [plain170, plain170],
    [braces170, braces170.slice(0, 157) + '…'],
    [braces150, braces150],
    ['a'.repeat(181), 'a'.repeat(157) + '…'],
    ['see https://example.invalid/' + 'p'.repeat(150), ('see https://example.invalid/' + 'p'.repeat(150)).slice(0, 157) + '…'],
    ['première ligne\n\n  seconde   ligne', 'première ligne seconde ligne'],
  ])('%j', (input, want) => {
    expect(friendlyError(input)).toBe(want);
  });

  it('cuts trailing white space before the ellipsis', () => {
    const text = '[' + 'w'.repeat(155) + '   ' + 'v'.repeat(30);
    expect(friendlyError(text)).toBe('[' + 'w'.repeat(155) + '…');
  });

  it('reads the message of an error object', () => {
    expect(friendlyError(new Error('Historique invalide'))).toBe(HISTORY);
  });

  it('recognises cancellations by the mapped text', () => {
    expect(isCancellation(friendlyError('download cancelled'))).toBe(true);
    expect(isCancellation(friendlyError('out of memory'))).toBe(false);
  });
});

describe('cutting a long technical text', () => {
  it('never splits a surrogate pair at the cut', () => {
    const text = '{' + 'x'.repeat(155) + '😀' + 'y'.repeat(30);
    const out = friendlyError(text);
    expect(out).toBe('{' + 'x'.repeat(155) + '…');
  });
});

describe('native texts told in the interface language', () => {
  afterEach(() => useStore.getState().patchSettings({ ui_lang: 'fr' }));
  const probe = 'sonde téléchargement: Couldn\'t connect to server';

  it.each([
    ['en', probe, 'Could not reach the download server (Couldn\'t connect to server). Check the connection, then try again.'],
    ['fr', probe, 'Serveur de téléchargement injoignable (Couldn\'t connect to server). Vérifiez la connexion, puis réessayez.'],
    // The fixed sentences still come first: a probe the user cancelled stays a cancellation.
    ['en', 'sonde téléchargement: Operation was aborted by an application callback', 'Operation cancelled.'],
    // Only the native text's own prefix counts.
    ['en', 'la sonde téléchargement: a échoué', 'la sonde téléchargement: a échoué'],
  ])('%s: %s', (lang, input, want) => {
    useStore.getState().patchSettings({ ui_lang: lang });
    expect(friendlyError(input)).toBe(want);
  });
});

describe('failures to reach a remote server', () => {
  afterEach(() => useStore.getState().patchSettings({ ui_lang: 'fr' }));
  const catalogFile = 'https://huggingface.co/ggml-org/gemma-3-1b-it-GGUF/resolve/main/gemma-3-1b-it-Q4_K_M.gguf';

  it.each([
    ['en', `HTTP status client error (404 Not Found) for url (${catalogFile})`, 'The server answered with an error (404 Not Found). Try again later.'],
    ['fr', `HTTP status client error (404 Not Found) for url (${catalogFile})`, 'Le serveur a répondu par une erreur (404 Not Found). Réessayez plus tard.'],
    ['en', `HTTP status server error (504 Gateway Timeout) for url (${catalogFile})`, 'The server answered with an error (504 Gateway Timeout). Try again later.'],
    ['en', "Couldn't resolve host name", "Could not reach the server (Couldn't resolve host name). Check the connection, then try again."],
    ['fr', "Couldn't connect to server", "Connexion au serveur impossible (Couldn't connect to server). Vérifiez la connexion, puis réessayez."],
    ['en', 'Timeout was reached', 'Could not reach the server (Timeout was reached). Check the connection, then try again.'],
    ['en', 'Failure when receiving data from the peer', 'Could not reach the server (Failure when receiving data from the peer). Check the connection, then try again.'],
    ['en', 'SSL peer certificate or SSH remote key was not OK', 'Could not reach the server (SSL peer certificate or SSH remote key was not OK). Check the connection, then try again.'],
    ['fr', 'délai dépassé (30000 ms)', 'Connexion au serveur impossible (délai dépassé (30000 ms)). Vérifiez la connexion, puis réessayez.'],
    // an address's words are no failure's words
    ['fr', `échec pour ${catalogFile}`, `échec pour ${catalogFile}`],
    // the local engine's own texts keep their rows
    ['fr', 'timeout: le modèle met trop longtemps à charger', SLOW],
    ['fr', 'Mode hors-ligne activé : aucune connexion réseau.', OFFLINE],
    ['fr', 'download cancelled: Timeout was reached', CANCELLED],
    ['en', 'timeout: le modèle met trop longtemps à charger', 'The model takes too long to load. Try again, or choose a lighter model.'],
    ['en', 'download cancelled: Timeout was reached', 'Operation cancelled.'],
  ])('%s: %s', (lang, input, want) => {
    useStore.getState().patchSettings({ ui_lang: lang });
    expect(friendlyError(input)).toBe(want);
  });
});

describe('the local engine failing', () => {
  afterEach(() => useStore.getState().patchSettings({ ui_lang: 'fr' }));
  const stopped = "le moteur s'est arrêté. Relancez une réponse.";
  const unreadable = 'réponse du modèle illisible. Réessayez, ou changez de modèle.';

  it.each([
    ['fr', stopped, STOPPED],
    ['en', stopped, 'The local engine stopped. Try the reply again.'],
    ['en', `compactage impossible (${stopped})`, 'The local engine stopped. Try the reply again.'],
    ['fr', unreadable, 'Réponse du modèle illisible. Réessayez, ou changez de modèle.'],
    ['en', unreadable, 'The model sent a reply that could not be read. Try again, or choose another model.'],
    ['fr', `proposition impossible (${unreadable})`, 'Réponse du modèle illisible. Réessayez, ou changez de modèle.'],
    ['fr', 'proposition impossible (réponse inachevée du modèle)', 'Le modèle n’a pas terminé sa réponse. Réessayez.'],
    ['en', 'proposition impossible (réponse inachevée du modèle)', 'The model did not finish its answer. Try again.'],
    ['en', 'réponse du modèle illisible (ligne de plus de 4 Mo)', 'The model sent a reply that could not be read. Try again, or choose another model.'],
  ])('%s: %s', (lang, input, want) => {
    useStore.getState().patchSettings({ ui_lang: lang });
    expect(friendlyError(input)).toBe(want);
  });
});

describe('sentences of ours told in the interface language', () => {
  afterEach(() => useStore.getState().patchSettings({ ui_lang: 'fr' }));

  it.each([
    ['archive llama.cpp corrompue : empreinte SHA-256 inattendue', 'llama.cpp archive corrupted: unexpected SHA-256 digest'],
    ['llama-server absent de l\'archive llama.cpp', 'llama-server missing from the llama.cpp archive'],
    ['archive llama.cpp trop volumineuse', 'llama.cpp archive too large'],
    ['téléchargement corrompu : empreinte SHA-256 différente de celle annoncée', 'download corrupted: SHA-256 digest differs from the announced one'],
    ['tâche de téléchargement interrompue: std::bad_alloc', 'download task interrupted: std::bad_alloc'],
    ['téléchargement déjà en cours pour ce fichier', 'this file is already being downloaded'],
    ['le fichier a changé sur le serveur pendant le téléchargement. Réessayez.', 'the file changed on the server during the download. Try again.'],
    ['le serveur a envoyé autre chose que le modèle attendu (fichier GGUF)', 'the server sent something other than the expected model (GGUF file)'],
    ['discussion trop longue pour le contexte du modèle. Compactez-la, ou augmentez le contexte dans Réglages, puis réessayez.',
      'Conversation too long for the model’s context. Compact it, or raise the context in Settings, then try again.'],
    ['erreur interne', 'internal error'],
    // Inside a told sentence, the detail of ours too.
    ['délai dépassé (30000 ms)', 'Could not reach the server (timed out (30000 ms)). Check the connection, then try again.'],
  ])('%s', (french, english) => {
    useStore.getState().patchSettings({ ui_lang: 'en' });
    expect(friendlyError(french)).toBe(english);
    useStore.getState().patchSettings({ ui_lang: 'fr' });
    expect(friendlyError(french)).toBe(french.startsWith('délai') ? `Connexion au serveur impossible (${french}). Vérifiez la connexion, puis réessayez.` : french);
  });
});
