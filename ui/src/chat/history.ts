// What the model is told beyond the conversation itself: the system text (standing instruction,
// project instructions, remembered facts, linked folders), and the history after the last
// summary. Every fixed text here is French.
import type { ChatMessageInput, Conversation, Message, Project, ProjectMemory, SourceRoot } from '../types';
import { isBlank } from '../util/text';
import { envelopeModelText } from './envelope';

export const RESET_MARKER = '<!--quorel:reset-->';

export function memoryFactsBlock(facts: readonly string[]): string {
  const kept = facts.map((f) => f.trim()).filter((f) => f !== '');
  if (kept.length === 0) return '';
  return 'Mémoire du projet (faits à respecter) :\n' + kept.map((f) => '- ' + f).join('\n');
}

export function linkedFoldersBlock(folders: readonly SourceRoot[]): string {
  const kept = folders.filter((f) => !isBlank(f.label) || !isBlank(f.path));
  if (kept.length === 0) return '';
  const lines = kept.map((f) => {
    const name = isBlank(f.label) ? f.path.trim() : f.label.trim();
    const count = Math.max(0, f.file_count ?? 0);
    return `- ${name} (${f.path}) - ${count} fichier${count === 1 ? '' : 's'}`;
  });
  return (
    'Dossiers liés à ce projet (indexés localement) :\n' +
    lines.join('\n') +
    '\n\nVous connaissez ces dossiers : citez-les si l’utilisateur demande vos accès. Des extraits pertinents de ces fichiers peuvent être injectés automatiquement dans le message. Pour le contenu d’un fichier, basez-vous uniquement sur ces extraits (ou ceux épinglés via la recherche). N’inventez pas le contenu des fichiers absents de ces extraits.'
  );
}

export function buildSystemText(
  instruction: string,
  projectInstructions: string,
  facts: readonly string[],
  folders: readonly SourceRoot[],
): string {
  return [instruction.trim(), projectInstructions.trim(), memoryFactsBlock(facts), linkedFoldersBlock(folders)]
    .filter((p) => p !== '')
    .join('\n\n');
}

export function conversationSystemText(
  systemPrompt: string,
  conversations: readonly Conversation[],
  projects: readonly Project[],
  conversationId: string | null,
  memoriesByProject: Record<string, ProjectMemory[]>,
  foldersByProject: Record<string, SourceRoot[]>,
): string {
  const conversation = conversations.find((c) => c.id === conversationId);
  const project = conversation?.project_id ? projects.find((p) => p.id === conversation.project_id) : undefined;
  if (!project) return buildSystemText(systemPrompt, '', [], []);
  return buildSystemText(
    systemPrompt,
    project.instructions ?? '',
    (memoriesByProject[project.id] ?? []).map((m) => m.content),
    foldersByProject[project.id] ?? [],
  );
}

const lastSummaryIndex = (messages: readonly Message[]): number => {
  for (let i = messages.length - 1; i >= 0; i--) if (messages[i].role === 'summary') return i;
  return -1;
};

const isChatTurn = (m: Message) => (m.role === 'user' || m.role === 'assistant') && !isBlank(m.content);

export const isResetSummary = (text: string): boolean => text.trimStart().startsWith(RESET_MARKER);

/** What the history is made of: the system text (with the last summary) and the turns after it. */
export function historyParts(messages: readonly Message[], systemText: string): { system: string; turns: Message[] } {
  const at = lastSummaryIndex(messages);
  const turns = messages.slice(at + 1).filter(isChatTurn);
  let system = systemText.trim();
  if (at >= 0) {
    const summary = messages[at].content;
    const text = summary.replace(RESET_MARKER, '').trim();
    if (text !== '') {
      const part = isResetSummary(summary) ? text : 'Résumé de la conversation précédente :\n' + text;
      system = system === '' ? part : system + '\n\n' + part;
    }
  }
  return { system, turns };
}

/** The text the model gets for one turn of the history. */
export const turnModelText = (m: Message): string => (m.role === 'user' ? envelopeModelText(m.content) : m.content);

export function buildHistory(messages: readonly Message[], systemText: string): ChatMessageInput[] {
  const { system, turns } = historyParts(messages, systemText);
  const out: ChatMessageInput[] = system === '' ? [] : [{ role: 'system', content: system }];
  for (const m of turns) out.push({ role: m.role as 'user' | 'assistant', content: turnModelText(m) });
  return out;
}

export function hasCompactableHistory(messages: readonly Message[]): boolean {
  return messages.slice(lastSummaryIndex(messages) + 1).filter(isChatTurn).length >= 2;
}
