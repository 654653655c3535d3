import { describe, expect, it } from 'vitest';
import { toastCandidates, toastPlace } from '../../src/lib/toast_place';

const area = { left: 200, top: 0, width: 1000, height: 800 };

describe('where toasts go', () => {
  const places = toastCandidates(area, 400, 60);

  it('tries the bottom edge first, centred, then the corners, then the top', () => {
    expect(places[0]).toEqual({ left: 500, top: 722, width: 400, height: 60 });
    expect(places.slice(0, 9).map((p) => [p.left, p.top])).toEqual([
      [500, 722], [784, 722], [216, 722], [500, 16], [784, 16], [216, 16], [500, 714], [784, 714], [216, 714],
    ]);
  });

  it.each([
    ['nothing in the way', [], 0],
    ['a button under the centre', [{ left: 650, top: 740, width: 100, height: 30 }], 1],
    ['a bar of controls along the bottom', [{ left: 200, top: 730, width: 1000, height: 40 }], 3],
  ])('%s', (_what, controls, index) => {
    expect(toastPlace(places, controls)).toEqual(places[index]);
  });

  it('finds a gap between cards when both edges are full of controls', () => {
    const bars = [{ left: 200, top: 700, width: 1000, height: 100 }, { left: 200, top: 0, width: 1000, height: 400 }];
    const p = toastPlace(places, bars)!;
    expect(p.top).toBeGreaterThanOrEqual(400);
    expect(p.top + p.height).toBeLessThanOrEqual(700);
  });

  it('covers the least when every place covers something', () => {
    const everywhere = [{ left: 0, top: 0, width: 2000, height: 2000 }, { left: 500, top: 722, width: 50, height: 50 }];
    expect(toastPlace(places, everywhere)).toEqual(places[1]);
  });

  it('keeps a stack wider than a narrow area inside it', () => {
    const narrow = toastCandidates({ left: 60, top: 0, width: 400, height: 480 }, 620, 40);
    for (const p of narrow) {
      expect(p.width).toBe(368);
      expect(p.left).toBeGreaterThanOrEqual(60);
      expect(p.left + p.width).toBeLessThanOrEqual(460);
    }
  });
});
