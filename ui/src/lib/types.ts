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
  // Present while another program has the project open too.
  elsewhere?: string;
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
  mapExtent: string;
  mapCustom: [number, number, number, number];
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

// One row of table `taxon`.
export interface Taxon {
  id: number;
  parentId: number | null;
  rank: string;
  scientificName: string;
  authorship: string;
  genus: string;
  specificEpithet: string;
  infraspecificEpithet: string;
  kingdom: string;
  phylum: string;
  class: string;
  order: string;
  family: string;
  taxonomicStatus: string;
  nameCheckStatus: string;
  nameCheckSource: string;
  nameCheckedAt: string | null;
  powoId: string;
  ipniId: string;
  gbifKey: string;
  wormsId: string;
  colId: string;
  iucnCategory: string;
  author: string;
  description: string;
  notes: string;
  needsReview: boolean;
  excluded: boolean;
  sortOrder: number;
  createdAt: string;
  updatedAt: string;
}

// One line of the taxa list.
export interface TaxonListRow {
  id: number;
  scientificName: string;
  authorship: string;
  rank: string;
  family: string;
  commonName: string;
  nameCheckStatus: string;
  needsReview: boolean;
  excluded: boolean;
  filledTopics: number;
  mediaCount: number;
  thumbId: number | null;
  childCount: number;
  iucn: string;
  p106: boolean;
  cites: string;
}

export interface TaxonPage {
  rows: TaxonListRow[];
  total: number;
}

export interface TaxonQuery {
  text?: string;
  family?: string;
  status?: string;
  subsetId?: number | null;
  parentId?: number | null;
  rank?: string;
  rootsOnly?: boolean;
  speciesOnly?: boolean;
  sort?: string;
  offset?: number;
  limit?: number;
}

export interface ParsedName {
  canonical: string;
  genus: string;
  specificEpithet: string;
  infraspecificEpithet: string;
  authorship: string;
  rank: string;
}

export interface Topic {
  id: number;
  title: string;
  groupName: string;
  fieldType: string;
  choices: string;
  dwcTerm: string;
  color: string;
  hideHeading: boolean;
  excluded: boolean;
  sortOrder: number;
  filledCount: number;
}

export interface AltName {
  id: number;
  taxonId: number;
  name: string;
  nameType: string;
  language: string;
  region: string;
  authorship: string;
  source: string;
  sortOrder: number;
}

export interface Reference {
  id: number;
  citation: string;
  doi: string;
  url: string;
  year: string;
}

export interface LineageEntry {
  id: number;
  name: string;
  rank: string;
}

export interface TopicContent {
  topicId: number;
  html: string;
  updatedAt: string;
}

export interface TaxonStatusInfo {
  p106No: string;
  p106Name: string;
  p106Local: string;
  p106Via: string;
  citesAppendix: string;
  citesName: string;
  citesVia: string;
  iucnSource: string;
  dataVersion: string;
  checkedAt: string;
  [key: string]: unknown;
}

export interface MediaLinkInfo {
  id: number;
  mediaId: number;
  taxonId: number | null;
  topicId: number | null;
  [key: string]: unknown;
}

export interface TaxonDetail {
  taxon: Taxon;
  lineage: LineageEntry[];
  altNames: AltName[];
  contents: TopicContent[];
  subsets: number[];
  media: MediaLinkInfo[];
  references: Reference[];
  occurrences: unknown[];
  childCount: number;
  status: TaxonStatusInfo | null;
}

export interface ContentVersion {
  id: number;
  topicId: number;
  topicTitle: string;
  html: string;
  savedAt: string;
  topicDeleted: boolean;
}

export interface NamedCount {
  id: number;
  name: string;
  count: number;
  color: string;
}

export interface GlossaryTerm {
  id: number;
  setId: number;
  term: string;
  definition: string;
  aliasOf: number | null;
  aliasTerm: string;
  needsReview: boolean;
  excluded: boolean;
  noLink: boolean;
}

export interface FindOpts {
  caseSensitive: boolean;
  regex: boolean;
  wholeWord: boolean;
}

export interface ContentHit {
  taxonId: number;
  topicId: number;
  taxonName: string;
  topicTitle: string;
  matches: number;
  snippet: string;
}

export interface TrashEntry {
  id: number;
  name: string;
  deletedAt: string;
}

export interface ReportRow {
  id: number;
  name: string;
  info: string;
}

export type QualityReport = Record<string, ReportRow[]>;

export interface AdhocMatch {
  id: number;
  name: string;
  type: string;
  distance?: number;
}

export interface AdhocEntry {
  query: string;
  exact: AdhocMatch[];
  similar: AdhocMatch[];
}

// A media-library record.
export interface Media {
  id: number;
  categoryId: number | null;
  filePath: string;
  originalName: string;
  mediaType: string;
  mime: string;
  sha256: string;
  sizeBytes: number;
  width: number | null;
  height: number | null;
  caption: string;
  creator: string;
  license: string;
  rightsHolder: string;
  sourceUrl: string;
  takenAt: string;
  latitude: number | null;
  longitude: number | null;
  notes: string;
  watermark: string;
  needsReview: boolean;
  excluded: boolean;
  createdAt: string;
  usageCount: number;
}

// One attachment of a media item, as the link lists give it.
export interface MediaLink {
  id: number;
  mediaId: number;
  taxonId: number | null;
  topicId: number | null;
  termId: number | null;
  captionOverride: string | null;
  isPrimary: boolean;
  sortOrder: number;
  media: Media | null;
}

export interface LinkTarget {
  taxonId?: number | null;
  topicId?: number | null;
  termId?: number | null;
}

// Where one media item is used (the detail panel's list).
export interface MediaUse {
  linkId: number;
  taxonId: number | null;
  taxonName: string | null;
  topicTitle: string | null;
  term: string | null;
}

export interface MediaImportResult {
  added: number;
  duplicates: number;
  failed: string[];
  ids: number[];
  warnings?: string[];
}

export interface TaxonFolder {
  id: number;
  name: string;
  rank: string;
  count: number;
}

export interface MediaUsageUse {
  taxonId: number | null;
  taxonName: string | null;
  rank: string | null;
  trashed: boolean;
  topic: string | null;
  term: string | null;
  primary: boolean;
}

export interface MediaUsageItem {
  id: number;
  name: string;
  mediaType: string;
  sizeBytes: number;
  license: string;
  creator: string;
  caption: string;
  uses: MediaUsageUse[];
  problems: string[];
  duplicateOf: number[];
}

export interface MediaUsageReport {
  items: MediaUsageItem[];
  counts: Record<string, number>;
  totalBytes: number;
}
