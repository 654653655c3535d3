// What the occurrences tab hands over to features that live elsewhere: the
// online download panel, the interactive map and the distribution-map
// dialog. Each fills its slot when it is part of the build; until then the
// tab's button says the feature is not there yet.
import type { Component } from 'svelte';

export interface OccurrenceHooks {
  downloadPanel?: () => Promise<{ default: Component<{ taxonId: number }> }>;
  openMap?: (taxonId: number) => void;
  openDistributionMap?: (taxonId: number) => void;
}

export const occurrenceHooks: OccurrenceHooks = {};

export const NOT_IN_THIS_BUILD = 'Fitur ini belum tersedia pada versi ini';
