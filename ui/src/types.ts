// The records the native side answers with, under its own field names.

export interface SourceHit {
  kind: string;
  id: string;
  title: string;
  [field: string]: unknown;
}

export interface Message {
  id: string;
  conversation_id: string;
  role: 'user' | 'assistant' | 'system' | 'summary';
  content: string;
  created_at: string;
  local_sources?: SourceHit[];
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
