// The sidebar's list as one flat sequence of items (project heads, section titles, rows, empty
// notes), so that only the items near the view need to be drawn.
import type { Conversation, Project } from '../../types';

export type SidebarItem = { key: string; sectionEnd?: boolean } & (
  | { kind: 'project'; project: Project; open: boolean }
  | { kind: 'section'; section: 'pinned' | 'recent'; open: boolean }
  | { kind: 'row'; conversation: Conversation }
  | { kind: 'empty' }
);

/** Each item's height, set on it as it is drawn: the list is laid out without measuring, so a
 * scroll step moves no item already drawn. The heights the style sheet gives their contents. */
const ITEM_PX: Record<SidebarItem['kind'], number> = { project: 28, section: 28, row: 35, empty: 27 };
/** The space after the last item of a group. */
const GROUP_GAP_PX = 10;

export const itemHeight = (item: SidebarItem): number => ITEM_PX[item.kind] + (item.sectionEnd ? GROUP_GAP_PX : 0);

/** A project's conversations: pinned ones first, then the most recently updated. */
export function projectConversations(all: Conversation[], projectId: string): Conversation[] {
  return all
    .filter((c) => c.project_id === projectId)
    .sort((a, b) => Number(b.pinned) - Number(a.pinned) || (a.updated_at < b.updated_at ? 1 : a.updated_at > b.updated_at ? -1 : 0));
}

export interface SidebarOpenState {
  collapsed: readonly string[];
  pinnedOpen: boolean;
  recentOpen: boolean;
}

export function sidebarItems(conversations: Conversation[], projects: Project[], open: SidebarOpenState): SidebarItem[] {
  const visible = conversations.filter((c) => !c.ephemeral);
  const items: SidebarItem[] = [];
  const rows = (list: Conversation[]) => list.forEach((c) => items.push({ kind: 'row', key: `row:${c.id}`, conversation: c }));
  const byProject = new Map<string, Conversation[]>();
  for (const c of visible) {
    if (!c.project_id) continue;
    const list = byProject.get(c.project_id);
    if (list) list.push(c);
    else byProject.set(c.project_id, [c]);
  }
  for (const project of projects) {
    const isOpen = !open.collapsed.includes(project.id);
    items.push({ kind: 'project', key: `project:${project.id}`, project, open: isOpen });
    if (!isOpen) continue;
    const list = projectConversations(byProject.get(project.id) ?? [], project.id);
    if (list.length > 0) rows(list);
    else items.push({ kind: 'empty', key: `empty:${project.id}` });
  }
  const pinned = visible.filter((c) => !c.project_id && c.pinned);
  const recent = visible.filter((c) => !c.project_id && !c.pinned);
  if (pinned.length > 0) {
    items.push({ kind: 'section', key: 'section:pinned', section: 'pinned', open: open.pinnedOpen });
    if (open.pinnedOpen) rows(pinned);
    items[items.length - 1].sectionEnd = true;
  }
  items.push({ kind: 'section', key: 'section:recent', section: 'recent', open: open.recentOpen });
  if (open.recentOpen) {
    if (recent.length > 0) rows(recent);
    else items.push({ kind: 'empty', key: 'empty:recent' });
  }
  items[items.length - 1].sectionEnd = true;
  return items;
}
