import type { CatalogModel, Conversation, Message, ModelRecord, Project, ProjectMemory, RuntimeStatus, SourceRoot } from '../../../types';

export type Screen =
  | 'welcome' | 'onboarding' | 'chat' | 'models' | 'sources' | 'stats' | 'settings' | 'assistant' | 'personalization';

/** The screens drawn as a sheet over the chat. */
export const SHEET_SCREENS: readonly Screen[] = ['models', 'sources', 'stats', 'settings', 'assistant', 'personalization'];

export interface AppFields {
  ready: boolean;
  screen: Screen;
  conversations: Conversation[];
  projects: Project[];
  memoriesByProject: Record<string, ProjectMemory[]>;
  foldersByProject: Record<string, SourceRoot[]>;
  activeId: string | null;
  messages: Message[];
  models: ModelRecord[];
  catalog: CatalogModel[];
  runtime: RuntimeStatus | null;
  streaming: boolean;
  loadingModel: boolean;
  statusText: string;
  error: string | null;
  downloadPct: number | null;
}

export const initialAppFields = (): AppFields => ({
  ready: false,
  screen: 'onboarding',
  conversations: [],
  projects: [],
  memoriesByProject: {},
  foldersByProject: {},
  activeId: null,
  messages: [],
  models: [],
  catalog: [],
  runtime: null,
  streaming: false,
  loadingModel: false,
  statusText: '',
  error: null,
  downloadPct: null,
});
