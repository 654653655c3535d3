// Opening the occurrence map from elsewhere (a taxon's occurrences tab, a
// finding of the quality report): the taxa to show and a record to focus
// wait in the shared state until the map tab takes them.
import { navigate, ui } from '../lib/state.svelte';

export interface MapRequest {
  taxa: { id: number; name: string }[];
  focus: { id: number; latitude: number; longitude: number } | null;
}

export const mapRequest = $state<{ current: MapRequest | null; round: number }>({ current: null, round: 0 });

export function openOccurrenceMap(taxa: { id: number; name: string }[], focus: MapRequest['focus'] = null): void {
  mapRequest.current = { taxa, focus };
  mapRequest.round += 1;
  ui.mapTaxa = taxa;
  ui.mapFocus = focus;
  navigate('services');
}

// A screen may also leave its request in `ui.mapTaxa` / `ui.mapFocus`
// directly before switching to the view.
export function pendingMapRequest(): boolean {
  return mapRequest.current !== null || Array.isArray(ui.mapTaxa);
}

export function takeMapRequest(): MapRequest | null {
  let r = mapRequest.current;
  if (!r && Array.isArray(ui.mapTaxa)) {
    const f = ui.mapFocus as MapRequest['focus'];
    r = { taxa: ui.mapTaxa as MapRequest['taxa'], focus: f && typeof f === 'object' ? f : null };
  }
  mapRequest.current = null;
  ui.mapTaxa = null;
  ui.mapFocus = null;
  return r;
}
