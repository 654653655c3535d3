import { describe, expect, it } from 'vitest';
import { DotPixels, type Sprite } from '../../src/occurrences/dot_pixels';

// The image data of a plain test run, which has no canvas.
class FakeImageData {
  constructor(
    readonly data: Uint8ClampedArray,
    readonly width: number,
    readonly height: number,
  ) {}
}
(globalThis as { ImageData?: unknown }).ImageData ??= FakeImageData;

// A dot of one colour at one cover (0 to 255) on every pixel of its side.
function solid(side: number, [r, g, b]: number[], cover: number): Sprite {
  const pre = (c: number) => Math.round((c * cover) / 255);
  return {
    side,
    rgb: new Uint32Array(side * side).fill(pre(r) | (pre(g) << 8) | (pre(b) << 16)),
    cover: new Uint8Array(side * side).fill(cover),
  };
}

function rgba(image: ImageData, w: number, x: number, y: number): number[] {
  return Array.from(image.data.slice(4 * (y * w + x), 4 * (y * w + x) + 4));
}

// What drawing `top` over `under` in order gives, unpremultiplied.
function over(top: number[], ta: number, under: number[], ua: number): number[] {
  const a = ta / 255 + (ua / 255) * (1 - ta / 255);
  const ch = (t: number, u: number) => Math.round(((t * ta) / 255 + ((u * ua) / 255) * (1 - ta / 255)) / a);
  return [ch(top[0], under[0]), ch(top[1], under[1]), ch(top[2], under[2]), Math.round(a * 255)];
}

describe('the dot layer pixels', () => {
  const red = [0xd1, 0x49, 0x5b];
  const blue = [0x2e, 0x86, 0xab];

  it('lays the topmost dot first and the ones below it show through as drawing upward would show them', () => {
    const cases = [
      { name: 'one dot', dots: [{ c: red, a: 230 }], want: [...red, 230] },
      { name: 'blue over red', dots: [{ c: blue, a: 230 }, { c: red, a: 230 }], want: over(blue, 230, red, 230) },
      { name: 'red over blue, faint', dots: [{ c: red, a: 40 }, { c: blue, a: 120 }], want: over(red, 40, blue, 120) },
      { name: 'an opaque dot hides the rest', dots: [{ c: red, a: 255 }, { c: blue, a: 230 }, { c: blue, a: 255 }], want: [...red, 255] },
    ];
    for (const c of cases) {
      const px = new DotPixels(20, 20);
      for (const d of c.dots) px.layUnder(solid(4, d.c, d.a), 8, 8);
      const got = rgba(px.image()!, 20, 9, 9);
      // Up to the rounding of pixels kept premultiplied in bytes, as the
      // canvas keeps them.
      got.forEach((v, i) => expect(Math.abs(v - c.want[i]), `${c.name}: ${got} against ${c.want}`).toBeLessThanOrEqual(2));
    }
  });

  it('keeps a dot across the area edge to the area and hands back only what was laid', () => {
    const px = new DotPixels(10, 10);
    expect(px.image()).toBeNull();
    px.layUnder(solid(6, red, 255), -3, 7);
    const image = px.image()!;
    expect([px.minX, px.minY, px.maxX, px.maxY]).toEqual([0, 7, 3, 10]);
    expect(rgba(image, 10, 0, 9)).toEqual([...red, 255]);
    expect(rgba(image, 3, 9, 9)[3]).toBe(0);
    expect(rgba(image, 10, 2, 6)[3]).toBe(0);
  });

  it('passes over a block that is fully covered and still lays its uncovered neighbours', () => {
    const px = new DotPixels(16, 16);
    px.layUnder(solid(8, red, 255), 0, 0);
    // Beneath the covered block and across into the empty one.
    px.layUnder(solid(8, blue, 255), 4, 0);
    const image = px.image()!;
    expect(rgba(image, 16, 5, 3)).toEqual([...red, 255]);
    expect(rgba(image, 16, 10, 3)).toEqual([...blue, 255]);
    expect(rgba(image, 16, 12, 3)[3]).toBe(0);
  });
});
