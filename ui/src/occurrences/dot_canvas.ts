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

// Room kept around the dots for what is drawn over one of them, such as
// the focus ring (14 px and an outline of 3).
const AROUND = 20;

// What the renderer's subclass uses of Leaflet's canvas renderer.
interface CanvasInternals {
  _map: L.Map | null;
  _ctx: CanvasRenderingContext2D | undefined;
  _container: HTMLCanvasElement;
  _bounds: L.Bounds | undefined;
  _redrawBounds: L.Bounds | null;
  _center: L.LatLng;
  _zoom: number;
  _draw(): void;
  _redraw(): void;
  fire(type: string): void;
}

interface MapInternals {
  _animatingZoom?: boolean;
  _getNewPixelOrigin(center: L.LatLng, zoom: number): L.Point;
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
  // The corners of the dots at `zoom`, and the map's pixel origin when the
  // canvas was last placed.
  private extent: L.Bounds | null = null;
  private placedAt: L.Point | null = null;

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
    // Other dots may need the canvas elsewhere: placed again, it redraws.
    if (this.internals._map && this.internals._ctx) this._update();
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
          const d = map
            .layerPointToContainerPoint(L.point(this.px[i] - origin.x, this.py[i] - origin.y))
            .distanceTo(at);
          if (d <= maxPx) hits.push({ i, d });
        }
      }
    }
    return hits.sort((a, b) => a.d - b.d || a.i - b.i).map((h) => h.i);
  }

  // Leaflet's canvas renderer spans the view and its margin; this one spans
  // only the part of that where there are dots. Every pixel of the canvas
  // is made, cleared and handed to the compositor whenever it is drawn, and
  // the points of a survey or a species fill a corner of a wide view:
  // fitted to them, the canvas is a quarter of the size or less. Otherwise
  // as Leaflet's own.
  _update(): void {
    const self = this.internals;
    const map = self._map;
    if (!map || ((map as unknown as MapInternals)._animatingZoom && self._bounds)) return;
    (L.Renderer.prototype as unknown as { _update(): void })._update.call(this);
    const b = (self._bounds = this.dotsArea(map, self._bounds!));
    this.placedAt = map.getPixelOrigin();
    const size = b.getSize();
    const m = L.Browser.retina ? 2 : 1;
    const canvas = self._container;
    const ctx = self._ctx!;
    L.DomUtil.setPosition(canvas, b.min!);
    // Setting the size clears the canvas.
    canvas.width = m * size.x;
    canvas.height = m * size.y;
    canvas.style.width = `${size.x}px`;
    canvas.style.height = `${size.y}px`;
    if (L.Browser.retina) ctx.scale(2, 2);
    ctx.translate(-b.min!.x, -b.min!.y);
    self.fire('update');
  }

  // Where the canvas goes while the map zooms: Leaflet's own places the
  // corner of the whole view, this one its own corner, scaled about the
  // centre the same way.
  _updateTransform(center: L.LatLng, zoom: number): void {
    const self = this.internals;
    const map = self._map;
    if (!map || !self._bounds || !this.placedAt) return;
    const scale = map.getZoomScale(zoom, self._zoom);
    const centreThen = map.project(self._center, self._zoom);
    const corner = self._bounds.min!.add(this.placedAt).subtract(centreThen).multiplyBy(scale);
    const topLeft = map
      .project(self._center, zoom)
      .add(corner)
      .subtract((map as unknown as MapInternals)._getNewPixelOrigin(center, zoom));
    if (L.Browser.any3d) L.DomUtil.setTransform(self._container, topLeft, scale);
    else L.DomUtil.setPosition(self._container, topLeft);
  }

  // The part of `view` (layer pixels) the dots and what is drawn around
  // them can reach; an empty area at its corner when there is none.
  private dotsArea(map: L.Map, view: L.Bounds): L.Bounds {
    this.project(map);
    const e = this.extent;
    const min = view.min!;
    const max = view.max!;
    if (!e) return L.bounds(min, min);
    const o = map.getPixelOrigin();
    const x0 = Math.max(min.x, e.min!.x - o.x - AROUND);
    const y0 = Math.max(min.y, e.min!.y - o.y - AROUND);
    const x1 = Math.min(max.x, e.max!.x - o.x + AROUND);
    const y1 = Math.min(max.y, e.max!.y - o.y + AROUND);
    if (x0 >= x1 || y0 >= y1) return L.bounds(min, min);
    return L.bounds(L.point(x0, y0), L.point(x1, y1));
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
    if (image)
      ctx.putImageData(image, x0, y0, layer.minX, layer.minY, layer.maxX - layer.minX, layer.maxY - layer.minY);
  }

  // Positions at the map's zoom, rounded as Leaflet rounds a marker's.
  private project(map: L.Map): void {
    const zoom = map.getZoom();
    if (zoom === this.zoom) return;
    const scale = (map.options.crs as unknown as CrsInternals).scale(zoom);
    const n = this.u.length;
    this.px = new Float64Array(n);
    this.py = new Float64Array(n);
    let x0 = Infinity;
    let y0 = Infinity;
    let x1 = -Infinity;
    let y1 = -Infinity;
    for (let i = 0; i < n; i++) {
      const x = (this.px[i] = Math.round(scale * this.u[i]));
      const y = (this.py[i] = Math.round(scale * this.v[i]));
      if (x < x0) x0 = x;
      if (x > x1) x1 = x;
      if (y < y0) y0 = y;
      if (y > y1) y1 = y;
    }
    this.extent = n ? L.bounds(L.point(x0, y0), L.point(x1, y1)) : null;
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
