// The native sentences this system words itself (failures the fixed sentences leave as they
// are), with their English forms. The native side speaks French; an English interface shows
// these phrases in English wherever they occur in a text, the details around them kept.
// Sentences given in French by the interface's fixed table stay French.

type Phrase = [french: RegExp, english: string];

const N = '(\\d+)';

const PHRASES: Phrase[] = [
  // The inference server's install
  [/archive llama\.cpp corrompue : empreinte SHA-256 inattendue/, 'llama.cpp archive corrupted: unexpected SHA-256 digest'],
  [/archive llama\.cpp trop volumineuse/, 'llama.cpp archive too large'],
  [/(\S+) absent de l'archive llama\.cpp/, '$1 missing from the llama.cpp archive'],
  [/archive illisible/, 'unreadable archive'],
  // Downloads
  [/téléchargement corrompu : empreinte SHA-256 différente de celle annoncée/, 'download corrupted: SHA-256 digest differs from the announced one'],
  [new RegExp(`lecture incomplète du fichier téléchargé: ${N}/${N} octets`), 'incomplete read of the downloaded file: $1/$2 bytes'],
  [new RegExp(`téléchargement incomplet ${N}/${N} octets`), 'incomplete download: $1/$2 bytes'],
  [new RegExp(`téléchargement trop long: plus de ${N} octets`), 'download too long: more than $1 bytes'],
  [/réponse plage inattendue: (Content-Range ".*") pour /, 'unexpected range answer: $1 for '],
  [/tâche de téléchargement interrompue:/, 'download task interrupted:'],
  [/téléchargement déjà en cours pour ce fichier/, 'this file is already being downloaded'],
  [/le serveur a envoyé autre chose que le modèle attendu \(fichier GGUF\)/, 'the server sent something other than the expected model (GGUF file)'],
  [new RegExp(`espace disque insuffisant: ${N} octets nécessaires, ${N} disponibles`), 'not enough disk space: $1 bytes needed, $2 available'],
  [/le fichier a changé sur le serveur pendant le téléchargement\. Réessayez\./, 'the file changed on the server during the download. Try again.'],
  // The network client
  [/impossible de créer le client HTTP/, 'could not create the HTTP client'],
  [new RegExp(`délai dépassé en attente de la réponse \\(${N} ms\\)`), 'timed out waiting for the answer ($1 ms)'],
  [new RegExp(`délai dépassé \\(${N} ms\\)`), 'timed out ($1 ms)'],
  [new RegExp(`réponse trop volumineuse \\(plus de ${N} octets\\)`), 'answer too large (more than $1 bytes)'],
  [new RegExp(`trop de redirections \\(plus de ${N}\\)`), 'too many redirects (more than $1)'],
  [/redirection refusée vers/, 'redirect refused to'],
  // Replies and the local engine
  [/discussion trop longue pour le contexte du modèle\. Compactez-la, ou augmentez le contexte dans Réglages, puis réessayez\./,
    'Conversation too long for the model’s context. Compact it, or raise the context in Settings, then try again.'],
  [/message trop long pour le contexte du modèle\. Raccourcissez-le, ou augmentez le contexte dans Réglages\./,
    'Message too long for the model’s context. Shorten it, or raise the context in Settings.'],
  [/réponse trop longue pour le contexte du modèle\. Augmentez le contexte dans Réglages pour la poursuivre\./,
    'Reply too long for the model’s context. Raise the context in Settings to continue it.'],
  [/réponse inachevée du modèle/, 'unfinished answer from the model'],
  [/attente du modèle interrompue/, 'wait for the model interrupted'],
  // The engine's answer quoted as it came: "erreur runtime (404): File Not Found"
  [/erreur runtime/, 'runtime error'],
  [/runtime en cours de chargement/, 'runtime still loading'],
  [/impossible de démarrer le runtime/, 'could not start the runtime'],
  [/échec démarrage llama-server:/, 'llama-server failed to start:'],
  // Web search
  [/requête trop longue/, 'query too long'],
  [/recherche web indisponible/, 'web search unavailable'],
  [/chemin de modèle invalide:/, 'invalid model path:'],
  [/embeddings arrêtés/, 'embeddings stopped'],
  // Attachments and documents
  [new RegExp(`image trop grande \\(max ${N} mégapixels\\)`), 'image too large (max $1 megapixels)'],
  [/docx invalide: mémoire insuffisante/, 'invalid docx: out of memory'],
  [new RegExp(`document trop volumineux \\(max ${N} Mo\\)`), 'document too large (max $1 MB)'],
  [/document trop volumineux/, 'document too large'],
  [/texte UTF-8 invalide/, 'invalid UTF-8 text'],
  [/document protégé par un mot de passe/, 'password-protected document'],
  [/document illisible/, 'unreadable document'],
  [/module média indisponible:/, 'media module unavailable:'],
  // The store
  [/moteur plein texte indisponible/, 'full-text engine unavailable'],
  [/le journal WAL n'a pas pu être intégré entièrement/, 'the WAL journal could not be merged entirely'],
  [/base fermée/, 'database closed'],
  // Anything that escaped its own handling
  [/erreur interne/, 'internal error'],
  [/erreur inconnue/, 'unknown error'],
];

/** The text with its phrases of ours in English, or null when it holds none. */
export function englishForm(text: string): string | null {
  let out = text;
  for (const [french, english] of PHRASES) out = out.replace(french, english);
  return out === text ? null : out;
}
