// The occurrence dots of the map, a hundred thousand of them, drawn by one
// canvas layer from flat arrays instead of one map object per dot: Leaflet's
// canvas renderer keeps an object, a projection and a draw call with its own
// styling per marker, so a first draw of 100,000 markers takes seconds and
// every redraw after a pan walks them all. Here each dot is one copy of a
// small picture made once per colour, the dots are projected once per zoom
// level, and the dots near a pixel are found through a grid of cells instead
// of measuring every dot.
//
// The dots are laid into the canvas's pixels here rather than by one
// drawImage per dot: a browser drawing without the graphics card spends
// microseconds on every call, a second for 100,000 dots, while laying the
// dot's few hundred pixels takes a fraction of that. They are laid from
// the topmost dot down, so a pixel already covered is passed over at once;
// the colours are those of drawing them upward, up to rounding.
//
// It is a Leaflet canvas renderer itself, so it moves, scales during a zoom
// and redraws after a pan exactly as the renderer does, and ordinary vector
// layers (the focus ring) can be drawn on it above the dots.
import L from 'leaflet';
import { DotPixels, type Sprite } from './dot_pixels';

export interface DotStyle {
  radius: number;
  weight: number;
  stroke: string;
  fillOpacity: number;
  opacity: number;
}

// The dot of the map tab: a circle of 6 px, a white outline of 1.5 px, the
// group colour at 0.9.
export const DOT_STYLE: DotStyle = { radius: 6, weight: 1.5, stroke: '#ffffff', fillOpacity: 0.9, opacity: 1 };

// Side of a cell of the hit grid, in pixels.
const CELL = 16;

// What the renderer's subclass uses of Leaflet's canvas renderer.
interface CanvasInternals {
  _map: L.Map | null;
  _ctx: CanvasRenderingContext2D | undefined;
  _bounds: L.Bounds | undefined;
  _redrawBounds: L.Bounds | null;
  _draw(): void;
  _redraw(): void;
}

// A CRS as Leaflet projects with it: a projection to metres, then a
// transformation scaled by the zoom.
interface CrsInternals {
  projection: { project(latlng: L.LatLng): L.Point };
  transformation: { _transform(point: L.Point, scale: number): L.Point };
  scale(zoom: number): number;
}

export class DotCanvas extends L.Canvas {
  // Each dot's position before the zoom's scale (what Leaflet's CRS makes
  // of it with scale 1), and its colour's index.
  private u = new Float64Array(0);
  private v = new Float64Array(0);
  private colour = new Uint16Array(0);
  private palette: string[] = [];
  private sprites: Sprite[] = [];
  private style: DotStyle;
  // Whole-pixel positions at `zoom`, and the grid over them once asked for.
  private px = new Float64Array(0);
  private py = new Float64Array(0);
  private zoom = NaN;
  private grid: Map<number, number[]> | null = null;

  constructor(options?: L.RendererOptions, style: DotStyle = DOT_STYLE) {
    super(options);
    this.style = style;
  }

  private get internals(): CanvasInternals {
    return this as unknown as CanvasInternals;
  }

  // The dots to draw, with their fill colours; later dots are drawn above
  // earlier ones. The layer takes its map's projection, the web map's own
  // before it is added.
  setDots(at: L.LatLng[], colours: string[]): void {
    const n = at.length;
    const c = (this.internals._map?.options.crs ?? L.CRS.EPSG3857) as unknown as CrsInternals;
    this.u = new Float64Array(n);
    this.v = new Float64Array(n);
    this.colour = new Uint16Array(n);
    const index = new Map<string, number>();
    this.palette = [];
    for (let i = 0; i < n; i++) {
      // Scaling by 1 changes nothing, so the zoom's scale applied later
      // gives the very number Leaflet computes for a marker.
      const p = c.transformation._transform(c.projection.project(at[i]), 1);
      this.u[i] = p.x;
      this.v[i] = p.y;
      let k = index.get(colours[i]);
      if (k === undefined) {
        k = this.palette.length;
        index.set(colours[i], k);
        this.palette.push(colours[i]);
      }
      this.colour[i] = k;
    }
    this.sprites = [];
    this.zoom = NaN;
    if (this.internals._map && this.internals._ctx) this.internals._redraw();
  }

  get size(): number {
    return this.u.length;
  }

  // The dots whose centre lies within `maxPx` of a point of the map's
  // container, nearest first (the earlier dot first among equals).
  nearby(at: L.Point, maxPx: number): number[] {
    const map = this.internals._map;
    if (!map || this.u.length === 0) return [];
    const grid = this.cells(map);
    const origin = map.getPixelOrigin();
    const world = map.containerPointToLayerPoint(at).add(origin);
    const hits: { i: number; d: number }[] = [];
    for (let cx = Math.floor((world.x - maxPx) / CELL); cx <= Math.floor((world.x + maxPx) / CELL); cx++) {
      for (let cy = Math.floor((world.y - maxPx) / CELL); cy <= Math.floor((world.y + maxPx) / CELL); cy++) {
        for (const i of grid.get(cellKey(cx, cy)) ?? []) {
          const d = map.layerPointToContainerPoint(L.point(this.px[i] - origin.x, this.py[i] - origin.y)).distanceTo(at);
          if (d <= maxPx) hits.push({ i, d });
        }
      }
    }
    return hits.sort((a, b) => a.d - b.d || a.i - b.i).map((h) => h.i);
  }

  // Leaflet's canvas renderer calls this for every full or partial redraw,
  // with the context already placed on the map's layer pixels.
  _draw(): void {
    const self = this.internals;
    const map = self._map;
    const ctx = self._ctx;
    // The dots' pixels replace what the area held, which the renderer has
    // just cleared; its own layers are drawn above them.
    if (map && ctx && self._bounds && this.u.length) this.drawDots(map, ctx, self._redrawBounds ?? self._bounds);
    (L.Canvas.prototype as unknown as CanvasInternals)._draw.call(this);
  }

  private drawDots(map: L.Map, ctx: CanvasRenderingContext2D, area: L.Bounds): void {
    const bounds = this.internals._bounds!;
    this.project(map);
    if (this.sprites.length !== this.palette.length) this.sprites = this.palette.map((c) => sprite(c, this.style));
    // Device pixels of the canvas: the layer's pixels less the canvas's
    // corner, times the screen's density.
    const r = L.Browser.retina ? 2 : 1;
    const canvasW = ctx.canvas.width;
    const canvasH = ctx.canvas.height;
    const x0 = Math.max(0, Math.floor(r * (area.min!.x - bounds.min!.x)));
    const y0 = Math.max(0, Math.floor(r * (area.min!.y - bounds.min!.y)));
    const x1 = Math.min(canvasW, Math.ceil(r * (area.max!.x - bounds.min!.x)));
    const y1 = Math.min(canvasH, Math.ceil(r * (area.max!.y - bounds.min!.y)));
    const w = x1 - x0;
    const h = y1 - y0;
    if (w <= 0 || h <= 0) return;
    const origin = map.getPixelOrigin();
    const half = spriteHalf(this.style);
    const side = 2 * half * r;
    // A dot's device corner is r * (x - origin - half - bounds.min) less the
    // area's corner.
    const shiftX = origin.x + half + bounds.min!.x;
    const shiftY = origin.y + half + bounds.min!.y;
    const layer = new DotPixels(w, h);
    const { px, py, colour, sprites } = this;
    for (let i = px.length - 1; i >= 0; i--) {
      const left = r * (px[i] - shiftX) - x0;
      const top = r * (py[i] - shiftY) - y0;
      if (left >= w || top >= h || left + side <= 0 || top + side <= 0) continue;
      layer.layUnder(sprites[colour[i]], left, top);
    }
    const image = layer.image();
    if (image) ctx.putImageData(image, x0, y0, layer.minX, layer.minY, layer.maxX - layer.minX, layer.maxY - layer.minY);
  }

  // Positions at the map's zoom, rounded as Leaflet rounds a marker's.
  private project(map: L.Map): void {
    const zoom = map.getZoom();
    if (zoom === this.zoom) return;
    const scale = (map.options.crs as unknown as CrsInternals).scale(zoom);
    const n = this.u.length;
    this.px = new Float64Array(n);
    this.py = new Float64Array(n);
    for (let i = 0; i < n; i++) {
      this.px[i] = Math.round(scale * this.u[i]);
      this.py[i] = Math.round(scale * this.v[i]);
    }
    this.zoom = zoom;
    this.grid = null;
  }

  // The dots by grid cell at the map's zoom, made when first asked for.
  private cells(map: L.Map): Map<number, number[]> {
    this.project(map);
    if (this.grid) return this.grid;
    const grid = new Map<number, number[]>();
    for (let i = 0; i < this.px.length; i++) {
      const key = cellKey(Math.floor(this.px[i] / CELL), Math.floor(this.py[i] / CELL));
      const cell = grid.get(key);
      if (cell) cell.push(i);
      else grid.set(key, [i]);
    }
    this.grid = grid;
    return grid;
  }
}

// Cells are numbered row by row, exactly up to the tile servers' deepest
// zoom; beyond it two cells may share a number, which only adds candidates
// that the distance test then leaves out.
function cellKey(cx: number, cy: number): number {
  return cy * 0x2000000 + cx;
}

// Half the side of a dot's picture: whole pixels, so that the dot's centre
// falls on the whole pixel Leaflet would draw a marker's centre on.
function spriteHalf(style: DotStyle): number {
  return Math.ceil(style.radius + style.weight);
}

// One dot drawn once, at the screen's pixel density, as Leaflet draws a
// circle marker: the fill at its opacity, then the outline.
function sprite(fill: string, style: DotStyle): Sprite {
  const scale = L.Browser.retina ? 2 : 1;
  const half = spriteHalf(style);
  const canvas = document.createElement('canvas');
  const side = 2 * half * scale;
  canvas.width = canvas.height = side;
  const ctx = canvas.getContext('2d', { willReadFrequently: true })!;
  ctx.scale(scale, scale);
  ctx.beginPath();
  ctx.arc(half, half, style.radius, 0, Math.PI * 2);
  ctx.globalAlpha = style.fillOpacity;
  ctx.fillStyle = fill;
  ctx.fill();
  ctx.globalAlpha = style.opacity;
  ctx.lineWidth = style.weight;
  ctx.strokeStyle = style.stroke;
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.stroke();
  const data = ctx.getImageData(0, 0, side, side).data;
  const rgb = new Uint32Array(side * side);
  const cover = new Uint8Array(side * side);
  for (let k = 0; k < side * side; k++) {
    const a = data[4 * k + 3];
    const pre = (c: number) => Math.round((c * a) / 255);
    rgb[k] = pre(data[4 * k]) | (pre(data[4 * k + 1]) << 8) | (pre(data[4 * k + 2]) << 16);
    cover[k] = a;
  }
  return { side, rgb, cover };
}
