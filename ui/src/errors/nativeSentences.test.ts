// What the person reads for the native texts the screens used to show as they came: the file a
// failure is about is named, the sentence says what to do, and the libraries' own words stay out.
import { afterEach, describe, expect, it } from 'vitest';
import { useStore } from '../store';
import { friendlyError } from './friendlyError';

const setLang = (lang: 'fr' | 'en') => useStore.getState().patchSettings({ ui_lang: lang });
afterEach(() => setLang('fr'));

const NB = '\u00a0';
const NNB = '\u202f';

describe('a failed attachment names its file', () => {
  it.each([
    ['fichier vide', 'notes.txt', `«${NB}notes.txt${NB}» est vide : il n’y a rien à lire.`, '“notes.txt” is empty: there is nothing to read.'],
    ['PDF sans texte extractible (peut-être scanné)', 'rapport.pdf',
      `«${NB}rapport.pdf${NB}» ne contient aucun texte à lire (un document scanné${NB}?).`, '“rapport.pdf” has no text to read (a scanned document?).'],
    ["impossible de lire le PDF: error: Couldn't read xref table", 'cassé.pdf',
      `«${NB}cassé.pdf${NB}» n’a pas pu être lu : le PDF est endommagé, ou ce n’est pas un vrai PDF. Essayez une autre copie.`,
      '“cassé.pdf” could not be read: the PDF is damaged, or not a real PDF. Try another copy of it.'],
    ['PDF illisible ou corrompu', 'x.pdf',
      `«${NB}x.pdf${NB}» n’a pas pu être lu : le PDF est endommagé, ou ce n’est pas un vrai PDF. Essayez une autre copie.`,
      '“x.pdf” could not be read: the PDF is damaged, or not a real PDF. Try another copy of it.'],
    ['impossible de lire le PDF: document protégé par un mot de passe', 'secret.pdf',
      `«${NB}secret.pdf${NB}» est protégé par un mot de passe. Retirez le mot de passe, puis joignez-le de nouveau.`,
      '“secret.pdf” is protected by a password. Remove the password, then attach it again.'],
    ['docx invalide: Unrecognized archive format', 'lettre.docx',
      `«${NB}lettre.docx${NB}» n’est pas un document Word lisible (endommagé, ou un autre format sous le nom .docx). Enregistrez-le de nouveau en .docx, ou joignez un PDF.`,
      '“lettre.docx” is not a readable Word document (damaged, or another format named .docx). Save it again as .docx, or attach a PDF.'],
    ['lecture docx: document trop volumineux (max 20 Mo)', 'gros.docx',
      `Le texte de «${NB}gros.docx${NB}» est trop volumineux pour être lu (20${NB}Mo au plus). Joignez un document plus petit.`,
      'The text of “gros.docx” is too large to read (20 MB at most). Attach a smaller document.'],
    ['type de fichier non autorisé', 'archive.gz',
      `Quorel ne sait pas lire le type de «${NB}archive.gz${NB}». Joignez un texte, un PDF, un document Word ou une image.`,
      'Quorel cannot read the type of “archive.gz”. Attach a text, PDF or Word document, or an image.'],
    ['fichier introuvable', 'parti.txt',
      `«${NB}parti.txt${NB}» est introuvable : il a peut-être été déplacé ou supprimé. Choisissez-le de nouveau.`,
      '“parti.txt” cannot be found: it may have been moved or deleted. Choose it again.'],
    ['fichier trop volumineux (max 32 Mo)', 'gros.txt',
      `«${NB}gros.txt${NB}» est trop volumineux (32${NB}Mo au plus). Joignez un fichier plus petit ou un extrait.`,
      '“gros.txt” is too large (32 MB at most). Attach a smaller file or an excerpt.'],
    ['image trop grande (max 100 mégapixels)', 'ciel.png',
      `«${NB}ciel.png${NB}» est trop grande (100${NB}mégapixels au plus). Joignez une image plus petite.`,
      '“ciel.png” is too large (100 megapixels at most). Attach a smaller image.'],
    ['fichier binaire non supporté', 'a.txt',
      `«${NB}a.txt${NB}» n’est pas un fichier texte (contenu binaire). Joignez un texte, un PDF ou un document Word.`,
      '“a.txt” is not a text file (binary content). Attach a text, PDF or Word document.'],
  ])('%j', (native, file, fr, en) => {
    setLang('fr');
    expect(friendlyError(native, { file })).toBe(fr);
    setLang('en');
    expect(friendlyError(native, { file })).toBe(en);
  });

  it('says "this file" when the caller does not know which', () => {
    setLang('en');
    expect(friendlyError('fichier vide')).toBe('This file is empty: there is nothing to read.');
    setLang('fr');
    expect(friendlyError('fichier vide')).toBe('Ce fichier est vide : il n’y a rien à lire.');
  });
});

describe('the store, the project modal, the sources and the composer', () => {
  it.each([
    ['proposition impossible (le moteur local a échoué (erreur 500). Réessayez.)',
      'Le moteur local a échoué sur cette demande. Réessayez.', 'The local engine failed on this request. Try again.'],
    ['proposition impossible (tâche perdue)', 'Aucune proposition possible (tâche perdue).', 'No facts could be proposed (tâche perdue).'],
    ['un message est trop long. Réduisez la pièce jointe ou le contexte.',
      'Le message est trop long (400\u202f000 caractères au plus). Raccourcissez-le.', 'The message is too long (400,000 characters at most). Shorten it.'],
    ['accès dossier non autorisé', 'Quorel n’indexe pas ce dossier : c’est un dossier protégé (système ou clés). Choisissez-en un autre.',
      'Quorel does not index this folder: it is a protected folder (system or keys). Choose another one.'],
    ['un scan est déjà en cours', 'Une analyse de dossier est déjà en cours. Attendez sa fin, ou annulez-la.',
      'A folder scan is already running. Wait for it to end, or cancel it.'],
    ['une réponse est déjà en cours', 'Une réponse est déjà en cours. Attendez sa fin, ou arrêtez-la.',
      'A reply is already being written. Wait for it to end, or stop it.'],
    ['limite atteinte (40 souvenirs par projet)', 'Limite atteinte : 40 souvenirs par projet. Supprimez-en un pour en ajouter un autre.',
      'Limit reached: 40 memories per project. Delete one to add another.'],
    ['pas assez de discussion (au moins 4 messages dans le projet)',
      'Pas encore assez de discussion : il faut au moins 4 messages dans les discussions du projet.',
      'Not enough conversation yet: the project’s conversations need at least 4 messages.'],
    ['message trop long pour le contexte du modèle. Raccourcissez-le, ou augmentez le contexte dans Réglages.',
      'Message trop long pour le contexte du modèle. Raccourcissez-le, ou augmentez le contexte dans Réglages.',
      'Message too long for the model’s context. Shorten it, or raise the context in Settings.'],
    ['réponse trop longue pour le contexte du modèle. Augmentez le contexte dans Réglages pour la poursuivre.',
      'Réponse trop longue pour le contexte du modèle. Augmentez le contexte dans Réglages pour la poursuivre.',
      'Reply too long for the model’s context. Raise the context in Settings to continue it.'],
    ['compactage impossible (réponse inachevée du modèle)', 'Le modèle n’a pas terminé sa réponse. Réessayez.',
      'The model did not finish its answer. Try again.'],
    ['réponse incomplète : compactage reporté', 'Résumé incomplet : le compactage est reporté. Réessayez plus tard.',
      'The summary was cut short: the compaction is put off. Try again later.'],
    ['image trop volumineuse pour le modèle. Rejoignez une photo plus légère.',
      'Image trop volumineuse pour le modèle. Joignez de nouveau une photo plus légère.', 'The image is too large for the model. Attach a lighter photo instead.'],
    ['seules les URL http(s) sont autorisées', 'Seuls les liens http et https peuvent être ouverts.', 'Only http and https links can be opened.'],
    ['plage trop longue (max 366 jours)', 'Période trop longue (366 jours au plus).', 'The range is too long (366 days at most).'],
    ['nom du projet trop long', 'Nom du projet trop long (120 caractères au plus).', 'The project name is too long (120 characters at most).'],
    // French groups the thousands.
    ['instructions trop longues', `Instructions trop longues (12${NNB}000 caractères au plus).`, 'The instructions are too long (12,000 characters at most).'],
    // A memory that is empty is no lack of memory.
    ['mémoire vide', 'Le souvenir est vide : écrivez-le d’abord.', 'The memory is empty: write it first.'],
  ])('%j', (native, fr, en) => {
    setLang('fr');
    expect(friendlyError(native)).toBe(fr);
    setLang('en');
    expect(friendlyError(native)).toBe(en);
  });
});

describe('a download that stops or has no room', () => {
  it.each([
    ['téléchargement incomplet 1048576/25165824 octets',
      'Le téléchargement s’est arrêté : le serveur n’envoie plus rien. Réessayez.',
      'The download stopped: the server stopped sending. Try again.'],
    ['espace disque insuffisant: 25225828 octets nécessaires, 16506880 disponibles',
      `Espace disque insuffisant : 25,2${NB}Mo nécessaires, 16,5${NB}Mo libres. Libérez de l’espace, puis réessayez.`,
      'Not enough disk space: 25.2 MB needed, 16.5 MB free. Free some space, then try again.'],
    ['espace disque insuffisant: 4920000000 octets nécessaires, 812000 disponibles',
      `Espace disque insuffisant : 4,9${NB}Go nécessaires, 0,8${NB}Mo libres. Libérez de l’espace, puis réessayez.`,
      'Not enough disk space: 4.9 GB needed, 0.8 MB free. Free some space, then try again.'],
  ])('%s', (native, fr, en) => {
    setLang('fr');
    expect(friendlyError(native)).toBe(fr);
    setLang('en');
    expect(friendlyError(native)).toBe(en);
  });
});
