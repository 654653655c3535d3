// Checking scientific names and filling classifications, as every screen
// starts them: the "Layanan Web" view, the taxon detail and the selection's
// quick actions. The texts of results (badges, notes, the copied table) live
// here so that the screens and their tests share one reading.
import { invoke } from './ipc';
import { awaitJob } from './jobs.svelte';
import { markDataChanged } from './state.svelte';
import { showToast } from './toasts.svelte';
import { attempt } from './action';
import { tsvRow } from './tsv';

export type Verdict = 'ok' | 'update' | 'synonym' | 'notfound' | 'error';

export interface NameCheckSynonym {
  name: string;
  authorship: string;
}

export interface NameCheck {
  taxonId: number;
  query: string;
  queryAuthorship: string;
  source: string;
  found: boolean;
  matchedName: string;
  matchedAuthorship: string;
  status: string;
  acceptedName: string;
  acceptedAuthorship: string;
  rank: string;
  kingdom: string;
  phylum: string;
  class: string;
  order: string;
  family: string;
  genus: string;
  sourceId: string;
  url: string;
  ipniId: string;
  synonyms: NameCheckSynonym[];
  distribution: string;
  matchType: string;
  differences: string[];
  verdict: Verdict | string;
  error: string;
}

export interface ApplyOptions {
  rename: boolean;
  fixAuthorship: boolean;
  addSynonyms: boolean;
  fillClassification: boolean;
  overwriteClassification: boolean;
}

export interface ClassifyFillResult {
  filled: number;
  unchanged: number;
  notFound: string[];
}

export const NAME_SOURCES: readonly [string, string][] = [
  ['auto', 'Otomatis (tumbuhan → POWO, lainnya → GBIF)'],
  ['powo', 'POWO · Plants of the World Online (Kew)'],
  ['gbif', 'GBIF Backbone Taxonomy'],
  ['worms', 'WoRMS · biota laut'],
  ['col', 'Catalogue of Life'],
];

export const VERDICTS: readonly [Verdict, string][] = [
  ['ok', 'Benar'],
  ['update', 'Perlu pembaruan'],
  ['synonym', 'Sinonim'],
  ['notfound', 'Tidak ditemukan'],
  ['error', 'Galat'],
];

export function verdictLabel(v: string): string {
  return VERDICTS.find(([k]) => k === v)?.[1] ?? v;
}

// The verdict line of the one-taxon dialog.
export function verdictLine(v: string): string {
  switch (v) {
    case 'ok':
      return 'Nama sudah benar';
    case 'update':
      return 'Ada pembaruan yang disarankan';
    case 'synonym':
      return 'Nama ini adalah sinonim';
    case 'notfound':
      return 'Nama tidak ditemukan';
    default:
      return 'Gagal menghubungi layanan';
  }
}

// The "Catatan" column: the failure, else the differences, and the number
// of synonyms the service listed.
export function resultNote(r: NameCheck): string {
  let text = r.error || r.differences.join('; ');
  if (r.synonyms.length > 0) text += `${text ? ' · ' : ''}${r.synonyms.length} sinonim`;
  return text;
}

// The synonyms of the dialog: the first twelve, then how many more.
export function synonymsLine(r: NameCheck): string {
  if (r.synonyms.length === 0) return '—';
  const head = r.synonyms
    .slice(0, 12)
    .map((s) => s.name)
    .join('; ');
  return r.synonyms.length > 12 ? `${head} (+${r.synonyms.length - 12})` : head;
}

// Rows of project taxa that were not found have nothing to apply.
export function selectable(r: NameCheck): boolean {
  return !(r.taxonId > 0 && !r.found);
}

// Selected after each check: what the service suggests to change.
export function preselected(r: NameCheck): boolean {
  return selectable(r) && (r.verdict === 'update' || r.verdict === 'synonym');
}

export function verdictCounts(results: NameCheck[]): Record<string, number> {
  const out: Record<string, number> = {};
  for (const r of results) out[r.verdict] = (out[r.verdict] ?? 0) + 1;
  return out;
}

// A tab-separated table for a spreadsheet (lib/tsv.ts).
export function resultsTsv(results: NameCheck[]): string {
  const rows = [['Nama', 'Author', 'Hasil', 'Nama diterima', 'Author diterima', 'Famili', 'Sumber', 'URL']];
  for (const r of results)
    rows.push([
      r.query,
      r.queryAuthorship,
      verdictLabel(r.verdict),
      r.acceptedName,
      r.acceptedAuthorship,
      r.family,
      r.source,
      r.url,
    ]);
  return rows.map(tsvRow).join('\n');
}

// What the row becomes once its result was applied.
export function markApplied(r: NameCheck): NameCheck {
  return { ...r, verdict: 'ok', differences: ['Sudah diterapkan'], error: '' };
}

export function checkTaxa(taxonIds: number[], source: string): Promise<NameCheck[]> {
  return awaitJob<NameCheck[]>(invoke('names_check', { taxonIds, source }));
}

export function checkNames(names: string[], source: string): Promise<NameCheck[]> {
  return awaitJob<NameCheck[]>(invoke('names_check_text', { names, source }));
}

// Lines of the paste box: trimmed, the empty ones dropped.
export function pastedNames(text: string): string[] {
  return text
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '');
}

export const CLASSIFY_NOTICE_MS = 7000;

export function classifyFillNotice(r: ClassifyFillResult): { text: string; kind: 'ok' | 'warn' } {
  let text = `Klasifikasi dilengkapi untuk ${r.filled} entitas`;
  if (r.unchanged !== 0) text += ` · ${r.unchanged} sudah lengkap`;
  if (r.notFound.length !== 0) text += ` · ${r.notFound.length} tidak ditemukan di GBIF`;
  return { text, kind: r.notFound.length !== 0 ? 'warn' : 'ok' };
}

// Fills from the backbone (only empty fields), shows the notice and reloads.
export async function runClassifyFill(taxonIds: number[]): Promise<ClassifyFillResult | null> {
  const r = await attempt(async () => {
    const r = await awaitJob<ClassifyFillResult>(invoke('classify_fill', { taxonIds, overwrite: false }));
    const notice = classifyFillNotice(r);
    showToast(notice.text, notice.kind, undefined, CLASSIFY_NOTICE_MS);
    markDataChanged();
    return r;
  });
  return r ?? null;
}
