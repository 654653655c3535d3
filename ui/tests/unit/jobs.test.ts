import { describe, expect, it, vi } from 'vitest';
import { awaitJob, handleJobEvent, jobs, runningJobs, setJobFinishedHook } from '../../src/lib/jobs.svelte';
import { confirmDialog, dialog, promptDialog, settleDialog } from '../../src/lib/dialogs.svelte';
import { dismissToast, showProjectWarning, toastLifetime, toasts } from '../../src/lib/toasts.svelte';
import type { JobUpdate } from '../../src/lib/types';

const upd = (id: number, over: Partial<JobUpdate> = {}): JobUpdate => ({
  id, label: `Tugas ${id}`, done: 0, total: 0, message: '', finished: false, error: null, result: null, ...over,
});

describe('jobs', () => {
  it('keeps running jobs by id and drops them when they finish', () => {
    const finished = vi.fn();
    setJobFinishedHook(finished);
    handleJobEvent(upd(12, { done: 1, total: 4 }));
    handleJobEvent(upd(11));
    handleJobEvent(upd(12, { done: 2, total: 4, message: 'dua' }));
    expect(runningJobs().map((j) => [j.id, j.done])).toEqual([[11, 0], [12, 2]]);
    handleJobEvent(upd(12, { finished: true, done: 1, total: 1, result: 7 }));
    expect(Object.keys(jobs.running)).toEqual(['11']);
    expect(finished).toHaveBeenCalledTimes(1);
  });

  it('settles a waiter with the result or the error', async () => {
    const ok = awaitJob(Promise.resolve(21));
    const bad = awaitJob(Promise.resolve(22));
    await Promise.resolve();
    await Promise.resolve();
    handleJobEvent(upd(21, { finished: true, result: { imported: 3 } }));
    handleJobEvent(upd(22, { finished: true, error: 'Dibatalkan oleh pengguna' }));
    await expect(ok).resolves.toEqual({ imported: 3 });
    await expect(bad).rejects.toBe('Dibatalkan oleh pengguna');
  });

  it('settles a job that ended before its id was answered', async () => {
    handleJobEvent(upd(31, { finished: true, result: 'selesai' }));
    await expect(awaitJob(Promise.resolve(31))).resolves.toBe('selesai');
  });

  it('fails the wait when the command fails before answering an id', async () => {
    await expect(awaitJob(Promise.reject('Belum ada proyek yang dibuka'))).rejects.toBe('Belum ada proyek yang dibuka');
  });
});

describe('confirm and prompt slot', () => {
  it('answers a replaced request with its cancel value', async () => {
    const first = confirmDialog('Hapus?');
    const second = promptDialog('Nama baru', 'Ficus');
    await expect(first).resolves.toBe(false);
    expect(dialog.current?.kind).toBe('prompt');
    settleDialog('Ficus benjamina');
    await expect(second).resolves.toBe('Ficus benjamina');
    expect(dialog.current).toBeNull();
  });

  it('cancels a prompt with null and a confirm with false', async () => {
    const p = promptDialog('Nama');
    settleDialog(null);
    await expect(p).resolves.toBeNull();
    const c = confirmDialog('Yakin?');
    settleDialog(true);
    await expect(c).resolves.toBe(true);
  });
});

describe('toast lifetimes', () => {
  it.each([
    [4500, false, 4500],
    [4500, true, 7500],
    [7000, false, 7000],
    [0, true, 0],
  ])('duration %s, action %s → %s ms', (d, a, want) => {
    expect(toastLifetime(d, a)).toBe(want);
  });
});

describe('project warning', () => {
  it('stays on screen until dismissed', () => {
    vi.useFakeTimers();
    try {
      const id = showProjectWarning('Database proyek ini rusak');
      vi.advanceTimersByTime(60_000);
      expect(toasts.list.find((t) => t.id === id)).toMatchObject({ kind: 'warn', text: 'Database proyek ini rusak' });
      dismissToast(id);
      expect(toasts.list.some((t) => t.id === id)).toBe(false);
    } finally {
      vi.useRealTimers();
    }
  });
});
