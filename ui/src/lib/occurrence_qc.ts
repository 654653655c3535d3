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

export interface QcReport {
  issues: QcIssue[];
  checked: number;
  noCoords: number;
  bufferKm: number | null;
  outlierKm: number | null;
  marine: MarineTaxon[];
  landManual: number[];
}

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
export function kindChips(issues: readonly QcIssue[]): { kind: string; label: string; count: number }[] {
  const counts = new Map<string, number>();
  for (const i of issues) counts.set(i.kind, (counts.get(i.kind) ?? 0) + 1);
  return QC_KINDS.filter((k) => counts.has(k.kind)).map((k) => ({ ...k, count: counts.get(k.kind) ?? 0 }));
}

// After a new run a filter on a kind that no longer occurs falls back to all.
export function keptFilter(filter: string, issues: readonly QcIssue[]): string {
  return filter !== '' && issues.some((i) => i.kind === filter) ? filter : '';
}

export function shownIssues(issues: readonly QcIssue[], filter: string): QcIssue[] {
  return filter === '' ? [...issues] : issues.filter((i) => i.kind === filter);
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
