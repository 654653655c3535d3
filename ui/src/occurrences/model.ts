// Occurrence records as the entity view's occurrences tab and the import
// dialog show them: the record and the import's answers in their JSON form,
// the choices the form and the dialog offer, and the small texts built from a
// record. Pure, so that the tab, the dialog and the tests agree on one form.

export interface Occurrence {
  id: number;
  taxonId: number;
  basisOfRecord: string;
  eventDate: string;
  locality: string;
  province: string;
  countryCode: string;
  latitude: number | null;
  longitude: number | null;
  recordedBy: string;
  catalogNumber: string;
  remarks: string;
  source: string;
}

export interface SheetPreview {
  sheets: string[];
  sheet: string;
  headers: string[];
  rows: string[][];
  totalRows: number;
  suggestions: string[];
  // Why the table may not read as meant (its first row holds data); often absent.
  notice?: string;
  // A text file that is UTF-8 but for some bytes read as Windows-1252; often absent.
  encodingNotice?: string;
}

export interface OccImportSpec {
  path: string;
  sheet: string;
  mapping: string[];
  defaultBasis: string;
}

export interface SkippedName {
  name: string;
  rows: number;
  suggest: string | null;
}

export interface OccImportResult {
  badCoords: number;
  duplicates: number;
  emptyName: number;
  imported: number;
  noCoords: number;
  skippedNames: SkippedName[];
  skippedRows: number;
  taxa: number;
  taxonIds: number[];
}

export const BASIS_CHOICES: readonly { value: string; label: string }[] = [
  { value: 'HumanObservation', label: 'Pengamatan langsung' },
  { value: 'PreservedSpecimen', label: 'Spesimen herbarium/museum' },
  { value: 'LivingSpecimen', label: 'Spesimen hidup (kebun raya/kebun binatang)' },
  { value: 'MachineObservation', label: 'Kamera jebak / sensor' },
  { value: 'MaterialSample', label: 'Sampel material (DNA, jaringan)' },
];

// The import's basis for rows without a basis column.
export const DEFAULT_BASIS_CHOICES: readonly { value: string; label: string }[] = [
  { value: 'PreservedSpecimen', label: 'Spesimen herbarium/museum' },
  { value: 'HumanObservation', label: 'Pengamatan langsung' },
  { value: 'LivingSpecimen', label: 'Spesimen hidup' },
  { value: 'MaterialSample', label: 'Sampel material' },
];

export const ROLE_CHOICES: readonly { value: string; label: string }[] = [
  { value: 'ignore', label: '— Abaikan —' },
  { value: 'name', label: 'Nama ilmiah' },
  { value: 'lat', label: 'Lintang (latitude)' },
  { value: 'lon', label: 'Bujur (longitude)' },
  { value: 'date', label: 'Tanggal' },
  { value: 'year', label: 'Tahun' },
  { value: 'month', label: 'Bulan' },
  { value: 'day', label: 'Hari (tanggal)' },
  { value: 'locality', label: 'Lokasi' },
  { value: 'province', label: 'Provinsi / wilayah' },
  { value: 'country', label: 'Negara' },
  { value: 'recorded_by', label: 'Kolektor / pencatat' },
  { value: 'catalog', label: 'No. koleksi / spesimen' },
  { value: 'basis', label: 'Jenis catatan' },
  { value: 'remarks', label: 'Catatan / habitat' },
];

export const PROVINCES: readonly string[] = [
  'Aceh', 'Sumatera Utara', 'Sumatera Barat', 'Riau', 'Kepulauan Riau', 'Jambi', 'Bengkulu', 'Sumatera Selatan',
  'Kepulauan Bangka Belitung', 'Lampung', 'Banten', 'DKI Jakarta', 'Jawa Barat', 'Jawa Tengah', 'DI Yogyakarta',
  'Jawa Timur', 'Bali', 'Nusa Tenggara Barat', 'Nusa Tenggara Timur', 'Kalimantan Barat', 'Kalimantan Tengah',
  'Kalimantan Selatan', 'Kalimantan Timur', 'Kalimantan Utara', 'Sulawesi Utara', 'Gorontalo', 'Sulawesi Tengah',
  'Sulawesi Barat', 'Sulawesi Selatan', 'Sulawesi Tenggara', 'Maluku', 'Maluku Utara', 'Papua', 'Papua Barat',
  'Papua Barat Daya', 'Papua Tengah', 'Papua Pegunungan', 'Papua Selatan',
];

export const TABLE_EXTENSIONS: readonly string[] = ['xlsx', 'xls', 'xlsm', 'ods', 'csv', 'tsv', 'txt'];
// The occurrence import also reads a Darwin Core Archive's occurrence file.
export const OCC_FILE_EXTENSIONS: readonly string[] = [...TABLE_EXTENSIONS, 'zip'];

export function freshOccurrence(taxonId: number): Occurrence {
  return {
    id: 0,
    taxonId,
    basisOfRecord: 'HumanObservation',
    eventDate: '',
    locality: '',
    province: '',
    countryCode: 'ID',
    latitude: null,
    longitude: null,
    recordedBy: '',
    catalogNumber: '',
    remarks: '',
    source: '',
  };
}

// The basis label, or the stored term itself when the form offers no label for it.
export function basisLabel(term: string): string {
  return BASIS_CHOICES.find((b) => b.value === term)?.label ?? term;
}

export function locationText(o: Occurrence): string {
  return o.province ? `${o.locality}, ${o.province}` : o.locality;
}

// Without a latitude only the longitude shows, if there is one.
export function coordText(o: Occurrence): string {
  if (o.latitude === null || o.latitude === undefined) return o.longitude === null || o.longitude === undefined ? '' : String(o.longitude);
  if (o.longitude === null || o.longitude === undefined) return String(o.latitude);
  return `${o.latitude}, ${o.longitude}`;
}

export function hasPoint(o: Occurrence): boolean {
  return typeof o.latitude === 'number' && typeof o.longitude === 'number';
}

// A number field left empty (or holding what is no number) is no coordinate.
export function coordinateValue(v: unknown): number | null {
  if (v === null || v === undefined || v === '') return null;
  const n = typeof v === 'number' ? v : Number(String(v).replace(',', '.'));
  return Number.isFinite(n) ? n : null;
}

export function roleLabel(role: string): string {
  return ROLE_CHOICES.find((r) => r.value === role)?.label ?? role;
}

// One line per skipped name: the name, its rows and its suggestion, by tabs.
export function skippedListText(names: readonly SkippedName[]): string {
  return names.map((n) => [n.name, String(n.rows), n.suggest ?? ''].join('\t')).join('\n');
}

export function headerLabel(header: string, index: number): string {
  return header.trim() === '' ? `Kolom ${index + 1}` : header;
}

export function fileNameOf(path: string): string {
  const parts = path.split(/[\\/]/);
  return parts[parts.length - 1] || path;
}
