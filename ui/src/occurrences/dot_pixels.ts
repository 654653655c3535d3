// The pixels of the occurrence dots, laid by hand instead of drawn by the
// canvas (see dot_canvas.ts): from the topmost dot down, so a pixel or a
// block of them already fully covered is passed over at once, and turned
// into the canvas's image data once at the end. Apart from Leaflet and any
// canvas, so it can be checked on its own.

// One dot's pixels, premultiplied by their cover, with its side; a pixel is
// packed as the canvas packs it (red in the lowest byte) and the cover of
// each kept apart, for the test of a covered pixel.
export interface Sprite {
  side: number;
  rgb: Uint32Array; // premultiplied red, green and blue in bytes 0 to 2
  cover: Uint8Array; // 0 to 255
}

// x / 255, rounded, for x from 0 to 255 * 255.
function div255(x: number): number {
  return ((x + 128) * 257) >>> 16;
}

// Side of a block of pixels that is passed over whole once all of it is
// covered.
const BLOCK = 8;

// The pixels of an area being laid with dots from the topmost down:
// premultiplied, packed as the canvas packs them on a little-endian machine
// (red in the lowest byte), the cover in the top byte; the count of fully
// covered pixels of each block; and the corners of what was laid.
export class DotPixels {
  readonly pixels: Uint32Array;
  private full: Uint8Array;
  private blocksW: number;
  minX: number;
  minY: number;
  maxX = 0;
  maxY = 0;

  constructor(
    readonly w: number,
    readonly h: number,
  ) {
    this.pixels = new Uint32Array(w * h);
    this.blocksW = Math.ceil(w / BLOCK);
    this.full = new Uint8Array(this.blocksW * Math.ceil(h / BLOCK));
    this.minX = w;
    this.minY = h;
  }

  // Lays a dot under what the pixels already hold, its corner at (left,
  // top), which may lie outside the area.
  layUnder(s: Sprite, left: number, top: number): void {
    const { w, h, pixels, full, blocksW } = this;
    const side = s.side;
    const x0 = Math.max(0, left);
    const y0 = Math.max(0, top);
    const x1 = Math.min(w, left + side);
    const y1 = Math.min(h, top + side);
    this.minX = Math.min(this.minX, x0);
    this.minY = Math.min(this.minY, y0);
    this.maxX = Math.max(this.maxX, x1);
    this.maxY = Math.max(this.maxY, y1);
    const { rgb, cover } = s;
    for (let by = Math.floor(y0 / BLOCK); by * BLOCK < y1; by++) {
      const rowTop = Math.max(y0, by * BLOCK);
      const rowEnd = Math.min(y1, by * BLOCK + BLOCK);
      for (let bx = Math.floor(x0 / BLOCK); bx * BLOCK < x1; bx++) {
        const block = by * blocksW + bx;
        if (full[block] === BLOCK * BLOCK) continue;
        const colLeft = Math.max(x0, bx * BLOCK);
        const colEnd = Math.min(x1, bx * BLOCK + BLOCK);
        let covered = 0;
        for (let y = rowTop; y < rowEnd; y++) {
          let at = y * w + colLeft;
          let k = (y - top) * side + colLeft - left;
          for (let x = colLeft; x < colEnd; x++, at++, k++) {
            const a = cover[k];
            if (a === 0) continue;
            const d = pixels[at];
            const da = d >>> 24;
            if (da === 255) continue;
            const f = 255 - da;
            const c = rgb[k];
            const red = (d & 0xff) + div255((c & 0xff) * f);
            const green = ((d >>> 8) & 0xff) + div255(((c >>> 8) & 0xff) * f);
            const blue = ((d >>> 16) & 0xff) + div255(((c >>> 16) & 0xff) * f);
            const cov = da + div255(a * f);
            pixels[at] = red | (green << 8) | (blue << 16) | (cov << 24);
            if (cov === 255) covered++;
          }
        }
        full[block] += covered;
      }
    }
  }

  // What was laid as the canvas's image data, turned in place from
  // premultiplied; nothing when no dot fell in the area.
  image(): ImageData | null {
    if (this.maxX <= this.minX || this.maxY <= this.minY) return null;
    const { w, pixels } = this;
    const bytes = new Uint8ClampedArray(pixels.buffer as ArrayBuffer);
    for (let y = this.minY; y < this.maxY; y++) {
      for (let p = y * w + this.minX, end = y * w + this.maxX; p < end; p++) {
        const a = pixels[p] >>> 24;
        // A fully covered pixel, or an empty one, reads the same either way.
        if (a === 0 || a === 255) continue;
        const d = pixels[p];
        const k = 255 / a;
        // The clamped array rounds what it is given.
        bytes[4 * p] = (d & 0xff) * k;
        bytes[4 * p + 1] = ((d >>> 8) & 0xff) * k;
        bytes[4 * p + 2] = ((d >>> 16) & 0xff) * k;
      }
    }
    return new ImageData(bytes, w, this.h);
  }
}
