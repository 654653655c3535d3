// What an export from the interface sends: the formats the screen offers,
// the options record the core reads, and the rules both the export screen
// and the taxon page's quick-export menu apply (starting values, the stored
// settings, file names, what the destination dialog chooses).
import { lsGet, lsSet } from './storage';
import type { ProjectInfo } from './types';

export const EXPORT_STORE_KEY = 'tk.export';

export type ExportFormat = 'html' | 'pdf' | 'docx' | 'dwca' | 'xml' | 'xlsx' | 'csv' | 'json' | 'sqlite';

export interface ExportQuery {
  text: string;
  rank: string;
  family: string;
  subsetId: number | null;
  status: string;
  ids: number[] | null;
}

// The keys the core reads, as it names them.
export interface ExportOptions {
  format: ExportFormat;
  dest: string;
  query: ExportQuery;
  includeExcluded: boolean;
  skipReview: boolean;
  speciesOnly: boolean;
  includeMedia: boolean;
  includeGlossary: boolean;
  includeOccurrences: boolean;
  template: string;
  title: string;
  subtitle: string;
  author: string;
  combine: boolean;
  single?: boolean;
  imageMax: number;
  watermark: string;
  compressAudio: boolean;
  autoLink: boolean;
  accent: string;
  paper: 'a4' | 'letter' | 'a5';
  publisher: string;
  license: string;
  language: string;
}

export interface ExportResult {
  path: string;
  count?: number;
  warnings?: string[];
}

export interface FormatInfo {
  id: ExportFormat;
  label: string;
  description: string;
  target: 'folder' | 'file';
  ext: string;
}

// The core's formats (export/export_dispatch.cpp) with their labels,
// targets and extensions; a test keeps the two alike.
export const EXPORT_FORMATS: readonly FormatInfo[] = [
  {
    id: 'html',
    label: 'Situs HTML',
    description: 'Situs web statis lengkap: indeks A–Z & famili, pencarian, glosarium, galeri.',
    target: 'folder',
    ext: '',
  },
  {
    id: 'pdf',
    label: 'PDF',
    description: 'Buku siap cetak dengan sampul & daftar isi, atau satu PDF per spesies.',
    target: 'file',
    ext: 'pdf',
  },
  {
    id: 'docx',
    label: 'Word (DOCX)',
    description: 'Dokumen Microsoft Word yang bisa diedit lanjut.',
    target: 'file',
    ext: 'docx',
  },
  {
    id: 'dwca',
    label: 'Darwin Core Archive',
    description:
      'Standar GBIF: inti taxon dengan ekstensi nama daerah, deskripsi, media, referensi, dan okurensi. Siap diunggah ke IPT.',
    target: 'file',
    ext: 'zip',
  },
  {
    id: 'xml',
    label: 'XML',
    description: 'Seluruh data dalam skema XML Tanakora yang terdokumentasi.',
    target: 'file',
    ext: 'xml',
  },
  {
    id: 'xlsx',
    label: 'Excel (XLSX)',
    description: 'Tabel entitas, nama lain, dan media dalam beberapa sheet.',
    target: 'file',
    ext: 'xlsx',
  },
  {
    id: 'csv',
    label: 'CSV',
    description: 'Satu baris per entitas, satu kolom per isian. Cocok untuk analisis.',
    target: 'file',
    ext: 'csv',
  },
  {
    id: 'json',
    label: 'JSON',
    description: 'Data lengkap terstruktur untuk integrasi aplikasi/web.',
    target: 'file',
    ext: 'json',
  },
  {
    id: 'sqlite',
    label: 'Database SQLite',
    description: 'Salinan database bersih untuk dibuka di perangkat lunak lain.',
    target: 'file',
    ext: 'sqlite',
  },
];

export function formatInfo(id: string): FormatInfo {
  return EXPORT_FORMATS.find((f) => f.id === id) ?? EXPORT_FORMATS[0];
}

export const EXPORT_LICENSES = ['CC0 1.0', 'CC BY 4.0', 'CC BY-NC 4.0'] as const;

// Which cards and fields of the screen a format shows.
export function exportShows(format: ExportFormat, includeMedia: boolean) {
  const doc = format === 'pdf' || format === 'docx';
  return {
    selection: format !== 'sqlite',
    identity: format === 'html' || doc || format === 'dwca',
    publisher: format === 'dwca',
    look: format === 'html' || doc,
    paper: doc,
    htmlLinks: format === 'html',
    images: includeMedia,
    audio: format === 'html' && includeMedia,
    archiveNote: format === 'dwca',
  };
}

function emptyQuery(): ExportQuery {
  return { text: '', rank: '', family: '', subsetId: null, status: '', ids: null };
}

// The options taken from the open project. They are stored apart, with the
// project they were typed for: a book exported from one project must not
// carry another project's title, author or file name.
const PROJECT_KEYS = ['title', 'subtitle', 'author', 'publisher', 'license'] as const;
type ProjectKey = (typeof PROJECT_KEYS)[number];

// What the stored settings keep of the project's options: the project's
// path and only the values the user set apart from the project's own.
export interface StoredProjectValues extends Partial<Pick<ExportOptions, ProjectKey>> {
  path: string;
}

export type StoredExportSettings = Partial<ExportOptions> & { ownProject?: StoredProjectValues };

function projectDefaults(project: ProjectInfo | null): Pick<ExportOptions, ProjectKey> {
  return {
    title: project?.title ?? '',
    subtitle: project?.description ?? '',
    author: project?.author ?? '',
    publisher: project?.publisher ?? '',
    license: project?.license || 'CC BY 4.0',
  };
}

// The stored settings, or null when absent or unreadable.
export function storedExportSettings(): StoredExportSettings | null {
  const text = lsGet(EXPORT_STORE_KEY);
  if (!text) return null;
  try {
    const v = JSON.parse(text);
    return v && typeof v === 'object' && !Array.isArray(v) ? (v as StoredExportSettings) : null;
  } catch {
    return null;
  }
}

// The stored query is taken field by field, so a stored object missing a key
// still gives a whole query. The project's options come from `project`, with
// what the user typed for that same project over them; values stored
// without their project (by an older build) are not known to be this one's.
function withStored<T extends ExportOptions>(
  base: T,
  stored: StoredExportSettings | null,
  project: ProjectInfo | null,
): T {
  if (!stored) return base;
  const { ownProject, ...rest } = stored;
  const out = { ...base, ...rest } as T;
  for (const k of PROJECT_KEYS) out[k] = base[k];
  if (ownProject && project && ownProject.path === project.path) {
    for (const k of PROJECT_KEYS) if (typeof ownProject[k] === 'string') out[k] = ownProject[k]!;
  }
  out.query = { ...base.query, ...(stored.query && typeof stored.query === 'object' ? stored.query : {}) };
  return out;
}

// The screen's starting options: defaults, then the project, then whatever
// was stored; the destination and the handed-over ids never carry over.
export function initialExportOptions(project: ProjectInfo | null, stored = storedExportSettings()): ExportOptions {
  const base: ExportOptions = {
    format: 'html',
    dest: '',
    query: emptyQuery(),
    includeExcluded: false,
    skipReview: false,
    speciesOnly: true,
    includeMedia: true,
    includeGlossary: true,
    includeOccurrences: true,
    template: 'modern',
    combine: true,
    imageMax: 1600,
    watermark: '',
    compressAudio: true,
    autoLink: true,
    accent: '#c85a12',
    paper: 'a4',
    language: 'id',
    ...projectDefaults(project),
  };
  const o = withStored(base, stored, project);
  delete o.single;
  o.dest = '';
  o.query = { ...o.query, ids: null };
  if (!EXPORT_FORMATS.some((f) => f.id === o.format)) o.format = 'html';
  return o;
}

// Written just before an export: everything but where it went and which
// taxa were handed over, the project's options only where the user set them
// apart from the project's own. A failing store is not the export's concern.
export function storeExportSettings(o: ExportOptions, project: ProjectInfo | null): void {
  const kept: StoredExportSettings = { ...o, query: { ...o.query, ids: null } };
  delete kept.dest;
  delete kept.single;
  const own = projectDefaults(project);
  const ownProject: StoredProjectValues = { path: project?.path ?? '' };
  for (const k of PROJECT_KEYS) {
    delete kept[k];
    if (o[k] !== own[k]) ownProject[k] = o[k];
  }
  if (project) kept.ownProject = ownProject;
  try {
    lsSet(EXPORT_STORE_KEY, JSON.stringify(kept));
  } catch {
    /* ignored */
  }
}

// The options sent: the handed-over ids, when there are any, are the selection.
export function exportRunOptions(o: ExportOptions, selectedIds: number[] | null): ExportOptions {
  return { ...o, query: { ...o.query, ids: selectedIds && selectedIds.length ? [...selectedIds] : null } };
}

// The file or folder name an export suggests from its title.
export function exportBaseName(title: string): string {
  // A dropped character leaves no double blank behind ("Flora & Fauna").
  const kept = (title || 'Tanakora')
    .replace(/[^A-Za-z0-9_\- ]/g, '')
    .replace(/ {2,}/g, ' ')
    .trim();
  return kept || 'tanakora';
}

// Whether the destination is a folder: the site, and documents written one
// file per taxon.
export function exportTargetIsFolder(format: ExportFormat, combine: boolean): boolean {
  return format === 'html' || ((format === 'pdf' || format === 'docx') && !combine);
}

// The destination for a folder the user chose: the site goes into a folder
// of its own inside it.
export function exportFolderDest(format: ExportFormat, chosen: string, base: string): string {
  if (format !== 'html') return chosen;
  return `${chosen.replace(/\/+$/, '')}/${base} (situs)`;
}

export interface QuickFormat {
  id: ExportFormat;
  label: string;
  description: string;
  ext: string;
}

// One taxon in each format, named and suffixed as the export screen names
// them; only the site becomes something else for one taxon, a single page.
const QUICK_DESCRIPTIONS: readonly [ExportFormat, string][] = [
  ['pdf', 'Halaman informasi siap cetak'],
  ['docx', 'Bisa diedit lanjut'],
  ['html', 'Satu berkas, gambar tertanam'],
  ['xlsx', 'Satu baris, semua kolom'],
  ['csv', 'Satu baris, semua kolom'],
  ['json', 'Data terstruktur lengkap'],
  ['xml', 'Data terstruktur lengkap'],
];

export const QUICK_EXPORT_FORMATS: readonly QuickFormat[] = QUICK_DESCRIPTIONS.map(([id, description]) => {
  const f = formatInfo(id);
  return f.target === 'folder'
    ? { id, label: 'Halaman HTML', description, ext: 'html' }
    : { id, label: f.label, description, ext: f.ext };
});

// The file name the quick export suggests for a taxon.
export function quickExportFileName(scientificName: string): string {
  const kept = scientificName.replace(/[^A-Za-z0-9_\-. ]/g, '').trim();
  return kept || 'entitas';
}

// One taxon, one file: the menu's own defaults, then the stored settings,
// then what makes it an export of exactly that taxon.
export function quickExportOptions(
  project: ProjectInfo | null,
  format: ExportFormat,
  dest: string,
  taxonId: number,
  stored = storedExportSettings(),
): ExportOptions {
  const base: ExportOptions = {
    format,
    dest,
    query: emptyQuery(),
    includeExcluded: true,
    skipReview: false,
    speciesOnly: false,
    template: 'modern',
    accent: '#c85a12',
    paper: 'a4',
    imageMax: 1600,
    watermark: '',
    compressAudio: true,
    autoLink: false,
    includeMedia: true,
    includeGlossary: false,
    includeOccurrences: true,
    combine: true,
    language: 'id',
    ...projectDefaults(project),
    subtitle: '',
  };
  const o = withStored(base, stored, project);
  return {
    ...o,
    format,
    dest,
    single: true,
    combine: true,
    query: { ...emptyQuery(), ids: [taxonId] },
    includeExcluded: true,
    skipReview: false,
    speciesOnly: false,
  };
}

// One site template as the export screen lists it.
export interface TemplateInfo {
  id: string;
  name: string;
  description: string;
  base: string;
  accent: string;
  builtin: boolean;
  files: string[];
  path: string;
}
