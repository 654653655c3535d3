// The import screen's rules: the column choices of the mapping table, the
// labels of a column and of a mapping value no choice offers, the empty
// topics an import may remove, the spec sent to the core and the texts of
// the result card. Pure, so the screen and its tests agree on one form.
import { fmtNumber } from './format';
import { FIELD_TYPES } from './topics';
import type { TaxonQuery, Topic } from './types';

export interface ImportPreview {
  sheets: string[];
  sheet: string;
  headers: string[];
  rows: string[][];
  totalRows: number;
  suggestions: string[];
  types: string[];
  // Why the table may not read as meant (its first row holds data); often absent.
  notice?: string;
  // Under the mapping asked for: rows whose bare epithet takes the row's
  // genus, rows that fall onto a name an earlier row has, and rows whose
  // bare epithet has no genus to take (the import skips them).
  namesJoined: number;
  nameRepeats: number;
  bareEpithets: number;
  // Rows whose epithet is not written in lower case; the import lowers it.
  epithetsLowered?: number;
  // A text file that is UTF-8 but for some bytes read as Windows-1252; often absent.
  encodingNotice?: string;
}

// Beside the name column: the rows whose name is put together.
export function nameJoinNote(joined: number): string {
  return `${fmtNumber(joined)} baris: nama = Genus + epitet`;
}

// Above the run button, while the mapping can still change: rows that
// will be merged into another row's taxon.
export function nameRepeatsText(repeats: number): string {
  return `${fmtNumber(repeats)} baris memakai nama yang sudah dipakai baris lain dan akan digabung ke entitas baris itu. Periksa kolom yang dipetakan ke "Nama ilmiah" sebelum mengimpor.`;
}

// Above the run button: rows the import will skip, since one lower-case
// word is an epithet and names no taxon without its genus.
export function bareEpithetsText(bare: number): string {
  return `${fmtNumber(bare)} baris hanya berisi epitet tanpa genus dan akan dilewati, karena satu kata huruf kecil bukan nama ilmiah. Petakan kolom genusnya ke "Genus" agar namanya lengkap.`;
}

// Above the run button: rows whose epithet is written in capitals or mixed
// case; the import lowers it rather than take it for a genus.
export function epithetsLoweredText(lowered: number): string {
  return `${fmtNumber(lowered)} baris memuat epitet yang tidak ditulis dengan huruf kecil; epitetnya akan diubah ke huruf kecil.`;
}

// The column the rows' names are put together in: the name column, or the
// epithet column of a table that has none.
export function nameJoinColumn(mapping: readonly string[]): string {
  return mapping.includes(SCIENTIFIC_NAME) ? SCIENTIFIC_NAME : 'field:specific_epithet';
}

export type ImportMode = 'add' | 'merge' | 'overwrite';

export interface ImportSpec {
  path: string;
  sheet: string;
  mapping: string[];
  mode: ImportMode;
  createHierarchy: boolean;
  cleanHtml: boolean;
  subsetName: string;
  removeUnused: boolean;
}

// A job's answer: counts by key, in the order the import lists them.
export type ImportReport = Record<string, unknown>;

export interface Choice {
  value: string;
  label: string;
}

// The same tables the occurrence import reads.
export { TABLE_EXTENSIONS } from '../occurrences/model';

export const SCIENTIFIC_NAME = 'field:scientific_name';

export const COLUMN_CHOICES: readonly Choice[] = [
  { value: 'ignore', label: '— Abaikan —' },
  { value: SCIENTIFIC_NAME, label: 'Nama ilmiah' },
  { value: 'field:authorship', label: 'Author nama' },
  { value: 'field:rank', label: 'Peringkat' },
  { value: 'field:kingdom', label: 'Kerajaan' },
  { value: 'field:phylum', label: 'Filum/Divisi' },
  { value: 'field:class', label: 'Kelas' },
  { value: 'field:order', label: 'Ordo' },
  { value: 'field:family', label: 'Famili' },
  { value: 'field:genus', label: 'Genus' },
  { value: 'field:specific_epithet', label: 'Epitet spesies' },
  { value: 'field:infraspecific_epithet', label: 'Epitet infraspesifik' },
  { value: 'field:iucn_category', label: 'Kategori IUCN' },
  { value: 'field:author', label: 'Penulis halaman informasi' },
  { value: 'field:description', label: 'Ringkasan' },
  { value: 'field:notes', label: 'Catatan internal' },
  { value: 'alt:vernacular', label: 'Nama umum (pisah dengan ;)' },
  { value: 'alt:local', label: 'Nama daerah (pisah dengan ;)' },
  { value: 'alt:synonym', label: 'Sinonim (pisah dengan ;)' },
  { value: 'subset', label: 'Subset (pisah dengan ;)' },
  { value: 'ref', label: 'Referensi' },
];

export const TOPIC_GROUP_LABEL = 'Topik halaman informasi';

export const RESULT_LABELS: Readonly<Record<string, string>> = {
  created: 'entitas baru',
  updated: 'diperbarui',
  skipped: 'dilewati',
  synonyms: 'sinonim',
  vernacular: 'nama umum',
  descriptions: 'deskripsi',
  media: 'media',
  missingMedia: 'media tidak ditemukan',
  removedColumns: 'topik kosong dihapus',
  mergedRows: 'baris digabung',
  bareEpithets: 'epitet tanpa genus dilewati',
  epithetsLowered: 'epitet diubah ke huruf kecil',
  // What an archive held that the import has no place for.
  notImported: 'tidak diimpor',
  unmatchedRows: 'baris ekstensi tidak diimpor (tanpa takson di inti arsip)',
  shortRows: 'baris lebih pendek daripada meta.xml (kolom yang tidak ada dibaca kosong)',
};

// The kinds of rows an archive import leaves behind, in the order it names them.
const NOT_IMPORTED_KINDS: readonly [string, string][] = [
  ['occurrences', 'baris okurensi'],
  ['multimedia', 'baris media'],
  ['references', 'baris referensi'],
  ['distribution', 'baris sebaran'],
  ['otherRows', 'baris ekstensi lain'],
];

// "4 baris okurensi, 3 baris media": what stayed behind, in words.
export function notImportedText(left: Record<string, unknown>): string {
  return NOT_IMPORTED_KINDS.filter(([key]) => typeof left[key] === 'number')
    .map(([key, label]) => `${fmtNumber(left[key] as number)} ${label}`)
    .join(', ');
}

// Every live taxon, for the classification fill of the result card.
export const ALL_TAXA_QUERY: TaxonQuery = {
  text: '',
  rank: '',
  family: '',
  status: '',
  subsetId: null,
  sort: 'name',
  speciesOnly: false,
  offset: 0,
  limit: 0,
};

export const PREVIEW_ROWS = 8;

// The header text, or "Kolom" and the 1-based position when it is empty.
export function columnName(header: string | undefined, index: number): string {
  return header && header !== '' ? header : `Kolom ${index + 1}`;
}

// The topic choices offered under the group heading for one column.
export function topicChoices(topics: readonly Topic[], header: string | undefined, index: number): Choice[] {
  const name = columnName(header, index);
  return [
    ...topics.map((t) => ({ value: `topic:${t.id}`, label: t.title })),
    { value: `newtopic:${name}`, label: `+ Topik baru "${name}"` },
  ];
}

// Whether a value is among the choices offered for that column.
export function isOffered(value: string, topics: readonly Topic[], header: string | undefined, index: number): boolean {
  return (
    COLUMN_CHOICES.some((c) => c.value === value) || topicChoices(topics, header, index).some((c) => c.value === value)
  );
}

// The label of a mapping value the pickers do not offer (shown as an extra choice).
export function extraChoiceLabel(value: string, topics: readonly Topic[]): string {
  if (value.startsWith('topic:')) {
    const id = Number(value.slice('topic:'.length));
    return topics.find((t) => t.id === id)?.title ?? value;
  }
  if (value.startsWith('newtopic:')) return `Topik baru: ${value.slice('newtopic:'.length)}`;
  return COLUMN_CHOICES.find((c) => c.value === value)?.label ?? value;
}

// The note under a column that becomes a new topic: its field type, lower-cased.
export function newTopicNote(type: string | undefined): string {
  const id = type && type !== '' ? type : 'richtext';
  const label = FIELD_TYPES.find((f) => f.id === id)?.label ?? id;
  const cut = label.indexOf(' (');
  return `topik baru · ${(cut >= 0 ? label.slice(0, cut) : label).toLowerCase()}`;
}

// An import may remove the topics that nothing fills and no column feeds.
export function emptyUnusedTopics(topics: readonly Topic[], mapping: readonly string[]): Topic[] {
  const used = new Set(mapping);
  return topics.filter((t) => t.filledCount === 0 && !used.has(`topic:${t.id}`));
}

// At every preview the removal starts on only when no topic holds anything.
export function removeUnusedInitial(topics: readonly Topic[]): boolean {
  return topics.every((t) => t.filledCount === 0);
}

// The checkbox text and its tooltip for the empty topics the import may remove.
export function removeUnusedTexts(empty: readonly Topic[]): { text: string; title: string } {
  const titles = empty.map((t) => t.title);
  const shown = titles.slice(0, 4).join(', ') + (titles.length > 4 ? ', …' : '');
  return {
    text: `Hapus ${empty.length} topik kosong yang tidak dipakai berkas ini (${shown})`,
    title: titles.join(', '),
  };
}

// A table that keeps its epithets in a column of their own is named by
// genus and epithet, row by row, without a name column.
export function hasScientificName(mapping: readonly string[]): boolean {
  return mapping.includes(SCIENTIFIC_NAME) || mapping.includes('field:specific_epithet');
}

export interface TableOptions {
  mode: ImportMode;
  createHierarchy: boolean;
  cleanHtml: boolean;
  subsetName: string;
  removeUnused: boolean;
}

// What `import_run` gets: exactly the eight keys, the removal only while
// some empty topic is left out of the mapping.
export function importSpec(
  path: string,
  preview: ImportPreview,
  mapping: readonly string[],
  o: TableOptions,
  topics: readonly Topic[],
): ImportSpec {
  return {
    path,
    sheet: preview.sheet,
    mapping: [...mapping],
    mode: o.mode,
    createHierarchy: o.createHierarchy,
    cleanHtml: o.cleanHtml,
    subsetName: o.subsetName,
    removeUnused: o.removeUnused && emptyUnusedTopics(topics, mapping).length > 0,
  };
}

// Counts that are worth a word only when some row had them.
const QUIET_WHEN_NONE = new Set(['mergedRows', 'bareEpithets', 'epithetsLowered']);

// The result card's entries, in the order the result lists its keys; the
// list of merged names has a place of its own (mergedLines), and no merged
// rows or bare epithets are nothing to mention.
export function resultEntries(r: ImportReport): { key: string; label: string; value: string }[] {
  return Object.entries(r)
    .filter(([key, v]) => !Array.isArray(v) && !(QUIET_WHEN_NONE.has(key) && v === 0))
    .map(([key, v]) => ({
      key,
      label: RESULT_LABELS[key] ?? key,
      value:
        typeof v === 'number'
          ? fmtNumber(v)
          : typeof v === 'string'
            ? v
            : key === 'notImported' && v && typeof v === 'object'
              ? notImportedText(v as Record<string, unknown>)
              : JSON.stringify(v),
    }));
}

interface MergedName {
  count: number;
  name: string;
  rows: number[];
}

// One line per name that several rows of the table fell onto, saying which
// rows: the import never drops them silently, and the user may have meant
// them apart. The result lists at most a few rows per name.
export function mergedLines(r: ImportReport): string[] {
  const merged = Array.isArray(r.merged) ? (r.merged as MergedName[]) : [];
  return merged.map((m) => {
    const rows = m.rows.map((n) => fmtNumber(n)).join(', ');
    const more = m.count > m.rows.length ? ` dan ${fmtNumber(m.count - m.rows.length)} lainnya` : '';
    return `${m.name}: ${fmtNumber(m.count)} baris (baris ${rows}${more})`;
  });
}

export function tableDoneText(r: ImportReport): string {
  return `Impor selesai: ${Number(r.created ?? 0)} baru, ${Number(r.updated ?? 0)} diperbarui`;
}

// The last part of a path: what the mapping view names the file by.
export function fileNameOf(path: string): string {
  return path.slice(path.lastIndexOf('/') + 1);
}

// A dialog answer counts only when it is one path.
export function singleChoice(picked: string | string[] | null | undefined): string | null {
  if (typeof picked === 'string' && picked !== '') return picked;
  return null;
}
