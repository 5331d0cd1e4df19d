// The records the native side answers with, under its own field names.

export interface SourceHit {
  kind: string;
  id: string;
  conversation_id: string | null;
  project_id: string | null;
  title: string;
  snippet: string;
  path?: string;
}

export interface Message {
  id: string;
  conversation_id: string;
  role: 'user' | 'assistant' | 'system' | 'summary';
  content: string;
  created_at: string;
  local_sources?: SourceHit[];
  /** A reply the engine recorded cut (for length, stopped, interrupted): it may be continued. */
  unfinished?: boolean;
  /** A reply the store refused (a full disk): shown, not stored yet. Page only. */
  unsaved?: boolean;
}

export interface Conversation {
  id: string;
  title: string;
  model_path: string | null;
  system_prompt: string | null;
  project_id: string | null;
  pinned: boolean;
  ephemeral: boolean;
  created_at: string;
  updated_at: string;
}

export interface Project {
  id: string;
  name: string;
  instructions: string;
  created_at: string;
  updated_at: string;
}

export interface ProjectMemory {
  id: string;
  project_id: string;
  content: string;
  created_at: string;
  updated_at: string;
}

export interface SourceRoot {
  id: string;
  path: string;
  label: string;
  scope: 'global' | 'project';
  created_at: string;
  last_scan_at: string | null;
  file_count: number;
}

export interface ModelRecord {
  id: string;
  name: string;
  path: string;
  source: string;
  size_bytes: number;
  checksum: string | null;
  created_at: string;
}

export interface CatalogModel {
  id: string;
  name: string;
  description: string;
  filename: string;
  url: string;
  size_label: string;
  ram_label: string;
  license: string;
  tier: string;
  params: string;
  family: string;
  mmproj_filename: string | null;
  mmproj_url: string | null;
}

export interface RuntimeStatus {
  running: boolean;
  ready: boolean;
  port: number | null;
  model_path: string | null;
  binary_path: string | null;
}

export interface AppBoot {
  has_models: boolean;
  runtime: RuntimeStatus;
  default_model_path: string | null;
  /** Where a store that could not be read was set aside at this start (it started empty). */
  store_set_aside: string | null;
  /** The store's file, when the background check found it damaged. */
  store_damaged: string | null;
  /** The system's preferred languages, most preferred first: the web view shows only the first. */
  system_languages?: string[];
}

export interface StoreDamagedEvent {
  path: string;
}

export interface UpdateCheckResult {
  current: string;
  latest: string;
  update_available: boolean;
  download_url: string;
}

export interface DownloadProgress {
  kind?: string;
  downloaded: number;
  total?: number | null;
  done: boolean;
  error?: string | null;
}

export interface HostRecommendation {
  ram_gb: number | null;
  recommended_tier: string | null;
  recommended_model_id: string | null;
}

export interface SourceSearchPage {
  hits: SourceHit[];
  total: number;
}

export interface IndexedFileEntry {
  id: string;
  name: string;
  path: string;
}

export interface IndexedFilePage {
  files: IndexedFileEntry[];
  total: number;
  label: string;
}

export interface ScanStats {
  root_id: string;
  indexed: number;
  skipped: number;
  /** A rescan of every folder could not scan this one (its folder is gone, say). */
  error?: string;
}

export interface ScanProgress {
  root_id: string;
  label: string;
  done: number;
  total: number;
}

export interface UsageModelSlice {
  model: string;
  tokens: number;
  messages: number;
}

export interface UsageDayPoint {
  date: string;
  tokens: number;
  messages: number;
  by_model: UsageModelSlice[];
}

export interface UsageHeatDay {
  date: string;
  tokens: number;
  messages: number;
}

export interface UsageStats {
  range: string;
  range_start: string;
  range_end: string;
  tokens: number;
  messages: number;
  conversations_touched: number;
  days: UsageDayPoint[];
  by_model: UsageModelSlice[];
  heatmap: UsageHeatDay[];
  most_active_month: string | null;
  most_active_day: string | null;
  longest_streak: number;
  current_streak: number;
}

export interface WebHit {
  title: string;
  url: string;
  snippet: string;
}

export interface AttachmentText {
  name: string;
  text: string;
  truncated: boolean;
}

export interface AttachmentImage {
  name: string;
  mime: string;
  path: string;
  data_url: string;
}

/** One message of a chat turn as the engine receives it. */
export interface ChatMessageInput {
  role: 'system' | 'user' | 'assistant';
  content: string;
}

export interface ChatStartEvent {
  conversation_id: string;
  message_id: string;
  content: string;
}

export interface ChatTokenEvent {
  conversation_id: string;
  message_id: string;
  token: string;
}

export interface ChatDoneEvent {
  conversation_id: string;
  message_id: string;
  content: string;
  /** The engine asks the page to continue the reply. */
  truncated: boolean;
  cancelled: boolean;
  /** The reply is stored cut, ended with "...", and shows "Continuer". */
  unfinished: boolean;
  /** The context the conversation fills after the reply, as the server counted it; null when it did not. */
  usage?: { used: number; total: number } | null;
}

export interface ChatErrorEvent {
  conversation_id: string;
  message_id: string | null;
  error: string;
  /** The text kept of a reply the failure cut short (ending with "..."), or null when none was kept. */
  content?: string | null;
  truncated?: boolean;
  /** The store refused the reply's text: `content` is all of it, not stored. */
  unsaved?: boolean;
}

export interface ChatCompactedEvent {
  conversation_id: string;
  message: Message;
}
