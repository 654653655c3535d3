// The occurrence dots of the map, a hundred thousand of them, drawn by one
// canvas layer from flat arrays instead of one map object per dot: Leaflet's
// canvas renderer keeps an object, a projection and a draw call with its own
// styling per marker, so a first draw of 100,000 markers takes seconds and
// every redraw after a pan walks them all. Here each dot is one copy of a
// small picture made once per colour, the dots are projected once per zoom
// level, and the dots near a pixel are found through a grid of cells instead
// of measuring every dot.
//
// It is a Leaflet canvas renderer itself, so it moves, scales during a zoom
// and redraws after a pan exactly as the renderer does, and ordinary vector
// layers (the focus ring) can be drawn on it above the dots.
import L from 'leaflet';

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
  private sprites: HTMLCanvasElement[] = [];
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
    if (map && ctx && self._bounds && this.u.length) {
      ctx.save();
      const clip = self._redrawBounds;
      if (clip) {
        const size = clip.getSize();
        ctx.beginPath();
        ctx.rect(clip.min!.x, clip.min!.y, size.x, size.y);
        ctx.clip();
      }
      this.drawDots(map, ctx, clip ?? self._bounds);
      ctx.restore();
    }
    (L.Canvas.prototype as unknown as CanvasInternals)._draw.call(this);
  }

  private drawDots(map: L.Map, ctx: CanvasRenderingContext2D, area: L.Bounds): void {
    this.project(map);
    if (this.sprites.length !== this.palette.length) this.sprites = this.palette.map((c) => sprite(c, this.style));
    const origin = map.getPixelOrigin();
    const half = spriteHalf(this.style);
    const side = 2 * half;
    const minX = area.min!.x - half + origin.x;
    const maxX = area.max!.x + half + origin.x;
    const minY = area.min!.y - half + origin.y;
    const maxY = area.max!.y + half + origin.y;
    const { px, py, colour, sprites } = this;
    for (let i = 0; i < px.length; i++) {
      const x = px[i];
      const y = py[i];
      if (x < minX || x > maxX || y < minY || y > maxY) continue;
      ctx.drawImage(sprites[colour[i]], x - origin.x - half, y - origin.y - half, side, side);
    }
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
function sprite(fill: string, style: DotStyle): HTMLCanvasElement {
  const scale = L.Browser.retina ? 2 : 1;
  const half = spriteHalf(style);
  const canvas = document.createElement('canvas');
  canvas.width = canvas.height = 2 * half * scale;
  const ctx = canvas.getContext('2d')!;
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
  return canvas;
}
