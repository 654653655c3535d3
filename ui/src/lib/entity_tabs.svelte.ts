// Tabs that other subsystems add to the entity view, each loaded the first
// time it is shown. A tab takes the id of the taxon on screen and reads what
// it needs itself.
import type { Component } from 'svelte';

export interface EntityTabDef {
  id: string;
  label: string;
  load: () => Promise<{ default: Component<{ taxonId: number }> }>;
}

export const ENTITY_TABS: readonly EntityTabDef[] = [
  { id: 'okurensi', label: 'Okurensi', load: () => import('../occurrences/OccurrencesPanel.svelte') },
];

export function entityTab(id: string): EntityTabDef | undefined {
  return ENTITY_TABS.find((t) => t.id === id);
}

// A tab shown on its own in the view area, for automation: the frame's handle
// sets it, and an empty id gives the view area back to the views.
export const tabAlone = $state<{ id: string; taxonId: number }>({ id: '', taxonId: 0 });
