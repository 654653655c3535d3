// Every command the interface sends, with the arguments it takes and the
// answer it gets back. `invoke` only accepts names listed here, so a wrong
// argument key or a misread answer field is a type fault, not a runtime one.
import type { DialogFilter } from './shell';
import type { OccImportSpec, Occurrence, SheetPreview } from '../occurrences/model';
import type { MapExtent, MapOpts, OccurrencePoints } from '../occurrences/map_view';
import type {
  AdhocEntry,
  AltName,
  ChangeLogEntry,
  ContentHit,
  ContentVersion,
  DashboardStats,
  FindOpts,
  GlobalSearchResult,
  GlossaryTerm,
  LinkTarget,
  Media,
  MediaImportResult,
  MediaLink,
  MediaUsageReport,
  MediaUse,
  NamedCount,
  ParsedName,
  Prefs,
  ProjectInfo,
  QualityReport,
  RecentProject,
  Reference,
  StatusDataSummary,
  Taxon,
  TaxonDetail,
  TaxonFolder,
  TaxonPage,
  TaxonQuery,
  Topic,
  TrashEntry,
  UpdateHandle,
} from './types';
import type { McpInfo } from './mcp_connect';
import type { AiStepReply, Msg, ToolInfo, ToolResult } from './ai_loop';
import type { ExportOptions, TemplateInfo } from './export_options';
import type { ApplyOptions, NameCheck } from './name_check';
import type { ImportPreview, ImportSpec } from './import_screen';
import type { QcOptions, QcPage } from './occurrence_qc';
import type { CommonsImage, RemotePhoto, WikiSummary } from './remote_photos';
import type { RemoteFetchOpts } from './remote_fetch';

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

// One command a line, as a table to read down (and as the core's tests read it).
// prettier-ignore
export interface Commands {
  // Preferences and the start-up project.
  prefs_get: Cmd<None, Prefs>;
  prefs_set: Cmd<{ p: Prefs }, null>;
  startup_project: Cmd<None, string | null>;
  recent_projects: Cmd<None, RecentProject[]>;
  recent_remove: Cmd<{ path: string }, null>;

  // The open project.
  project_open: Cmd<{ path: string }, ProjectInfo>;
  project_create: Cmd<{ path: string; title: string; sample: boolean; blankColumns?: boolean }, ProjectInfo>;
  project_close: Cmd<None, null>;
  project_info: Cmd<None, ProjectInfo>;
  project_settings_set: Cmd<{ values: ProjectSettingsValues }, ProjectInfo>;
  project_backup: Cmd<None, string>;
  dashboard_stats: Cmd<None, DashboardStats>;
  topics_list: Cmd<None, Topic[]>;
  subsets_list: Cmd<None, NamedCount[]>;
  families_list: Cmd<None, NamedCount[]>;
  global_search: Cmd<{ text: string; limit?: number }, GlobalSearchResult>;
  job_cancel: Cmd<{ id: number }, null>;
  change_log: Cmd<{ taxonId?: number; limit?: number }, ChangeLogEntry[]>;

  // The taxon tree.
  // withTotal false: the rows alone (total null), for further pages of a
  // query whose count the caller already has.
  taxa_list: Cmd<{ q: TaxonQuery; withTotal?: boolean }, TaxonPage>;
  taxa_ids: Cmd<{ q: TaxonQuery }, number[]>;
  taxon_get: Cmd<{ id: number }, TaxonDetail>;
  taxon_create: Cmd<{ t: Partial<Taxon>; hierarchy?: boolean }, number>;
  taxa_create_bulk: Cmd<{ names: string[]; family: string; hierarchy: boolean; subsetId?: number | null }, { created: number; skipped: number }>;
  // `base`: the record as the form loaded it; fields left as they were keep what is stored now.
  taxon_update: Cmd<{ t: Taxon; base?: Taxon }, Taxon>;
  taxa_delete: Cmd<{ ids: number[] }, number>;
  taxa_restore: Cmd<{ ids: number[] }, number>;
  trash_list: Cmd<None, TrashEntry[]>;
  trash_empty: Cmd<None, number>;
  taxa_set_flag: Cmd<{ ids: number[]; flag: 'review' | 'excluded'; value: boolean }, null>;
  taxa_set_parent: Cmd<{ ids: number[]; parentId: number | null }, null>;
  taxon_lookup: Cmd<{ text: string }, { id: number; name: string; rank: string }[]>;
  parse_name: Cmd<{ text: string }, ParsedName | null>;

  // Topics and their contents.
  topic_save: Cmd<{ t: Topic }, number>;
  topic_delete: Cmd<{ id: number }, null>;
  topics_reorder: Cmd<{ ids: number[] }, null>;
  content_save: Cmd<{ taxonId: number; topicId: number; html: string }, null>;
  content_history: Cmd<{ taxonId: number }, ContentVersion[]>;
  content_restore: Cmd<{ versionId: number }, number>;
  content_restore_spread: Cmd<{ versionId: number }, number>;
  content_find: Cmd<{ find: string; opts: FindOpts }, ContentHit[]>;
  content_replace: Cmd<{ find: string; replace: string; opts: FindOpts; targets: [number, number][] | null }, number>;
  content_clean_all: Cmd<None, number>;
  // One pasted fragment cleaned alone; no project needed.
  html_clean: Cmd<{ html: string }, string>;

  // Names, subsets and references.
  alt_name_save: Cmd<{ a: AltName }, number>;
  alt_name_delete: Cmd<{ id: number }, null>;
  subset_save: Cmd<{ id: number; name: string; color: string }, number>;
  subset_delete: Cmd<{ id: number }, null>;
  subset_members: Cmd<{ subsetId: number; taxonIds: number[]; add: boolean }, null>;
  reference_save: Cmd<{ r: Reference; taxonId?: number }, number>;
  reference_unlink: Cmd<{ taxonId: number; referenceId: number }, null>;

  // The glossary.
  glossary_sets: Cmd<None, NamedCount[]>;
  glossary_set_save: Cmd<{ id: number; name: string }, number>;
  glossary_set_delete: Cmd<{ id: number }, null>;
  glossary_terms: Cmd<{ setId: number | null; text: string }, GlossaryTerm[]>;
  glossary_term_save: Cmd<{ g: GlossaryTerm }, number>;
  glossary_term_delete: Cmd<{ id: number }, null>;
  glossary_import: Cmd<{ path: string; setId: number }, { added: number; updated: number; encodingNotice?: string }>;

  // Reports.
  report_quality: Cmd<None, QualityReport>;
  report_adhoc: Cmd<{ names: string[]; maxSimilar: number }, AdhocEntry[]>;
  ws_cache_clear: Cmd<None, number>;
  mcp_info: Cmd<None, McpInfo>;
  // The assistant: its tool catalogue, one step, one tool call, Stop, and
  // the keys and model lists of the settings section.
  ai_tools_list: Cmd<None, ToolInfo[]>;
  ai_step: Cmd<{ messages: Msg[] }, AiStepReply>;
  ai_tool: Cmd<{ name: string; input: unknown }, ToolResult>;
  ai_cancel: Cmd<None, null>;
  ai_key_status: Cmd<None, Record<string, boolean>>;
  ai_key_set: Cmd<{ provider: string; key: string }, null>;
  ai_key_delete: Cmd<{ provider: string }, null>;
  ai_models: Cmd<{ provider: string }, { id: string; name: string }[]>;

  // Occurrence records of a taxon and their import from tables.
  occurrence_save: Cmd<{ o: Occurrence }, number>;
  occurrence_delete: Cmd<{ id: number }, null>;
  occurrence_delete_many: Cmd<{ ids: number[] }, number>;
  occ_import_preview: Cmd<{ path: string; sheet: string }, SheetPreview>;
  occ_import_run: Cmd<{ spec: OccImportSpec }, number>;
  // The quality check of every record (a job whose result is a QcReport:
  // counts, the findings kept in the core and read a page at a time) and
  // the user's marine marks (null: back to the classification's say).
  occurrence_quality: Cmd<{ opts: QcOptions }, number>;
  occurrence_qc_page: Cmd<{ check: number; kind?: string; offset?: number; limit?: number }, QcPage>;
  occurrence_qc_marine: Cmd<{ taxonId: number; marine: boolean | null }, null>;

  // Imports of taxa: a table's preview, then jobs whose result is an ImportReport.
  import_preview: Cmd<{ path: string; sheet: string; mapping?: string[] }, ImportPreview>;
  import_run: Cmd<{ spec: ImportSpec }, number>;
  import_dwca: Cmd<{ path: string }, number>;
  import_xml: Cmd<{ path: string }, number>;
  occurrence_points: Cmd<{ taxonIds: number[] | null; subsetId: number | null; family?: string; basis?: string }, OccurrencePoints>;
  geo_countries: Cmd<None, string>;
  geo_country_drawing: Cmd<{ detail: 'coarse' | 'full'; west?: number; south?: number; east?: number; north?: number }, string>;
  // The base-map tile address templates, routed as the core's own requests.
  map_tile_urls: Cmd<None, { gbif: string; osm: string }>;
  geo_regions: Cmd<{ layer: string }, { code: string; name: string }[]>;
  distribution_map: Cmd<{ taxonIds: number[]; opts?: MapOpts }, number>;
  gbif_map: Cmd<{ taxonIds: number[]; extent: MapExtent | null }, number>;

  // Conservation status: the status data in use (no project needed) and the
  // check run, a job whose result is a StatusCheckResult.
  status_data_info: Cmd<None, StatusDataSummary>;
  status_data_update: Cmd<None, StatusDataSummary & { diperbarui: boolean }>;
  status_check: Cmd<{ taxonIds: number[] }, number>;

  // Online photos: the candidate search and the raw Commons search run in
  // the background and answer when done; `remote_photos_import` starts a job
  // whose result is a RemotePhotosImportResult.
  remote_photos: Cmd<{ source: string; taxonId: number; query: string; allowNc: boolean }, RemotePhoto[]>;
  commons_search: Cmd<{ name: string }, CommonsImage[]>;
  remote_photos_import: Cmd<{ taxonId: number; items: RemotePhoto[] }, number>;
  commons_import: Cmd<{ taxonId: number; images: CommonsImage[] }, number>;
  // The Wikipedia summary (Indonesian, else English; null when neither has
  // an article) and the GBIF vernacular names added as alternative names.
  wiki_summary: Cmd<{ name: string }, WikiSummary | null>;
  fetch_vernacular: Cmd<{ taxonId: number }, { added: number }>;
  // The online download run: a job whose result is a RemoteFetchResult.
  remote_fetch: Cmd<{ taxonIds: number[]; opts: RemoteFetchOpts }, number>;

  // Exports: a job whose result is an ExportResult.
  export_run: Cmd<{ options: ExportOptions }, number>;
  export_warm: Cmd<None, null>;
  templates_list: Cmd<None, TemplateInfo[]>;
  // Template packages: a failed import of an installed template answers
  // "TEMPLATE_ADA:{name}"; the preview answers the page's HTML, and a newer
  // preview or preview_cancel ends one that is still rendering.
  template_export: Cmd<{ id: string; dest: string }, null>;
  template_import: Cmd<{ path: string; overwrite: boolean }, TemplateInfo>;
  template_duplicate: Cmd<{ id: string; name: string }, TemplateInfo>;
  template_delete: Cmd<{ id: string }, null>;
  preview_sheet: Cmd<{ taxonId: number; template: string }, string>;
  // Ends the preview rendering now, if any (its call answers with an error).
  preview_cancel: Cmd<None, null>;

  // The media library. `media_import` and `media_regen_thumbs` start jobs
  // (answer: the job id); the import job's result is a MediaImportResult.
  media_list: Cmd<{ categoryId: number | null; text: string; filter: string; offset: number; limit: number }, { items: Media[]; total: number }>;
  media_get: Cmd<{ id: number }, { media: Media; usage: MediaUse[] }>;
  media_import: Cmd<{ paths: string[]; categoryId: number | null; link: LinkTarget | null }, number>;
  media_update: Cmd<{ m: Media }, null>;
  media_delete: Cmd<{ ids: number[] }, number>;
  media_update_bulk: Cmd<{ ids: number[]; fields: Record<string, unknown> }, number>;
  media_set_category: Cmd<{ ids: number[]; categoryId: number | null }, null>;
  media_categories: Cmd<None, NamedCount[]>;
  media_category_save: Cmd<{ id: number; name: string }, number>;
  media_category_delete: Cmd<{ id: number }, null>;
  media_links: Cmd<LinkTarget, MediaLink[]>;
  media_link: Cmd<{ mediaIds: number[]; target: LinkTarget }, null>;
  media_unlink: Cmd<{ linkId: number }, null>;
  media_link_update: Cmd<{ linkId: number; captionOverride: string | null; isPrimary: boolean }, null>;
  media_links_reorder: Cmd<{ ids: number[] }, null>;
  media_usage_report: Cmd<{ ids: number[] | null }, MediaUsageReport>;
  media_missing: Cmd<None, { id: number; file: string }[]>;
  media_auto_link: Cmd<None, number>;
  media_regen_thumbs: Cmd<None, number>;
  media_abs_path: Cmd<{ id: number }, string>;
  media_warm: Cmd<None, null>;
  media_set_thumb: Cmd<{ id: number; path: string | null }, null>;
  media_taxon_folders: Cmd<{ text: string }, TaxonFolder[]>;
  // Name checks (jobs whose result is a NameCheck[]), applying the chosen
  // results, adding new names, and the classification fill (a job whose
  // result is a ClassifyFillResult).
  names_check: Cmd<{ taxonIds: number[]; source: string }, number>;
  names_check_text: Cmd<{ names: string[]; source: string }, number>;
  names_apply: Cmd<{ results: NameCheck[]; options: ApplyOptions }, number>;
  names_add_new: Cmd<{ results: NameCheck[] }, number>;
  classify_fill: Cmd<{ taxonIds: number[]; overwrite: boolean }, number>;

  // The desktop shell's own services.
  shell_version: Cmd<None, string>;
  shell_app_info: Cmd<None, { name: string; version: string; identifier: string; platform: string }>;
  shell_message: Cmd<{ message: string; title?: string; kind?: 'info' | 'warning' | 'error' }, null>;
  shell_confirm: Cmd<{ message: string; title?: string; kind?: 'info' | 'warning' | 'error' }, boolean>;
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
