import { describe, expect, it } from 'vitest';
import { rovingTarget, type RovingOptions } from '../../src/lib/roving';

describe('keys within a one-stop list', () => {
  const list: RovingOptions = { page: 3 };
  const radios: RovingOptions = { axis: 'both', wrap: true };
  it.each([
    // key, from, count, options, to
    ['ArrowDown', 0, 5, list, 1],
    ['ArrowDown', 4, 5, list, 4],
    ['ArrowUp', 0, 5, list, 0],
    ['ArrowUp', 3, 5, list, 2],
    // Nothing focused yet: either arrow starts at the first item.
    ['ArrowDown', -1, 5, list, 0],
    ['ArrowUp', -1, 5, list, 0],
    ['Home', 3, 5, list, 0],
    ['End', 1, 5, list, 4],
    ['PageDown', 1, 5, list, 4],
    ['PageDown', 3, 10, list, 6],
    ['PageUp', 1, 5, list, 0],
    // A list moves up and down only; a radio group either way, round the ends.
    ['ArrowRight', 1, 5, list, null],
    ['ArrowLeft', 1, 5, list, null],
    ['ArrowRight', 1, 9, radios, 2],
    ['ArrowLeft', 1, 9, radios, 0],
    ['ArrowDown', 8, 9, radios, 0],
    ['ArrowLeft', 0, 9, radios, 8],
    ['PageDown', 1, 9, radios, null],
    ['ArrowRight', 0, 3, { axis: 'horizontal' }, 1],
    ['ArrowDown', 0, 3, { axis: 'horizontal' }, null],
    ['Enter', 1, 5, list, null],
    ['a', 1, 5, list, null],
    ['ArrowDown', -1, 0, list, null],
  ] as [string, number, number, RovingOptions, number | null][])(
    '%s from %i of %i (%o) goes to %s',
    (key, at, count, opts, want) => {
      expect(rovingTarget(key, at, count, opts)).toBe(want);
    },
  );
});
