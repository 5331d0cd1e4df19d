import type { Project, ProjectMemory, SourceRoot } from '../../../types';

export interface ProjectsFields {
  projects: Project[];
  memoriesByProject: Record<string, ProjectMemory[]>;
  foldersByProject: Record<string, SourceRoot[]>;
}

export const initialProjectsFields = (): ProjectsFields => ({ projects: [], memoriesByProject: {}, foldersByProject: {} });
