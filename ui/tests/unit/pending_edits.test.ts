import { describe, expect, it } from 'vitest';
import {
  editsPending,
  flushEdits,
  flushFailedText,
  flushTimeoutText,
  holdFlusher,
  trackWrite,
} from '../../src/lib/pending_edits';

// A save the test answers when it likes, or never.
function heldSave() {
  let answer!: (ok: boolean, why?: string) => void;
  const write = new Promise<null>((resolve, reject) => {
    answer = (ok, why) => (ok ? resolve(null) : reject(why));
  });
  return { write, answer };
}

// The bound passes only when the test says so.
function manualWait() {
  let pass!: () => void;
  const wait = () => new Promise<void>((r) => (pass = r));
  return { wait, pass: () => pass() };
}

describe('flushEdits', () => {
  it('answers at once with nothing held or in flight', async () => {
    expect(await flushEdits({ wait: () => new Promise(() => {}) })).toEqual({ ok: true });
  });

  it('hands every held edit over and waits for the core to store it', async () => {
    const saves: ReturnType<typeof heldSave>[] = [];
    const releaseBroken = holdFlusher(() => {
      throw new Error('a broken field');
    });
    const release = holdFlusher(() => {
      const s = heldSave();
      saves.push(s);
      void trackWrite(s.write);
    });
    const { wait } = manualWait();
    let done = false;
    const flushed = flushEdits({ wait }).then((r) => ((done = true), r));
    await Promise.resolve();
    await Promise.resolve();
    // The broken field kept none of the others back, and the answer waits for the core.
    expect(saves).toHaveLength(1);
    expect(editsPending()).toBe(true);
    expect(done).toBe(false);
    saves[0].answer(true);
    expect(await flushed).toEqual({ ok: true });
    expect(editsPending()).toBe(false);
    release();
    releaseBroken();
  });

  it.each([
    ['a save the core refuses', 'refused', flushFailedText('Basis data sedang dipakai')],
    ['a core that does not answer in time', 'silent', flushTimeoutText(5000)],
  ])('reports %s instead of passing over it', async (_name, how, message) => {
    const s = heldSave();
    void trackWrite(s.write).catch(() => {});
    const clock = manualWait();
    const flushed = flushEdits({ wait: clock.wait, boundMs: 5000 });
    await Promise.resolve();
    if (how === 'refused') s.answer(false, 'Basis data sedang dipakai');
    else clock.pass();
    expect(await flushed).toEqual({ ok: false, message });
    s.answer(true);
  });
});
