// The project modal as the application opens it, saving through the page's routine and
// reporting memories and folders to the store.
import { Suspense, useCallback } from 'react';
import { saveProject } from '../../app/projects/projectModal';
import { useStore } from '../../store';
import { LazyProjectModal } from '../lazyScreens';

export function ProjectModalHost() {
  const subject = useStore((s) => s.projectModal);
  const close = useStore((s) => s.closeProjectModal);
  const setMemories = useStore((s) => s.setProjectMemories);
  const setFolders = useStore((s) => s.setProjectFolders);
  const onClose = useCallback(() => close(), [close]);
  if (!subject) return null;
  const project = subject.project;
  return (
    <Suspense fallback={null}>
      <LazyProjectModal key={project?.id ?? 'new'} project={project} onClose={onClose}
        onSave={(name, instructions) => saveProject(project, name, instructions)}
        onMemoriesChange={setMemories} onFoldersChange={setFolders} />
    </Suspense>
  );
}
