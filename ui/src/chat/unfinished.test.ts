import { describe, expect, it } from 'vitest';
import { looksUnfinished, needsContinuation, stripTrailingEllipsis } from './unfinished';

describe('unfinished replies', () => {
  // The engine's own table of `looks_incomplete`, then the page's: the two must agree.
  it.each([
    ["C'est fini.", false], ['Vraiment ?', false], ['Super !', false], ['Il a dit "oui"', false],
    ['Il a dit « oui »', false], ['Voir exemple.com', false], ['Voir https://x.org/a', false], ['La liste:', true],
    ['   ', false], ['Il fait beau', true], ['Version 12', true], ['Un, deux,', true], ['Le prix de', true],
    ['Le café avec', true], ['Fin;', false], ['Taux 5%', false], ['Gras **', true], ['Texte *', true],
    ['```\ncode', true], ['**Bon appétit !**', false], ['Un mot *en italique*', false],
    ['Titre\n**Bon** et *', true], ['Fin *a* et **b** *', true], ['**Bon**\n*Servez chaud*', false],
    ['Suite...', true], ['Suite…', true], ['```py\nx = 1.', true], ['```py\nx = 1\n```', false],
    ['Le total est **', true], ['Un **gras** puis **', true], ['| a | b |\n| 1 | 2 |', false], ['colonne |', true],
    ['Titre #', true], ['Voir (', true], ['- a\n-', true], ['- Du pain et', true], ['- ab', true],
    // Digits and a period or a parenthesis are unfinished only as a lone list marker on the last line.
    ['Victor Hugo est né en 1802.', false], ['Le total est de 42 €, soit 3 x 14.', false], ['Rendez-vous à 10:30.', false],
    ['Voici les étapes :\n1. Chauffer\n2. Servir\n3.', true], ['- a\n2)', true],
    ['Le total est **42**', false], ['- Le total est **42**', false], ['* Servir **bien frais**', false],
    ['- Total : 12 €', false], ['- lancez `make`', false], ['- Hausse de 5 %', false], ['- Cuire à 180°', false],
    ['- Le total est **42', true], ['- lancez `make', true], ['- Servir **bien** *', true], ['- €', true],
    // The page's own cases.
    ['', false], ['Voici la liste :', true], ['Une phrase finie.', false], ['Fini 🎉', false], ['Il y en a 3', true],
    ['```js\nconst a = 1;', true], ['Il dit « oui »', false], ['mot', true], ['Attends...', true], ['liste -', true],
    ['Bien vu !', false], ['中文', true], ['````markdown\n```js\nx\n```\n````', false],
    // A finished list item or quoted line reads as the strict test reads it.
    ['- Une pomme', false], ['2) Trois mots', false], ['- Version 1.5', false], ['- Rendez-vous à 10:30', false],
    ['- Surface : 12 m²', false], ['> — Victor Hugo', false], ['> - Du pain et', true],
    // Closing marks of any script, closed strike-through, autolinks.
    ['- 东京是日本的首都。', false], ['1. 打开文件。\n2. 保存。', false], ['- 東京タワー！', false], ['- Il a dit « oui »', false],
    ['- Réponse : « bien sûr ! »', false], ['- Marque Quorel™', false], ['- ~~Ancien prix~~', false],
    ['- Site : <https://exemple.fr>', false], ['- ~~Ancien prix', true], ['- Il a dit l’', true],
    // A fence is a line of its own.
    ['Pour un bloc de code, entourez-le de ``` (trois accents graves).', false], ['````markdown\n```js\nx\n```', true],
    ['    ```\nFin.', false],
  ])('%j looks unfinished: %s', (text, want) => {
    expect(looksUnfinished(text)).toBe(want);
  });

  it('truncated always needs a continuation', () => {
    expect(needsContinuation('Fini.', true)).toBe(true);
    expect(needsContinuation('Fini.', false)).toBe(false);
  });

  it.each([
    ['mot... …', 'mot'],
    ['mot  ', 'mot'],
    ['a ... ...', 'a'],
    ['rien', 'rien'],
  ])('strips %j to %j', (text, want) => {
    expect(stripTrailingEllipsis(text)).toBe(want);
  });
});
