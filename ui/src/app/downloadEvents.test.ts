import { beforeEach, describe, expect, it } from 'vitest';
import { useStore } from '../store';
import { resetStore } from '../test/resetStore';
import { onModelDownload, onRuntimeDownload, progressFraction } from './downloadEvents';

beforeEach(resetStore);
const view = () => [useStore.getState().downloadPct, useStore.getState().statusText];

describe('download progress', () => {
  it.each([
    [{ downloaded: 5, total: 10, done: false }, 0.5],
    [{ downloaded: 15, total: 10, done: false }, 1],
    [{ downloaded: 5, total: 0, done: false }, null],
    [{ downloaded: 5, total: null, done: false }, null],
    [{ downloaded: 5, done: false }, null],
  ])('fraction of %j is %s', (p, want) => {
    expect(progressFraction(p)).toBe(want);
  });

  it('writes the model download status line', () => {
    onModelDownload({ downloaded: 45, total: 100, done: false });
    expect(view()).toEqual([0.45, 'Téléchargement… 45 %']);
    onModelDownload({ downloaded: 45, done: false });
    expect(view()).toEqual([null, 'Téléchargement…']);
    onModelDownload({ downloaded: 100, total: 100, done: true });
    expect(view()).toEqual([1, 'Téléchargement terminé']);
  });

  it('writes the server install status unless a catalog download runs', () => {
    onRuntimeDownload({ downloaded: 1, total: 4, done: false }, false);
    expect(view()).toEqual([0.25, 'Préparation du moteur… 25 %']);
    onRuntimeDownload({ downloaded: 4, total: 4, done: true }, true);
    expect(view()).toEqual([0.25, 'Préparation du moteur… 25 %']);
    onRuntimeDownload({ downloaded: 4, total: 4, done: true }, false);
    expect(view()).toEqual([1, 'Chargement du modèle…']);
    onRuntimeDownload({ downloaded: 4, done: false }, false);
    expect(view()).toEqual([null, 'Préparation du moteur…']);
  });
});
