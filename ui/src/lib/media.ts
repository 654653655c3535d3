// Rules of the media screens that need no component: the scheme URLs, the
// dialog filters and licence choices, the texts the screens build from
// answers, the bulk panel's common values and the spectrogram's seek mapping.
import type { DialogFilter } from './shell';
import { tsvRow } from './tsv';
import type { Media, MediaImportResult, MediaUsageItem, MediaUsageUse } from './types';

// Inside the desktop window files come through the custom scheme; in a plain
// browser tk-devserver answers the same paths under /tanakora/.
function schemeBase(): string {
  return typeof window !== 'undefined' && window.__tanakora ? 'tanakora://localhost/' : '/tanakora/';
}

export function mediaFileUrl(filePath: string): string {
  return schemeBase() + 'media/' + filePath.split('/').map(encodeURIComponent).join('/');
}

export function thumbUrl(id: number, version?: number): string {
  return `${schemeBase()}thumb/${id}.jpg${version ? `?v=${version}` : ''}`;
}

export function spectroUrl(id: number): string {
  return `${schemeBase()}spectro/${id}.jpg`;
}

const IMAGE_EXT = ['jpg', 'jpeg', 'png', 'gif', 'webp', 'tif', 'tiff', 'bmp', 'heic', 'heif', 'avif', 'svg'];
const VIDEO_EXT = ['mp4', 'm4v', 'mov', 'qt', 'webm', 'avi', 'mpg', 'mpeg', 'mp2', 'mpv', 'm2v', '3gp', '3g2', 'wmv', 'mkv', 'ogv'];
const AUDIO_EXT = ['mp3', 'wav', 'm4a', 'm4p', 'aac', 'aif', 'aiff', 'flac', 'ogg', 'oga', 'opus', 'wma'];
const DOC_EXT = ['pdf', 'doc', 'docx', 'xls', 'xlsx', 'ppt', 'pptx', 'odt', 'ods', 'odp', 'rtf', 'txt'];

export const MEDIA_FILTERS: DialogFilter[] = [
  { name: 'Semua media', extensions: [...IMAGE_EXT, ...VIDEO_EXT, ...AUDIO_EXT, ...DOC_EXT] },
  { name: 'Gambar', extensions: IMAGE_EXT },
  { name: 'Video', extensions: VIDEO_EXT },
  { name: 'Suara', extensions: AUDIO_EXT },
  { name: 'Dokumen', extensions: DOC_EXT },
];

export const THUMB_FILTERS: DialogFilter[] = [{ name: 'Gambar', extensions: ['jpg', 'jpeg', 'png', 'gif', 'webp', 'tif', 'tiff', 'bmp', 'heic'] }];

export const LICENSES = ['', 'CC0 1.0', 'CC BY 4.0', 'CC BY-SA 4.0', 'CC BY-NC 4.0', 'CC BY-NC-SA 4.0', 'CC BY-ND 4.0', 'Domain Publik', 'Hak cipta dilindungi'];

// The licence choices for one value: the fixed list, and the value itself
// when it is none of them, so a stored licence is never shown as another.
export function licenseChoices(current: string): string[] {
  return LICENSES.includes(current) ? LICENSES : [...LICENSES, current];
}

export function licenseLabel(l: string): string {
  return l === '' ? '— belum diisi —' : l;
}

export const TYPE_FILTERS: [string, string][] = [
  ['', 'Semua jenis'],
  ['image', 'Gambar'],
  ['video', 'Video'],
  ['audio', 'Suara'],
  ['document', 'Dokumen'],
  ['unused', 'Belum ditautkan'],
  ['nolicense', 'Tanpa lisensi'],
];

export type TypeIcon = 'image' | 'film' | 'music' | 'file';

export function typeIcon(mediaType: string): TypeIcon {
  if (mediaType === 'image') return 'image';
  if (mediaType === 'video') return 'film';
  if (mediaType === 'audio') return 'music';
  return 'file';
}

export function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.');
  return dot > 0 ? name.slice(dot + 1) : '';
}

export function creatorLabel(mediaType: string): string {
  if (mediaType === 'image') return 'Pembuat / fotografer';
  if (mediaType === 'document') return 'Pembuat / penulis';
  return 'Pembuat / perekam';
}

export function fmtDuration(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

// The viewer's information line after the bold title.
export function viewerInfo(m: Media, sizeText: string, duration: number | null): string {
  const parts: string[] = [];
  const role = m.mediaType === 'image' ? 'Foto' : m.mediaType === 'video' ? 'Video' : m.mediaType === 'audio' ? 'Rekaman' : 'Oleh';
  if (m.creator) parts.push(`${role}: ${m.creator}`);
  if (m.license) parts.push(m.license);
  if (m.width && m.height) parts.push(`${m.width}×${m.height}px`);
  if (duration !== null && Number.isFinite(duration) && duration > 0) parts.push(fmtDuration(duration));
  const ext = extensionOf(m.originalName);
  if (ext) parts.push(ext.toUpperCase());
  parts.push(sizeText);
  return parts.join(' · ');
}

// The large spectrogram's plot: its left margin and width as fractions of
// the picture (the core's margins in audio/spectrogram.h, which a test
// compares), and the first five minutes that it shows at most.
export const SPECTRO_LEFT = 52 / 1400;
export const SPECTRO_SPAN = 1 - 64 / 1400;
export const SPECTRO_MAX_SECONDS = 300;

// The time a click at fraction `f` of the picture's width plays from, or
// null when it falls outside the plot.
export function spectroSeek(f: number, duration: number): number | null {
  const shown = Math.min(duration, SPECTRO_MAX_SECONDS);
  if (!(shown > 0)) return null;
  const t = ((f - SPECTRO_LEFT) / SPECTRO_SPAN) * shown;
  return t >= 0 && t <= shown ? t : null;
}

// Where the play head stands, as a fraction of the picture, or null past the plot.
export function spectroHead(time: number, duration: number): number | null {
  const shown = Math.min(duration, SPECTRO_MAX_SECONDS);
  if (!(shown > 0) || time < 0 || time > shown) return null;
  return SPECTRO_LEFT + (time / shown) * SPECTRO_SPAN;
}

// The toast after an import from the media page.
export function importToastPage(r: MediaImportResult): string {
  let s = `${r.added} media ditambahkan`;
  if (r.duplicates > 0) s += `, ${r.duplicates} duplikat dilewati`;
  return s;
}

// The toast after an import from the workspace's media tab.
export function importToastTab(r: MediaImportResult): string {
  let s = `${r.added} media ditambahkan`;
  if (r.duplicates > 0) s += `, ${r.duplicates} sudah ada di koleksi (ditautkan)`;
  if (r.failed.length > 0) s += `, ${r.failed.length} gagal`;
  return s;
}

// ---- the bulk panel ----

export interface BulkField {
  key: string;
  name: string;
  kind: 'text' | 'area' | 'license' | 'date' | 'number' | 'category' | 'check';
}

export const BULK_FIELDS: BulkField[] = [
  { key: 'caption', name: 'Keterangan', kind: 'area' },
  { key: 'creator', name: 'Pembuat', kind: 'text' },
  { key: 'license', name: 'Lisensi', kind: 'license' },
  { key: 'rightsHolder', name: 'Pemegang hak cipta', kind: 'text' },
  { key: 'sourceUrl', name: 'Sumber', kind: 'text' },
  { key: 'takenAt', name: 'Tanggal', kind: 'date' },
  { key: 'categoryId', name: 'Kategori', kind: 'category' },
  { key: 'latitude', name: 'Lintang', kind: 'number' },
  { key: 'longitude', name: 'Bujur', kind: 'number' },
  { key: 'watermark', name: 'Watermark', kind: 'text' },
  { key: 'notes', name: 'Catatan internal', kind: 'area' },
  { key: 'needsReview', name: 'Perlu ditinjau', kind: 'check' },
  { key: 'excluded', name: 'Kecualikan', kind: 'check' },
];

function normal(v: unknown): unknown {
  return v === undefined || v === null ? null : v;
}

// A field's common value over the items, or `mixed` when two differ;
// missing values count as equal to each other.
export function commonValue(items: Record<string, unknown>[], key: string): { mixed: boolean; value: unknown } {
  if (items.length === 0) return { mixed: false, value: null };
  const first = normal(items[0][key]);
  for (const it of items) if (normal(it[key]) !== first) return { mixed: true, value: null };
  return { mixed: false, value: first };
}

// What the apply button sends for one changed field.
export function bulkValue(field: BulkField, raw: unknown): unknown {
  switch (field.kind) {
    case 'check':
      return raw === true;
    case 'number': {
      const t = String(raw ?? '').trim().replace(',', '.');
      if (t === '') return null;
      const n = Number(t);
      return Number.isFinite(n) ? n : null;
    }
    case 'category':
      return raw === null || raw === undefined || raw === '' ? null : Number(raw);
    default:
      return String(raw ?? '').trim();
  }
}

// ---- the usage panel ----

export interface ProblemKind {
  key: string;
  label: string;
  style: 'plain' | 'warn' | 'danger';
  about: string;
}

export const PROBLEM_KINDS: ProblemKind[] = [
  { key: 'unused', label: 'Belum ditautkan', style: 'plain', about: 'Tidak dipakai entitas, topik, atau istilah mana pun.' },
  { key: 'trash', label: 'Hanya di Sampah', style: 'warn', about: 'Hanya dipakai entitas yang sudah dihapus ke Sampah.' },
  { key: 'missing', label: 'Berkas hilang', style: 'danger', about: 'Berkasnya tidak ada lagi di folder media proyek.' },
  { key: 'nolicense', label: 'Tanpa lisensi', style: 'warn', about: 'Lisensi penting sebelum dipublikasikan.' },
  { key: 'restricted', label: 'Lisensi terbatas', style: 'plain', about: 'ND atau hak cipta dilindungi — pastikan boleh dipakai di publikasi.' },
  { key: 'nocreator', label: 'Tanpa pembuat', style: 'plain', about: 'Fotografer/pembuat dan pemegang hak kosong — atribusi tidak bisa ditulis.' },
  { key: 'duplicate', label: 'Duplikat', style: 'plain', about: 'Berkasnya sama persis dengan media lain.' },
];

export function problemKind(key: string): ProblemKind | undefined {
  return PROBLEM_KINDS.find((k) => k.key === key);
}

export function problemTooltip(key: string, item: MediaUsageItem): string {
  if (key === 'duplicate' && item.duplicateOf.length) return `Sama dengan media #${item.duplicateOf.join(', #')}`;
  return problemKind(key)?.about ?? key;
}

export function clip(text: string, n: number): string {
  const chars = [...text];
  return chars.length > n ? chars.slice(0, n).join('') + '…' : text;
}

function useText(u: MediaUsageUse): string {
  if (u.term) return `Glosarium: ${u.term}`;
  const name = u.taxonName ?? '—';
  return u.topic ? `${name} · ${u.topic}` : name;
}

// The rows "Salin" puts on the clipboard, header first.
export function usageTsv(items: MediaUsageItem[]): string {
  const lines = [tsvRow(['Media', 'Jenis', 'Lisensi', 'Pembuat', 'Dipakai di', 'Masalah'])];
  for (const it of items) {
    lines.push(
      tsvRow([it.name, it.mediaType, it.license, it.creator, it.uses.map(useText).join('; '), it.problems.map((p) => problemKind(p)?.label ?? p).join('; ')]),
    );
  }
  return lines.join('\n');
}

// The delete question of the usage panel.
export function usageDeleteMessage(count: number, usedByLive: number): string {
  let s = 'Media dan berkasnya dihapus dari proyek.';
  if (usedByLive > 0) s += ` ${usedByLive} di antaranya masih dipakai entitas — tautannya ikut hilang.`;
  return s + ' Tindakan ini tidak bisa diurungkan.';
}

// ---- the workspace media tab ----

export const SIZE_KEY = 'tk.media.size';
export const CARD_WIDTHS = [0, 92, 132, 180, 250, 340];

export function sizeStep(stored: string | null): number {
  if (stored === null || !/^\d$/.test(stored.trim())) return 3;
  const n = Number(stored.trim());
  return n >= 0 && n <= 5 ? n : 3;
}

// A list after moving the element at `from` before or after the one at `to`.
export function moveInList<T>(list: T[], from: number, to: number, after: boolean): T[] {
  if (from === to) return list.slice();
  const out = list.slice();
  const [x] = out.splice(from, 1);
  let at = to > from ? to - 1 : to;
  if (after) at += 1;
  out.splice(at, 0, x);
  return out;
}

// The range of ids between the anchor and `id` in listed order.
export function rangeIds(listed: number[], anchor: number, id: number): number[] {
  const a = listed.indexOf(anchor);
  const b = listed.indexOf(id);
  if (a < 0 || b < 0) return [id];
  return listed.slice(Math.min(a, b), Math.max(a, b) + 1);
}
