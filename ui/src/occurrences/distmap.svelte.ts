// The distribution-map dialog's request (which taxa, under which title) and
// the choices it remembers between openings, plus the texts of its notices.
import { lsGet, lsSet } from '../lib/storage';
import type { MapJobResult } from './map_view';

export const DISTMAP_KEY = 'tk.distmap';

export interface DistMapMemory {
  layer: 'botanical' | 'country';
  auto: boolean;
  regions: string[];
  labels: boolean;
}

export const DISTMAP_DEFAULTS: DistMapMemory = { layer: 'botanical', auto: true, regions: [], labels: true };

export function distMapRecall(raw: string | null = lsGet(DISTMAP_KEY)): DistMapMemory {
  try {
    const v = raw ? JSON.parse(raw) : null;
    if (!v || typeof v !== 'object') return { ...DISTMAP_DEFAULTS };
    return {
      layer: v.layer === 'country' ? 'country' : 'botanical',
      auto: typeof v.auto === 'boolean' ? v.auto : true,
      regions: Array.isArray(v.regions) ? v.regions.filter((r: unknown): r is string => typeof r === 'string') : [],
      labels: typeof v.labels === 'boolean' ? v.labels : true,
    };
  } catch {
    return { ...DISTMAP_DEFAULTS };
  }
}

export function distMapRemember(m: DistMapMemory): void {
  lsSet(DISTMAP_KEY, JSON.stringify({ layer: m.layer, auto: m.auto, regions: m.regions, labels: m.labels }));
}

export function distMapHeading(ids: number[], title: string | null): string {
  return title ? `Peta persebaran — ${title}` : `Peta persebaran (${ids.length} entitas)`;
}

// Regions whose "name code", lower-cased, holds the trimmed search text; at
// most 200 rows.
export function regionMatches<T extends { code: string; name: string }>(list: T[], search: string): T[] {
  const q = search.trim().toLowerCase();
  const out: T[] = [];
  for (const r of list) {
    if (`${r.name} ${r.code}`.toLowerCase().includes(q)) out.push(r);
    if (out.length >= 200) break;
  }
  return out;
}

export function distMapNotice(r: MapJobResult): { text: string; warn: boolean } {
  let text = `${r.made} peta persebaran dibuat & ditautkan ke media entitas`;
  if (r.skipped.length) text += ` · ${r.skipped.length} dilewati`;
  return { text, warn: r.skipped.length > 0 };
}

export function gbifMapNotice(r: MapJobResult): { text: string; warn: boolean } {
  let text = `${r.made} peta dibuat`;
  if (r.skipped.length) text += `, ${r.skipped.length} dilewati`;
  return { text, warn: r.skipped.length > 0 };
}

export const distMap = $state<{ current: { ids: number[]; title: string | null } | null }>({ current: null });

export function openDistributionMap(ids: number[], title: string | null = null): void {
  distMap.current = { ids, title };
}
