// The report screen's cards and the texts it makes of the ad hoc match.
import { tsvRow } from './tsv';
import type { AdhocEntry } from './types';

export const QUALITY_CARDS: readonly { key: string; title: string; about: string }[] = [
  { key: 'nameProblems', title: 'Nama sinonim / tidak ditemukan', about: 'Hasil cek nama yang perlu ditindaklanjuti.' },
  { key: 'noAuthorship', title: 'Spesies tanpa author nama', about: 'Author nama ilmiah belum diisi.' },
  { key: 'noFamily', title: 'Spesies tanpa famili', about: 'Klasifikasi famili kosong.' },
  { key: 'noVernacular', title: 'Spesies tanpa nama umum/daerah', about: 'Belum ada nama Indonesia atau nama daerah.' },
  { key: 'noMedia', title: 'Spesies tanpa media', about: 'Belum ada gambar atau media apa pun.' },
  { key: 'emptyContent', title: 'Spesies tanpa isi', about: 'Belum ada satu topik pun yang terisi.' },
  { key: 'mediaNoLicense', title: 'Media tanpa lisensi', about: 'Lisensi penting sebelum dipublikasikan.' },
  { key: 'duplicateNames', title: 'Nama ganda', about: 'Nama ilmiah yang tercatat lebih dari sekali.' },
];

// The lists stop at 500 rows; a full list may hold more.
export function qualityCount(n: number): string {
  return n >= 500 ? `${n}+` : String(n);
}

export function adhocLines(text: string): string[] {
  return text.split('\n').map((l) => l.trim()).filter((l) => l !== '');
}

export function adhocResult(e: AdhocEntry): 'Cocok' | 'Mirip' | 'Tidak ada' {
  if (e.exact.length) return 'Cocok';
  if (e.similar.length) return 'Mirip';
  return 'Tidak ada';
}

export function adhocTsv(entries: readonly AdhocEntry[]): string {
  const lines = ['Nama dicari\tHasil\tCocok/mirip'];
  for (const e of entries) {
    const found = e.exact.length ? e.exact.map((m) => m.name).join('; ') : e.similar.map((m) => `${m.name} (${m.distance})`).join('; ');
    lines.push(tsvRow([e.query, adhocResult(e), found]));
  }
  return lines.join('\n');
}
