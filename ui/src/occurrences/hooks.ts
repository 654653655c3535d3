// What the occurrences tab hands over to features that live elsewhere: the
// online download panel, the interactive map and the distribution-map
// dialog. Each fills its slot when it is part of the build; until then the
// tab's button says the feature is not there yet.
import type { Component } from 'svelte';
import { invoke } from '../lib/ipc';
import { showError } from '../lib/toasts.svelte';
import { openDistributionMap } from './distmap.svelte';
import { openOccurrenceMap } from './map_request.svelte';

export interface OccurrenceHooks {
  downloadPanel?: () => Promise<{ default: Component<{ taxonId: number; ondone?: () => void }> }>;
  openMap?: (taxonId: number, name?: string) => void;
  openDistributionMap?: (taxonId: number) => void;
}

// The taxon's name for the map's chip and the dialog's heading.
async function taxonName(taxonId: number): Promise<string> {
  const d = await invoke('taxon_get', { id: taxonId });
  return d.taxon.scientificName;
}

export const occurrenceHooks: OccurrenceHooks = {
  downloadPanel: () => import('../screens/workspace/RemoteFetchPanel.svelte'),
  openMap: (taxonId, known) => {
    // The map and its points are asked for at once when the name is at hand.
    if (known) return openOccurrenceMap([{ id: taxonId, name: known }]);
    taxonName(taxonId).then((name) => openOccurrenceMap([{ id: taxonId, name }]), showError);
  },
  openDistributionMap: (taxonId) => {
    taxonName(taxonId).then((name) => openDistributionMap([taxonId], name), showError);
  },
};

export const NOT_IN_THIS_BUILD = 'Fitur ini belum tersedia pada versi ini';
