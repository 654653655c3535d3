// The taxon workspace's rules that need no component: its stored layout,
// the gutters' limits, the list's paging, field values of the simple topic
// kinds and the labels of ranks, statuses and name types.
import { lsGet, lsSet, type KeyStore } from './storage';
import type { Taxon, Topic } from './types';

export const LAYOUT_DEFAULTS = { left: 260, right: 330, topics: 0.4, split: 0.58 } as const;
export type LayoutKey = keyof typeof LAYOUT_DEFAULTS;
const LAYOUT_KEYS: Record<LayoutKey, string> = {
  left: 'tk.ws.left',
  right: 'tk.ws.right',
  topics: 'tk.ws.topics',
  split: 'tk.ws.split',
};

export type Layout = Record<LayoutKey, number>;

// A stored value that is not a positive number counts as missing.
export function storedNumber(text: string | null, fallback: number): number {
  if (text === null || text.trim() === '') return fallback;
  const n = Number(text);
  return Number.isFinite(n) && n > 0 ? n : fallback;
}

export function loadLayout(s?: KeyStore | null): Layout {
  const out = { ...LAYOUT_DEFAULTS } as Layout;
  for (const k of Object.keys(LAYOUT_KEYS) as LayoutKey[])
    out[k] = storedNumber(lsGet(LAYOUT_KEYS[k], s), LAYOUT_DEFAULTS[k]);
  return out;
}

export function saveLayout(l: Layout, s?: KeyStore | null): void {
  for (const k of Object.keys(LAYOUT_KEYS) as LayoutKey[]) lsSet(LAYOUT_KEYS[k], String(l[k]), s);
}

const clamp = (v: number, lo: number, hi: number) => Math.min(Math.max(v, lo), Math.max(lo, hi));

// The gutters keep the centre at least 320 pixels wide.
export function clampLayout(l: Layout, total: number): Layout {
  const left = Math.round(clamp(l.left, 180, total - l.right - 320));
  return {
    left,
    right: Math.round(clamp(l.right, 220, total - left - 320)),
    topics: clamp(l.topics, 0.12, 0.85),
    split: clamp(l.split, 0.2, 0.88),
  };
}

export const BOTTOM_TABS = ['media', 'names', 'occ', 'refs', 'history'] as const;
export type BottomTab = (typeof BOTTOM_TABS)[number];

export function loadBottomTab(s?: KeyStore | null): BottomTab {
  const v = lsGet('tk.ws.bottom', s);
  return (BOTTOM_TABS as readonly string[]).includes(v ?? '') ? (v as BottomTab) : 'media';
}

// The active topic: "all" or the id of a topic that still exists.
export function activeTopicOf(stored: string | null, topics: readonly Pick<Topic, 'id'>[]): 'all' | number {
  if (stored === null || stored === 'all') return 'all';
  const id = Number(stored);
  return Number.isInteger(id) && topics.some((t) => t.id === id) ? id : 'all';
}

// ---- the list's pages ----
export const PAGE_SIZE = 200;
export const ROW_HEIGHT = 28;
export const OVERSCAN = 8;

// The first and last row to draw. A scroll position left over from a longer
// list still shows that list's last rows.
export function visibleRange(scrollTop: number, height: number, total: number): [number, number] {
  const last = Math.min(total - 1, Math.ceil((scrollTop + height) / ROW_HEIGHT) + OVERSCAN);
  const first = Math.max(
    0,
    Math.min(Math.floor(scrollTop / ROW_HEIGHT) - OVERSCAN, last - Math.ceil(height / ROW_HEIGHT) - OVERSCAN),
  );
  return [first, last];
}

// The pages that hold every visible row, with a margin above and below.
export function pagesFor(scrollTop: number, height: number, total: number): number[] {
  if (total <= 0) return [];
  const [first, last] = visibleRange(scrollTop, height, total);
  if (last < first) return [];
  const pages: number[] = [];
  for (let p = Math.floor(first / PAGE_SIZE); p <= Math.floor(last / PAGE_SIZE); p++) pages.push(p);
  return pages;
}

// ---- field values of the simple topic kinds ----

// Stored HTML shown in a one-line field: tags out, the two common entities
// back to their characters.
export function htmlToFieldValue(html: string): string {
  return html
    .replace(/<[^>]*>/g, '')
    .replace(/&nbsp;/g, ' ')
    .replace(/&amp;/g, '&')
    .trim();
}

export function fieldValueToHtml(value: string): string {
  if (value.trim() === '') return '';
  return `<p>${value.replace(/&/g, '&amp;').replace(/</g, '&lt;')}</p>`;
}

// The choices of a "choice" topic: one per non-blank line.
export function topicChoices(t: Pick<Topic, 'choices'>): string[] {
  return (t.choices ?? '')
    .split('\n')
    .map((l) => l.trim())
    .filter((l) => l !== '');
}

// ---- labels ----
// The core's rank labels (names/rank_labels.h); a test keeps the two alike.
export const RANKS: readonly [string, string][] = [
  ['kingdom', 'Kerajaan'],
  ['phylum', 'Filum/Divisi'],
  ['class', 'Kelas'],
  ['order', 'Ordo'],
  ['family', 'Famili'],
  ['subfamily', 'Subfamili'],
  ['tribe', 'Tribus'],
  ['genus', 'Genus'],
  ['species', 'Spesies'],
  ['subspecies', 'Subspesies'],
  ['variety', 'Varietas'],
  ['form', 'Forma'],
];

export function rankLabel(rank: string): string {
  return RANKS.find(([k]) => k === rank)?.[1] ?? rank;
}

// The core's species-level ranks (names/rank_sets.h); a test keeps the two alike.
export const SPECIES_LEVEL_RANKS: ReadonlySet<string> = new Set(['species', 'subspecies', 'variety', 'form']);
export function isSpeciesOrBelow(rank: string): boolean {
  return SPECIES_LEVEL_RANKS.has(rank);
}

export const SORTS: readonly [string, string][] = [
  ['name', 'Urut A–Z'],
  ['family', 'Urut famili'],
  ['updated', 'Terakhir diubah'],
  ['created', 'Terbaru'],
];

export const STATUSES: readonly [string, string][] = [
  ['', 'Semua status'],
  ['incomplete', 'Isi belum lengkap'],
  ['nomedia', 'Tanpa media'],
  ['p106', 'Dilindungi P.106/2018'],
  ['cites', 'Tercantum di CITES'],
  ['threatened', 'IUCN terancam (CR/EN/VU)'],
  ['nostatus', 'Status belum dicek'],
  ['unchecked', 'Nama belum dicek'],
  ['changed', 'Nama bermasalah'],
  ['review', 'Perlu ditinjau'],
  ['excluded', 'Dikecualikan'],
];

export const NAME_CHECK_BADGES: Record<string, string> = {
  valid: 'Nama valid',
  accepted: 'Nama valid',
  changed: 'Perlu pembaruan',
  synonym: 'Sinonim',
  unknown: 'Tidak ditemukan',
};

export const NAME_TYPES: readonly [string, string][] = [
  ['vernacular', 'Nama umum'],
  ['local', 'Nama daerah'],
  ['synonym', 'Sinonim'],
  ['misapplied', 'Salah terap'],
];

// A name's kind in running text: "nama umum", "sinonim".
export function nameTypeLabel(type: string): string {
  return NAME_TYPES.find(([k]) => k === type)?.[1].toLowerCase() ?? type;
}

export const LANGUAGES: readonly [string, string][] = [
  ['id', 'Indonesia'],
  ['en', 'Inggris'],
  ['ms', 'Melayu'],
  ['jv', 'Jawa'],
  ['su', 'Sunda'],
  ['', '—'],
];

export function languageLabel(code: string): string {
  return LANGUAGES.find(([k]) => k === code)?.[1] ?? code;
}

// The completeness mark of a list row: null when the project has no topic
// that is exported.
export function completeness(filled: number, counted: number): { text: string; title: string; full: boolean } | null {
  if (counted <= 0) return null;
  if (filled >= counted) return { text: '✓', title: `Lengkap: semua ${counted} topik terisi`, full: true };
  return { text: `${filled}/${counted}`, title: `${filled} dari ${counted} topik terisi`, full: false };
}

// A DOI as typed or pasted: without a resolver address in front.
export function cleanDoi(doi: string): string {
  return doi
    .trim()
    .replace(/^(https?:\/\/)?(dx\.)?doi\.org\//i, '')
    .replace(/^doi:\s*/i, '')
    .trim();
}

export const TOPIC_COLORS = ['#c85a12', '#2f7d4f', '#0284c7', '#7c3aed', '#a16207', '#be185d', '#0f766e'] as const;

export function newTopic(title = ''): Topic {
  return {
    id: 0,
    title,
    groupName: '',
    fieldType: 'richtext',
    choices: '',
    dwcTerm: '',
    color: '',
    hideHeading: false,
    excluded: false,
    sortOrder: 0,
    filledCount: 0,
  };
}

// Moves the item at `from` to the place of `to`; the same list when they are one.
export function moveItem<T>(list: readonly T[], from: number, to: number): T[] {
  if (from === to || from < 0 || to < 0 || from >= list.length || to >= list.length) return [...list];
  const out = [...list];
  const [it] = out.splice(from, 1);
  out.splice(to, 0, it);
  return out;
}

// The name parts a save changed on its own (the core carries them along when
// the scientific name changes): the user did not type them, so the save says
// which, or undefined when none moved.
type NamePart = 'genus' | 'specificEpithet' | 'infraspecificEpithet';
const NAME_PARTS: readonly [NamePart, string][] = [
  ['genus', 'genus'],
  ['specificEpithet', 'epitet spesies'],
  ['infraspecificEpithet', 'epitet infraspesies'],
];
// A rename that changed the genus part moved the taxon from under its old
// genus to the genus of the new name.
export function genusFollowed(sent: Pick<Taxon, 'parentId'>, stored: Taxon): string | undefined {
  if (sent.parentId === stored.parentId || stored.parentId === null) return undefined;
  const genus = stored.scientificName.trim().split(/\s+/)[0];
  return `Dipindahkan ke bawah genus ${genus}.`;
}

export function namePartsFollowed(sent: Pick<Taxon, NamePart>, stored: Taxon): string | undefined {
  const moved = NAME_PARTS.filter(([key]) => sent[key] !== '' && sent[key] !== stored[key]).map(
    ([key, label]) => `${label} "${sent[key]}" → "${stored[key]}"`,
  );
  if (!moved.length) return undefined;
  return `Nama diubah: ${moved.join(', ')} mengikuti nama baru ${stored.scientificName}.`;
}
