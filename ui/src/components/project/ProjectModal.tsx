// The project modal: creates a project, or edits one with its memories (added by hand or
// accepted from the model's proposals) and its linked folders (attached, rescanned, detached).
import { FolderPlus, Lightbulb, Plus, RefreshCw, Trash2, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import {
  addProjectMemory, attachProjectFolder, cancelScan, deleteProjectMemory, detachProjectFolder, followScans, listProjectFolders,
  loadProjectDetails, pickProjectFolder, proposeFacts, rescanFolder,
} from '../../app/projects/projectModal';
import { isScanCancellation } from '../../app/sources/scanErrors';
import { friendlyError } from '../../errors/friendlyError';
import { useT } from '../../i18n/useT';
import { useLayer } from '../useLayer';
import type { Project, ProjectMemory, ScanProgress, SourceRoot } from '../../types';

export const NAME_MAX = 120;
export const INSTRUCTIONS_MAX = 12_000;
export const MEMORY_MAX = 280;
export const MEMORIES_PER_PROJECT = 40;

export interface ProjectModalProps {
  project: Project | null;
  onClose(): void;
  onSave(name: string, instructions: string): Promise<void>;
  onMemoriesChange(projectId: string, memories: ProjectMemory[]): void;
  onFoldersChange(projectId: string, folders: SourceRoot[]): void;
}

const ICON = { size: 16, strokeWidth: 1.7, 'aria-hidden': true } as const;

export function ProjectModal({ project, onClose, onSave, onMemoriesChange, onFoldersChange }: ProjectModalProps) {
  const t = useT();
  const [name, setName] = useState(project?.name ?? '');
  const [instructions, setInstructions] = useState(project?.instructions ?? '');
  const [memories, setMemories] = useState<ProjectMemory[]>([]);
  const [draft, setDraft] = useState('');
  const [proposals, setProposals] = useState<string[]>([]);
  const [proposalsAllowed, setProposalsAllowed] = useState(false);
  const [folders, setFolders] = useState<SourceRoot[]>([]);
  const [progress, setProgress] = useState<ScanProgress | null>(null);
  const [scanTarget, setScanTarget] = useState<string | null>(null);
  const [detaching, setDetaching] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [memoryBusy, setMemoryBusy] = useState(false);
  const [proposing, setProposing] = useState(false);
  const [folderBusy, setFolderBusy] = useState(false);
  const [picking, setPicking] = useState(false);
  const [cancelling, setCancelling] = useState(false);
  const [error, setError] = useState('');
  const nameRef = useRef<HTMLInputElement>(null);

  const busy = saving || memoryBusy || proposing || folderBusy || picking;
  const busyRef = useRef(busy);
  busyRef.current = busy;
  const projectId = project?.id ?? null;
  const atLimit = memories.length >= MEMORIES_PER_PROJECT;

  const reloadFolders = async () => {
    if (!projectId) return;
    try {
      const list = await listProjectFolders(projectId);
      setFolders(list);
      onFoldersChange(projectId, list);
    } catch {
      // keep the rows shown
    }
  };
  const reloadRef = useRef(reloadFolders);
  reloadRef.current = reloadFolders;

  useEffect(() => {
    nameRef.current?.focus();
    if (!projectId) return;
    let open = true;
    void loadProjectDetails(projectId).then((d) => {
      if (!open) return;
      setMemories(d.memories);
      setProposalsAllowed(d.proposalsAllowed);
      setFolders(d.folders);
    });
    const unsubscribe = followScans(setProgress, () => {
      setProgress(null);
      setScanTarget(null);
      setCancelling(false);
      setFolderBusy(false);
      setPicking(false);
      void reloadRef.current();
    });
    return () => {
      open = false;
      unsubscribe();
    };
  }, [projectId]);

  const card = useRef<HTMLFormElement>(null);
  useLayer(true, () => !busyRef.current && onClose(), { modal: true, root: card });

  const save = async () => {
    const trimmed = name.trim();
    if (!trimmed) {
      setError(t('projects.errNameRequired'));
      return;
    }
    setSaving(true);
    setError('');
    try {
      await onSave(trimmed, instructions.trim());
      onClose();
    } catch (e) {
      setError(friendlyError(e));
      setSaving(false);
    }
  };

  const addMemory = async (text: string, fromProposal = false) => {
    const content = text.trim();
    if (!projectId || !content) return;
    setMemoryBusy(true);
    try {
      const added = await addProjectMemory(projectId, content);
      const next = [...memories, added];
      setMemories(next);
      onMemoriesChange(projectId, next);
      if (fromProposal) setProposals((p) => p.filter((x) => x !== text));
      else setDraft('');
    } catch (e) {
      setError(friendlyError(e));
    } finally {
      setMemoryBusy(false);
    }
  };

  const deleteMemory = async (memory: ProjectMemory) => {
    if (!projectId) return;
    setMemoryBusy(true);
    try {
      await deleteProjectMemory(memory.id);
      const next = memories.filter((m) => m.id !== memory.id);
      setMemories(next);
      onMemoriesChange(projectId, next);
    } catch (e) {
      setError(friendlyError(e));
    } finally {
      setMemoryBusy(false);
    }
  };

  const propose = async () => {
    if (!projectId) return;
    setError('');
    setProposals([]);
    setProposing(true);
    try {
      const found = await proposeFacts(projectId);
      setProposals(found);
      if (found.length === 0) setError(t('projects.errNoNewPrefs'));
    } catch (e) {
      setError(friendlyError(e));
    } finally {
      setProposing(false);
    }
  };

  /** A linked folder's scan: a cancellation is no error; the flags clear in every case. */
  const scan = async (target: string, work: () => Promise<unknown>) => {
    setFolderBusy(true);
    setScanTarget(target);
    try {
      await work();
      await reloadFolders();
    } catch (e) {
      if (isScanCancellation(e)) {
        setError('');
        await reloadFolders();
      } else setError(friendlyError(e));
    } finally {
      setFolderBusy(false);
      setPicking(false);
      setScanTarget(null);
      setProgress(null);
      setCancelling(false);
    }
  };

  const link = async () => {
    if (!projectId) return;
    setPicking(true);
    let path: string | null = null;
    try {
      path = await pickProjectFolder();
    } catch (e) {
      setError(friendlyError(e));
    }
    if (!path) {
      setPicking(false);
      return;
    }
    await scan('add', () => attachProjectFolder(projectId, path));
  };

  const detach = async (folder: SourceRoot) => {
    if (!projectId) return;
    setDetaching(folder.id);
    try {
      await detachProjectFolder(projectId, folder.id);
      await reloadFolders();
    } catch (e) {
      setError(friendlyError(e));
    } finally {
      setDetaching(null);
    }
  };

  const cancel = async () => {
    setCancelling(true);
    try {
      await cancelScan();
    } catch (e) {
      setCancelling(false);
      setError(friendlyError(e));
    }
  };

  let progressText = t('sources.indexing');
  if (cancelling) progressText = t('sources.cancelling');
  else if (progress) progressText = t('sources.indexingProgress', { label: progress.label, done: progress.done, total: progress.total });

  const proposeTip = proposing ? t('projects.analyzing') : !proposalsAllowed ? t('projects.proposeNeedsMessages') : t('projects.proposePrefs');

  return (
    <div className="modal-backdrop" role="presentation" onMouseDown={(e) => e.target === e.currentTarget && !busy && onClose()}>
      <form ref={card} className="modal-card modal-card-wide project-modal" role="dialog" aria-modal="true" aria-labelledby="project-modal-title"
        onSubmit={(e) => {
          e.preventDefault();
          void save();
        }}>
        <h2 className="modal-title" id="project-modal-title">{t(project ? 'projects.editTitle' : 'projects.createTitle')}</h2>
        <label className="project-field">
          <span>{t('projects.name')}</span>
          <input ref={nameRef} type="text" maxLength={NAME_MAX} placeholder={t('projects.namePlaceholder')} value={name}
            disabled={saving} onChange={(e) => setName(e.target.value)} />
        </label>
        <label className="project-field">
          <span>{t('projects.instructions')}</span>
          <textarea rows={4} maxLength={INSTRUCTIONS_MAX} placeholder={t('projects.instructionsPlaceholder')} value={instructions}
            disabled={saving} onChange={(e) => setInstructions(e.target.value)} />
        </label>

        {project && (
          <section className="project-section">
            <h3 className="project-section-title">
              {t('projects.memory')} <span className="project-count">{memories.length}/{MEMORIES_PER_PROJECT}</span>
            </h3>
            <div className="project-memory-add">
              <input type="text" maxLength={MEMORY_MAX} placeholder={t('projects.memoryPlaceholder')} value={draft}
                disabled={busy || atLimit} onChange={(e) => setDraft(e.target.value)}
                onKeyDown={(e) => {
                  if (e.key === 'Enter') {
                    e.preventDefault();
                    if (draft.trim()) void addMemory(draft);
                  }
                }} />
              {draft.trim() ? (
                <button type="button" className="btn-model primary project-memory-btn" disabled={busy || atLimit}
                  aria-label={t('projects.addToMemory')} title={t('projects.addToMemory')} onClick={() => void addMemory(draft)}>
                  <Plus {...ICON} />
                </button>
              ) : (
                <button type="button" className={`btn-model ghost project-memory-btn${proposing ? ' is-analyzing' : ''}`}
                  disabled={busy || atLimit || !proposalsAllowed} aria-label={t('projects.proposePrefs')} title={proposeTip}
                  onClick={() => void propose()}>
                  <Lightbulb {...ICON} />
                </button>
              )}
            </div>
            {proposals.length > 0 && (
              <ul className="project-proposals" aria-label={t('projects.proposedFactsAria')}>
                {proposals.map((p) => (
                  <li key={p} className="project-proposal">
                    <span>{p}</span>
                    <button type="button" className="btn-model primary" disabled={busy || atLimit} aria-label={t('projects.addFactAria')}
                      onClick={() => void addMemory(p, true)}>
                      {t('projects.addFact')}
                    </button>
                    <button type="button" className="btn-model ghost" aria-label={t('projects.dismissFactAria')}
                      onClick={() => setProposals((list) => list.filter((x) => x !== p))}>
                      {t('projects.dismissFact')}
                    </button>
                  </li>
                ))}
              </ul>
            )}
            <ul className="project-memories">
              {memories.map((m) => (
                <li key={m.id} className="project-memory">
                  <span>{m.content}</span>
                  <button type="button" className="project-icon-btn" disabled={busy} aria-label={t('projects.deleteMemoryAria')}
                    title={t('projects.deleteMemory')} onClick={() => void deleteMemory(m)}>
                    <X {...ICON} />
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}

        {project && (
          <section className="project-section">
            <h3 className="project-section-title">
              {t('projects.folders')} <span className="project-count">{folders.length}</span>
              <button type="button" className={`project-icon-btn project-folder-add${picking ? ' is-blink' : ''}`} disabled={busy}
                aria-label={t('sources.addFolder')} title={t('sources.addFolder')} onClick={() => void link()}>
                <FolderPlus {...ICON} />
              </button>
            </h3>
            {(scanTarget !== null || progress !== null) && (
              <div className="project-scan-row">
                <span aria-live="polite">{progressText}</span>
                <button type="button" className="btn-model ghost" disabled={cancelling} onClick={() => void cancel()}>{t('sources.cancel')}</button>
              </div>
            )}
            <ul className="project-folders">
              {folders.map((f) => (
                <li key={f.id} className="project-folder">
                  <div className="project-folder-text">
                    <strong>{f.label}</strong>
                    <span className="project-folder-path" title={f.path}>{f.path}</span>
                    <span className="project-folder-count">{t('projects.filesCount', { count: f.file_count })}</span>
                  </div>
                  <button type="button" className={`project-icon-btn${scanTarget === f.id ? ' is-spin' : ''}`}
                    disabled={folderBusy || detaching !== null} aria-label={t('sources.rescan')} title={t('sources.rescan')}
                    onClick={() => void scan(f.id, () => rescanFolder(f.id))}>
                    <RefreshCw {...ICON} />
                  </button>
                  <button type="button" className="project-icon-btn is-danger" disabled={detaching !== null}
                    aria-label={t('projects.removeFromProject')} title={t('projects.removeFromProject')} onClick={() => void detach(f)}>
                    <Trash2 {...ICON} />
                  </button>
                </li>
              ))}
            </ul>
          </section>
        )}

        {error && <p className="modal-error" role="alert">{error}</p>}
        <div className="modal-actions">
          <button type="button" className="modal-cancel" disabled={busy} onClick={onClose}>{t('projects.cancel')}</button>
          <button type="submit" className="btn-model primary" disabled={busy}>
            {t(saving ? 'projects.saving' : project ? 'projects.save' : 'projects.create')}
          </button>
        </div>
      </form>
    </div>
  );
}
