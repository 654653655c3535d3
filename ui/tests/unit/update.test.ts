import { describe, expect, it } from 'vitest';
import { UPDATE_MIN_INTERVAL_MS, autoCheckDue, downloadPercent, parseReleaseDate } from '../../src/lib/update.svelte';

const HOUR = 3_600_000;

describe('automatic update check', () => {
  const now = 1_800_000_000_000;
  it.each([
    [true, null, true],
    [undefined, '', true],
    [true, 'rusak', true],
    [true, String(now - 19 * HOUR), false],
    [true, String(now - 21 * HOUR), true],
    [true, String(now - UPDATE_MIN_INTERVAL_MS), true],
    [false, null, false],
    [false, String(now - 48 * HOUR), false],
  ])('updateCheck=%s last=%s → %s', (on, last, due) => {
    expect(autoCheckDue(on as boolean | undefined, last as string | null, now)).toBe(due);
  });
});

describe('update dialog figures', () => {
  it.each([
    ['2026-03-01 10:00:00 UTC', '2026-03-01T10:00:00'],
    ['2026-03-01 10:00:00.123456 +00:00:00', '2026-03-01T10:00:00'],
    ['2026-03-01T10:00:00Z', '2026-03-01T10:00:00Z'],
  ])('reads release date %s', (text, iso) => {
    expect(parseReleaseDate(text)?.getTime()).toBe(new Date(iso).getTime());
  });

  it('shows no date for unreadable text', () => {
    expect(parseReleaseDate('')).toBeNull();
    expect(parseReleaseDate('segera')).toBeNull();
  });

  it.each([
    [0, 0, 0],
    [500, 0, 0],
    [250, 1000, 25],
    [999, 1000, 100],
    [1500, 1000, 100],
  ])('downloadPercent(%s, %s) = %s', (d, t, want) => {
    expect(downloadPercent(d, t)).toBe(want);
  });
});
