import type { Project, ProjectMemory, SourceRoot } from '../../../types';
import type { StoreSet } from '../../types';

export interface ProjectsActions {
  setProjects(projects: Project[]): void;
  setProjectMemories(projectId: string, list: ProjectMemory[]): void;
  setProjectFolders(projectId: string, list: SourceRoot[]): void;
  /** Drops a deleted project's memories and folders. */
  forgetProject(projectId: string): void;
}

export const projectsActions = (set: StoreSet): ProjectsActions => ({
  setProjects: (projects) => set({ projects }),
  setProjectMemories: (id, list) => set((s) => ({ memoriesByProject: { ...s.memoriesByProject, [id]: list } })),
  setProjectFolders: (id, list) => set((s) => ({ foldersByProject: { ...s.foldersByProject, [id]: list } })),
  forgetProject: (id) =>
    set((s) => {
      const memoriesByProject = { ...s.memoriesByProject };
      const foldersByProject = { ...s.foldersByProject };
      delete memoriesByProject[id];
      delete foldersByProject[id];
      return { memoriesByProject, foldersByProject };
    }),
});
