// A project's memories and linked folders, loaded into the store on demand.
import { call } from '../native/commands';
import { useStore } from '../store';
import type { ProjectMemory, SourceRoot } from '../types';

export async function loadProjectMemories(projectId: string): Promise<ProjectMemory[]> {
  const list = await call('list_project_memories', { projectId });
  useStore.getState().setProjectMemories(projectId, list);
  return list;
}

export async function loadProjectFolders(projectId: string): Promise<SourceRoot[]> {
  const list = await call('list_project_source_roots', { projectId });
  useStore.getState().setProjectFolders(projectId, list);
  return list;
}

/** Loads what the store lacks of a project's memories and folders; failures leave them unloaded. */
export function loadMissingProjectContext(projectId: string): void {
  const s = useStore.getState();
  if (!s.memoriesByProject[projectId]) loadProjectMemories(projectId).catch(() => {});
  if (!s.foldersByProject[projectId]) loadProjectFolders(projectId).catch(() => {});
}
