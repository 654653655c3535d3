// The keyboard shortcuts the dialog lists. The keys themselves belong to the
// application menu and the screens; this table only describes them, in the
// menu's notation, and writes them for the desktop it runs on.
import { currentPlatform, keyLabel, type Platform } from './platform';

export interface Shortcut {
  keys: string;
  label: string;
}

export interface ShortcutSection {
  title: string;
  entries: Shortcut[];
}

export function shortcutSections(p: Platform = currentPlatform()): ShortcutSection[] {
  const k = (accelerator: string) => keyLabel(accelerator, p);
  const s = (accelerator: string, label: string): Shortcut => ({ keys: k(accelerator), label });
  return [
  {
    title: 'Umum',
    entries: [
      s('CmdOrCtrl+K', 'Pencarian global: entitas, isi topik, topik, media & perintah'),
      s('CmdOrCtrl+/', 'Tampilkan pintasan keyboard'),
      s('CmdOrCtrl+J', 'Buka / tutup Asisten AI'),
      s('CmdOrCtrl+,', 'Pengaturan'),
      s('CmdOrCtrl+O', 'Buka proyek'),
      s('Shift+CmdOrCtrl+N', 'Proyek baru'),
      s('Shift+CmdOrCtrl+W', 'Tutup proyek'),
      s('Shift+CmdOrCtrl+B', 'Cadangkan sekarang'),
      s('CmdOrCtrl+I', 'Impor data'),
      s('CmdOrCtrl+E', 'Ekspor'),
      s('Shift+CmdOrCtrl+F', 'Cari & ganti di semua isi'),
      s('Esc', 'Tutup dialog atau palet'),
    ],
  },
  {
    title: 'Halaman',
    entries: [
      s('CmdOrCtrl+1', 'Beranda'),
      s('CmdOrCtrl+2', 'Ruang kerja Entitas & Topik'),
      s('CmdOrCtrl+3', 'Topik'),
      s('CmdOrCtrl+4', 'Media'),
      s('CmdOrCtrl+5', 'Glosarium'),
      s('CmdOrCtrl+6', 'Layanan web'),
      s('CmdOrCtrl+7', 'Laporan'),
    ],
  },
  {
    title: 'Ruang kerja — berpindah',
    entries: [
      s('CmdOrCtrl+↑ / ↓', 'Topik sebelumnya / berikutnya (di ujung daftar lanjut ke entitas lain)'),
      s('CmdOrCtrl+← / →', 'Entitas sebelumnya / berikutnya'),
      s('Cmd+Ctrl+1', 'Fokus ke panel Topik'),
      s('Cmd+Ctrl+2', 'Fokus ke panel Entitas'),
      s('Cmd+Ctrl+3', 'Fokus ke teks topik'),
      s('Cmd+Ctrl+4', 'Fokus ke panel bawah (Media, Nama Lain, …)'),
      s('Cmd+Ctrl+5', 'Fokus ke panel Properti'),
      s('F6', `Panel berikutnya (${k('Shift+F6')}: sebelumnya)`),
      s('Shift+CmdOrCtrl+] / [', 'Tab panel bawah berikutnya / sebelumnya'),
      s('CmdOrCtrl+F', 'Cari entitas'),
      s('CmdOrCtrl+N', 'Entitas baru'),
    ],
  },
  {
    title: 'Ruang kerja — entitas aktif',
    entries: [
      s('Shift+CmdOrCtrl+K', 'Cek nama ilmiah'),
      s('Shift+CmdOrCtrl+T', 'Cek status konservasi (IUCN, P.106, CITES)'),
      s('Shift+CmdOrCtrl+P', 'Pratinjau halaman informasi'),
      s('Shift+CmdOrCtrl+R', 'Tandai / hapus tanda perlu ditinjau'),
      s('CmdOrCtrl+Backspace', 'Hapus entitas (ke Sampah)'),
      s('CmdOrCtrl+S', 'Simpan properti entitas'),
      s('CmdOrCtrl+= / − / 0', 'Perbesar / perkecil / ukuran asli teks isi'),
    ],
  },
  {
    title: 'Di dalam daftar & panel',
    entries: [
      s('↑ / ↓', 'Pilih entitas, topik, atau simpul pohon sebelumnya / berikutnya'),
      s('Shift+↑ / ↓', 'Perluas pilihan entitas'),
      s('Home / End', 'Ke awal / akhir daftar'),
      s('PgUp / PgDn', 'Lompat satu layar'),
      s('CmdOrCtrl+A', 'Pilih semua entitas yang tampil'),
      s('Esc', 'Batalkan pilihan ganda'),
      s('← / →', 'Pohon: tutup / buka simpul'),
      s('Enter', 'Topik: ganti nama · Pohon: pilih'),
      s('Alt+↑ / ↓', 'Topik: pindahkan ke atas / bawah'),
      s('Alt+← / →', 'Media: geser urutan (yang pertama jadi gambar utama)'),
      s('Tab', 'Berpindah antartombol & isian'),
    ],
  },
  {
    title: 'Editor teks',
    entries: [
      s('CmdOrCtrl+B / I / U', 'Tebal / miring / garis bawah'),
      s('Shift+CmdOrCtrl+S', 'Coret'),
      s('Alt+CmdOrCtrl+3 / 4', 'Judul tingkat 3 / 4'),
      s('Shift+CmdOrCtrl+8 / 7', 'Daftar berpoin / bernomor'),
      s('CmdOrCtrl+Z', `Urungkan (${k('CmdOrCtrl+Shift+Z')}: ulangi)`),
    ],
  },
  ];
}

export function filterShortcuts(query: string, table: readonly ShortcutSection[] = shortcutSections()): ShortcutSection[] {
  const q = query.trim().toLowerCase();
  if (!q) return table.map((sec) => ({ ...sec, entries: [...sec.entries] }));
  return table
    .map((sec) => ({
      ...sec,
      entries: sec.entries.filter((e) => `${e.label} ${e.keys}`.toLowerCase().includes(q)),
    }))
    .filter((sec) => sec.entries.length > 0);
}
