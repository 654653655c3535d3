// Online photos as the interface sees them: the candidate and Commons hit
// records the core answers, the remembered choices of the dialog and the
// texts it shows that depend on the data.
import { lsGet, lsSet, type KeyStore } from './storage';

export type RemoteSource = 'inat' | 'gbif' | 'commons';

export interface RemotePhoto {
  source: string;
  id: string;
  thumbUrl: string;
  url: string;
  pageUrl: string;
  license: string;
  artist: string;
  credit: string;
  description: string;
  fileName: string;
  fallbackUrl: string;
}

export interface CommonsImage {
  title: string;
  thumbUrl: string;
  url: string;
  pageUrl: string;
  license: string;
  artist: string;
  credit: string;
  description: string;
  width: number;
  height: number;
}

export interface WikiSummary {
  lang: string;
  title: string;
  extract: string;
  extractHtml: string;
  url: string;
  thumbnail: string;
}

export interface RemotePhotosImportResult {
  added: number;
  failed: string[];
}

export const REMOTE_SOURCES: { id: RemoteSource; label: string; hint: string }[] = [
  { id: 'inat', label: 'iNaturalist', hint: 'Observasi research grade' },
  { id: 'gbif', label: 'GBIF', hint: 'Spesimen & observasi dari lembaga' },
  { id: 'commons', label: 'Wikimedia Commons', hint: 'Gambar bebas Wikipedia' },
];

export const SOURCE_KEY = 'tk.remote.src';
export const NC_KEY = 'tk.remote.nc';

export function storedSource(s?: KeyStore | null): RemoteSource {
  const v = s === undefined ? lsGet(SOURCE_KEY) : lsGet(SOURCE_KEY, s);
  return v === 'gbif' || v === 'commons' || v === 'inat' ? v : 'inat';
}

// Non-commercial licences are included unless the box was last left clear.
export function storedAllowNc(s?: KeyStore | null): boolean {
  return (s === undefined ? lsGet(NC_KEY) : lsGet(NC_KEY, s)) !== '0';
}

export function rememberChoice(source: RemoteSource, allowNc: boolean, s?: KeyStore | null): void {
  if (s === undefined) {
    lsSet(SOURCE_KEY, source);
    lsSet(NC_KEY, allowNc ? '1' : '0');
  } else {
    lsSet(SOURCE_KEY, source, s);
    lsSet(NC_KEY, allowNc ? '1' : '0', s);
  }
}

export function isNonCommercial(license: string): boolean {
  return license.includes('NC');
}

export function emptyResultText(allowNc: boolean): string {
  return `Tidak ada foto berlisensi terbuka${allowNc ? '' : ' (coba sertakan CC BY-NC)'}.`;
}

export function importNotice(r: RemotePhotosImportResult): { text: string; kind: 'ok' | 'warn' } {
  const text = `${r.added} foto diunduh lengkap dengan atribusi & lisensi`;
  if (!r.failed.length) return { text, kind: 'ok' };
  return { text: `${text} · ${r.failed.length} gagal`, kind: 'warn' };
}

// The topic a Wikipedia summary goes to by default: the first rich-text topic
// named like a description, else the first rich-text topic, else a new one
// (id 0).
export function wikiDefaultTopic(topics: { id: number; title: string; fieldType: string }[]): number {
  const rich = topics.filter((t) => t.fieldType === 'richtext');
  const desc = rich.find((t) => /deskripsi|description/i.test(t.title));
  return desc?.id ?? rich[0]?.id ?? 0;
}

function escapeText(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/</g, '&lt;');
}

function escapeAttr(s: string): string {
  return s.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

// The HTML appended to a topic: the summary, then its attribution. The
// caller runs the result through the editor's sanitizer before saving.
export function wikiAppendHtml(existing: string, w: WikiSummary): string {
  const body = w.extractHtml || `<p>${escapeText(w.extract)}</p>`;
  const link = `<a href="${escapeAttr(w.url)}">Wikipedia (${escapeText(w.lang)})</a>`;
  return `${existing}${body}<p><small>Sumber: ${link}, CC BY-SA 4.0</small></p>`;
}
