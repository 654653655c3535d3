import { beforeEach, describe, expect, it } from 'vitest';
import { attempt } from '../../src/lib/action';
import { JOB_CANCELLED_TEXT } from '../../src/lib/jobs.svelte';
import { clearToasts, toasts } from '../../src/lib/toasts.svelte';

const shown = () => toasts.list.map((t) => [t.kind, t.text]);

describe('attempt', () => {
  beforeEach(() => clearToasts());

  it('answers the value and tells the success, from the value when asked', async () => {
    expect(await attempt(async () => 3, { success: 'Disimpan' })).toBe(3);
    expect(await attempt(() => 2, { success: (n) => `${n} media dipindahkan` })).toBe(2);
    expect(await attempt(async () => 'diam')).toBe('diam');
    expect(shown()).toEqual([
      ['ok', 'Disimpan'],
      ['ok', '2 media dipindahkan'],
    ]);
  });

  it.each([
    ['a rejected promise', () => Promise.reject('Kategori tidak ditemukan'), 'error', 'Kategori tidak ditemukan'],
    [
      'a throw before any await',
      () => {
        throw new Error('Berkas tidak bisa dibaca');
      },
      'error',
      'Berkas tidak bisa dibaca',
    ],
    ['a cancelled job', () => Promise.reject(JOB_CANCELLED_TEXT), 'info', JOB_CANCELLED_TEXT],
    [
      'a job cancelled after it stored some work',
      () => Promise.reject(`${JOB_CANCELLED_TEXT}. Sudah tersimpan sebelumnya: 2 foto.`),
      'info',
      `${JOB_CANCELLED_TEXT}. Sudah tersimpan sebelumnya: 2 foto.`,
    ],
    [
      'a failure that only begins like a cancel',
      () => Promise.reject(`${JOB_CANCELLED_TEXT}nya tidak bisa disimpan`),
      'error',
      `${JOB_CANCELLED_TEXT}nya tidak bisa disimpan`,
    ],
  ])('shows %s once, never rejects and tells no success', async (_case, action, kind, text) => {
    await expect(attempt(action, { success: 'Selesai' })).resolves.toBeUndefined();
    expect(shown()).toEqual([[kind, text]]);
  });

  it('raises the busy flag before the work starts and lowers it however the work ends', async () => {
    for (const outcome of ['ok', 'fail'] as const) {
      const seen: boolean[] = [];
      let release!: () => void;
      const gate = new Promise<void>((r) => (release = r));
      const done = attempt(
        async () => {
          await gate;
          if (outcome === 'fail') throw 'Gagal menyimpan';
        },
        { busy: (on) => seen.push(on) },
      );
      expect(seen).toEqual([true]);
      release();
      await done;
      expect(seen).toEqual([true, false]);
    }
    expect(shown()).toEqual([['error', 'Gagal menyimpan']]);
  });
});
