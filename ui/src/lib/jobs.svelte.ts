// Background jobs as the interface sees them: the running ones (shown in the
// jobs panel whoever started them) and the screens waiting for a result.
// A job's end is only learnt from its final "job" event, which may arrive
// before the answer that carries its id; such early ends are kept until the
// waiter shows up.
import type { JobUpdate } from './types';
import { invoke } from './ipc';

// The core ends a job the user stopped with this failure text, alone or
// followed by what the job had already stored ("Dibatalkan oleh pengguna.
// Sudah tersimpan sebelumnya: 2 foto.").
export const JOB_CANCELLED_TEXT = 'Dibatalkan oleh pengguna';

export function isCancelText(text: string): boolean {
  return text === JOB_CANCELLED_TEXT || text.startsWith(`${JOB_CANCELLED_TEXT}. `);
}

export const jobs = $state<{ running: Record<number, JobUpdate> }>({ running: {} });

type Waiter = { resolve: (v: unknown) => void; reject: (e: unknown) => void };
const waiting = new Map<number, Waiter>();
const finishedEarly = new Map<number, JobUpdate>();

let onFinished: () => void = () => {};

// The frame raises its data version after every finished job.
export function setJobFinishedHook(fn: () => void): void {
  onFinished = fn;
}

function settle(w: Waiter, u: JobUpdate): void {
  if (u.error) w.reject(u.error);
  else w.resolve(u.result ?? null);
}

export function handleJobEvent(u: JobUpdate): void {
  if (!u || typeof u.id !== 'number') return;
  if (!u.finished) {
    jobs.running[u.id] = u;
    return;
  }
  delete jobs.running[u.id];
  const w = waiting.get(u.id);
  if (w) {
    waiting.delete(u.id);
    settle(w, u);
  } else {
    finishedEarly.set(u.id, u);
  }
  onFinished();
}

export async function awaitJob<T = unknown>(pending: Promise<number>): Promise<T> {
  const id = await pending;
  const early = finishedEarly.get(id);
  if (early) {
    finishedEarly.delete(id);
    return new Promise<T>((resolve, reject) => settle({ resolve: resolve as (v: unknown) => void, reject }, early));
  }
  return new Promise<T>((resolve, reject) => {
    waiting.set(id, { resolve: resolve as (v: unknown) => void, reject });
  });
}

export function runningJobs(): JobUpdate[] {
  return Object.values(jobs.running).sort((a, b) => a.id - b.id);
}

export function cancelJob(id: number): Promise<unknown> {
  return invoke('job_cancel', { id });
}
