// The one typed map of the native commands and events. Every call of the page goes through
// `call`, every subscription through `subscribe`; nothing else names a command.
import type {
  AppBoot, AttachmentImage, AttachmentText, CatalogModel, ChatCompactedEvent, ChatDoneEvent, ChatErrorEvent,
  ChatMessageInput, ChatStartEvent, ChatTokenEvent, Conversation, DownloadProgress, HostRecommendation,
  IndexedFilePage, Message, ModelRecord, Project, ProjectMemory, RuntimeStatus, ScanProgress, ScanStats,
  SourceHit, SourceRoot, SourceSearchPage, StoreDamagedEvent, UpdateCheckResult, UsageStats, WebHit,
} from '../types';
import { invoke, listen, type Unlisten } from './bridge';

type None = Record<string, never>;
type Opt<T> = T | null | undefined;

/** Every command: the arguments the page gives and the result it receives. */
export interface Commands {
  // application
  get_boot: { args: None; result: AppBoot };
  get_settings: { args: None; result: Record<string, string> };
  set_setting: { args: { key: string; value: string }; result: null };
  get_app_data_dir: { args: None; result: string };
  open_app_data_dir: { args: None; result: null };
  open_external_url: { args: { url: string }; result: null };
  host_recommendation: { args: None; result: HostRecommendation };
  check_app_update: { args: None; result: UpdateCheckResult };
  // models and server
  get_catalog: { args: None; result: CatalogModel[] };
  list_local_models: { args: None; result: ModelRecord[] };
  download_model: { args: { catalogId: string }; result: ModelRecord };
  cancel_download: { args: None; result: null };
  delete_model: { args: { id: string }; result: null };
  factory_reset: { args: None; result: null };
  ensure_runtime: { args: None; result: string | null };
  runtime_start: { args: { modelPath: string }; result: RuntimeStatus };
  runtime_status: { args: None; result: RuntimeStatus };
  model_has_vision: { args: { modelPath: string }; result: boolean };
  // chat
  stop_generation: { args: None; result: null };
  chat_stream: {
    args: {
      conversationId: string;
      messages: ChatMessageInput[];
      temperature?: Opt<number>;
      imageDataUrls?: Opt<string[]>;
      continueMessageId?: Opt<string>;
      /** Continuation requests the call may make (a continued reply's first request counts). */
      continuationBudget?: Opt<number>;
    };
    result: string;
  };
  compact_chat: { args: { conversationId: string; beforeMessageId?: Opt<string> }; result: Message };
  propose_project_memory_facts: { args: { projectId: string }; result: string[] };
  search_web: { args: { query: string }; result: WebHit[] };
  // folders and search
  search_sources: {
    args: {
      query: string; limit?: Opt<number>; offset?: Opt<number>; scope?: Opt<string>; projectId?: Opt<string>;
      /** A chat lookup's words that carry meaning (the popup sends none: its words are the query). */
      words?: Opt<string[]>;
    };
    result: SourceSearchPage;
  };
  add_source_root: { args: { path: string }; result: SourceRoot };
  remove_source_root: { args: { id: string }; result: null };
  rescan_source_roots: { args: None; result: ScanStats[] };
  rescan_source_root: { args: { id: string }; result: ScanStats };
  attach_project_source_root: { args: { projectId: string; path: string }; result: SourceRoot };
  detach_project_source_root: { args: { projectId: string; rootId: string }; result: null };
  is_source_scan_busy: { args: None; result: boolean };
  cancel_source_scan: { args: None; result: null };
  reveal_source_file: { args: { path: string }; result: null };
  list_indexed_files: {
    args: { projectId?: Opt<string>; pathPrefix?: Opt<string>; folderNames?: Opt<string[]>; limit?: Opt<number> };
    result: IndexedFilePage;
  };
  list_source_roots: { args: None; result: SourceRoot[] };
  list_project_source_roots: { args: { projectId: string }; result: SourceRoot[] };
  embedding_model_present: { args: None; result: boolean };
  download_embedding_model: { args: None; result: null };
  // attachments
  ingest_image: { args: { path: string }; result: AttachmentImage };
  read_attachment: { args: { path: string }; result: AttachmentText };
  read_image_data_url: { args: { path: string }; result: string };
  // conversations
  list_conversations: { args: None; result: Conversation[] };
  get_conversation: { args: { id: string }; result: Conversation };
  create_conversation: {
    args: { title?: Opt<string>; modelPath?: Opt<string>; projectId?: Opt<string>; ephemeral?: boolean };
    result: Conversation;
  };
  rename_conversation: { args: { id: string; title: string }; result: null };
  pin_conversation: { args: { id: string; pinned: boolean }; result: null };
  delete_conversation: { args: { id: string }; result: null };
  set_conversation_model: { args: { id: string; modelPath: string }; result: null };
  set_conversation_project: { args: { id: string; projectId?: Opt<string> }; result: null };
  set_conversation_ephemeral: { args: { id: string; ephemeral: boolean }; result: null };
  purge_ephemeral_conversations: { args: None; result: number };
  // messages
  list_messages: { args: { conversationId: string; last?: number; before?: string }; result: Message[] };
  add_user_message: { args: { conversationId: string; content: string; localSources?: Opt<SourceHit[]> }; result: Message };
  update_message_content: { args: { id: string; content: string; unfinished?: boolean }; result: null };
  delete_message: { args: { id: string }; result: null };
  // statistics
  get_usage_stats: { args: { range: string; start?: Opt<string>; end?: Opt<string> }; result: UsageStats };
  // projects
  list_projects: { args: None; result: Project[] };
  create_project: { args: { name: string; instructions?: Opt<string> }; result: Project };
  update_project: { args: { id: string; name: string; instructions?: Opt<string> }; result: null };
  delete_project: { args: { id: string }; result: null };
  list_project_memories: { args: { projectId: string }; result: ProjectMemory[] };
  add_project_memory: { args: { projectId: string; content: string }; result: ProjectMemory };
  update_project_memory: { args: { id: string; content: string }; result: null };
  delete_project_memory: { args: { id: string }; result: null };
  project_memory_source_ready: { args: { projectId: string }; result: boolean };
}

export type CommandName = keyof Commands;
export type CommandArgs<K extends CommandName> = Commands[K]['args'];
export type CommandResult<K extends CommandName> = Commands[K]['result'];

/**
 * The keys the page always sends, with the value it sends when the caller gives none: null for
 * an optional argument, or the page's own default.
 */
const FILLED: { [K in CommandName]?: Record<string, unknown> } = {
  create_conversation: { title: null, modelPath: null, projectId: null, ephemeral: false },
  chat_stream: { temperature: null, imageDataUrls: null, continueMessageId: null },
  compact_chat: { beforeMessageId: null },
  search_sources: { limit: 20, offset: 0, scope: 'all', projectId: null },
  list_indexed_files: { projectId: null, pathPrefix: null, folderName: null, folderNames: null, limit: 40 },
  add_user_message: { localSources: null },
  set_conversation_project: { projectId: null },
  create_project: { instructions: null },
  update_project: { instructions: null },
  get_usage_stats: { start: null, end: null },
};

/** The argument object as sent: every key of the command, absent values filled in. */
export function commandArgs(cmd: CommandName, args: Record<string, unknown> = {}): Record<string, unknown> {
  const filled = FILLED[cmd];
  const out: Record<string, unknown> = { ...args };
  for (const [k, v] of Object.entries(filled ?? {})) if (out[k] === undefined || out[k] === null) out[k] = v;
  if (cmd === 'list_indexed_files') out.folderName = null; // folder names go only as `folderNames`
  if (cmd === 'add_user_message' && Array.isArray(out.localSources) && out.localSources.length === 0) out.localSources = null;
  return out;
}

type ArgsParam<K extends CommandName> = None extends CommandArgs<K> ? [args?: CommandArgs<K>] : [args: CommandArgs<K>];

/** Calls a command; rejects with the native error text unchanged. */
export function call<K extends CommandName>(cmd: K, ...rest: ArgsParam<K>): Promise<CommandResult<K>> {
  return invoke<CommandResult<K>>(cmd, commandArgs(cmd, rest[0] as Record<string, unknown> | undefined));
}

/** The nine events of the native side and their payloads. */
export interface NativeEvents {
  'chat:start': ChatStartEvent;
  'chat:token': ChatTokenEvent;
  'chat:done': ChatDoneEvent;
  'chat:error': ChatErrorEvent;
  'chat:compacted': ChatCompactedEvent;
  'model:download': DownloadProgress;
  'runtime:download': DownloadProgress;
  'sources:scan-progress': ScanProgress;
  'sources:scan-done': null;
  'store:damaged': StoreDamagedEvent;
}

export type EventName = keyof NativeEvents;

export function subscribe<E extends EventName>(event: E, cb: (payload: NativeEvents[E]) => void): Promise<Unlisten> {
  return listen<NativeEvents[E]>(event, cb);
}
