// The offline base map: the country outlines drawn by Leaflet on a canvas
// of their own, from the core's lighter copies of them (whole-number steps
// instead of the published text's megabytes of names and codes). The
// world-wide zooms draw the coarse copy, which strays less than half a
// pixel there; closer ones the full one. Only the polygons near the view
// are made into shapes and put on the map, so a map of one island projects
// and draws that island's neighbours, not the whole world's outlines.
import L from 'leaflet';
import { invoke } from '../lib/ipc';

export type CountryDetail = 'coarse' | 'full';

// The closest zoom the coarse copy is drawn at.
export const COARSE_UP_TO_ZOOM = 4;

// How far around the view polygons are put on the map, as a share of the
// view on each side: a pan within it finds them drawn.
const AROUND_VIEW = 0.5;

export interface CountryDrawing {
  scale: number;
  polygons: number[][][];
  index: number[];
}

// One polygon of a copy: its box in degrees, its rings as sent, and its
// shape once it has been near a view.
export interface CountryPart {
  west: number;
  south: number;
  east: number;
  north: number;
  rings: number[][];
  scale: number;
  shape: L.Polygon | null;
}

export function countryParts(d: CountryDrawing): CountryPart[] {
  return d.polygons.map((rings) => {
    let west = Infinity;
    let south = Infinity;
    let east = -Infinity;
    let north = -Infinity;
    // The outer ring holds the polygon: its box is the polygon's.
    const outer = rings[0] ?? [];
    let x = 0;
    let y = 0;
    for (let i = 0; i + 1 < outer.length; i += 2) {
      x += outer[i];
      y += outer[i + 1];
      if (x < west) west = x;
      if (x > east) east = x;
      if (y < south) south = y;
      if (y > north) north = y;
    }
    const s = d.scale;
    return { west: west / s, south: south / s, east: east / s, north: north / s, rings, scale: d.scale, shape: null };
  });
}

// The rings' points back from their steps.
export function partLatLngs(part: CountryPart): L.LatLng[][] {
  return part.rings.map((steps) => {
    const out: L.LatLng[] = [];
    let x = 0;
    let y = 0;
    for (let i = 0; i + 1 < steps.length; i += 2) {
      x += steps[i];
      y += steps[i + 1];
      out.push(L.latLng(y / part.scale, x / part.scale));
    }
    return out;
  });
}

// What the page holds of each copy, kept for the run (the outlines never
// change while it runs): the polygons by their place in the copy, and the
// boxes they were asked for. A view inside a box asked before needs nothing
// more; another one asks for a wide box around it, so pans and a zoom out
// or two stay within what is held. A failure is asked again next time.
interface Held {
  parts: Map<number, CountryPart>;
  asked: { box: L.LatLngBounds; answer: Promise<void> }[];
}
const held: Record<CountryDetail, Held> = {
  coarse: { parts: new Map(), asked: [] },
  full: { parts: new Map(), asked: [] },
};

// How much wider than the view a box is asked for, as a share of the view
// on each side.
const ASKED_AROUND = 1.5;

export async function countriesNear(detail: CountryDetail, near: L.LatLngBounds): Promise<CountryPart[]> {
  const h = held[detail];
  let mine = h.asked.find((a) => a.box.contains(near));
  if (!mine) {
    const box = near.pad(ASKED_AROUND);
    const answer = invoke('geo_country_drawing', {
      detail,
      west: box.getWest(),
      south: Math.max(-90, box.getSouth()),
      east: box.getEast(),
      north: Math.min(90, box.getNorth()),
    }).then((text) => {
      const d = JSON.parse(text) as CountryDrawing;
      const parts = countryParts(d);
      d.index.forEach((at, i) => {
        if (!h.parts.has(at)) h.parts.set(at, parts[i]);
      });
    });
    mine = { box, answer };
    h.asked.push(mine);
    answer.catch(() => (h.asked = h.asked.filter((a) => a !== mine)));
  }
  await mine.answer;
  return [...h.parts.values()];
}

export function detailAt(zoom: number): CountryDetail {
  return zoom <= COARSE_UP_TO_ZOOM ? 'coarse' : 'full';
}

export interface CountryBaseOptions extends L.LayerOptions {
  style: L.PathOptions;
  onError?: (e: unknown) => void;
}

// The countries as one layer of the map: on it, it keeps the polygons near
// the view on the map as the view moves and the copy fitting the zoom.
export class CountryBase extends L.Layer {
  declare options: CountryBaseOptions;
  private onMap = new Set<CountryPart>();
  private round = 0;
  private mapNow: L.Map | null = null;

  constructor(options: CountryBaseOptions) {
    super(options);
    L.setOptions(this, options);
  }

  onAdd(map: L.Map): this {
    this.mapNow = map;
    map.on('moveend', this.update, this);
    this.update();
    return this;
  }

  onRemove(map: L.Map): this {
    map.off('moveend', this.update, this);
    this.round++;
    for (const p of this.onMap) p.shape?.remove();
    this.onMap.clear();
    delete map.getContainer().dataset.countries;
    this.mapNow = null;
    return this;
  }

  private update(): void {
    const map = this.mapNow;
    if (!map) return;
    const mine = ++this.round;
    const detail = detailAt(map.getZoom());
    const near = map.getBounds().pad(AROUND_VIEW);
    void countriesNear(detail, near).then(
      (parts) => {
        if (mine === this.round && this.mapNow === map) this.show(map, parts, detail, near);
      },
      (e) => {
        if (mine === this.round) this.options.onError?.(e);
      },
    );
  }

  private show(map: L.Map, parts: CountryPart[], detail: CountryDetail, near: L.LatLngBounds): void {
    const west = near.getWest();
    const east = near.getEast();
    const south = near.getSouth();
    const north = near.getNorth();
    const wanted = new Set<CountryPart>();
    for (const p of parts) if (p.east >= west && p.west <= east && p.north >= south && p.south <= north) wanted.add(p);
    for (const p of this.onMap)
      if (!wanted.has(p)) {
        p.shape?.remove();
        this.onMap.delete(p);
      }
    for (const p of wanted) {
      if (this.onMap.has(p)) continue;
      p.shape ??= L.polygon(partLatLngs(p), { ...this.options.style, interactive: false, pane: this.options.pane });
      p.shape.addTo(map);
      this.onMap.add(p);
    }
    // What is drawn, for automation and for reading in a test.
    const el = map.getContainer();
    el.dataset.countries = String(this.onMap.size);
    el.dataset.countryDetail = detail;
  }
}
