// The options menu of a conversation or a project, placed beside its button.
import { useEffect, useRef, useState } from 'react';
import { useT } from '../../i18n/useT';
import { useLayer } from '../useLayer';
import type { Conversation, Project } from '../../types';

export const MENU_WIDTH = 180;
const MENU_HEIGHT = 200;

/** Where a menu opens for a button: under it, or above it near the window's bottom. */
export function menuPosition(button: { right: number; top: number; bottom: number }, win: { width: number; height: number }) {
  const left = Math.min(Math.max(8, button.right - MENU_WIDTH), win.width - MENU_WIDTH - 8);
  let top = button.bottom + 4;
  if (top + MENU_HEIGHT > win.height - 8) top = Math.max(8, button.top - 4 - MENU_HEIGHT);
  return { left, top };
}

export type MenuSubject = { kind: 'conversation'; conversation: Conversation } | { kind: 'project'; project: Project };

export interface MenuActions {
  onRename(c: Conversation): void;
  onPin(c: Conversation, pinned: boolean): void;
  onMove(c: Conversation, projectId: string | null): void;
  onDelete(c: Conversation): void;
  onEditProject(p: Project): void;
  onDeleteProject(p: Project): void;
}

export function ConversationMenu({ subject, position, projects, actions, onClose }: {
  subject: MenuSubject;
  position: { left: number; top: number };
  projects: Project[];
  actions: MenuActions;
  onClose(): void;
}) {
  const t = useT();
  const [moving, setMoving] = useState(false);
  const ref = useRef<HTMLDivElement>(null);
  useLayer(true, onClose, { modal: false });
  useEffect(() => {
    const onDown = (e: MouseEvent) => {
      const target = e.target as HTMLElement;
      if (ref.current?.contains(target) || target.closest?.('.conv-options, .project-options')) return;
      onClose();
    };
    document.addEventListener('mousedown', onDown);
    window.addEventListener('resize', onClose);
    return () => {
      document.removeEventListener('mousedown', onDown);
      window.removeEventListener('resize', onClose);
    };
  }, [onClose]);
  const item = (label: string, run: () => void, danger = false) => (
    <button type="button" role="menuitem" className={`conv-menu-item${danger ? ' danger' : ''}`}
      onClick={() => {
        onClose();
        run();
      }}>
      {label}
    </button>
  );
  const sep = <div className="conv-menu-sep" role="separator" />;
  let body;
  if (subject.kind === 'project') {
    body = (
      <>
        {item(t('sidebar.projectEdit'), () => actions.onEditProject(subject.project))}
        {item(t('sidebar.menuDelete'), () => actions.onDeleteProject(subject.project), true)}
      </>
    );
  } else {
    const c = subject.conversation;
    const others = projects.filter((p) => p.id !== c.project_id);
    body = moving ? (
      <>
        <button type="button" role="menuitem" className="conv-menu-item" onClick={() => setMoving(false)}>{t('sidebar.menuBack')}</button>
        {others.length === 0 ? <div className="conv-menu-empty">{t('sidebar.menuNoOtherProject')}</div>
          : others.map((p) => <span key={p.id}>{item(p.name, () => actions.onMove(c, p.id))}</span>)}
      </>
    ) : (
      <>
        {item(t('sidebar.menuRename'), () => actions.onRename(c))}
        {!c.ephemeral && item(t(c.pinned ? 'sidebar.menuUnpin' : 'sidebar.menuPin'), () => actions.onPin(c, !c.pinned))}
        {projects.length > 0 && !c.ephemeral && (
          <>
            {sep}
            <button type="button" role="menuitem" className="conv-menu-item" onClick={() => setMoving(true)}>{t('sidebar.menuMove')}</button>
            {c.project_id && item(t('sidebar.menuRemoveFromProject'), () => actions.onMove(c, null))}
          </>
        )}
        {sep}
        {item(t('sidebar.menuDelete'), () => actions.onDelete(c), true)}
      </>
    );
  }
  return (
    <div className="conv-menu" role="menu" ref={ref} style={{ left: position.left, top: position.top, width: MENU_WIDTH }}>
      {body}
    </div>
  );
}
