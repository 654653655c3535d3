// Every command the interface sends, with the arguments it takes and the
// answer it gets back. `invoke` only accepts names listed here, so a wrong
// argument key or a misread answer field is a type fault, not a runtime one.
import type { DialogFilter } from './shell';
import type { OccImportSpec, Occurrence, SheetPreview } from '../occurrences/model';
import type {
  DashboardStats,
  GlobalSearchResult,
  NamedItem,
  Prefs,
  ProjectInfo,
  RecentProject,
  StatusDataSummary,
  UpdateHandle,
} from './types';
import type { McpInfo } from './mcp_connect';

export interface ProjectSettingsValues {
  title?: string;
  author?: string;
  publisher?: string;
  license?: string;
  description?: string;
}

type None = Record<string, never>;

interface Cmd<A, R> {
  args: A;
  answer: R;
}

export interface Commands {
  // Preferences and the start-up project.
  prefs_get: Cmd<None, Prefs>;
  prefs_set: Cmd<{ p: Prefs }, null>;
  startup_project: Cmd<None, string | null>;
  recent_projects: Cmd<None, RecentProject[]>;
  recent_remove: Cmd<{ path: string }, null>;

  // The open project.
  project_open: Cmd<{ path: string }, ProjectInfo>;
  project_create: Cmd<{ path: string; title: string; sample: boolean; blankColumns: boolean }, ProjectInfo>;
  project_close: Cmd<None, null>;
  project_settings_set: Cmd<{ values: ProjectSettingsValues }, ProjectInfo>;
  project_backup: Cmd<None, string>;
  dashboard_stats: Cmd<None, DashboardStats>;
  topics_list: Cmd<None, NamedItem[]>;
  subsets_list: Cmd<None, NamedItem[]>;
  families_list: Cmd<None, NamedItem[]>;
  global_search: Cmd<{ text: string; limit?: number }, GlobalSearchResult>;
  job_cancel: Cmd<{ id: number }, null>;
  ws_cache_clear: Cmd<None, number>;
  mcp_info: Cmd<None, McpInfo>;

  // Occurrence records of a taxon and their import from tables.
  taxon_get: Cmd<{ id: number }, { occurrences: Occurrence[] }>;
  occurrence_save: Cmd<{ o: Occurrence }, number>;
  occurrence_delete: Cmd<{ id: number }, null>;
  occurrence_delete_many: Cmd<{ ids: number[] }, number>;
  occ_import_preview: Cmd<{ path: string; sheet: string }, SheetPreview>;
  occ_import_run: Cmd<{ spec: OccImportSpec }, number>;

  // Conservation status: the status data in use (no project needed) and the
  // check run, a job whose result is a StatusCheckResult.
  status_data_info: Cmd<None, StatusDataSummary>;
  status_data_update: Cmd<None, StatusDataSummary & { diperbarui: boolean }>;
  status_check: Cmd<{ taxonIds: number[] }, number>;

  // The desktop shell's own services.
  shell_version: Cmd<None, string>;
  shell_dialog_open: Cmd<{ directory?: boolean; multiple?: boolean; title?: string; filters?: DialogFilter[] }, string | string[] | null>;
  shell_dialog_save: Cmd<{ title?: string; defaultPath?: string; filters?: DialogFilter[] }, string | null>;
  shell_open: Cmd<{ target: string }, null>;
  shell_reveal: Cmd<{ path: string }, null>;
  shell_window: Cmd<{ action: 'minimize' | 'toggleMaximize' | 'close' | 'startDrag' }, null>;
  shell_update_check: Cmd<None, UpdateHandle | null>;
  shell_update_install: Cmd<None, null>;
  shell_restart: Cmd<None, null>;
}

export type CommandName = keyof Commands;
export type ArgsOf<C extends CommandName> = Commands[C]['args'];
export type AnswerOf<C extends CommandName> = Commands[C]['answer'];

// Commands without arguments may be called without an argument object.
export type InvokeArgs<C extends CommandName> = ArgsOf<C> extends None ? [args?: ArgsOf<C>] : [args: ArgsOf<C>];
