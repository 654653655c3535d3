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

// Each copy is asked for and read once per run of the program: the
// outlines never change while it runs. A failure is asked again next time.
const copies: Partial<Record<CountryDetail, Promise<CountryPart[]>>> = {};
export function countryCopy(detail: CountryDetail): Promise<CountryPart[]> {
  let got = copies[detail];
  if (!got) {
    got = invoke('geo_country_drawing', { detail }).then((text) => countryParts(JSON.parse(text) as CountryDrawing));
    got.catch(() => delete copies[detail]);
    copies[detail] = got;
  }
  return got;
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
    void countryCopy(detail).then(
      (parts) => {
        if (mine === this.round && this.mapNow === map) this.show(map, parts, detail);
      },
      (e) => {
        if (mine === this.round) this.options.onError?.(e);
      },
    );
  }

  private show(map: L.Map, parts: CountryPart[], detail: CountryDetail): void {
    const near = map.getBounds().pad(AROUND_VIEW);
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
