// The update check and install, driven by the shell's updater. The check
// runs by itself a few seconds after start (at most once in 20 hours, and
// only while the preference allows it) and whenever the user asks.
import { invoke, listen } from './ipc';
import { errorText, stripErrorPrefix } from './format';
import { lsGet, lsRemove, lsSet } from './storage';
import { showToast } from './toasts.svelte';
import { EDITS_UNSAVED_TITLE, ui } from './state.svelte';
import { confirmDialog } from './dialogs.svelte';
import { flushEdits } from './pending_edits';
import type { UpdateHandle } from './types';

export const UPDATE_AUTO_DELAY_MS = 4000;
export const UPDATE_MIN_INTERVAL_MS = 72_000_000;
export const UPDATE_CHECK_TIMEOUT_MS = 20_000;
export const UPDATE_RESTART_PAUSE_MS = 900;
export const KEY_LAST = 'tk.update.last';
export const KEY_SKIP = 'tk.update.skip';
export const KEY_REOPEN = 'tk.update.reopen';

export type UpdateStatus = 'idle' | 'checking' | 'available' | 'downloading' | 'installing' | 'error';

export const update = $state({
  status: 'idle' as UpdateStatus,
  open: false,
  version: '',
  current: '',
  notes: '',
  date: '',
  downloaded: 0,
  total: 0,
  error: '',
});

let handle: UpdateHandle | null = null;

// Whether an automatic check is due: never while switched off, and not again
// within 20 hours of the last answered one. An unreadable time counts as never.
export function autoCheckDue(updateCheck: boolean | undefined, last: string | null, now: number): boolean {
  if (updateCheck === false) return false;
  if (last === null || last.trim() === '') return true;
  const t = Number(last);
  if (!Number.isFinite(t)) return true;
  return now - t >= UPDATE_MIN_INTERVAL_MS;
}

// Release dates arrive in the updater's own form ("2026-03-01 10:00:00.5 +00:00:00",
// "2026-03-01 10:00:00 UTC", ISO); anything unreadable shows no date.
export function parseReleaseDate(text: string): Date | null {
  if (!text) return null;
  let t = text.replace(' ', 'T');
  t = t.replace(/ UTC$/, '').replace(/(\.\d+)? \+.*$/, '');
  const d = new Date(t);
  return Number.isNaN(d.getTime()) ? null : d;
}

export function releaseDateText(text: string): string {
  const d = parseReleaseDate(text);
  if (!d) return '';
  return new Intl.DateTimeFormat('id-ID', { day: 'numeric', month: 'long', year: 'numeric' }).format(d);
}

export function downloadPercent(downloaded: number, total: number): number {
  if (total <= 0) return 0;
  return Math.min(100, Math.round((downloaded / total) * 100));
}

function withTimeout<T>(p: Promise<T>, ms: number): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const t = setTimeout(() => reject('Waktu habis saat menghubungi server pembaruan'), ms);
    p.then(
      (v) => {
        clearTimeout(t);
        resolve(v);
      },
      (e) => {
        clearTimeout(t);
        reject(e);
      },
    );
  });
}

export async function checkForUpdate(manual: boolean): Promise<void> {
  if (update.status === 'checking' || update.status === 'downloading' || update.status === 'installing') {
    if (manual) update.open = update.status !== 'checking';
    return;
  }
  update.status = 'checking';
  update.error = '';
  let answer: UpdateHandle | null;
  try {
    answer = await withTimeout(invoke('shell_update_check'), UPDATE_CHECK_TIMEOUT_MS);
  } catch (e) {
    update.status = 'idle';
    if (manual) showToast(`Tidak bisa memeriksa pembaruan: ${stripErrorPrefix(errorText(e))}`, 'warn', undefined, 8000);
    return;
  }
  lsSet(KEY_LAST, String(Date.now()));
  if (!answer || !answer.version) {
    update.status = 'idle';
    if (manual) showToast('Tanakora sudah versi terbaru', 'ok');
    return;
  }
  handle = answer;
  update.version = answer.version;
  update.current = answer.currentVersion ?? '';
  update.notes = answer.body ?? '';
  update.date = answer.date ?? '';
  update.status = 'available';
  if (manual || update.version !== (lsGet(KEY_SKIP) ?? '')) update.open = true;
}

export function scheduleUpdateCheck(): void {
  const enabled = ui.prefs ? ui.prefs.updateCheck !== false : undefined;
  if (!autoCheckDue(enabled, lsGet(KEY_LAST), Date.now())) return;
  setTimeout(() => void checkForUpdate(false), UPDATE_AUTO_DELAY_MS);
}

export function isBusy(): boolean {
  return update.status === 'downloading' || update.status === 'installing';
}

export function closeUpdateDialog(): void {
  if (isBusy()) return;
  update.open = false;
}

export function skipVersion(): void {
  lsSet(KEY_SKIP, update.version);
  update.open = false;
}

interface DownloadEvent {
  event: string;
  data?: { contentLength?: number | null; chunkLength?: number };
  contentLength?: number | null;
  chunkLength?: number;
}

export async function installUpdate(): Promise<void> {
  if (!handle) return;
  update.status = 'downloading';
  update.downloaded = 0;
  update.total = 0;
  update.error = '';
  // The shell reports the download as "update" events of the updater's form.
  const unlisten = listen<DownloadEvent>('update', (ev) => {
    if (!ev || typeof ev !== 'object') return;
    const d = ev.data ?? ev;
    if (ev.event === 'Started') update.total = Number(d.contentLength) > 0 ? Number(d.contentLength) : 0;
    else if (ev.event === 'Progress') update.downloaded += Number(d.chunkLength) || 0;
    else if (ev.event === 'Finished') update.status = 'installing';
  });
  try {
    await invoke('shell_update_install');
    update.status = 'installing';
    (document.activeElement as HTMLElement | null)?.blur?.();
    await new Promise((r) => setTimeout(r, UPDATE_RESTART_PAUSE_MS));
    if (ui.project) {
      // The restart waits for the edits in hand; a save the user chose not
      // to give up leaves the program running, the update installed.
      const flushed = await flushEdits();
      if (
        !flushed.ok &&
        !(await confirmDialog(EDITS_UNSAVED_TITLE, flushed.message, 'Lanjutkan tanpa menyimpan', true))
      )
        throw flushed.message;
      lsSet(KEY_REOPEN, ui.project.path);
      await invoke('project_close').catch(() => {});
    }
    await invoke('shell_restart');
  } catch (e) {
    update.status = 'error';
    update.error = stripErrorPrefix(errorText(e));
  } finally {
    unlisten();
  }
}

// The project to reopen after an update's restart, taken once.
export function takeReopenPath(): string | null {
  const p = lsGet(KEY_REOPEN);
  lsRemove(KEY_REOPEN);
  return p && p.trim() ? p : null;
}
