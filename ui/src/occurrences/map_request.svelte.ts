// Opening the occurrence map from elsewhere (a taxon's occurrences tab, a
// finding of the quality report): the taxa to show and a record to focus
// wait here until the map tab takes them.
import { navigate } from '../lib/state.svelte';

export interface MapRequest {
  taxa: { id: number; name: string }[];
  focus: { id: number; latitude: number; longitude: number } | null;
}

export const mapRequest = $state<{ current: MapRequest | null; round: number }>({ current: null, round: 0 });

export function openOccurrenceMap(taxa: { id: number; name: string }[], focus: MapRequest['focus'] = null): void {
  mapRequest.current = { taxa, focus };
  mapRequest.round += 1;
  navigate('services');
}

export function pendingMapRequest(): boolean {
  return mapRequest.current !== null;
}

export function takeMapRequest(): MapRequest | null {
  const r = mapRequest.current;
  mapRequest.current = null;
  return r;
}
