// The text of the built-in guide. Every "## " section stands on its own,
// because the assistant is handed at most three of them at a time.
#pragma once

#include <string_view>

namespace tk {

// guide_sections relies on this layout: a section starts with two hashes and a space at the
// beginning of a line, its title fills that line, and the body follows. Quoted hashes in the
// middle of a line do not split anything. Titles are handed out as the table of contents and weigh
// five times as much as body text in the search, so they should contain the words users ask with,
// as "Menghapus topik" does. A raw string takes quotes and backslashes as they stand; only a
// closing parenthesis followed by GUIDE and a quote ends it.
inline constexpr std::string_view kAppGuide = R"GUIDE(# Panduan Tanakora

Panduan ini dibaca oleh asisten AI untuk menjawab pertanyaan tentang cara memakai aplikasi. Setiap bagian "##" berdiri sendiri. Pintasan ditulis untuk Linux (Ctrl, Alt, Shift). Semua perubahan tersimpan otomatis kecuali disebutkan lain.

## Tata letak & navigasi
Bilah sisi di kiri berisi halaman: Beranda (Ctrl+1), Ruang kerja Entitas & Topik (Ctrl+2), Topik (Ctrl+3), Media (Ctrl+4), Glosarium (Ctrl+5), Layanan web (Ctrl+6) dan Laporan (Ctrl+7). Ruang kerja entitas punya tiga kolom: daftar entitas di kiri, daftar topik entitas di tengah, dan editor isi di kanan; panel properti entitas dan panel media bisa dibuka di sisi kanan. Lebar kolom diubah dengan menyeret garis pemisah antarkolom. Semua pintasan keyboard tampil dengan Ctrl+/.

## Pencarian global (⌘K)
Tekan Ctrl+K untuk membuka kotak pencarian global. Kotak ini mencari entitas (nama ilmiah, sinonim, nama umum dan nama daerah), isi topik (dengan potongan teks), judul topik, media, dan juga perintah aplikasi. Gunakan panah atas/bawah untuk memilih dan Enter untuk membuka. Kata kunci minimal 3 huruf agar isi topik ikut dicari. Untuk menyaring daftar entitas saja, ketik di kotak saring di atas daftar entitas pada ruang kerja.

## Membuat proyek & membuka proyek
Proyek adalah folder berakhiran ".tanakora" yang berisi data.sqlite serta folder media, thumbs, backup dan cache. Proyek baru: menu Berkas → Proyek baru (Shift+Ctrl+N), pilih lokasi dan nama. Buka proyek: Berkas → Buka proyek (Ctrl+O) dan pilih foldernya; proyek terakhir tampil di Beranda. Tutup proyek dengan Shift+Ctrl+W. Untuk menyalin proyek, tutup dulu lalu salin seluruh foldernya di pengelola berkas.

## Menambah entitas
Tekan Ctrl+N atau tombol "+" di atas daftar entitas, ketik nama ilmiah (mis. "Ficus benjamina L."); genus, epitet dan author diurai otomatis, dan bila famili diisi entitas dihubungkan ke hierarki famili → genus. Untuk banyak sekaligus, tempel daftar nama (satu per baris) di dialog tambah massal. Dari spreadsheet gunakan Impor data (Ctrl+I).

## Menghapus & memulihkan entitas
Pilih entitas lalu tekan Delete atau klik kanan → "Pindahkan ke Sampah". Entitas di Sampah tidak tampil di daftar dan tidak diekspor, tetapi isi, nama lain dan medianya tetap tersimpan. Urungkan segera dengan Ctrl+Z, atau buka Sampah dan klik "Pulihkan". "Kosongkan Sampah" menghapus entitas di Sampah secara permanen.

## Mengubah data entitas (nama, author, klasifikasi, IUCN)
Buka panel Properti entitas di ruang kerja. Di sana nama ilmiah, author, peringkat, klasifikasi (kerajaan sampai genus), status taksonomi, kategori IUCN, catatan, serta penanda "perlu ditinjau" dan "dikecualikan" bisa diubah; perubahan tersimpan saat kolom ditinggalkan. Tombol "Lengkapi klasifikasi" mengisi kolom klasifikasi yang kosong dari GBIF Backbone.

## Topik: menambah, mengganti nama, mengurutkan
Topik adalah kolom halaman informasi (mis. Deskripsi, Habitat). Buka halaman Topik (Ctrl+3). Klik "Topik baru" untuk menambah, klik judul untuk mengganti nama, seret untuk mengurutkan. Setiap topik punya kelompok, jenis isian (richtext, text, number, choice, date), pilihan, istilah Darwin Core, warna, serta pilihan sembunyikan judul dan kecualikan dari ekspor.

## Menghapus topik
Di halaman Topik pilih topik lalu klik "Hapus topik". Menghapus topik juga menghapus isi topik itu di semua entitas, tetapi setiap isi yang dihapus tetap tersimpan di riwayat isi. Untuk memulihkan, buat lagi topik dengan judul yang sama lalu buka Riwayat isi dan pulihkan versi lamanya.

## Menulis isi topik
Pilih entitas lalu topik di ruang kerja dan tulis di editor. Isi tersimpan otomatis beberapa saat setelah berhenti mengetik. Editor mendukung tebal (Ctrl+B), miring (Ctrl+I) untuk nama ilmiah, daftar, tabel dan tautan. Alt+panah atas/bawah berpindah topik. Ringkasan Wikipedia bisa diambil dengan tombol Wikipedia di atas editor.

## Riwayat & memulihkan isi lama
Setiap kali isi topik diganti, versi lama disimpan di riwayat. Klik "Riwayat" di atas editor untuk melihat versi lama beserta waktunya, lalu klik "Pulihkan" pada versi yang diinginkan. Catatan perubahan proyek tampil di Beranda.

## Nama lain (nama umum, nama daerah, sinonim)
Di panel Properti entitas, bagian Nama lain, tambahkan nama umum, nama daerah (dengan bahasa dan daerah), sinonim (dengan author) atau salah terap. Tombol "Ambil nama umum" mengambil nama vernakular dari layanan daring.

## Media: menambah, mengurutkan, gambar utama
Seret berkas ke panel Media entitas atau klik "Tambah media". Media bisa ditautkan ke galeri utama entitas atau ke satu topik. Seret untuk mengurutkan; klik bintang untuk menjadikan gambar utama. Properti media (keterangan, pembuat, lisensi, pemegang hak) diubah di panel properti media. "Lepas" melepaskan media dari entitas tanpa menghapus berkasnya; menghapus dari koleksi dilakukan di halaman Media.

## Format media yang didukung (video, suara, dokumen)
Gambar: JPEG, PNG, WebP, GIF, TIFF, HEIC. Video: MP4, MOV, WebM. Suara: MP3, M4A, WAV, FLAC, OGG; spektrogram dibuat otomatis. Dokumen: PDF. Gambar mini dibuat untuk gambar, video (dengan ffmpeg) dan PDF (dengan pdftoppm). Saat ekspor, suara bisa diubah ke format yang diputar semua browser. Ekspor satu halaman HTML membatasi total media 40 MB.

## Halaman Media (koleksi media)
Halaman Media (Ctrl+4) menampilkan semua media proyek dengan kategori di kiri, kotak cari, dan saringan (tanpa lisensi, belum ditautkan, hilang). Alat di sana: buat ulang gambar mini, tautkan otomatis berdasarkan nama berkas, dan "Tampilkan di folder" untuk membuka berkas di pengelola berkas.

## Media: memilih banyak sekaligus (hapus / ubah properti massal)
Di halaman Media, Ctrl+klik atau Shift+klik untuk memilih banyak media, atau Ctrl+A untuk semua. Panel tindakan massal bisa mengubah lisensi, pembuat, kategori, atau menghapus media terpilih. Menghapus dari koleksi bersifat permanen dan melepas semua tautannya.

## Literatur (referensi)
Di panel Properti entitas, bagian Literatur, tambahkan rujukan (sitasi, DOI, URL, tahun). Rujukan yang sama bisa dipakai beberapa entitas; "Lepas" hanya melepaskan dari entitas ini.

## Okurensi & peta persebaran
Catatan okurensi (tanggal, lokasi, koordinat, pencatat) tampil di tab Okurensi entitas. Okurensi bisa diimpor dari spreadsheet, diunduh dari GBIF atau iNaturalist, atau ditambah manual. Peta persebaran dibuat dari okurensi dan wilayah botani atau negara, lalu disimpan sebagai media entitas.

## Peta okurensi interaktif
Peta interaktif menampilkan titik okurensi entitas terpilih, subset atau famili. Pilih lapisan peta, saring berdasarkan basis catatan, dan klik titik untuk melihat rinciannya.

## Cek nama ilmiah
Untuk satu entitas tekan Shift+Ctrl+K; untuk banyak entitas buka Layanan web (Ctrl+6). Nama dicek ke POWO/WCVP (tumbuhan), GBIF, WoRMS atau Catalogue of Life. Hasil: ok, update (author/klasifikasi berbeda), synonym, atau notfound. Pilih hasil lalu "Terapkan" untuk mengganti nama, memperbaiki author, menambah sinonim dan melengkapi klasifikasi.

## Status konservasi (IUCN, P.106/2018, CITES)
Shift+Ctrl+T mengecek status konservasi entitas aktif: kategori IUCN Red List (via GBIF), perlindungan Permen LHK P.106/2018 dan Apendiks CITES. Lencana status tampil di daftar entitas dan bisa disaring (dilindungi, CITES, terancam, belum dicek). Data status diperbarui dari Pengaturan.

## Foto & okurensi daring massal
Pilih entitas lalu "Unduh foto & okurensi daring". Foto diambil dari iNaturalist (research grade), GBIF dan Wikimedia Commons; hanya lisensi terbuka (CC0, CC BY, CC BY-SA, dan CC BY-NC bila diizinkan) yang diterima. Okurensi diambil dari GBIF dan iNaturalist, bisa dibatasi per negara.

## Memilih banyak entitas & tindakan massal
Di daftar entitas, Ctrl+klik atau Shift+klik untuk memilih banyak. Panel tindakan massal muncul: pindahkan ke Sampah, tandai perlu ditinjau, tambahkan ke subset, ubah induk, cek nama, cek status, atau ekspor entitas terpilih.

## Filter, urutan, dan tampilan hierarki
Di atas daftar entitas ada saringan teks, famili, status, subset dan peringkat, serta pilihan urutan (nama, famili, terakhir diubah, dibuat). Tampilan hierarki menampilkan pohon kerajaan → spesies. Angka di samping entitas menunjukkan jumlah topik yang sudah terisi.

## Subset
Subset adalah kelompok entitas pilihan sendiri (mis. "Papua"). Kelola subset dari saringan subset; tambahkan entitas lewat tindakan massal. Subset bisa dipakai untuk menyaring daftar dan ekspor.

## Glosarium
Halaman Glosarium (Ctrl+5) berisi istilah dan definisi, dikelompokkan per set. Istilah bisa menjadi alias istilah lain. Pada ekspor situs HTML, istilah glosarium di isi topik ditautkan otomatis ke halaman glosarium.

## Impor data
Impor data (Ctrl+I) menerima spreadsheet (XLSX, XLS, ODS, CSV), Darwin Core Archive, XML ekspor Tanakora, XML per entitas, dan okurensi. Untuk spreadsheet, cocokkan kolom dengan bidang entitas atau topik di pratinjau. Cadangan dibuat otomatis sebelum impor besar.

## Ekspor
Ekspor (Ctrl+E) membuat situs HTML statis, halaman HTML tunggal, PDF, DOCX, XLSX, CSV, JSON, XML, Darwin Core Archive atau salinan database. Pilih entitas (semua, subset, terpilih), template, judul, lisensi dan opsi media. Dari satu entitas, ekspor halaman informasinya lewat menu entitas.

## Pratinjau halaman informasi
Shift+Ctrl+P membuka pratinjau halaman informasi entitas aktif persis seperti hasil ekspor HTML, dengan template yang dipilih. Pratinjau diperbarui saat isi berubah.

## Laporan & kualitas data
Halaman Laporan (Ctrl+7) berisi laporan kualitas data (isi kosong, tanpa media, nama bermasalah), laporan daftar nama ad hoc (cocokkan daftar nama dengan proyek), cari & ganti di semua isi (Shift+Ctrl+F), dan pembersihan isi hasil tempel dari Word.

## Penggunaan media (Laporan & Kualitas)
Laporan penggunaan media menunjukkan di mana setiap media dipakai dan masalahnya: unused (belum ditautkan), trash (hanya dipakai entitas di Sampah), missing (berkas hilang), nolicense, nocreator, restricted (lisensi ND atau hak cipta dilindungi), duplicate.

## Kualitas okurensi (Laporan & Kualitas)
Pemeriksaan kualitas okurensi mencari titik di laut untuk spesies darat (lebih jauh dari buffer dari garis pantai), kode negara yang tidak cocok dengan koordinat, pencilan yang jauh dari sebaran lain, koordinat 0,0 atau di luar rentang, presisi rendah, dan duplikat. Spesies laut dilewati; tandai spesies sebagai laut atau darat secara manual bila perlu.

## Pembaruan aplikasi
Aplikasi memeriksa pembaruan saat dibuka dan dari menu Bantuan → Periksa pembaruan. Bila ada versi baru, klik "Pasang" lalu mulai ulang aplikasi.

## Cadangan & keamanan data
Cadangan database dibuat otomatis secara berkala ke folder backup proyek, dan bisa dibuat manual dengan Shift+Ctrl+B. Entitas yang dihapus masuk Sampah, dan isi lama tersimpan di riwayat, jadi hampir semua perubahan bisa dipulihkan.

## Pengaturan
Pengaturan (Ctrl+,) berisi kelompok: Proyek (judul, penulis, lisensi), Tampilan, Layanan web (sumber cek nama, kunci API), Media, Ekspor, Asisten AI, dan Server MCP.

## Template halaman informasi (impor & ekspor template)
Di Pengaturan → Template tampil daftar template (modern, rimbara, editorial dan template pengguna). Template bisa diekspor sebagai ZIP, disunting, diimpor kembali, digandakan atau dihapus (template bawaan tidak bisa dihapus).

## Asisten AI (⌘J)
Ctrl+J membuka atau menutup panel Asisten AI. Pilih penyedia (Anthropic, OpenAI, Gemini atau server lokal) dan simpan kunci API di Pengaturan; kunci disimpan di keyring sistem. Asisten membaca proyek lewat tool; setiap tindakan yang mengubah data meminta persetujuan kecuali persetujuan otomatis dinyalakan, dan menghapus media selalu ditanyakan. Tugas panjang tampil di panel tugas dan bisa dihentikan.

## Server MCP (Claude Desktop, Claude Code)
Aplikasi bisa dijalankan sebagai server MCP ("tanakora mcp <folder proyek>") agar klien AI luar memakai tool yang sama. Salin konfigurasi dari Pengaturan → Server MCP ke klien. Mode hanya-baca menawarkan tool baca saja.

## Masalah umum
Proyek tidak bisa dibuka: pastikan folder berisi data.sqlite. Media hilang: pakai laporan penggunaan media lalu tautkan ulang. Layanan web gagal: periksa koneksi dan proxy. Aplikasi lambat pada proyek besar: tutup panel yang tidak dipakai dan gunakan saringan.
)GUIDE";

}  // namespace tk
