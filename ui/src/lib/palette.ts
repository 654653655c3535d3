// The command palette's rows and keyboard moves, kept free of components so
// the grouping rules can be checked on their own.
import type { WsAction } from './handover';
import type { GlobalSearchResult, SearchContentHit, SearchEntityHit, SearchMediaHit, SearchTopicHit, ViewId } from './types';

export type IconName =
  | 'home' | 'leaf' | 'plus' | 'shield' | 'status' | 'eye' | 'list' | 'image' | 'book' | 'globe'
  | 'upload' | 'download' | 'chart' | 'replace' | 'sparkle' | 'keyboard' | 'settings' | 'trash'
  | 'refresh' | 'map';

export type PaletteAction =
  | { kind: 'view'; view: ViewId }
  | { kind: 'ws'; id: WsAction }
  | { kind: 'new-taxon' }
  | { kind: 'find-replace' }
  | { kind: 'assistant' }
  | { kind: 'shortcuts' }
  | { kind: 'update-check' }
  | { kind: 'media-usage' };

export interface PaletteCommand {
  label: string;
  icon: IconName;
  // The key combination in the application menu's notation.
  hint: string;
  action: PaletteAction;
}

export const PALETTE_COMMANDS: readonly PaletteCommand[] = [
  { label: 'Beranda', icon: 'home', hint: 'CmdOrCtrl+1', action: { kind: 'view', view: 'home' } },
  { label: 'Ruang kerja Entitas & Topik', icon: 'leaf', hint: 'CmdOrCtrl+2', action: { kind: 'view', view: 'taxa' } },
  { label: 'Entitas baru', icon: 'plus', hint: 'CmdOrCtrl+N', action: { kind: 'new-taxon' } },
  { label: 'Cek nama entitas aktif', icon: 'shield', hint: 'Shift+CmdOrCtrl+K', action: { kind: 'ws', id: 'ent-check-name' } },
  { label: 'Cek status konservasi entitas aktif (IUCN, P.106, CITES)', icon: 'status', hint: 'Shift+CmdOrCtrl+T', action: { kind: 'ws', id: 'ent-check-status' } },
  { label: 'Pratinjau halaman informasi', icon: 'eye', hint: 'Shift+CmdOrCtrl+P', action: { kind: 'ws', id: 'ent-preview' } },
  { label: 'Kelola topik', icon: 'list', hint: 'CmdOrCtrl+3', action: { kind: 'view', view: 'topics' } },
  { label: 'Koleksi media', icon: 'image', hint: 'CmdOrCtrl+4', action: { kind: 'view', view: 'media' } },
  { label: 'Glosarium', icon: 'book', hint: 'CmdOrCtrl+5', action: { kind: 'view', view: 'glossary' } },
  { label: 'Cek nama ilmiah massal (POWO/GBIF)', icon: 'globe', hint: 'CmdOrCtrl+6', action: { kind: 'view', view: 'services' } },
  { label: 'Impor dari Excel/CSV/DwC-A', icon: 'upload', hint: 'CmdOrCtrl+I', action: { kind: 'view', view: 'import' } },
  { label: 'Ekspor ke HTML/PDF/Word/DwC-A', icon: 'download', hint: 'CmdOrCtrl+E', action: { kind: 'view', view: 'export' } },
  { label: 'Laporan & kualitas data', icon: 'chart', hint: 'CmdOrCtrl+7', action: { kind: 'view', view: 'reports' } },
  { label: 'Cari & ganti di semua isi', icon: 'replace', hint: 'Shift+CmdOrCtrl+F', action: { kind: 'find-replace' } },
  { label: 'Asisten AI (Claude · OpenAI · Gemini)', icon: 'sparkle', hint: 'CmdOrCtrl+J', action: { kind: 'assistant' } },
  { label: 'Pintasan keyboard', icon: 'keyboard', hint: 'CmdOrCtrl+/', action: { kind: 'shortcuts' } },
  { label: 'Pengaturan', icon: 'settings', hint: 'CmdOrCtrl+,', action: { kind: 'view', view: 'settings' } },
  { label: 'Sampah', icon: 'trash', hint: '', action: { kind: 'view', view: 'trash' } },
  { label: 'Laporan penggunaan media', icon: 'image', hint: '', action: { kind: 'media-usage' } },
  { label: 'Kualitas okurensi (titik di laut, pencilan, duplikat)', icon: 'map', hint: '', action: { kind: 'view', view: 'reports' } },
  { label: 'Periksa pembaruan aplikasi', icon: 'refresh', hint: '', action: { kind: 'update-check' } },
];

export type PaletteGroup = 'Entitas' | 'Isi topik' | 'Topik' | 'Media' | 'Perintah';

export type PaletteRow =
  | { group: 'Entitas'; kind: 'entity'; hit: SearchEntityHit }
  | { group: 'Isi topik'; kind: 'content'; hit: SearchContentHit }
  | { group: 'Topik'; kind: 'topic'; hit: SearchTopicHit }
  | { group: 'Media'; kind: 'media'; hit: SearchMediaHit }
  | { group: 'Perintah'; kind: 'command'; cmd: PaletteCommand };

// Entries whose screens are not in this build would close the palette and
// show nothing, so they stay out.
const NOT_BUILT: ReadonlySet<PaletteAction['kind']> = new Set([]);

export function commandAvailable(c: PaletteCommand): boolean {
  return !NOT_BUILT.has(c.action.kind);
}

export function matchingCommands(query: string): PaletteCommand[] {
  const q = query.trim().toLowerCase();
  const available = PALETTE_COMMANDS.filter(commandAvailable);
  if (!q) return available;
  return available.filter((c) => c.label.toLowerCase().includes(q));
}

export function buildRows(query: string, results: GlobalSearchResult | null): PaletteRow[] {
  const q = query.trim();
  const rows: PaletteRow[] = [];
  if (q && results) {
    for (const hit of results.entities ?? []) rows.push({ group: 'Entitas', kind: 'entity', hit });
    for (const hit of results.contents ?? []) rows.push({ group: 'Isi topik', kind: 'content', hit });
    for (const hit of results.topics ?? []) rows.push({ group: 'Topik', kind: 'topic', hit });
    for (const hit of results.media ?? []) rows.push({ group: 'Media', kind: 'media', hit });
  }
  for (const cmd of matchingCommands(q)) rows.push({ group: 'Perintah', kind: 'command', cmd });
  return rows;
}

export function hasSearchRows(rows: PaletteRow[]): boolean {
  return rows.some((r) => r.kind !== 'command');
}

// Up and Down wrap around; with nothing to select the first row stays.
export function moveBy(rows: PaletteRow[], sel: number, delta: number): number {
  if (rows.length === 0) return 0;
  return (((sel + delta) % rows.length) + rows.length) % rows.length;
}

// Tab: the first row of the next group, or back to the very first row.
export function nextGroup(rows: PaletteRow[], sel: number): number {
  const g = rows[sel]?.group;
  for (let i = sel + 1; i < rows.length; i++) if (rows[i].group !== g) return i;
  return 0;
}

// Shift+Tab: the first row of the previous group; in the first group, its first row.
export function prevGroup(rows: PaletteRow[], sel: number): number {
  if (rows.length === 0) return 0;
  const g = rows[sel]?.group;
  let start = sel;
  while (start > 0 && rows[start - 1].group === g) start--;
  if (start === 0) return 0;
  const pg = rows[start - 1].group;
  let p = start - 1;
  while (p > 0 && rows[p - 1].group === pg) p--;
  return p;
}
