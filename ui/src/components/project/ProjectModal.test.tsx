// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeBridge, installFakeBridge, type FakeBridge } from '../../test/fakeBridge';
import { resetStore } from '../../test/resetStore';
import type { Project, ProjectMemory, SourceRoot } from '../../types';
import { ProjectModal } from './ProjectModal';

const PROJECT: Project = { id: 'p1', name: 'Thèse', instructions: 'Sois bref.', created_at: 'x', updated_at: 'x' };
const memory = (i: number): ProjectMemory => ({ id: `m${i}`, project_id: 'p1', content: `fait ${i}`, created_at: 'x', updated_at: 'x' });
const FOLDER: SourceRoot = { id: 'r1', path: '/docs/these', label: 'these', scope: 'project', created_at: 'x', last_scan_at: null, file_count: 3 };

let fake: FakeBridge;
const props = { onClose: vi.fn(), onSave: vi.fn(() => Promise.resolve()), onMemoriesChange: vi.fn(), onFoldersChange: vi.fn() };

function open(project: Project | null, handlers: Record<string, (a: Record<string, unknown>) => unknown> = {}) {
  fake = installFakeBridge(createFakeBridge({
    list_project_memories: () => [memory(1)],
    project_memory_source_ready: () => true,
    list_project_source_roots: () => [FOLDER],
    ensure_runtime: () => null,
    propose_project_memory_facts: () => [],
    add_project_memory: ({ content }) => ({ ...memory(99), content }),
    ...handlers,
  }));
  return render(<ProjectModal project={project} {...props} />);
}

beforeEach(() => {
  resetStore();
  Object.values(props).forEach((f) => f.mockClear());
});
afterEach(() => {
  cleanup();
  delete window.__QUOREL__;
});

describe('project modal', () => {
  it('keeps itself open with an error for a name of spaces, and saves trimmed values', async () => {
    open(null);
    const name = screen.getByPlaceholderText('Nom du projet');
    expect(document.activeElement).toBe(name);
    fireEvent.change(name, { target: { value: '   ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Créer' }));
    expect(screen.getByRole('alert').textContent).toBe('Le nom du projet est obligatoire.');
    expect(props.onSave).not.toHaveBeenCalled();
    fireEvent.change(name, { target: { value: '  Voyage ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Créer' }));
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(props.onSave).toHaveBeenCalledWith('Voyage', '');
  });

  it('shows a failed save as the sentence of its native text and stays open', async () => {
    open(null);
    props.onSave.mockImplementationOnce(() => Promise.reject('nom du projet trop long'));
    fireEvent.change(screen.getByPlaceholderText('Nom du projet'), { target: { value: 'x' } });
    fireEvent.click(screen.getByRole('button', { name: 'Créer' }));
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Nom du projet trop long (120 caractères au plus).'));
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it('adds a memory with Enter and reports the list', async () => {
    open(PROJECT);
    await screen.findByText('fait 1');
    const field = screen.getByPlaceholderText(/souvenir|retenir/i);
    fireEvent.change(field, { target: { value: '  aime le thé ' } });
    fireEvent.keyDown(field, { key: 'Enter' });
    await screen.findByText('aime le thé');
    expect(fake.calls.find((c) => c.cmd === 'add_project_memory')?.args).toEqual({ projectId: 'p1', content: 'aime le thé' });
    expect(props.onMemoriesChange).toHaveBeenLastCalledWith('p1', [memory(1), { ...memory(99), content: 'aime le thé' }]);
  });

  it('disables the field and the propose button at 40 memories', async () => {
    open(PROJECT, { list_project_memories: () => Array.from({ length: 40 }, (_, i) => memory(i)) });
    await screen.findByText('40/40');
    expect((screen.getByPlaceholderText(/souvenir|retenir/i) as HTMLInputElement).disabled).toBe(true);
    expect((document.querySelector('.project-memory-btn') as HTMLButtonElement).disabled).toBe(true);
  });

  it('cannot propose before the project has enough messages, and says when nothing new is found', async () => {
    open(PROJECT, { project_memory_source_ready: () => false });
    await screen.findByText('fait 1');
    expect((document.querySelector('.project-memory-btn') as HTMLButtonElement).disabled).toBe(true);
    cleanup();
    open(PROJECT);
    await screen.findByText('fait 1');
    await waitFor(() => expect((document.querySelector('.project-memory-btn') as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(document.querySelector('.project-memory-btn')!);
    await waitFor(() => expect(screen.getByRole('alert').textContent).toBe('Aucun nouveau fait à proposer.'));
    expect(fake.calls.map((c) => c.cmd).filter((c) => c === 'ensure_runtime' || c === 'propose_project_memory_facts')).toEqual(['ensure_runtime', 'propose_project_memory_facts']);
  });

  it('links a folder through the picker; a cancelled scan leaves no error and the list as stored', async () => {
    open(PROJECT, {
      attach_project_source_root: () => {
        throw 'analyse annulée';
      },
    });
    fake.dialog.open = () => Promise.resolve('/docs/new');
    await screen.findByText('these');
    fireEvent.click(screen.getByRole('button', { name: 'Ajouter un dossier' }));
    await waitFor(() => expect(fake.calls.filter((c) => c.cmd === 'list_project_source_roots')).toHaveLength(2));
    expect(fake.calls.find((c) => c.cmd === 'attach_project_source_root')?.args).toEqual({ projectId: 'p1', path: '/docs/new' });
    expect(screen.queryByRole('alert')).toBeNull();
    expect(props.onFoldersChange).toHaveBeenCalledWith('p1', [FOLDER]);
  });
});
