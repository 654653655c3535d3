// The occurrence quality card's rules: the kinds and severities of a
// finding, the distances sent to the check (and remembered between runs),
// the chips and the selection. Pure, so the card and its tests agree.
import { fmtNumber } from './format';
import { lsGet, lsSet, type KeyStore } from './storage';

export interface QcOptions {
  bufferKm: number;
  outlierKm: number;
}

export interface QcIssue {
  occurrenceId: number;
  taxonId: number;
  scientificName: string;
  kind: string;
  severity: string;
  detail: string;
  latitude: number | null;
  longitude: number | null;
  countryCode: string;
  locality: string;
  source: string;
}

export interface MarineTaxon {
  taxonId: number;
  scientificName: string;
  reason: string;
  manual: boolean;
}

// The check's report: its findings stay in the core, which answers them a
// page at a time (QcPage); the report names them by `check` and counts them.
export interface QcReport {
  check: number;
  issueCount: number;
  kindCounts: Record<string, number>;
  checked: number;
  noCoords: number;
  bufferKm: number | null;
  outlierKm: number | null;
  marine: MarineTaxon[];
  landManual: number[];
}

export interface QcPage {
  check: number;
  issues: QcIssue[];
  offset: number;
  total: number;
}

// Findings shown at once; the card pages through the rest.
export const QC_PAGE_SIZE = 200;

export const QC_KINDS: readonly { kind: string; label: string }[] = [
  { kind: 'laut', label: 'Di laut (spesies darat)' },
  { kind: 'negara', label: 'Kode negara tidak cocok' },
  { kind: 'pencilan', label: 'Jauh dari sebaran lain' },
  { kind: 'nol', label: 'Koordinat 0, 0' },
  { kind: 'rentang', label: 'Di luar rentang' },
  { kind: 'duplikat', label: 'Duplikat' },
  { kind: 'bulat', label: 'Presisi rendah' },
];

export const SEVERITY_BADGES: Readonly<Record<string, { label: string; style: 'danger' | 'warn' | 'plain' }>> = {
  galat: { label: 'Salah', style: 'danger' },
  periksa: { label: 'Periksa', style: 'warn' },
  info: { label: 'Info', style: 'plain' },
};

export function severityBadge(severity: string): { label: string; style: 'danger' | 'warn' | 'plain' } {
  return SEVERITY_BADGES[severity] ?? { label: severity, style: 'plain' };
}

export const QC_STORE_KEY = 'tk.occqc';
export const DEFAULT_BUFFER_KM = 10;
export const DEFAULT_OUTLIER_KM = 1500;

// The fields as they stand: text from the inputs, or the numbers last run.
export type FieldValue = string | number | null | undefined;

function asNumber(v: FieldValue): number {
  if (v === null || v === undefined) return NaN;
  if (typeof v === 'number') return v;
  const t = v.trim();
  return t === '' ? NaN : Number(t);
}

// The distances the check is run with: a buffer that is empty or not a
// number is 0, a negative one 0; an outlier distance that is empty, zero or
// not a number is 1500, one below 1 is 1.
export function qcOptions(buffer: FieldValue, outlier: FieldValue): QcOptions {
  const b = asNumber(buffer);
  const o = asNumber(outlier);
  return {
    bufferKm: Number.isFinite(b) ? Math.max(0, b) : 0,
    outlierKm: Number.isFinite(o) && o !== 0 ? Math.max(1, o) : DEFAULT_OUTLIER_KM,
  };
}

// The fields at start: as last run, else the defaults; an unreadable value
// counts as nothing stored.
export function qcStoredFields(s?: KeyStore | null): { bufferKm: FieldValue; outlierKm: FieldValue } {
  let stored: Record<string, unknown> = {};
  try {
    const parsed = JSON.parse(lsGet(QC_STORE_KEY, s) ?? '{}');
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) stored = parsed;
  } catch {
    /* an unreadable memory is no memory */
  }
  const pick = (v: unknown, dflt: number): FieldValue => (typeof v === 'number' || typeof v === 'string' ? v : dflt);
  return { bufferKm: pick(stored.bufferKm, DEFAULT_BUFFER_KM), outlierKm: pick(stored.outlierKm, DEFAULT_OUTLIER_KM) };
}

export function qcStoreFields(bufferKm: FieldValue, outlierKm: FieldValue, s?: KeyStore | null): void {
  lsSet(QC_STORE_KEY, JSON.stringify({ bufferKm: bufferKm ?? null, outlierKm: outlierKm ?? null }), s);
}

// Chips of the kinds that occur, in the order of the kind table, with their counts.
export function kindChips(counts: Readonly<Record<string, number>>): { kind: string; label: string; count: number }[] {
  return QC_KINDS.filter((k) => (counts[k.kind] ?? 0) > 0).map((k) => ({ ...k, count: counts[k.kind] ?? 0 }));
}

// After a new run a filter on a kind that no longer occurs falls back to all.
export function keptFilter(filter: string, counts: Readonly<Record<string, number>>): string {
  return filter !== '' && (counts[filter] ?? 0) > 0 ? filter : '';
}

// The start of the page to show after a run: the same page while it still
// holds findings, else the last one that does.
export function keptOffset(offset: number, total: number, size = QC_PAGE_SIZE): number {
  if (total <= 0) return 0;
  const last = Math.floor((total - 1) / size) * size;
  return Math.min(Math.max(0, offset - (offset % size)), last);
}

// "201–400 dari 1.234"
export function pageText(offset: number, shown: number, total: number): string {
  if (total === 0) return '0 dari 0';
  return `${fmtNumber(offset + 1)}–${fmtNumber(offset + shown)} dari ${fmtNumber(total)}`;
}

export function allShownSelected(shown: readonly QcIssue[], selection: ReadonlySet<number>): boolean {
  return shown.length > 0 && shown.every((i) => selection.has(i.occurrenceId));
}

// The header box: select exactly the shown records unless all are, then none.
export function toggleAllShown(shown: readonly QcIssue[], selection: ReadonlySet<number>): Set<number> {
  if (allShownSelected(shown, selection)) return new Set();
  return new Set(shown.map((i) => i.occurrenceId));
}

export function toggleOne(selection: ReadonlySet<number>, id: number, on: boolean): Set<number> {
  const s = new Set(selection);
  if (on) s.add(id);
  else s.delete(id);
  return s;
}

export function summaryText(r: QcReport): string {
  let text = `${fmtNumber(r.checked)} titik diperiksa`;
  if (r.noCoords !== 0) text += ` · ${fmtNumber(r.noCoords)} tanpa koordinat`;
  return text;
}

export function coordText(lat: number | null, lon: number | null): string {
  const f = (v: number | null) => (v === null || !Number.isFinite(v) ? '—' : v.toFixed(4));
  return `${f(lat)}, ${f(lon)}`;
}
