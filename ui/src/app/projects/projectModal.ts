// What the project modal asks of the native side. Memories and linked folders go back to the
// store at once (through the callers' reports), so the system text follows the modal.
import { tr } from '../../i18n/useT';
import { call } from '../../native/commands';
import { useStore } from '../../store';
import type { Project, ProjectMemory, SourceRoot } from '../../types';
import { newConversation } from '../conversations';
import { pickFolder } from '../folderPicker';
import { effectiveModel } from '../models/effectiveModel';
import { subscribeAll } from '../events';
import type { ScanProgress } from '../../types';

export interface ProjectDetails {
  memories: ProjectMemory[];
  proposalsAllowed: boolean;
  folders: SourceRoot[];
}

/** The three together; when one fails all three read empty or off. */
export async function loadProjectDetails(projectId: string): Promise<ProjectDetails> {
  try {
    const [memories, proposalsAllowed, folders] = await Promise.all([
      call('list_project_memories', { projectId }),
      call('project_memory_source_ready', { projectId }),
      call('list_project_source_roots', { projectId }),
    ]);
    return { memories, proposalsAllowed, folders };
  } catch {
    return { memories: [], proposalsAllowed: false, folders: [] };
  }
}

export const addProjectMemory = (projectId: string, content: string): Promise<ProjectMemory> =>
  call('add_project_memory', { projectId, content });

export const deleteProjectMemory = (id: string): Promise<null> => call('delete_project_memory', { id });

/**
 * The model proposes new facts from the project's conversations; the server is made ready first.
 * `left()` tells that the modal was left meanwhile: the proposal is then never asked for.
 */
export async function proposeFacts(projectId: string, left: () => boolean): Promise<string[]> {
  await call('ensure_runtime');
  if (left()) return [];
  return call('propose_project_memory_facts', { projectId });
}

/** Ends a running proposal in the engine (its request is the one stop_generation ends). */
export const stopFactProposal = (): Promise<void> => call('stop_generation').then(() => {}, () => {});

export const listProjectFolders = (projectId: string): Promise<SourceRoot[]> => call('list_project_source_roots', { projectId });

export const pickProjectFolder = (): Promise<string | null> => pickFolder(tr('projects.linkFolderDialog'));

export const attachProjectFolder = (projectId: string, path: string): Promise<SourceRoot> =>
  call('attach_project_source_root', { projectId, path });

export const rescanFolder = (id: string) => call('rescan_source_root', { id });

export const detachProjectFolder = (projectId: string, rootId: string): Promise<null> =>
  call('detach_project_source_root', { projectId, rootId });

export const cancelScan = (): Promise<null> => call('cancel_source_scan');

/** Scan events while the modal is open on a project; returns the unsubscribe. */
export function followScans(onProgress: (p: ScanProgress) => void, onDone: () => void): () => void {
  return subscribeAll({ 'sources:scan-progress': onProgress, 'sources:scan-done': onDone });
}

/**
 * The modal's save. An existing project is updated; a new one is created with its first
 * conversation, which opens at once.
 */
export async function saveProject(project: Project | null, name: string, instructions: string): Promise<void> {
  const store = useStore.getState;
  if (project) {
    await call('update_project', { id: project.id, name, instructions });
    store().setProjects(await call('list_projects'));
    store().pushToast('success', tr('app.toastProjectUpdated'));
    return;
  }
  const created = await call('create_project', { name, instructions });
  const path = effectiveModel(store()) ?? store().models[0]?.path ?? null;
  const opened = await newConversation({ path, projectId: created.id, ephemeral: false });
  store().setProjects(await call('list_projects'));
  // Without its first conversation the project stands, but the creation did not go as asked:
  // the conversation's own error toast is the only word.
  if (opened) store().pushToast('success', tr('app.toastProjectCreated'));
}
