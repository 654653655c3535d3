// The records the interface exchanges with the core, in their JSON form.

export interface ProjectInfo {
  path: string;
  title: string;
  author: string;
  description: string;
  publisher: string;
  license: string;
  created: string;
  // Present only while the check after opening found the database damaged.
  warning?: string;
}

// The "project" event: the check after opening found the database damaged.
export interface ProjectWarning {
  path: string;
  warning: string;
}

export interface RecentProject {
  path: string;
  name: string;
  exists: boolean;
  modified: string | null;
}

// The preferences file's record. The interface edits some keys and carries
// the rest through unchanged, so unknown ones are kept as they came.
export interface Prefs {
  recent: string[];
  backupOnOpen: boolean;
  backupKeep: number;
  backupIntervalMin: number;
  theme: string;
  palette: string;
  defaultAuthor: string;
  editorFontSize: number;
  updateCheck: boolean;
  wsTimeoutSec: number;
  nameSourcePlants: string;
  nameSourceAnimals: string;
  statusUrl: string;
  [key: string]: unknown;
}

// A row of the short lists the frame keeps (topics, subsets, families).
export interface NamedItem {
  id: number;
  name?: string;
  title?: string;
  [key: string]: unknown;
}

// What the shell tells of an update it found.
export interface UpdateHandle {
  currentVersion?: string;
  version: string;
  date?: string | null;
  body?: string | null;
}

export interface NameCount {
  name: string;
  count: number;
}

export interface ChangeLogEntry {
  id: number;
  at: string;
  action: string;
  entity: string;
  entityId?: number | null;
  summary: string;
}

export interface DashboardStats {
  taxa: number;
  species: number;
  topics: number;
  filled: number;
  completeness: number;
  media: number;
  mediaNoLicense: number;
  unchecked: number;
  nameProblems: number;
  review: number;
  noMedia: number;
  terms: number;
  altNames: number;
  occurrences: number;
  trash: number;
  byFamily: NameCount[];
  topicFill: NameCount[];
  recent: ChangeLogEntry[];
}

export interface JobUpdate {
  id: number;
  label: string;
  done: number;
  total: number;
  message: string;
  finished: boolean;
  error: string | null;
  result: unknown;
}

export interface SearchEntityHit {
  id: number;
  scientificName: string;
  rank: string;
  family: string;
  commonName: string;
  matchedName: string;
}

export interface SearchContentHit {
  taxonId: number;
  topicId: number;
  scientificName: string;
  rank: string;
  topicTitle: string;
  snippet: string;
}

export interface SearchTopicHit {
  id: number;
  title: string;
  groupName: string;
  filledCount: number;
}

export interface SearchMediaHit {
  id: number;
  taxonId: number | null;
  caption: string;
  originalName: string;
  creator: string;
  mediaType: string;
  taxonName: string;
}

export interface GlobalSearchResult {
  entities: SearchEntityHit[];
  contents: SearchContentHit[];
  topics: SearchTopicHit[];
  media: SearchMediaHit[];
}

// The conservation status data in use (status_data_info).
export interface StatusDataSummary {
  versi: string;
  asal: 'bawaan' | 'server';
  p106Jumlah: number;
  p106Sumber: unknown;
  citesJumlah: number;
  citesBerlaku: unknown;
}

// The result of a status check job.
export interface StatusCheckResult {
  checked: number;
  p106: number;
  cites: number;
  iucn: number;
  offline: boolean;
  protected: string[];
  data: StatusDataSummary;
}

export type ViewId =
  | 'home'
  | 'taxa'
  | 'topics'
  | 'media'
  | 'glossary'
  | 'services'
  | 'import'
  | 'export'
  | 'reports'
  | 'trash'
  | 'settings';
