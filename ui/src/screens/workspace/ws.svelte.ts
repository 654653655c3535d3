// The taxon workspace's shared state: what its panes show and change
// together. Made fresh each time the workspace opens.
import { lsSet } from '../../lib/storage';
import { invoke } from '../../lib/ipc';
import { markDataChanged, refreshProjectLists, refreshTopicCounts, ui } from '../../lib/state.svelte';
import { attempt } from '../../lib/action';
import { trackWrite } from '../../lib/pending_edits';
import { loadBottomTab, type BottomTab } from '../../lib/workspace';
import type { TaxonDetail, TaxonQuery } from '../../lib/types';
import { checkTaxa, type NameCheck } from '../../lib/name_check';

export type Segment = 'entity' | 'topic' | 'media';

export interface ListQuery {
  text: string;
  rank: string;
  family: string;
  subsetId: number | null;
  status: string;
  sort: string;
  speciesOnly: boolean;
}

export const ws = $state({
  selection: [] as number[],
  anchor: null as number | null,
  activeTopic: 'all' as 'all' | number,
  detail: null as TaxonDetail | null,
  // Contents saved during this visit of the selected taxon: topic id → HTML.
  saved: {} as Record<number, string>,
  savedAny: false,
  saving: 0,
  segment: 'entity' as Segment,
  bottom: 'media' as BottomTab,
  chosenMedia: null as number | null,
  // The media link chosen in the media tab, shown in the inspector.
  chosenLink: null as number | null,
  query: { text: '', rank: '', family: '', subsetId: null, status: '', sort: 'name', speciesOnly: false } as ListQuery,
  tree: false,
  filtersOpen: false,
  addOpen: false,
  topicDialog: null as null | { id: number; onDone?: (id: number) => void },
  // Topics opened on the full page during this visit.
  opened: [] as number[],
  // The online check of the selected taxon's name: running, and its answer.
  checkingName: false,
  nameCheck: null as NameCheck | null,
});

// The ids of the list by row index, as far as pages are loaded (holes
// elsewhere). Kept out of the reactive state: a million rows need no proxy.
export const listIds: { ids: (number | undefined)[] } = { ids: [] };

export function resetWorkspace(): void {
  ws.selection = ui.selectedTaxon !== null ? [ui.selectedTaxon] : [];
  ws.anchor = ui.selectedTaxon;
  ws.detail = null;
  ws.saved = {};
  ws.savedAny = false;
  ws.saving = 0;
  ws.segment = 'entity';
  ws.bottom = loadBottomTab();
  ws.chosenMedia = null;
  ws.chosenLink = null;
  ws.addOpen = false;
  ws.topicDialog = null;
  ws.opened = [];
  ws.checkingName = false;
  ws.nameCheck = null;
}

export function setBottom(tab: BottomTab): void {
  ws.bottom = tab;
  lsSet('tk.ws.bottom', tab);
}

export function setActiveTopic(t: 'all' | number): void {
  ws.activeTopic = t;
  lsSet('tk.ws.topic', String(t));
}

export function selectOnly(id: number | null): void {
  ui.selectedTaxon = id;
  ws.selection = id === null ? [] : [id];
  ws.anchor = id;
}

export function queryOf(q: ListQuery): TaxonQuery {
  return {
    text: q.text,
    rank: q.rank,
    family: q.family,
    subsetId: q.subsetId,
    status: q.status,
    sort: q.sort,
    speciesOnly: q.speciesOnly,
  };
}

export function filtersSet(q: ListQuery): boolean {
  return (
    q.rank !== '' || q.family !== '' || q.subsetId !== null || q.status !== '' || q.sort !== 'name' || q.speciesOnly
  );
}

// The refresh step after a change; topics and subsets reload with `lists`.
export function refresh(lists = false): void {
  if (lists) void refreshProjectLists();
  markDataChanged();
}

// One content hand-over: kept as this visit's value once the core has it.
// Answers whether the core stored the text.
export async function saveContent(taxonId: number, topicId: number, html: string): Promise<boolean> {
  // Saves of several topics can overlap: the count is down only when all are done.
  const stored = await attempt(
    async () => {
      await trackWrite(invoke('content_save', { taxonId, topicId, html }));
      if (ui.selectedTaxon === taxonId) {
        ws.saved[topicId] = html;
        ws.savedAny = true;
      }
      void refreshTopicCounts();
      return true;
    },
    { busy: (on) => (ws.saving += on ? 1 : -1) },
  );
  return stored === true;
}

// The properties pane's "Cek nama" and the menu's "Cek Nama Ilmiah" both
// come here, so a narrow window without the pane checks the same way.
export async function checkSelectedName(): Promise<void> {
  const t = ws.detail?.taxon;
  if (!t || ws.checkingName) return;
  await attempt(
    async () => {
      const [r] = await checkTaxa([t.id], 'auto');
      if (r && ui.selectedTaxon === t.id) ws.nameCheck = r;
      refresh();
    },
    { busy: (on) => (ws.checkingName = on) },
  );
}

export function contentOf(topicId: number): string {
  if (topicId in ws.saved) return ws.saved[topicId];
  return ws.detail?.contents.find((c) => c.topicId === topicId)?.html ?? '';
}
