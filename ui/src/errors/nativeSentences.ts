// Every native text the user can be shown, with what the user reads in French and in English.
// The native side words its failures in French (the page recognises them by those words, so
// they stay as they are); this table is the one place that says them to the person. Rows are
// tried in order and the first that recognises the text answers:
//   - a whole text of ours: a sentence that says what happened and what to do;
//   - a family of failures recognised by words (the server's and the network client's too);
//   - a phrase of ours inside a longer text, replaced where it stands, the rest kept.
// A library's own words (the PDF reader's, the archive reader's) never show inside a sentence.
// A failure about one file names it when the caller knows it.
import { quoted } from '../i18n/quoted';
import { translate, type Lang } from '../i18n/translate';
import { useStore } from '../store';
import { formatBytes, formatNumber } from '../util/numbers';

/** What the caller knows about the failure: the file it was reading; whether the message too
 * long for the engine carries attached files. */
export interface About {
  file?: string;
  attached?: boolean;
}

export interface Said {
  lang: Lang;
  /** The text's details, as the row's pattern captured them. */
  d: string[];
  about: About;
  /** Another native text inside this one, told; null when no row knows it. */
  tell: (inner: string) => string | null;
  /** A detail with the phrases of ours in it in the interface language. */
  phrases: (detail: string) => string;
  /** A number of the native text written in the language's way. */
  num: (figure: string) => string;
  /** A number of bytes of the native text as a size in the language's units. */
  size: (bytes: string) => string;
}

type Say = string | ((s: Said) => string);
type Test = (text: string, key: string) => string[] | null;

/** A text of ours, or a family of failures: one sentence for the whole text. */
export interface Sentence {
  test: Test;
  fr: Say;
  en: Say;
}
/** A phrase of ours inside a longer text, replaced where it stands; French as written. */
export interface Phrase {
  french: RegExp;
  en: string;
}
export type Row = Sentence | Phrase;

// The comparison key is lower case, accents dropped, web addresses taken out.
const any = (...words: string[]): Test => (_, k) => (words.some((w) => k.includes(w)) ? [] : null);
const all = (...tests: Test[]): Test => (t, k) => (tests.every((x) => x(t, k)) ? [] : null);
const either = (...tests: Test[]): Test => (t, k) => (tests.some((x) => x(t, k)) ? [] : null);
const not = (test: Test): Test => (t, k) => (test(t, k) ? null : []);
/** A whole text of ours; its groups are the details. */
const exactly = (...patterns: RegExp[]): Test => (t) => {
  for (const p of patterns) {
    const m = p.exec(t);
    if (m) return m.slice(1).map((g) => g ?? '');
  }
  return null;
};

const row = (test: Test, fr: Say, en: Say): Sentence => ({ test, fr, en });
const phrase = (french: RegExp, en: string): Phrase => ({ french, en });

// The file a failure is about, quoted in the language's way.
const fileFr = (s: Said, none = 'Ce fichier') => (s.about.file ? quoted(s.about.file, 'fr') : none);
const fileEn = (s: Said, none = 'This file') => (s.about.file ? quoted(s.about.file, 'en') : none);
const imageFr = (s: Said) => fileFr(s, 'Cette image');
const imageEn = (s: Said) => fileEn(s, 'This image');
const ofFileFr = (s: Said) => (s.about.file ? `de ${quoted(s.about.file, 'fr')}` : 'de ce fichier');
const ofFileEn = (s: Said) => (s.about.file ? `of ${quoted(s.about.file, 'en')}` : 'of this file');
const N = '(\\d+)';

/** The engine refuses a message longer than this, in characters. */
export const MESSAGE_CHARS = 400_000;

/** The model returned nothing at all. */
export const EMPTY_REPLY: Record<Lang, string> = {
  fr: 'Le modèle n’a renvoyé aucune réponse. Réessayez, ou changez de modèle.',
  en: 'The model returned no reply. Try again, or choose another model.',
};

export const CANCELLED_SAID: Record<Lang, string> = { fr: 'Opération annulée.', en: 'Operation cancelled.' };

// The network client's failures (its own words, and the time limits of its callers).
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

// The server's own words for a model file it cannot read: cut short, or not a model past its
// first bytes ("failed to load model from" is what the loader says when the file did not parse).
const DAMAGED_MODEL = any(
  'model is corrupted or incomplete', 'not within the file bounds', 'gguf_init_from_file',
  'llama_model_loader: failed to load model from',
);
// What the server writes when the projector it was given does not load.
const PROJECTOR_FAILED = any('failed to load multimodal');
const LOAD_FAILED = any('gpu', 'metal', 'cuda', 'vulkan', 'error loading model', 'failed to allocate', 'ggml', 'unable to load model');
const notGpuOnly: Test = () => (useStore.getState().settings.gpu_mode === 'gpu' ? null : []);

/** Inside a wrapper of ours ("compactage impossible (…)"): the inner text told, else the wrapper's words. */
const wrapped = (fr: (inner: string) => string, en: (inner: string) => string) => (s: Said) =>
  s.tell(s.d[0]) ?? (s.lang === 'en' ? en(s.phrases(s.d[0])) : fr(s.d[0]));

export const TABLE: Row[] = [
  row(any('annul', 'cancel', 'aborted'), CANCELLED_SAID.fr, CANCELLED_SAID.en),

  // The local database and the disk. A damaged database never shows SQLite's words (the notice
  // that names the file says the rest); a full disk keeps the system's words inside.
  row(any('database disk image is malformed', 'file is not a database'),
    'La base locale est endommagée : ces données n’ont pas pu être lues.',
    'The local database is damaged: this data could not be read.'),
  row((t, k) => (['database or disk is full', 'no space left on device', 'aucun espace disponible sur le peripherique'].some((w) => k.includes(w)) ? [t] : null),
    (s) => `Le disque est plein : Quorel n’a pas pu écrire (${s.d[0]}). Libérez de l’espace, puis réessayez.`,
    (s) => `The disk is full: Quorel could not write (${s.d[0]}). Free some space, then try again.`),

  // A download whose server stopped sending (a stall or a cut), and one the disk has no room for.
  row(exactly(new RegExp(`^téléchargement incomplet ${N}/${N} octets$`)),
    'Le téléchargement s’est arrêté : le serveur n’envoie plus rien. Réessayez.',
    'The download stopped: the server stopped sending. Try again.'),
  row(exactly(new RegExp(`^espace disque insuffisant: ${N} octets nécessaires, ${N} disponibles$`)),
    (s) => `Espace disque insuffisant : ${s.size(s.d[0])} nécessaires, ${s.size(s.d[1])} libres. Libérez de l’espace, puis réessayez.`,
    (s) => `Not enough disk space: ${s.size(s.d[0])} needed, ${s.size(s.d[1])} free. Free some space, then try again.`),

  // Wrappers of ours around another failure: the inner one says what happened.
  row(exactly(/^compactage impossible \((.*)\)$/s),
    wrapped((i) => `Compactage impossible (${i}).`, (i) => `The conversation could not be compacted (${i}).`),
    wrapped((i) => `Compactage impossible (${i}).`, (i) => `The conversation could not be compacted (${i}).`)),
  row(exactly(/^proposition impossible \((.*)\)$/s),
    wrapped((i) => `Aucune proposition possible (${i}).`, (i) => `No facts could be proposed (${i}).`),
    wrapped((i) => `Aucune proposition possible (${i}).`, (i) => `No facts could be proposed (${i}).`)),

  // A download server out of reach before the download began.
  row(exactly(/^sonde téléchargement:\s*(.*)$/s),
    (s) => `Serveur de téléchargement injoignable (${s.d[0]}). Vérifiez la connexion, puis réessayez.`,
    (s) => `Could not reach the download server (${s.phrases(s.d[0])}). Check the connection, then try again.`),

  // The app's own engine: its server stopped (whatever the network client said about it), it
  // sent something that is no readable reply, nothing at all, fell silent, or failed on a
  // request. None of these is the network's failure nor a lack of memory.
  row(any("moteur s'est arrete"), 'Le moteur local s’est arrêté. Relancez une réponse.', 'The local engine stopped. Try the reply again.'),
  row(any('reponse du modele illisible'), 'Réponse du modèle illisible. Réessayez, ou changez de modèle.',
    'The model sent a reply that could not be read. Try again, or choose another model.'),
  // Its thoughts filled the reply's room: the settings that give it more, by their names.
  row(exactly(/^le modèle n'a fait que réfléchir, sans écrire de réponse : augmentez la longueur maximale ou le contexte dans Réglages, ou désactivez le raisonnement\.$/),
    `Le modèle n’a fait que réfléchir, sans écrire de réponse. Augmentez ${quoted(translate('fr', 'settings.sectionTokenCap'), 'fr')} ou le contexte dans Réglages, ou désactivez le raisonnement.`,
    `The model only thought and wrote no reply. Raise ${quoted(translate('en', 'settings.sectionTokenCap'), 'en')} or the context in Settings, or turn reasoning off.`),
  row(any('aucune reponse du modele', 'le modele n’a rien renvoye'), EMPTY_REPLY.fr, EMPTY_REPLY.en),
  row(any('reponse du modele inachevee'), 'Le modèle n’a pas terminé sa réponse. Réessayez.', 'The model did not finish its answer. Try again.'),
  row(any('modele ne repond plus (timeout)'), 'Le modèle a cessé de répondre. Réessayez.', 'The model stopped answering. Try again.'),
  row(any('moteur local a echoue'), 'Le moteur local a échoué sur cette demande. Réessayez.', 'The local engine failed on this request. Try again.'),

  // A remote server that answered with an error status: its status line is the detail.
  row(exactly(/^HTTP status (?:client|server) error \(([^)]*)\)/),
    (s) => `Le serveur a répondu par une erreur (${s.d[0]}). Réessayez plus tard.`,
    (s) => `The server answered with an error (${s.d[0]}). Try again later.`),
  row((t, k) => (isUnreachable(k) ? [t] : null),
    (s) => `Connexion au serveur impossible (${s.d[0]}). Vérifiez la connexion, puis réessayez.`,
    (s) => `Could not reach the server (${s.phrases(s.d[0])}). Check the connection, then try again.`),

  // Attachments: the file is named and the sentence says what to do.
  row(exactly(/^chemin (?:image |temporaire )?invalide$/),
    (s) => `Le chemin ${ofFileFr(s)} n’est pas valide. Choisissez de nouveau le fichier.`,
    (s) => `The path ${ofFileEn(s)} is not valid. Choose the file again.`),
  row(exactly(/^(?:fichier|image) introuvable$/),
    (s) => `${fileFr(s)} est introuvable : il a peut-être été déplacé ou supprimé. Choisissez-le de nouveau.`,
    (s) => `${fileEn(s)} cannot be found: it may have been moved or deleted. Choose it again.`),
  row(exactly(/^accès (?:fichier|image) non autorisé$/),
    (s) => `Quorel ne lit pas ${fileFr(s)} : il se trouve dans un dossier protégé (système ou clés). Copiez-le ailleurs, puis joignez la copie.`,
    (s) => `Quorel does not read ${fileEn(s)}: it is in a protected folder (system or keys). Copy it elsewhere, then attach the copy.`),
  row(exactly(/^type (?:de fichier|d'image) non autorisé$/),
    (s) => `Quorel ne sait pas lire le type ${ofFileFr(s)}. Joignez un texte, un PDF, un document Word ou une image.`,
    (s) => `Quorel cannot read the type ${ofFileEn(s)}. Attach a text, PDF or Word document, or an image.`),
  row(exactly(/^type de fichier non indexable$/),
    (s) => `Quorel ne sait pas indexer le type ${ofFileFr(s)}.`,
    (s) => `Quorel cannot index the type ${ofFileEn(s)}.`),
  row(exactly(new RegExp(`^(?:fichier|image) trop volumineu(?:x|se)(?: après préparation)? \\(max ${N} Mo\\)$`)),
    (s) => `${fileFr(s)} est trop volumineux (${s.num(s.d[0])}\u00a0Mo au plus). Joignez un fichier plus petit ou un extrait.`,
    (s) => `${fileEn(s)} is too large (${s.num(s.d[0])} MB at most). Attach a smaller file or an excerpt.`),
  row(exactly(new RegExp(`^image trop grande \\(max ${N} mégapixels\\)$`), /^image trop volumineuse$/),
    (s) => `${imageFr(s)} est trop grande${s.d[0] ? ` (${s.num(s.d[0])}\u00a0mégapixels au plus)` : ''}. Joignez une image plus petite.`,
    (s) => `${imageEn(s)} is too large${s.d[0] ? ` (${s.num(s.d[0])} megapixels at most)` : ''}. Attach a smaller image.`),
  row(exactly(/^préparation image impossible(?:\s.*)?$/s, /^conversion image vide$/),
    (s) => `${imageFr(s)} n’a pas pu être préparée pour le modèle (image endommagée ou format non pris en charge). Essayez une autre image.`,
    (s) => `${imageEn(s)} could not be prepared for the model (a damaged image, or a format it cannot read). Try another image.`),
  row(exactly(/^docx invalide: mémoire insuffisante$/),
    (s) => `Pas assez de mémoire pour ouvrir ${fileFr(s)}. Fermez d’autres applications, ou joignez un document plus petit.`,
    (s) => `Not enough memory to open ${fileEn(s)}. Close other apps, or attach a smaller document.`),
  row(exactly(new RegExp(`^lecture docx: document trop volumineux \\(max ${N} Mo\\)$`)),
    (s) => `Le texte ${ofFileFr(s)} est trop volumineux pour être lu (${s.num(s.d[0])}\u00a0Mo au plus). Joignez un document plus petit.`,
    (s) => `The text ${ofFileEn(s)} is too large to read (${s.num(s.d[0])} MB at most). Attach a smaller document.`),
  row(exactly(/^docx invalide: .*$/s, /^docx sans contenu texte$/, /^lecture docx: .*$/s),
    (s) => `${fileFr(s)} n’est pas un document Word lisible (endommagé, ou un autre format sous le nom .docx). Enregistrez-le de nouveau en .docx, ou joignez un PDF.`,
    (s) => `${fileEn(s)} is not a readable Word document (damaged, or another format named .docx). Save it again as .docx, or attach a PDF.`),
  row(exactly(/^docx sans texte extractible$/),
    (s) => `${fileFr(s)} ne contient aucun texte à lire.`,
    (s) => `${fileEn(s)} has no text to read.`),
  row(exactly(/^PDF sans texte extractible \(peut-être scanné\)$/),
    (s) => `${fileFr(s)} ne contient aucun texte à lire (un document scanné\u00a0?).`,
    (s) => `${fileEn(s)} has no text to read (a scanned document?).`),
  row(exactly(/^impossible de lire le PDF: document protégé par un mot de passe$/),
    (s) => `${fileFr(s)} est protégé par un mot de passe. Retirez le mot de passe, puis joignez-le de nouveau.`,
    (s) => `${fileEn(s)} is protected by a password. Remove the password, then attach it again.`),
  row(exactly(/^impossible de lire le PDF: document trop volumineux.*$/s),
    (s) => `${fileFr(s)} est trop volumineux pour être lu. Joignez un document plus petit.`,
    (s) => `${fileEn(s)} is too large to read. Attach a smaller document.`),
  row(exactly(/^impossible de lire le PDF: .*$/s, /^PDF illisible ou corrompu$/),
    (s) => `${fileFr(s)} n’a pas pu être lu : le PDF est endommagé, ou ce n’est pas un vrai PDF. Essayez une autre copie.`,
    (s) => `${fileEn(s)} could not be read: the PDF is damaged, or not a real PDF. Try another copy of it.`),
  row(exactly(/^module média indisponible: .*$/s),
    (s) => `Le lecteur de documents de Quorel est absent ou endommagé : ${fileFr(s).replace(/^Ce/, 'ce')} n’a pas pu être lu. Réinstallez Quorel.`,
    (s) => `Quorel’s document reader is missing or damaged: ${fileEn(s).replace(/^This/, 'this')} could not be read. Reinstall Quorel.`),
  row(exactly(/^fichier binaire non supporté$/),
    (s) => `${fileFr(s)} n’est pas un fichier texte (contenu binaire). Joignez un texte, un PDF ou un document Word.`,
    (s) => `${fileEn(s)} is not a text file (binary content). Attach a text, PDF or Word document.`),
  row(exactly(/^fichier vide$/),
    (s) => `${fileFr(s)} est vide : il n’y a rien à lire.`,
    (s) => `${fileEn(s)} is empty: there is nothing to read.`),
  row(exactly(/^image trop volumineuse pour le modèle\. Rejoignez une photo plus légère\.$/),
    'Image trop volumineuse pour le modèle. Joignez de nouveau une photo plus légère.',
    'The image is too large for the model. Attach a lighter photo instead.'),

  // A turn, a compaction, a proposal of facts.
  // The engine sees only the text: the page tells whether the message had attachments.
  row(exactly(/^un message est trop long\. Réduisez la pièce jointe ou le contexte\.$/),
    (s) => (s.about.attached
      ? `Le message est trop long avec sa pièce jointe (${s.num(String(MESSAGE_CHARS))} caractères au plus). Raccourcissez le texte ou la pièce jointe.`
      : `Le message est trop long (${s.num(String(MESSAGE_CHARS))} caractères au plus). Raccourcissez-le.`),
    (s) => (s.about.attached
      ? `The message is too long with its attachment (${s.num(String(MESSAGE_CHARS))} characters at most). Shorten the text or the attachment.`
      : `The message is too long (${s.num(String(MESSAGE_CHARS))} characters at most). Shorten it.`)),
  row(exactly(/^message trop long pour le contexte du modèle\. Raccourcissez-le, ou augmentez le contexte dans Réglages\.$/),
    'Message trop long pour le contexte du modèle. Raccourcissez-le, ou augmentez le contexte dans Réglages.',
    'Message too long for the model’s context. Shorten it, or raise the context in Settings.'),
  row(exactly(/^réponse trop longue pour le contexte du modèle\. Augmentez le contexte dans Réglages pour la poursuivre\.$/),
    'Réponse trop longue pour le contexte du modèle. Augmentez le contexte dans Réglages pour la poursuivre.',
    'Reply too long for the model’s context. Raise the context in Settings to continue it.'),
  row(exactly(/^réponse inachevée du modèle$/), 'Le modèle n’a pas terminé sa réponse. Réessayez.',
    'The model did not finish its answer. Try again.'),
  row(exactly(/^aucun message à envoyer$/), 'Aucun message à envoyer.', 'There is no message to send.'),
  row(exactly(/^une réponse est déjà en cours$/), 'Une réponse est déjà en cours. Attendez sa fin, ou arrêtez-la.',
    'A reply is already being written. Wait for it to end, or stop it.'),
  row(exactly(/^attendez la fin de la réponse en cours$/), 'Attendez la fin de la réponse en cours.', 'Wait for the current reply to end.'),
  row(exactly(/^un traitement est déjà en cours$/), 'Un traitement est déjà en cours. Attendez sa fin.', 'Another task is already running. Wait for it to end.'),
  row(exactly(/^un compactage est déjà en cours$/), 'Un compactage est déjà en cours. Attendez sa fin.', 'A compaction is already running. Wait for it to end.'),
  row(exactly(/^message à poursuivre (?:introuvable|invalide)$/), 'La réponse à poursuivre n’existe plus. Envoyez de nouveau le message.',
    'The reply to continue no longer exists. Send the message again.'),
  row(exactly(/^pas assez de messages à compacter$/), 'Pas assez de messages à compacter.', 'Not enough messages to compact.'),
  row(exactly(/^résumé vide$/), 'Le modèle a renvoyé un résumé vide. Réessayez.', 'The model returned an empty summary. Try again.'),
  row(exactly(/^réponse incomplète : compactage reporté$/), 'Résumé incomplet : le compactage est reporté. Réessayez plus tard.',
    'The summary was cut short: the compaction is put off. Try again later.'),
  row(exactly(/^conversation invalide$/), 'Cette discussion n’existe plus.', 'This conversation no longer exists.'),
  row(exactly(/^message d'ancrage introuvable$/), 'La discussion a changé pendant le compactage. Réessayez.',
    'The conversation changed during the compaction. Try again.'),
  row(exactly(new RegExp(`^pas assez de discussion \\(au moins ${N} messages dans le projet\\)$`)),
    (s) => `Pas encore assez de discussion : il faut au moins ${s.num(s.d[0])} messages dans les discussions du projet.`,
    (s) => `Not enough conversation yet: the project’s conversations need at least ${s.num(s.d[0])} messages.`),
  row(exactly(/^projet invalide$/, /^projet introuvable$/), 'Ce projet n’existe plus.', 'This project no longer exists.'),
  row(exactly(/^Aucune nouvelle préférence trouvée$/, /^No new preferences found$/),
    'Aucune nouvelle préférence trouvée.', 'No new preferences found.'),

  // The store's checks.
  row(exactly(/^message trop long$/), 'Message trop long pour être enregistré.', 'The message is too long to be saved.'),
  row(exactly(/^message invalide$/), 'Message illisible. Réessayez.', 'The message could not be read. Try again.'),
  row(exactly(/^une discussion éphémère ne peut pas être épinglée$/), 'Une discussion éphémère ne peut pas être épinglée.',
    'An ephemeral conversation cannot be pinned.'),
  row(exactly(/^une discussion éphémère ne peut pas rejoindre un projet$/), 'Une discussion éphémère ne peut pas rejoindre un projet.',
    'An ephemeral conversation cannot join a project.'),
  row(exactly(/^discussion introuvable(?: ou projet associé invalide\.)?$/), 'Cette discussion n’existe plus (ou son projet a été supprimé).',
    'This conversation no longer exists (or its project was deleted).'),
  row(exactly(/^dossier introuvable$/), 'Ce dossier n’est plus dans la liste : il a peut-être été retiré.',
    'This folder is no longer in the list: it may have been removed.'),
  row(exactly(/^chunks incohérents$/), 'L’index de ce fichier est incohérent. Relancez l’analyse du dossier.',
    'The index of this file is inconsistent. Scan the folder again.'),
  row(exactly(/^moteur plein texte indisponible$/, /^tokeniseur indisponible$/), 'La recherche plein texte est indisponible. Relancez Quorel.',
    'The full-text search is unavailable. Restart Quorel.'),
  row(exactly(/^base fermée$/), 'La base locale est fermée : Quorel se ferme.', 'The local database is closed: Quorel is closing.'),
  row(exactly(/^mémoire vide$/), 'Le souvenir est vide : écrivez-le d’abord.', 'The memory is empty: write it first.'),
  row(exactly(new RegExp(`^mémoire trop longue \\(max ${N} caractères\\)$`)),
    (s) => `Souvenir trop long (${s.num(s.d[0])} caractères au plus).`,
    (s) => `The memory is too long (${s.num(s.d[0])} characters at most).`),
  row(exactly(new RegExp(`^limite atteinte \\(${N} souvenirs par projet\\)$`)),
    (s) => `Limite atteinte : ${s.num(s.d[0])} souvenirs par projet. Supprimez-en un pour en ajouter un autre.`,
    (s) => `Limit reached: ${s.num(s.d[0])} memories per project. Delete one to add another.`),
  row(exactly(/^souvenir introuvable$/), 'Ce souvenir n’existe plus.', 'This memory no longer exists.'),
  row(exactly(/^nom du projet requis$/), 'Donnez un nom au projet.', 'Give the project a name.'),
  row(exactly(/^nom du projet trop long$/), (s) => `Nom du projet trop long (${s.num('120')} caractères au plus).`,
    (s) => `The project name is too long (${s.num('120')} characters at most).`),
  row(exactly(/^instructions trop longues$/), (s) => `Instructions trop longues (${s.num('12000')} caractères au plus).`,
    (s) => `The instructions are too long (${s.num('12000')} characters at most).`),
  row(exactly(/^date invalide$/), 'Cette date n’existe pas. Vérifiez-la.', 'This date does not exist. Check it.'),
  row(exactly(/^plage invalide$/), 'Cette période n’est pas valide.', 'This range is not valid.'),
  row(exactly(/^date de début requise$/), 'Choisissez une date de début.', 'Choose a start date.'),
  row(exactly(/^date de fin requise$/), 'Choisissez une date de fin.', 'Choose an end date.'),
  row(exactly(/^la fin doit être après le début$/), 'La fin doit venir après le début.', 'The end must come after the start.'),
  row(exactly(new RegExp(`^plage trop longue \\(max ${N} jours\\)$`)),
    (s) => `Période trop longue (${s.num(s.d[0])} jours au plus).`,
    (s) => `The range is too long (${s.num(s.d[0])} days at most).`),

  // Folders and links.
  row(exactly(/^accès dossier non autorisé$/), 'Quorel n’indexe pas ce dossier : c’est un dossier protégé (système ou clés). Choisissez-en un autre.',
    'Quorel does not index this folder: it is a protected folder (system or keys). Choose another one.'),
  row(exactly(/^le chemin n’est pas un dossier$/), 'Ce chemin n’est pas un dossier. Choisissez un dossier.', 'This path is not a folder. Choose a folder.'),
  row(exactly(/^chemin introuvable$/), 'Ce chemin n’existe plus.', 'This path no longer exists.'),
  row(exactly(/^accès non autorisé$/, /^chemin hors dossiers autorisés$/), 'Ce chemin est hors des dossiers indexés.', 'This path is outside the indexed folders.'),
  row(exactly(/^un scan est déjà en cours$/), 'Une analyse de dossier est déjà en cours. Attendez sa fin, ou annulez-la.',
    'A folder scan is already running. Wait for it to end, or cancel it.'),
  row(exactly(/^scan interrompu:.*$/s, /^lecture interrompue$/), 'L’analyse s’est interrompue sur une erreur inattendue. Relancez-la.',
    'The scan stopped on an unexpected error. Run it again.'),
  row(exactly(/^URL invalide$/), 'Ce lien n’est pas une adresse valide.', 'This link is not a valid address.'),
  row(exactly(/^seules les URL http\(s\) sont autorisées$/), 'Seuls les liens http et https peuvent être ouverts.',
    'Only http and https links can be opened.'),
  row(exactly(/^modèle d’embeddings absent$/), 'Le modèle de recherche par le sens est absent. Téléchargez-le dans Sources.',
    'The meaning-search model is missing. Download it in Sources.'),

  // Families of failures, recognised by words: the server's own, and ours.
  row(either(any('ajoutez un modele', 'aucun modele'), all(any('modele'), any('avant'))),
    'Ajoutez un modèle avant de discuter.', 'Add a model before chatting.'),
  row(either(any('modele introuvable', 'model not found', 'no such file'),
    all(any('introuvable'), any('modele', 'model', '.gguf'))),
    'Modèle introuvable. Ajoutez ou retéléchargez un modèle dans Modèles.', 'Model not found. Add a model, or download it again, in Models.'),
  // The model file itself, whatever the log says of a projector further up; a projector the
  // server could not read is the next row's.
  row(all(DAMAGED_MODEL, not(PROJECTOR_FAILED)),
    'Le fichier du modèle est endommagé ou incomplet : le moteur ne peut pas le lire. Supprimez ce modèle dans Modèles, puis téléchargez-le de nouveau.',
    'The model file is damaged or incomplete: the engine cannot read it. Delete this model in Models, then download it again.'),
  // The server's failure to load a projector, and our own sentences about one; never a word
  // that merely contains a projector's name part ("n_embd" is inside "token_embd").
  row(any('mmproj', 'multimodal'),
    'Projecteur vision manquant ou refusé par le moteur. Quorel le télécharge de nouveau au prochain démarrage du modèle. Réessayez.',
    'Vision projector missing or refused by the engine. Quorel downloads it again at the model’s next start. Try again.'),
  // Before the load rows: the log tail that follows names ggml too.
  row(any('port local du moteur est pris'),
    'Le port local du moteur est pris par un autre programme. Réessayez.',
    'The local engine’s port is taken by another program. Try again.'),
  row(any('ne peut pas etre rendu executable'),
    'Le moteur local n’est pas exécutable et Quorel n’a pas pu le réparer. Supprimez le dossier « bin » du dossier de données de Quorel, puis réessayez : Quorel le réinstalle.',
    'The local engine is not executable and Quorel could not repair it. Delete the “bin” folder in Quorel’s data folder, then try again: Quorel installs it again.'),
  row(either(any('llama-server introuvable', 'runtime llama.cpp incomplet', 'libs manquantes'), all(any('ensure_runtime'), any('telecharger'))),
    'Moteur local manquant ou incomplet. Réessayez : Quorel le prépare automatiquement.',
    'Local engine missing or incomplete. Try again: Quorel prepares it automatically.'),
  // A start that ended while loading has already run on the CPU unless the setting asks for the
  // GPU only (Auto falls back to the CPU by itself): switching to the CPU would change nothing.
  row(all(LOAD_FAILED, any('pendant le chargement'), notGpuOnly),
    'Le modèle n’a pas pu être chargé, même sur CPU. Choisissez un modèle plus léger ou un autre modèle, puis réessayez.',
    'The model could not be loaded, even on the CPU. Choose a lighter model or another one, then try again.'),
  row(LOAD_FAILED,
    'Échec du chargement (souvent GPU). Dans Réglages, passez le mode graphique sur CPU, puis réessayez.',
    'Loading failed (often the GPU). In Settings, set the graphics mode to CPU, then try again.'),
  row(all(any('llama-server'), any('arrete', 'exiting', 'loading error')),
    'Le modèle n’a pas pu démarrer. Réessayez, ou choisissez un autre modèle.', 'The model could not start. Try again, or choose another model.'),
  row(any('timeout', 'trop longtemps'),
    'Le modèle met trop longtemps à charger. Réessayez, ou choisissez un modèle plus léger.', 'The model takes too long to load. Try again, or choose a lighter model.'),
  row(any('memoire', 'memory', 'oom', 'compute', 'sature'),
    'Mémoire saturée. Baissez le contexte dans Réglages, ou choisissez un modèle plus léger.', 'Out of memory. Lower the context in Settings, or choose a lighter model.'),
  row(any('runtime non demarre', 'runtime arrete', "moteur s'est arrete", 'moteur ne repond', 'ne repond plus'),
    'Le moteur local s’est arrêté. Relancez une réponse.', 'The local engine stopped. Try the reply again.'),
  row(any('charge encore', 'loading model'), 'Le modèle charge encore. Réessayez dans un instant.', 'The model is still loading. Try again in a moment.'),
  row(any('hors-ligne', 'offline'),
    'Mode hors-ligne activé : connexion réseau indisponible pour cette action.', 'Offline mode is on: no network connection for this action.'),
  row(any('historique invalide'), 'Historique invalide pour ce modèle. Ouvrez une nouvelle discussion.', 'Invalid history for this model. Open a new conversation.'),
  row(any('foreign key'),
    'Données incohérentes (projet ou discussion). Réessayez, ou ouvrez une nouvelle discussion.',
    'Inconsistent data (project or conversation). Try again, or open a new conversation.'),
  row(any('le demarrage a echoue'), 'Quorel n’a pas pu démarrer. Fermez l’application, puis relancez-la.', 'Quorel could not start. Close the app, then open it again.'),

  // Phrases of ours inside longer texts (a cause, a path, a size around them), French as written.
  // The inference server's install
  phrase(/archive llama\.cpp corrompue : empreinte SHA-256 inattendue/, 'llama.cpp archive corrupted: unexpected SHA-256 digest'),
  phrase(/archive llama\.cpp trop volumineuse/, 'llama.cpp archive too large'),
  phrase(/(\S+) absent de l'archive llama\.cpp/, '$1 missing from the llama.cpp archive'),
  phrase(/archive illisible/, 'unreadable archive'),
  phrase(/symlink sans cible:/, 'symbolic link without a target:'),
  phrase(/symlink invalide:/, 'invalid symbolic link:'),
  phrase(/impossible d[’']écrire le log runtime/, 'could not write the runtime log'),
  phrase(/impossible d[’']écrire le log embed/, 'could not write the embedding server log'),
  // Downloads
  phrase(/téléchargement corrompu : empreinte SHA-256 différente de celle annoncée/, 'download corrupted: SHA-256 digest differs from the announced one'),
  phrase(new RegExp(`lecture incomplète du fichier téléchargé: ${N}/${N} octets`), 'incomplete read of the downloaded file: $1/$2 bytes'),
  phrase(new RegExp(`téléchargement trop long: plus de ${N} octets`), 'download too long: more than $1 bytes'),
  phrase(/réponse plage inattendue:/, 'unexpected range answer:'),
  phrase(new RegExp(`plage incomplète ${N}-${N}: ${N}/${N} octets`), 'incomplete range $1-$2: $3/$4 bytes'),
  phrase(/plage abandonnée/, 'range abandoned'),
  phrase(/ pour (\d+-\d+\/\d+)$/, ' for $1'),
  phrase(/tâche de téléchargement interrompue:/, 'download task interrupted:'),
  phrase(/téléchargement déjà en cours pour ce fichier/, 'this file is already being downloaded'),
  phrase(/le serveur a envoyé autre chose que le modèle attendu \(fichier GGUF\)/, 'the server sent something other than the expected model (GGUF file)'),
  phrase(/le fichier a changé sur le serveur pendant le téléchargement\. Réessayez\./, 'the file changed on the server during the download. Try again.'),
  phrase(/modèle catalogue inconnu/, 'unknown catalog model'),
  phrase(/impossible de supprimer le fichier modèle:/, 'could not delete the model file:'),
  phrase(/impossible de supprimer le téléchargement partiel:/, 'could not delete the partial download:'),
  phrase(/impossible de vider (.*):/, 'could not empty $1:'),
  phrase(/impossible de supprimer (.*):/, 'could not delete $1:'),
  phrase(/dossier modèle invalide/, 'invalid model folder'),
  // The network client
  phrase(/impossible de créer le client HTTP/, 'could not create the HTTP client'),
  phrase(new RegExp(`délai dépassé en attente de la réponse \\(${N} ms\\)`), 'timed out waiting for the answer ($1 ms)'),
  phrase(new RegExp(`délai dépassé \\(${N} ms\\)`), 'timed out ($1 ms)'),
  phrase(new RegExp(`réponse trop volumineuse \\(plus de ${N} octets\\)`), 'answer too large (more than $1 bytes)'),
  phrase(new RegExp(`trop de redirections \\(plus de ${N}\\)`), 'too many redirects (more than $1)'),
  phrase(/redirection refusée vers/, 'redirect refused to'),
  // Replies and the local engine
  phrase(/discussion trop longue pour le contexte du modèle\. Compactez-la, ou augmentez le contexte dans Réglages, puis réessayez\./,
    'Conversation too long for the model’s context. Compact it, or raise the context in Settings, then try again.'),
  phrase(/attente du modèle interrompue/, 'wait for the model interrupted'),
  // The engine's answer quoted as it came: "erreur runtime (404): File Not Found"
  phrase(/erreur runtime/, 'runtime error'),
  phrase(/runtime en cours de chargement/, 'runtime still loading'),
  phrase(/impossible de démarrer le runtime/, 'could not start the runtime'),
  phrase(/échec démarrage llama-server:/, 'llama-server failed to start:'),
  phrase(/échec démarrage embed server:/, 'embedding server failed to start:'),
  phrase(/le serveur d’embeddings n’a pas démarré/, 'the embedding server did not start'),
  phrase(/embeddings non prêts/, 'embeddings not ready'),
  phrase(/embeddings arrêtés/, 'embeddings stopped'),
  phrase(/réponse embeddings incomplète/, 'incomplete embeddings answer'),
  phrase(/embedding vide/, 'empty embedding'),
  // Web search and the rest
  phrase(/requête trop longue/, 'query too long'),
  phrase(/recherche web indisponible/, 'web search unavailable'),
  phrase(/chemin de modèle invalide:/, 'invalid model path:'),
  phrase(/version introuvable sur le site/, 'version not found on the website'),
  phrase(/ressource corrompue/, 'damaged resource'),
  phrase(/setting non autorisé/, 'setting not allowed'),
  phrase(/impossible de trouver le dossier data/, 'could not find the data folder'),
  phrase(/commande vide/, 'empty command'),
  phrase(/générateur aléatoire indisponible/, 'random generator unavailable'),
  // The store
  phrase(/le journal WAL n'a pas pu être intégré entièrement/, 'the WAL journal could not be merged entirely'),
  phrase(/impossible de préparer la migration chiffrée:/, 'could not prepare the encrypted migration:'),
  phrase(/migration chiffrement impossible:/, 'encryption migration failed:'),
  phrase(/impossible de mettre de côté la base illisible:/, 'could not set the unreadable database aside:'),
  phrase(/base chiffrée illisible:/, 'unreadable encrypted database:'),
  phrase(/clé SQLCipher:/, 'SQLCipher key:'),
  phrase(/fichier de clé invalide/, 'invalid key file'),
  phrase(/fichier de clé absent/, 'missing key file'),
  // Anything that escaped its own handling
  phrase(/erreur interne/, 'internal error'),
  phrase(/erreur inconnue/, 'unknown error'),
];

/** The text's phrases of ours in English; the text unchanged when it holds none. */
export function englishPhrases(text: string): string {
  let out = text;
  for (const r of TABLE) if ('french' in r) out = out.replace(r.french, r.en);
  return out;
}

const phrasesIn = (lang: Lang) => (detail: string) => (lang === 'en' ? englishPhrases(detail) : detail);

/**
 * The sentence of the first row that recognises the whole text, in the language; null when
 * only phrases of ours (or nothing) recognise it. `key` is the comparison key of the text
 * without its web addresses.
 */
export function sentenceFor(text: string, key: string, lang: Lang, about: About, keyOf: (t: string) => string): string | null {
  for (const r of TABLE) {
    if ('french' in r) continue;
    const d = r.test(text, key);
    if (!d) continue;
    const said: Said = {
      lang, d, about,
      tell: (inner) => sentenceFor(inner, keyOf(inner), lang, about, keyOf),
      phrases: phrasesIn(lang),
      num: (figure) => formatNumber(Number(figure), lang),
      size: (bytes) => formatBytes(Number(bytes), lang),
    };
    const say = lang === 'en' ? r.en : r.fr;
    return typeof say === 'function' ? say(said) : say;
  }
  return null;
}
