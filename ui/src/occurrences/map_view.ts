// The rules of the interactive occurrence map that need no map: colour
// groups and the legend, the info line, the antimeridian shift, the popup's
// fields, the record links and the base maps. Pure, so that the tab and its
// tests agree on one form.
import { fmtNumber } from '../lib/format';
import { basisLabel, type Occurrence } from './model';

export interface OccurrencePoint extends Occurrence {
  scientificName: string;
  rank: string;
  family: string;
}

export interface OccurrencePoints {
  points: OccurrencePoint[];
  noCoords: number;
}

export interface MapOpts {
  layer: string;
  regions: string[];
  labels: boolean;
  replace: boolean;
}

// West, south, east, north.
export type MapExtent = [number, number, number, number];

export interface MapJobResult {
  made: number;
  skipped: string[];
}

export type MapScope = 'all' | 'pick' | 'subset' | 'family';
export type ColourBy = 'taxon' | 'basis';

export const MAP_START = { lat: -2.5, lng: 118, zoom: 4 };

export const TAXON_COLOURS = [
  '#d1495b', '#2e86ab', '#3b8b3b', '#e08e0b', '#7b4fa0', '#14a39a',
  '#c2185b', '#5d6d7e', '#8d6e1f', '#1f5fbf', '#9c3d10', '#4c8f6f',
] as const;

const BASIS_COLOURS: Record<string, string> = {
  HumanObservation: '#2e86ab',
  PreservedSpecimen: '#9c3d10',
  LivingSpecimen: '#3b8b3b',
  MachineObservation: '#7b4fa0',
  MaterialSample: '#e08e0b',
};
const OTHER_BASIS = '#5d6d7e';

export interface ColourGroup {
  key: string;
  label: string;
  italic: boolean;
  count: number;
  colour: string;
}

// Groups by taxon or by basis, most points first (first seen first among
// equals); every point gets its group's colour.
export function colourGroups(points: OccurrencePoint[], by: ColourBy): { groups: ColourGroup[]; colourOf: string[] } {
  const order: string[] = [];
  const counts = new Map<string, { label: string; count: number }>();
  const keyOf = (p: OccurrencePoint) => (by === 'taxon' ? String(p.taxonId) : p.basisOfRecord);
  for (const p of points) {
    const k = keyOf(p);
    const g = counts.get(k);
    if (g) g.count += 1;
    else {
      order.push(k);
      counts.set(k, { label: by === 'taxon' ? p.scientificName : basisLabel(p.basisOfRecord), count: 1 });
    }
  }
  const sorted = order
    .map((k, i) => ({ k, i, ...counts.get(k)! }))
    .sort((a, b) => b.count - a.count || a.i - b.i);
  const groups = sorted.map((g, i) => ({
    key: g.k,
    label: g.label,
    italic: by === 'taxon',
    count: g.count,
    colour: by === 'taxon' ? TAXON_COLOURS[i % TAXON_COLOURS.length] : BASIS_COLOURS[g.k] ?? OTHER_BASIS,
  }));
  const byKey = new Map(groups.map((g) => [g.key, g.colour]));
  return { groups, colourOf: points.map((p) => byKey.get(keyOf(p))!) };
}

// The legend shows the first twelve groups and a line for the rest.
export function legendRest(groups: ColourGroup[]): string {
  return groups.length > 12 ? `+${fmtNumber(groups.length - 12)} lainnya (warna berulang)` : '';
}

export function infoLine(answer: OccurrencePoints): string {
  const taxa = new Set(answer.points.map((p) => p.taxonId)).size;
  let text = `${fmtNumber(answer.points.length)} titik · ${fmtNumber(taxa)} entitas`;
  if (answer.noCoords > 0) text += ` · ${fmtNumber(answer.noCoords)} catatan tanpa koordinat`;
  return text;
}

// Whether negative longitudes are drawn +360 so that points on both sides
// of the antimeridian stay together.
export function shiftAcrossAntimeridian(lngs: number[]): boolean {
  if (lngs.length < 2) return false;
  // A loop, not Math.max(...xs): a spread of 100,000 points passes the
  // engine's limit on arguments.
  const spread = (xs: number[]) => {
    let lo = Infinity;
    let hi = -Infinity;
    for (const x of xs) {
      if (x < lo) lo = x;
      if (x > hi) hi = x;
    }
    return hi - lo;
  };
  return spread(lngs.map((x) => (x < 0 ? x + 360 : x))) < spread(lngs);
}

const GBIF_RECORD = 'https://www.gbif.org/occurrence/';
const INAT_RECORD = 'https://www.inaturalist.org/observations/';

// The record page a source such as "GBIF:123" or "iNaturalist:45" names.
export function sourceLink(source: string): string | null {
  const m = /^(GBIF|iNaturalist):(\d+)$/.exec(source);
  if (!m) return null;
  return (m[1] === 'GBIF' ? GBIF_RECORD : INAT_RECORD) + m[2];
}

export function popupFields(p: OccurrencePoint): [string, string][] {
  const place = [p.locality, p.province, p.countryCode].filter((s) => s).join(', ');
  const coords = p.latitude !== null && p.longitude !== null ? `${p.latitude.toFixed(5)}, ${p.longitude.toFixed(5)}` : '';
  const rows: [string, string][] = [
    ['Tanggal', p.eventDate],
    ['Lokasi', place],
    ['Koordinat', coords],
    ['Pencatat', p.recordedBy],
    ['No. katalog', p.catalogNumber],
    ['Jenis', p.basisOfRecord ? basisLabel(p.basisOfRecord) : ''],
    ['Catatan', p.remarks],
    ['Sumber', p.source],
  ];
  return rows.filter(([, v]) => v !== '');
}

export const EMPTY_PICK = 'Tambahkan entitas untuk ditampilkan di peta.';
export const EMPTY_POINTS = 'Belum ada catatan okurensi berkoordinat untuk pilihan ini.';
export const EMPTY_HINT =
  'Tambahkan lewat tab Okurensi di ruang kerja: catatan baru, impor Excel/CSV, atau unduh dari GBIF / iNaturalist.';

export type BaseMap = 'gbif' | 'osm' | 'offline';
export const BASE_MAPS: readonly { id: BaseMap; label: string }[] = [
  { id: 'gbif', label: 'GBIF (alam)' },
  { id: 'osm', label: 'OpenStreetMap' },
  { id: 'offline', label: 'Luring (batas negara)' },
];
export const BASE_KEY = 'tk.map.base';

// A record handed to the map that is no longer in the project.
export const FOCUS_GONE = 'Catatan okurensi yang dituju sudah tidak ada; peta menampilkan semua titik.';
// Said over the map when its base tiles cannot be fetched.
export const BASE_FAILED = 'Peta dasar tidak dapat dimuat (tidak ada koneksi internet?).';

// The tile services' addresses come from the core (`map_tile_urls`), which
// routes them as it routes its own requests.
export type TileUrls = { gbif: string; osm: string };

// Tiles that failed before any arrived: the base map is out of reach.
export const TILE_FAILURES_SHOWN = 3;
export const GBIF_CREDIT =
  '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a>, &copy; <a href="https://openmaptiles.org/">OpenMapTiles</a>, <a href="https://www.gbif.org">GBIF</a>';
export const OSM_CREDIT = '&copy; <a href="https://www.openstreetmap.org/copyright">OpenStreetMap</a>';

export function storedBase(raw: string | null): BaseMap {
  return raw === 'osm' || raw === 'offline' ? raw : 'gbif';
}
