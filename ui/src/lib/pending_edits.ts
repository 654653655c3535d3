// Edits typed but not yet stored by the core. Fields that save after a pause
// (the rich-text editor, the topic name) hold a flusher here while their
// timer runs, and every save is tracked until the core has answered it.
// Closing the window, switching projects and leaving the page first flush
// them all and wait for the answers, for a bounded time: a core that fails a
// save or does not answer is reported, never passed over without a word.

const flushers = new Set<() => void>();
const writes = new Set<Promise<unknown>>();

// How long a flush waits for the core's answers before it reports them
// missing. Long enough for a busy machine, short enough that a hung core
// does not hold a closing window without a word.
export const FLUSH_BOUND_MS = 5000;

// Registers `flush`, which hands a field's held edit over at once; answers
// the call that takes it back.
export function holdFlusher(flush: () => void): () => void {
  flushers.add(flush);
  return () => flushers.delete(flush);
}

// Keeps `write` (a save sent to the core) in view until it settles, and
// answers it unchanged.
export function trackWrite<T>(write: Promise<T>): Promise<T> {
  writes.add(write);
  const done = () => writes.delete(write);
  write.then(done, done);
  return write;
}

export function editsPending(): boolean {
  return writes.size > 0;
}

export type FlushOutcome = { ok: true } | { ok: false; message: string };

export interface FlushOptions {
  boundMs?: number;
  // Resolves once `ms` have passed; tests hand in their own.
  wait?: (ms: number) => Promise<void>;
}

const timeWait = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));

function failureOf(e: unknown): string {
  if (typeof e === 'string') return e;
  if (e instanceof Error) return e.message;
  return JSON.stringify(e);
}

export function flushTimeoutText(boundMs: number): string {
  const seconds = Math.max(1, Math.round(boundMs / 1000));
  return `Inti Tanakora belum menjawab penyimpanan suntingan terakhir dalam ${seconds} detik. Suntingan itu bisa hilang bila Anda melanjutkan sekarang.`;
}

export function flushFailedText(failure: string): string {
  return `Suntingan terakhir gagal disimpan: ${failure}. Suntingan itu hilang bila Anda melanjutkan sekarang.`;
}

// Hands every held edit over and waits for every save in flight, at most
// `boundMs`. A field that commits when it loses the focus commits too.
export async function flushEdits(options: FlushOptions = {}): Promise<FlushOutcome> {
  const boundMs = options.boundMs ?? FLUSH_BOUND_MS;
  const wait = options.wait ?? timeWait;
  if (typeof document !== 'undefined') (document.activeElement as HTMLElement | null)?.blur?.();
  for (const flush of [...flushers]) {
    try {
      flush();
    } catch {
      // One field's fault must not keep the others' edits back.
    }
  }
  // Saves started by the hand-overs register within their first step.
  await Promise.resolve();
  const pending = [...writes];
  if (pending.length === 0) return { ok: true };
  const failures: string[] = [];
  const settled = Promise.all(
    pending.map((w) =>
      w.then(
        () => {},
        (e) => void failures.push(failureOf(e)),
      ),
    ),
  );
  const answered = await Promise.race([settled.then(() => true), wait(boundMs).then(() => false)]);
  if (!answered) return { ok: false, message: flushTimeoutText(boundMs) };
  if (failures.length > 0) return { ok: false, message: flushFailedText(failures[0]) };
  return { ok: true };
}
