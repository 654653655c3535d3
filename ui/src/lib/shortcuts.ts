// The keyboard shortcuts the dialog lists. The keys themselves belong to the
// application menu and the screens; this table only describes them.

export interface Shortcut {
  keys: string[];
  label: string;
}

export interface ShortcutSection {
  title: string;
  entries: Shortcut[];
}

const s = (keys: string[], label: string): Shortcut => ({ keys, label });

export const SHORTCUTS: readonly ShortcutSection[] = [
  {
    title: 'Umum',
    entries: [
      s(['⌘', 'K'], 'Pencarian global: entitas, isi topik, topik, media & perintah'),
      s(['⌘', '/'], 'Tampilkan pintasan keyboard'),
      s(['⌘', 'J'], 'Buka / tutup Asisten AI'),
      s(['⌘', ','], 'Pengaturan'),
      s(['⌘', 'O'], 'Buka proyek'),
      s(['⇧', '⌘', 'N'], 'Proyek baru'),
      s(['⇧', '⌘', 'W'], 'Tutup proyek'),
      s(['⇧', '⌘', 'B'], 'Cadangkan sekarang'),
      s(['⌘', 'I'], 'Impor data'),
      s(['⌘', 'E'], 'Ekspor'),
      s(['⇧', '⌘', 'F'], 'Cari & ganti di semua isi'),
      s(['Esc'], 'Tutup dialog atau palet'),
    ],
  },
  {
    title: 'Halaman',
    entries: [
      s(['⌘', '1'], 'Beranda'),
      s(['⌘', '2'], 'Ruang kerja Entitas & Topik'),
      s(['⌘', '3'], 'Topik'),
      s(['⌘', '4'], 'Media'),
      s(['⌘', '5'], 'Glosarium'),
      s(['⌘', '6'], 'Layanan web'),
      s(['⌘', '7'], 'Laporan'),
    ],
  },
  {
    title: 'Ruang kerja — berpindah',
    entries: [
      s(['⌘', '↑ / ↓'], 'Topik sebelumnya / berikutnya (di ujung daftar lanjut ke entitas lain)'),
      s(['⌘', '← / →'], 'Entitas sebelumnya / berikutnya'),
      s(['⌃', '⌘', '1'], 'Fokus ke panel Topik'),
      s(['⌃', '⌘', '2'], 'Fokus ke panel Entitas'),
      s(['⌃', '⌘', '3'], 'Fokus ke teks topik'),
      s(['⌃', '⌘', '4'], 'Fokus ke panel bawah (Media, Nama Lain, …)'),
      s(['⌃', '⌘', '5'], 'Fokus ke panel Properti'),
      s(['F6'], 'Panel berikutnya (⇧F6: sebelumnya)'),
      s(['⇧', '⌘', '] / ['], 'Tab panel bawah berikutnya / sebelumnya'),
      s(['⌘', 'F'], 'Cari entitas'),
      s(['⌘', 'N'], 'Entitas baru'),
    ],
  },
  {
    title: 'Ruang kerja — entitas aktif',
    entries: [
      s(['⇧', '⌘', 'K'], 'Cek nama ilmiah'),
      s(['⇧', '⌘', 'T'], 'Cek status konservasi (IUCN, P.106, CITES)'),
      s(['⇧', '⌘', 'P'], 'Pratinjau halaman informasi'),
      s(['⇧', '⌘', 'R'], 'Tandai / hapus tanda perlu ditinjau'),
      s(['⌘', '⌫'], 'Hapus entitas (ke Sampah)'),
      s(['⌘', 'S'], 'Simpan properti entitas'),
      s(['⌘', '= / − / 0'], 'Perbesar / perkecil / ukuran asli teks isi'),
    ],
  },
  {
    title: 'Di dalam daftar & panel',
    entries: [
      s(['↑ / ↓'], 'Pilih entitas, topik, atau simpul pohon sebelumnya / berikutnya'),
      s(['⇧', '↑ / ↓'], 'Perluas pilihan entitas'),
      s(['Home / End'], 'Ke awal / akhir daftar'),
      s(['PgUp / PgDn'], 'Lompat satu layar'),
      s(['⌘', 'A'], 'Pilih semua entitas yang tampil'),
      s(['Esc'], 'Batalkan pilihan ganda'),
      s(['← / →'], 'Pohon: tutup / buka simpul'),
      s(['Enter'], 'Topik: ganti nama · Pohon: pilih'),
      s(['⌥', '↑ / ↓'], 'Topik: pindahkan ke atas / bawah'),
      s(['⌥', '← / →'], 'Media: geser urutan (yang pertama jadi gambar utama)'),
      s(['Tab'], 'Berpindah antartombol & isian'),
    ],
  },
  {
    title: 'Editor teks',
    entries: [
      s(['⌘', 'B / I / U'], 'Tebal / miring / garis bawah'),
      s(['⇧', '⌘', 'S'], 'Coret'),
      s(['⌥', '⌘', '3 / 4'], 'Judul tingkat 3 / 4'),
      s(['⇧', '⌘', '8 / 7'], 'Daftar berpoin / bernomor'),
      s(['⌘', 'Z'], 'Urungkan (⇧⌘Z: ulangi)'),
    ],
  },
];

export function filterShortcuts(query: string, table: readonly ShortcutSection[] = SHORTCUTS): ShortcutSection[] {
  const q = query.trim().toLowerCase();
  if (!q) return table.map((sec) => ({ ...sec, entries: [...sec.entries] }));
  return table
    .map((sec) => ({
      ...sec,
      entries: sec.entries.filter((e) => `${e.label} ${e.keys.join(' ')}`.toLowerCase().includes(q)),
    }))
    .filter((sec) => sec.entries.length > 0);
}
