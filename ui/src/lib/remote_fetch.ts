// The online download panel's rules: its settings (kept under one storage
// key and shared by both places it appears), the ordered source lists, the
// options it sends to `remote_fetch` and the notice of a finished run.
import { lsGet, lsSet, type KeyStore } from './storage';

export const FETCH_KEY = 'tk.remote.fetch';

export type FetchPhotoSource = 'inat' | 'gbif' | 'commons';
export type FetchOccSource = 'gbif' | 'inat';

export const FETCH_PHOTO_SOURCES: { id: FetchPhotoSource; label: string }[] = [
  { id: 'inat', label: 'iNaturalist' },
  { id: 'gbif', label: 'GBIF' },
  { id: 'commons', label: 'Wikimedia Commons' },
];
export const FETCH_OCC_SOURCES: { id: FetchOccSource; label: string }[] = [
  { id: 'gbif', label: 'GBIF' },
  { id: 'inat', label: 'iNaturalist' },
];

export interface FetchSettings {
  photos: boolean;
  photoSources: FetchPhotoSource[];
  perTaxon: number;
  occ: boolean;
  occSources: FetchOccSource[];
  occMax: number;
  country: string;
  allowNc: boolean;
}

export interface RemoteFetchOpts {
  photoSources: string[];
  occSources: string[];
  country: string;
  photosPerTaxon: number;
  occMax: number;
  allowNc: boolean;
}

export interface RemoteFetchResult {
  photos: number;
  occurrences: number;
  failed: string[];
}

export const PER_TAXON_MIN = 1;
export const PER_TAXON_MAX = 40;
export const OCC_MAX_MIN = 10;
export const OCC_MAX_MAX = 5000;

export function defaultFetchSettings(): FetchSettings {
  return {
    photos: true,
    photoSources: ['inat', 'gbif', 'commons'],
    perTaxon: 6,
    occ: true,
    occSources: ['gbif', 'inat'],
    occMax: 300,
    country: '',
    allowNc: true,
  };
}

function clampInt(v: unknown, lo: number, hi: number, fallback: number): number {
  if (typeof v !== 'number' || !Number.isFinite(v)) return fallback;
  return Math.min(hi, Math.max(lo, Math.round(v)));
}

function sourceList<T extends string>(v: unknown, allowed: readonly T[], fallback: T[]): T[] {
  if (!Array.isArray(v)) return fallback;
  const out: T[] = [];
  for (const s of v) if (allowed.includes(s as T) && !out.includes(s as T)) out.push(s as T);
  return out;
}

// What was saved, each field checked on its own: a damaged or foreign value
// falls back to its default without losing the others.
export function storedFetchSettings(s?: KeyStore | null): FetchSettings {
  const d = defaultFetchSettings();
  const raw = s === undefined ? lsGet(FETCH_KEY) : lsGet(FETCH_KEY, s);
  if (!raw) return d;
  let v: Record<string, unknown>;
  try {
    const parsed = JSON.parse(raw);
    if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) return d;
    v = parsed;
  } catch {
    return d;
  }
  return {
    photos: typeof v.photos === 'boolean' ? v.photos : d.photos,
    photoSources: sourceList(v.photoSources, ['inat', 'gbif', 'commons'] as const, d.photoSources),
    perTaxon: clampInt(v.perTaxon, PER_TAXON_MIN, PER_TAXON_MAX, d.perTaxon),
    occ: typeof v.occ === 'boolean' ? v.occ : d.occ,
    occSources: sourceList(v.occSources, ['gbif', 'inat'] as const, d.occSources),
    occMax: clampInt(v.occMax, OCC_MAX_MIN, OCC_MAX_MAX, d.occMax),
    country: typeof v.country === 'string' ? v.country.slice(0, 2) : d.country,
    allowNc: typeof v.allowNc === 'boolean' ? v.allowNc : d.allowNc,
  };
}

export function saveFetchSettings(f: FetchSettings, s?: KeyStore | null): void {
  const text = JSON.stringify(f);
  if (s === undefined) lsSet(FETCH_KEY, text);
  else lsSet(FETCH_KEY, text, s);
}

// Ticking a source puts it at the end of the priority list; unticking
// takes it out.
export function toggleSource<T extends string>(list: T[], id: T, on: boolean): T[] {
  const rest = list.filter((s) => s !== id);
  return on ? [...rest, id] : rest;
}

export function normalCountry(text: string): string {
  return text.trim().toUpperCase();
}

// Empty, or two letters A–Z: the core refuses anything else.
export function countryValid(text: string): boolean {
  const c = normalCountry(text);
  return c === '' || /^[A-Z]{2}$/.test(c);
}

// `occurrencesOnly`: the occurrences tab's panel, which never asks for photos.
export function fetchOpts(f: FetchSettings, occurrencesOnly = false): RemoteFetchOpts {
  const photos = f.photos && !occurrencesOnly;
  return {
    photoSources: photos ? [...f.photoSources] : [],
    occSources: f.occ ? [...f.occSources] : [],
    country: normalCountry(f.country),
    photosPerTaxon: photos ? clampInt(f.perTaxon, PER_TAXON_MIN, PER_TAXON_MAX, 6) : 0,
    occMax: clampInt(f.occMax, OCC_MAX_MIN, OCC_MAX_MAX, 300),
    allowNc: f.allowNc,
  };
}

export function canStart(f: FetchSettings, occurrencesOnly = false): boolean {
  const photos = f.photos && !occurrencesOnly;
  return (photos || f.occ) && countryValid(f.country);
}

export const FAILED_SHOWN = 50;

export function fetchNotice(r: RemoteFetchResult, occurrencesOnly = false): { text: string; kind: 'ok' | 'warn'; failed: string[]; summary: string } {
  const parts = occurrencesOnly
    ? [`${r.occurrences} okurensi baru diunduh`]
    : [`${r.photos} foto baru`, `${r.occurrences} okurensi baru diunduh`];
  const failed = r.failed.slice(0, FAILED_SHOWN);
  return {
    text: parts.join(' · '),
    kind: r.failed.length ? 'warn' : 'ok',
    failed,
    summary: r.failed.length ? `${r.failed.length} catatan/kegagalan` : '',
  };
}
