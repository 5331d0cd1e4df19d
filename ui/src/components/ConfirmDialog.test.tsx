// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { resetStore } from '../test/resetStore';
import { ConfirmDialog } from './ConfirmDialog';

afterEach(() => {
  cleanup();
  resetStore();
});

function open(onConfirm: () => Promise<void>) {
  const onClose = vi.fn();
  render(<ConfirmDialog title="Titre" description="Texte" onClose={onClose} onConfirm={onConfirm} />);
  return onClose;
}

describe('confirmation dialog', () => {
  it('focuses the confirm button and uses the default labels', () => {
    open(() => Promise.resolve());
    const confirm = screen.getByText('Supprimer');
    expect(document.activeElement).toBe(confirm);
    expect(confirm.className).toBe('btn-model primary');
    expect(screen.getByRole('dialog').className).toBe('modal-card');
  });

  it('closes after a successful action', async () => {
    const onClose = open(() => Promise.resolve());
    await act(async () => fireEvent.click(screen.getByText('Supprimer')));
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('stays open with the failure text and is usable again', async () => {
    const onClose = open(() => Promise.reject('disque plein'));
    await act(async () => fireEvent.click(screen.getByText('Supprimer')));
    expect(onClose).not.toHaveBeenCalled();
    expect(screen.getByRole('alert').textContent).toBe('disque plein');
    expect((screen.getByText('Supprimer') as HTMLButtonElement).disabled).toBe(false);
  });

  it('refuses to close while the action runs, and shows the busy label', async () => {
    let finish: () => void = () => {};
    const onClose = open(() => new Promise<void>((r) => (finish = r)));
    fireEvent.click(screen.getByText('Supprimer'));
    expect(screen.getByText('Suppression…')).toBeTruthy();
    expect((screen.getByText('Annuler') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.keyDown(window, { key: 'Escape' });
    fireEvent.mouseDown(document.querySelector('.modal-backdrop')!);
    expect(onClose).not.toHaveBeenCalled();
    await act(async () => finish());
    expect(onClose).toHaveBeenCalledOnce();
  });

  it('closes on Escape and on a press on the backdrop, not on the card', () => {
    const onClose = open(() => Promise.resolve());
    fireEvent.mouseDown(screen.getByRole('dialog'));
    expect(onClose).not.toHaveBeenCalled();
    fireEvent.mouseDown(document.querySelector('.modal-backdrop')!);
    fireEvent.keyDown(window, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});
