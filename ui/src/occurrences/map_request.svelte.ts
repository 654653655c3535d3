// Opening the occurrence map from elsewhere (a taxon's occurrences tab, a
// finding of the quality report): the taxa to show and a record to focus
// wait here until the map tab takes them.
import { invoke } from '../lib/ipc';
import { navigate, ui } from '../lib/state.svelte';
import type { OccurrencePoints, TileUrls } from './map_view';

// What the map asks `occurrence_points` for.
export interface PointsQuery {
  taxonIds: number[] | null;
  subsetId: number | null;
  family: string;
  basis: string;
}

// The points of the taxa handed over, asked for at once: the core reads
// them while the page switches to the map and builds it, and the map takes
// the answer when it asks the same.
let ahead: { key: string; answer: Promise<OccurrencePoints> } | null = null;

// The same query of the same data: a change to the project since makes the
// answer one to ask again.
function aheadKey(q: PointsQuery): string {
  return JSON.stringify([ui.project?.path ?? '', ui.dataVersion, q]);
}

export function takePointsAhead(q: PointsQuery): Promise<OccurrencePoints> | null {
  const mine = ahead && ahead.key === aheadKey(q) ? ahead.answer : null;
  ahead = null;
  return mine;
}

// The tile addresses do not change while the program runs: asked once,
// and first together with the points, so the map finds them at hand.
let tileUrls: Promise<TileUrls> | null = null;
export function mapTileUrls(): Promise<TileUrls> {
  if (!tileUrls) {
    tileUrls = invoke('map_tile_urls');
    tileUrls.catch(() => (tileUrls = null));
  }
  return tileUrls;
}

export interface MapRequest {
  taxa: { id: number; name: string }[];
  focus: { id: number; latitude: number; longitude: number } | null;
}

export const mapRequest = $state<{ current: MapRequest | null; round: number }>({ current: null, round: 0 });

export function openOccurrenceMap(taxa: { id: number; name: string }[], focus: MapRequest['focus'] = null): void {
  mapRequest.current = { taxa, focus };
  mapRequest.round += 1;
  const q: PointsQuery = { taxonIds: taxa.map((t) => t.id), subsetId: null, family: '', basis: '' };
  const answer = invoke('occurrence_points', q);
  // A map that never asks for it leaves nothing unhandled behind.
  answer.catch(() => {});
  ahead = { key: aheadKey(q), answer };
  void mapTileUrls().catch(() => {});
  // The request leaves the page only once it next yields; the map's screen
  // is built after that, so the core reads the points while it is drawn.
  setTimeout(() => navigate('services'), 0);
}

export function pendingMapRequest(): boolean {
  return mapRequest.current !== null;
}

export function takeMapRequest(): MapRequest | null {
  const r = mapRequest.current;
  mapRequest.current = null;
  return r;
}
