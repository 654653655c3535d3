// The interface's one shared state and the frame operations every screen
// uses. Screens read and write `ui` directly; anything that talks to the
// core goes through the functions here or through `ipc`.
import { untrack } from 'svelte';
import { invoke } from './ipc';
import { baseName, errorText } from './format';
import { clearToasts, showError, showToast } from './toasts.svelte';
import { attempt } from './action';
import { dialogOpen, dialogSave } from './shell';
import { confirmDialog } from './dialogs.svelte';
import { flushEdits } from './pending_edits';
import { applyLookTo, clampEditorFont, editorFontOf } from './look';
import type { DashboardStats, NamedCount, Prefs, ProjectInfo, Topic, ViewId } from './types';
import type { HandoverKind, Handovers } from './handover';

export interface WsIntent {
  topicId?: number;
  mediaId?: number;
}

export type { NamedItem } from './types';

export const ui = $state({
  ready: false,
  project: null as ProjectInfo | null,
  view: 'home' as ViewId,
  selectedTaxon: null as number | null,
  topics: [] as Topic[],
  subsets: [] as NamedCount[],
  families: [] as NamedCount[],
  prefs: null as Prefs | null,
  dataVersion: 0,
  paletteOpen: false,
  shortcutsOpen: false,
  assistantOpen: false,
  findOpen: false,
  newProjectOpen: false,
  wsIntent: null as WsIntent | null,
  mediaSearch: '',
  winWidth: typeof window !== 'undefined' && window.innerWidth > 0 ? window.innerWidth : 1400,
  // The running program's version as the shell reports it (empty until known).
  appVersion: '',
  // The sidebar's counts; kept here so the palette and views may read them too.
  stats: null as DashboardStats | null,
});

export function navigate(view: ViewId, taxonId?: number | null): void {
  if (view !== ui.view) releaseViewFocus();
  ui.view = view;
  if (taxonId !== undefined && taxonId !== null) ui.selectedTaxon = taxonId;
}

// A focused element that leaves with its screen makes the browser move the
// focus and the selection as it is removed, and that lays out the whole
// page, the old screen and the new one together: 70 to 250 ms for the taxon
// workspace on its way to the map. Let go of it before the view changes,
// while the page's layout is still the one on screen (the sidebar's width
// changes with the view, and the old screen would be laid out again at it).
export function releaseViewFocus(): void {
  if (typeof document === 'undefined') return;
  const a = document.activeElement;
  if (a instanceof HTMLElement && a !== document.body && a.closest('.view-area')) a.blur();
}

export function markDataChanged(): void {
  ui.dataVersion += 1;
}

// Runs `load` now and again whenever the project's data changes or another
// project becomes current. `fresh()` tells the loader, once its answer
// arrives, whether that answer is still wanted: not when a later load has
// started or the project has changed meanwhile. Call while a component
// initialises; the reloading ends with the component.
// With `afterPaint`, the load waits until the screen has painted what the
// other loaders brought: the core answers one call after another, so a load
// the user is not looking at would otherwise hold up the one they are.
export function reloadOnDataChange(load: (fresh: () => boolean) => void, opts: { afterPaint?: boolean } = {}): void {
  let round = 0;
  $effect(() => {
    void ui.dataVersion;
    const path = ui.project?.path;
    if (!path) return;
    const mine = ++round;
    const fresh = () => mine === round && ui.project?.path === path;
    untrack(() => (opts.afterPaint ? afterPaint(() => fresh() && load(fresh)) : load(fresh)));
  });
}

// Runs `fn` once the frame being made now has been painted. A hidden window
// paints no frames, so it runs a little later all the same.
export function afterPaint(fn: () => void): void {
  let done = false;
  const run = () => {
    if (done) return;
    done = true;
    fn();
  };
  requestAnimationFrame(() => setTimeout(run, 0));
  setTimeout(run, 250);
}

// Work one screen hands to another: one slot per kind, filled by the sender,
// which switches to the receiver's view, and emptied by the receiving screen
// when it takes the work. A receiver that mounts later finds it waiting, so
// a lazily loaded screen on its first visit gets the work as surely as one
// already shown; a newer hand-over of the same kind replaces an untaken one.
const HANDOVER_VIEW: { [K in HandoverKind]: ViewId } = {
  ws: 'taxa',
  'new-taxon': 'taxa',
  'focus-search': 'taxa',
  'check-ids': 'services',
  'export-ids': 'export',
  'media-usage': 'reports',
  'settings-section': 'settings',
};

type Slots = { [K in HandoverKind]: { value: Handovers[K] } | null };

const slots = $state<Slots>(emptySlots());

function emptySlots(): Slots {
  return {
    ws: null,
    'new-taxon': null,
    'focus-search': null,
    'check-ids': null,
    'export-ids': null,
    'media-usage': null,
    'settings-section': null,
  };
}

export function handOver<K extends HandoverKind>(kind: K, value: Handovers[K]): void {
  slots[kind] = { value } as Slots[K];
  const view = HANDOVER_VIEW[kind];
  if (ui.view !== view) navigate(view);
}

// Called while a receiving component initialises: `take` gets the waiting
// value once the component has mounted, and every later one while it stays.
// `ready` holds the value back until the screen can act on it (a taxon
// still loading, say); it is read reactively.
export function receiveHandover<K extends HandoverKind>(
  kind: K,
  take: (value: Handovers[K]) => void,
  ready: () => boolean = () => true,
): void {
  $effect(() => {
    const slot = slots[kind];
    if (!slot || !ready()) return;
    untrack(() => {
      slots[kind] = null;
      take($state.snapshot(slot.value) as Handovers[K]);
    });
  });
}

export function pendingHandover(kind: HandoverKind): boolean {
  return slots[kind] !== null;
}

// Work meant for one project is never handed to the next.
function dropHandovers(): void {
  Object.assign(slots, emptySlots());
}

export async function refreshProjectLists(): Promise<void> {
  if (!ui.project) return;
  const [topics, subsets, families] = await Promise.allSettled([
    invoke('topics_list'),
    invoke('subsets_list'),
    invoke('families_list'),
  ]);
  if (topics.status === 'fulfilled' && Array.isArray(topics.value)) ui.topics = topics.value;
  if (subsets.status === 'fulfilled' && Array.isArray(subsets.value)) ui.subsets = subsets.value;
  if (families.status === 'fulfilled' && Array.isArray(families.value)) ui.families = families.value;
}

// A content save can fill a topic for one more taxon or empty it; the
// counts beside the topics come again, and only the counts, so an order or
// a title changed meanwhile in the list stays as it is.
let countsAsked: Promise<void> | null = null;
let countsAgain = false;
export function refreshTopicCounts(): Promise<void> {
  if (countsAsked) {
    countsAgain = true;
    return countsAsked;
  }
  const project = ui.project;
  countsAsked = (async () => {
    do {
      countsAgain = false;
      try {
        const list = await invoke('topics_list');
        if (ui.project !== project || !Array.isArray(list)) return;
        const counts = new Map(list.map((t) => [t.id, t.filledCount]));
        for (const t of ui.topics) {
          const n = counts.get(t.id);
          if (n !== undefined && n !== t.filledCount) t.filledCount = n;
        }
      } catch {
        // The counts stay as they were; the next save asks again.
      }
    } while (countsAgain);
  })().finally(() => (countsAsked = null));
  return countsAsked;
}

// Another program with the project open is told once per program: at the
// open, or when the window is next used after it came.
const ELSEWHERE_NOTICE_MS = 10000;
let elsewhereTold = '';
function tellElsewhere(text: string | undefined): void {
  if (text && text !== elsewhereTold) showToast(text, 'warn', undefined, ELSEWHERE_NOTICE_MS);
  elsewhereTold = text ?? '';
}

export async function checkElsewhere(): Promise<void> {
  if (!ui.project) return;
  try {
    tellElsewhere((await invoke('project_info')).elsewhere);
  } catch {
    // Asked again the next time the window is used.
  }
}

function becomeCurrent(info: ProjectInfo): void {
  dropHandovers();
  elsewhereTold = '';
  tellElsewhere(info.elsewhere);
  ui.project = info;
  navigate('home');
  ui.selectedTaxon = null;
  ui.stats = null;
  ui.topics = [];
  ui.subsets = [];
  ui.families = [];
  // The lists feed the workspace and the menus, not the home screen shown first.
  afterPaint(() => void refreshProjectLists());
  markDataChanged();
}

// Opening, creating and closing a project take turns: each starts once the
// one asked before it has ended, its dialog included. Otherwise a close
// asked while an open is still on its way would run first, and the open
// would then put back the project the user had just closed.
let projectTurn: Promise<unknown> = Promise.resolve();

function inTurn<T>(step: () => Promise<T>): Promise<T> {
  const run = projectTurn.then(step, step);
  projectTurn = run.catch(() => {});
  return run;
}

// Every edit of the project open now reaches the core before another
// project takes its place or it closes. A save that fails or is not answered
// is told, and the user decides whether to go on without it.
export const EDITS_UNSAVED_TITLE = 'Suntingan belum tersimpan';
async function editsLeft(): Promise<boolean> {
  if (!ui.project) return true;
  const flushed = await flushEdits();
  if (flushed.ok) return true;
  return confirmDialog(EDITS_UNSAVED_TITLE, flushed.message, 'Lanjutkan tanpa menyimpan', true);
}

async function openAt(path: string): Promise<boolean> {
  if (!(await editsLeft())) return false;
  try {
    const info = await invoke('project_open', { path });
    becomeCurrent(info);
    return true;
  } catch (e) {
    showError(e);
    return false;
  }
}

export function openProjectAt(path: string): Promise<boolean> {
  return inTurn(() => openAt(path));
}

export function hasProjectExtension(path: string): boolean {
  return /\.(tanakora|kelvora)\/?$/.test(path);
}

export function chooseProjectFolder(): Promise<void> {
  return inTurn(async () => {
    let chosen: string | string[] | null;
    try {
      chosen = await dialogOpen({ directory: true, title: 'Buka proyek Tanakora (.tanakora)' });
    } catch (e) {
      showError(e);
      return;
    }
    const path = Array.isArray(chosen) ? chosen[0] : chosen;
    if (!path) return;
    if (!hasProjectExtension(path)) {
      showToast('Pilih folder proyek berakhiran .tanakora (atau .kelvora dari versi lama)', 'warn');
      return;
    }
    await openAt(path);
  });
}

export function titleFromPath(path: string): string {
  return baseName(path).replace(/\.(tanakora|kelvora)$/, '');
}

export async function newProject(sample = false, blank?: boolean): Promise<void> {
  if (!sample && blank === undefined) {
    ui.newProjectOpen = true;
    return;
  }
  return inTurn(async () => {
    let path: string | null;
    try {
      path = await dialogSave({
        title: sample ? 'Simpan proyek contoh' : 'Buat proyek baru',
        defaultPath: sample ? 'Contoh Tanakora.tanakora' : 'Proyek Baru.tanakora',
      });
    } catch (e) {
      showError(e);
      return;
    }
    if (!path) return;
    const title = titleFromPath(path);
    if (!(await editsLeft())) return;
    await attempt(
      async () => {
        const info = await invoke('project_create', { path, title, sample, blankColumns: !sample && blank === true });
        becomeCurrent(info);
      },
      { success: sample ? 'Proyek contoh siap dijelajahi' : `Proyek "${title}" dibuat` },
    );
  });
}

export function closeProject(): Promise<void> {
  return inTurn(async () => {
    if (!(await editsLeft())) return;
    try {
      await invoke('project_close');
    } catch (e) {
      showError(e);
      return;
    }
    clearToasts();
    dropHandovers();
    ui.project = null;
    ui.selectedTaxon = null;
    ui.stats = null;
    ui.paletteOpen = false;
    ui.findOpen = false;
    ui.assistantOpen = false;
  });
}

export function applyLook(): void {
  if (typeof document !== 'undefined') applyLookTo(document.documentElement, ui.prefs);
}

// Preferences go to the core whole: every key replaces the file's. The
// recent-project list is the one key the core changes behind our back (each
// open puts a project in front), so it is re-read just before the save;
// otherwise a project opened since start-up would drop out of the list.
export async function savePrefs(p: Prefs): Promise<void> {
  let toSave: Prefs = p;
  try {
    const fresh = await invoke('prefs_get');
    if (fresh && Array.isArray(fresh.recent)) toSave = { ...p, recent: fresh.recent };
  } catch {
    /* the copy's own list is the best left */
  }
  await invoke('prefs_set', { p: $state.snapshot(toSave) });
  if (ui.prefs) ui.prefs.recent = toSave.recent;
}

let fontTimer: ReturnType<typeof setTimeout> | null = null;

export function currentEditorFont(): number {
  return editorFontOf(ui.prefs);
}

export function setEditorFontSize(n: number): void {
  const size = clampEditorFont(n);
  if (ui.prefs) ui.prefs.editorFontSize = size;
  if (typeof document !== 'undefined') document.documentElement.style.setProperty('--editor-font', `${size}px`);
  if (fontTimer) clearTimeout(fontTimer);
  fontTimer = setTimeout(() => {
    fontTimer = null;
    if (ui.prefs) savePrefs(ui.prefs).catch(() => {});
  }, 400);
}

export function failureText(e: unknown): string {
  return errorText(e);
}
