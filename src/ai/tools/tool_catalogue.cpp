// The catalogue is data written as code: one row per tool, one row per
// argument. Limits and defaults live only in the descriptions (the schemas
// carry no bounds, defaults or extra-property rules) because several
// providers refuse or mangle those keywords; the executor enforces them.
#include "ai/tools/tools.h"

#include <optional>
#include "export/export_dispatch.h"

namespace tk {

namespace {

// The catalogue fills rows by position, so the field order is part of every row: a description
// needs {} before it when there is no enumeration. Reordering fields would shift values into the
// wrong keyword wherever the types still fit.
struct Arg {
    const char* name;
    const char* type;
    std::vector<std::string> enumeration = {};
    // Null leaves the keyword out of the schema altogether.
    const char* description = nullptr;
    bool required = false;
    // Set for list arguments. Without it no "items" is written, items_enum is ignored, and
    // tool_args_check would accept a list with elements of any type.
    const char* items_type = nullptr;
    std::vector<std::string> items_enum = {};
};

// Turns the rows into a JSON schema object. The row {"id", "integer", {}, "id entitas", true}
// becomes a property "id" with a type and a description, and "id" joins "required". The texts are
// copied into the JSON, so the rows may go away afterwards.
Json schema_of(const std::vector<Arg>& args) {
    Json properties = Json::object();
    Json required = Json::array();
    for (const Arg& a : args) {
        Json p = Json::object();
        p["type"] = a.type;
        if (a.description) p["description"] = a.description;
        if (!a.enumeration.empty()) p["enum"] = a.enumeration;
        if (a.items_type) {
            Json items = Json::object();
            items["type"] = a.items_type;
            if (!a.items_enum.empty()) items["enum"] = a.items_enum;
            p["items"] = std::move(items);
        }
        properties[a.name] = std::move(p);
        // The array keeps row order, and tool_args_check reports the first missing name in it.
        // Properties come out sorted by name whatever the row order.
        if (a.required) required.push_back(a.name);
    }
    Json schema = Json::object();
    schema["type"] = "object";
    schema["properties"] = std::move(properties);
    // Left out when no argument is required, and tool_args_check then skips that step.
    // "properties" is always written, even when empty.
    if (!required.empty()) schema["required"] = std::move(required);
    return schema;
}

// The rows are turned into the schema right here, so ToolDef holds only the finished JSON and no
// Arg.
ToolDef tool(const char* name, const char* label, ToolKind kind, const char* description,
             const std::vector<Arg>& args, bool always_ask = false) {
    return ToolDef{name, label, description, schema_of(args), kind, always_ask};
}

// Fills the row up to items_type, so that every element, not just the list, is checked to be an
// integer.
Arg int_list(const char* name, const char* description = nullptr, bool required = false) {
    return Arg{name, "array", {}, description, required, "integer"};
}

// Shared by cek_nama and terapkan_cek_nama, so that both take the same sources. It is built during
// static initialisation, so ai_tool_catalogue must not be called from another file's static
// initialiser, which may run earlier.
const std::vector<std::string> kNameSources = {"auto", "powo", "gbif", "worms", "col"};

// Asks the exporter for its ids, so a format it adds or drops shows up in the schema of ekspor
// without an edit here.
std::vector<std::string> export_formats() {
    const auto ids = export_format_ids();
    return std::vector<std::string>(ids.begin(), ids.end());
}

}  // namespace

// The switch has no default, which lets a compiler warn when a new kind lacks a case. The return
// after it covers a value outside the enum.
const char* tool_kind_word(ToolKind kind) {
    switch (kind) {
        case ToolKind::baca: return "baca";
        case ToolKind::periksa: return "periksa";
        case ToolKind::tulis: return "tulis";
    }
    return "baca";
}

// Builds a fresh list on every call, which the caller owns. A tool added here also needs a row of
// the same name in kArms, because ai_tool_execute answers "Tool tidak dikenal" when either is
// missing. The kind decides whether a tool can run in read-only mode: only baca can.
std::vector<ToolDef> ai_tool_catalogue() {
    using K = ToolKind;
    std::vector<ToolDef> out;
    // The argument is not marked required, so a call without it passes the check and asks for the
    // table of contents.
    out.push_back(tool(
        "panduan_aplikasi", "Membaca panduan aplikasi", K::baca,
        "Panduan cara memakai aplikasi Tanakora: letak tombol & menu, langkah-langkah, pintasan keyboard, dan "
        "akibat setiap tindakan (mis. menghapus topik, memulihkan isi, ekspor, cek nama, asisten AI, server MCP). "
        "Panggil ini untuk setiap pertanyaan \"bagaimana cara…\" dan jawab berdasarkan isinya, jangan menebak.",
        {{"pertanyaan", "string", {}, "Pertanyaan atau kata kunci, mis. 'hapus topik'. Kosong = daftar isi."}}));
    // An empty row list gives a schema with empty properties and no required names, so a call with
    // null arguments passes.
    out.push_back(tool("info_proyek", "Membaca info proyek", K::baca,
                       "Ringkasan proyek: judul, jumlah entitas/topik/media, famili terbanyak, dan kelengkapan isi. "
                       "Panggil ini dulu bila belum tahu isi proyek.",
                       {}));
    // The range of batas stands only in its text. A batas of 500 passes the schema check and
    // reaches tool_cari as it is.
    out.push_back(tool(
        "cari", "Mencari di proyek", K::baca,
        "Pencarian global di proyek: entitas (nama ilmiah, sinonim, nama umum/daerah), isi topik (dengan potongan "
        "teks), judul topik, dan media. Kata kunci ≥ 3 huruf agar isi topik ikut dicari.",
        {{"teks", "string", {}, "Kata kunci, mis. nama spesies, nama daerah, atau kata dalam isi", true},
         {"batas", "integer", {}, "Maksimum hasil per kelompok (1–30, bawaan 8)"}}));
    // Rows that stop after the type, such as hanya_spesies, take the defaults of Arg: optional and
    // without a description. The enum on status matters because a misspelt filter is refused with
    // the list of spellings instead of being dropped, which would return unfiltered entities.
    out.push_back(tool(
        "daftar_entitas", "Membaca daftar entitas", K::baca,
        "Daftar entitas (takson) dengan filter. Kembalikan id, nama ilmiah, peringkat, famili, nama umum, jumlah "
        "topik terisi, dan status konservasi singkat.",
        {{"teks", "string", {}, "Saring berdasarkan nama (opsional)"},
         {"famili", "string", {}, "Nama famili persis (opsional)"},
         {"status",
          "string",
          {"", "incomplete", "nomedia", "p106", "cites", "threatened", "nostatus", "review"},
          "incomplete = isi belum lengkap, nomedia = tanpa media, p106 = dilindungi P.106/2018, cites = tercantum "
          "CITES, threatened = IUCN CR/EN/VU, nostatus = status belum dicek, review = perlu ditinjau"},
         {"hanya_spesies", "boolean"},
         {"batas", "integer", {}, "1–200, bawaan 50"},
         {"mulai", "integer", {}, "Offset untuk halaman berikutnya"}}));
    // An id sent as the text "12" is refused by the schema check before the arm runs, even though
    // arg_int_required could read digits from text.
    out.push_back(tool("baca_entitas", "Membaca entitas", K::baca,
                       "Baca satu entitas lengkap: nama ilmiah & author, klasifikasi, nama lain (umum, daerah, "
                       "sinonim), status konservasi (IUCN, P.106/2018, CITES), dan isi setiap topik sebagai teks.",
                       {{"id", "integer", {}, "id entitas", true}}));
    // The topic ids listed here are what tulis_isi_topik expects in topik_id.
    out.push_back(tool("daftar_topik", "Membaca daftar topik", K::baca,
                       "Daftar topik (kolom halaman informasi): id, judul, kelompok, jenis isian "
                       "(richtext/text/number/choice/date), pilihan, dan berapa entitas yang sudah mengisinya.",
                       {}));
    // The kind is periksa and not baca because the result is stored in the project, so read-only
    // mode refuses this tool too.
    out.push_back(tool("cek_status_konservasi", "Mengecek status konservasi", K::periksa,
                       "Cek status konservasi satu entitas tingkat spesies: kategori IUCN Red List (via GBIF), "
                       "dilindungi Permen LHK P.106/2018, dan Apendiks CITES. Hasil disimpan di proyek.",
                       {{"id", "integer", {}, "id entitas", true}}));
    // Leaving out entitas_ids selects the species not checked yet, so an unreadable list must not
    // pass for a missing one. ["5"] is refused with "harus daftar bilangan bulat (elemen ke-1
    // tidak sesuai)", whereas arg_entity_ids would drop the text and return an empty list.
    out.push_back(tool(
        "cek_nama", "Mengecek nama ilmiah", K::periksa,
        "Cek nama ilmiah banyak entitas sekaligus ke POWO/WCVP (tumbuhan), GBIF, WoRMS, atau Catalogue of Life. "
        "Hasil per entitas: verdict (ok = valid, update = author/klasifikasi berbeda, synonym = sinonim, notfound = "
        "tidak ditemukan), nama diterima, author yang disarankan, dan perbedaannya. Status cek dicatat, tetapi nama "
        "TIDAK diubah — gunakan terapkan_cek_nama untuk itu. Tanpa entitas_ids: spesies yang belum pernah dicek. "
        "Maksimum 100 per panggilan.",
        {int_list("entitas_ids", "id entitas; kosong = spesies yang belum dicek"),
         {"sumber", "string", kNameSources, "bawaan auto: POWO untuk tumbuhan, GBIF untuk lainnya (sesuai Pengaturan)"},
         {"batas", "integer", {}, "1–100, bawaan 50"}}));
    // The list is required here, so the tool cannot fall back to a default set of entities. Being
    // required only means present, so an empty list still passes the check. The defaults of the
    // switches are told to the model in text alone, so changing one takes a change in the arm as
    // well as here.
    out.push_back(tool(
        "terapkan_cek_nama", "Menerapkan hasil cek nama", K::tulis,
        "Terapkan hasil cek nama ke entitas: ganti ke nama diterima (bila sinonim), perbaiki author, tambahkan "
        "sinonim dari sumber, dan lengkapi klasifikasi. Panggil cek_nama dulu dan sampaikan perbedaannya kepada "
        "pengguna. Hanya entitas dengan verdict update atau synonym yang berubah.",
        {int_list("entitas_ids", nullptr, true),
         {"sumber", "string", kNameSources},
         {"ganti_nama", "boolean", {}, "ganti sinonim ke nama diterima (bawaan false)"},
         {"perbaiki_author", "boolean", {}, "bawaan true"},
         {"tambah_sinonim", "boolean", {}, "bawaan true"},
         {"lengkapi_klasifikasi", "boolean", {}, "isi klasifikasi yang kosong (bawaan true)"}}));
    // This has the widest default of the writing tools: no entitas_ids means every entity, and
    // timpa also replaces filled columns. Marking the list as integers keeps a badly typed one
    // from ending up there.
    out.push_back(tool("lengkapi_klasifikasi", "Melengkapi klasifikasi", K::tulis,
                       "Isi kerajaan → famili (dan genus) dari GBIF Backbone berdasarkan genus, serta hubungkan "
                       "entitas ke hierarki famili → genus. Hanya kolom kosong yang diisi kecuali timpa = true. "
                       "Tanpa entitas_ids: semua entitas.",
                       {int_list("entitas_ids"),
                        {"timpa", "boolean", {}, "timpa klasifikasi yang sudah terisi (bawaan false)"}}));
    // sumber_foto and sumber_okurensi use all the fields of Arg, because the allowed values belong
    // to the elements and not to the list. For ["inat", "foto"] the refusal ends in "salah satu
    // dari: inat, gbif, commons (elemen ke-2 tidak sesuai)".
    out.push_back(tool(
        "unduh_foto_okurensi", "Mengunduh foto & okurensi daring", K::tulis,
        "Unduh foto berlisensi terbuka (iNaturalist research grade, GBIF, Wikimedia Commons) dan/atau catatan "
        "okurensi (GBIF, iNaturalist) untuk entitas tingkat spesies, langsung ke media & okurensi entitasnya. Foto "
        "tanpa lisensi terbuka ditolak otomatis. Maksimum 20 entitas per panggilan.",
        {int_list("entitas_ids", nullptr, true),
         {"foto", "boolean", {}, "bawaan true"},
         {"foto_per_entitas", "integer", {}, "1–20, bawaan 6"},
         {"sumber_foto", "array", {}, nullptr, false, "string", {"inat", "gbif", "commons"}},
         {"okurensi", "boolean", {}, "bawaan true"},
         {"okurensi_maks", "integer", {}, "per entitas, bawaan 300"},
         {"sumber_okurensi", "array", {}, nullptr, false, "string", {"gbif", "inat"}},
         {"negara", "string", {}, "kode negara ISO 2 huruf untuk okurensi, mis. ID; kosong = semua"},
         {"izinkan_nc", "boolean", {}, "izinkan foto CC BY-NC (bawaan true, sama dengan aplikasi)"}}));
    // The null before true skips the description of format. The enum already names the choices,
    // and accepts lists them when format is missing.
    out.push_back(tool(
        "ekspor", "Mengekspor ke berkas", K::tulis,
        "Ekspor ke berkas. Satu entitas + format pdf/docx/html = halaman informasi satu spesies. Banyak/semua "
        "entitas: pdf/docx berupa buku gabungan, html berupa situs statis (folder), atau data tabel/arsip (xlsx, "
        "csv, json, xml, dwca, sqlite). Berkas disimpan di folder Unduhan (atau `folder` di dalam folder pengguna) "
        "tanpa menimpa berkas yang ada; jalur hasil dikembalikan.",
        {{"format", "string", export_formats(), nullptr, true},
         int_list("entitas_ids", "kosong = semua entitas"),
         {"template", "string", {},
          "id template halaman: modern (bawaan), rimbara, editorial, atau id template impor pengguna"},
         {"folder", "string", {}, "folder tujuan di dalam folder pengguna, mis. ~/Documents; bawaan folder Unduhan"},
         {"judul", "string", {}, "judul buku/situs (bawaan judul proyek)"}}));
    // That isi must not be empty is said only in the description, since the schema checks nothing
    // but that it is a string. A missing mode passes, but one outside the two words is refused
    // before anything is written.
    out.push_back(tool(
        "tulis_isi_topik", "Menulis isi topik", K::tulis,
        "Tulis isi satu topik untuk satu entitas. `isi` boleh teks biasa (paragraf dipisah baris kosong) atau HTML "
        "sederhana (<p>, <i>, <b>, <ul>, <li>, <h3>). Nama ilmiah ditulis miring dengan <i>. Mode 'ganti' menimpa "
        "isi lama (versi lama tetap tersimpan di riwayat), 'tambah' menambahkan di akhir. Baca entitas dulu agar "
        "tidak menimpa isi yang sudah ada tanpa sengaja. Hanya untuk menulis teks: `isi` tidak boleh kosong, dan "
        "tool ini BUKAN untuk menghapus isi, media, atau data lain.",
        {{"entitas_id", "integer", {}, nullptr, true},
         {"topik_id", "integer", {}, nullptr, true},
         {"isi", "string", {}, nullptr, true},
         {"mode", "string", {"ganti", "tambah"}, "bawaan: ganti"}}));
    // When only jenis is missing, the refusal lists its choices: "(salah satu dari: umum, daerah,
    // sinonim, salah_terap) wajib diisi".
    out.push_back(tool(
        "tambah_nama_lain", "Menambah nama lain", K::tulis,
        "Tambahkan nama lain ke entitas: nama umum, nama daerah (sertakan bahasa/daerah), sinonim, atau salah terap.",
        {{"entitas_id", "integer", {}, nullptr, true},
         {"nama", "string", {}, nullptr, true},
         {"jenis", "string", {"umum", "daerah", "sinonim", "salah_terap"}, nullptr, true},
         {"bahasa", "string", {}, "mis. Indonesia, Inggris, Biak"},
         {"daerah", "string", {}, "mis. Papua Barat"},
         {"author", "string", {}, "author untuk sinonim"},
         {"sumber", "string"}}));
    // The distances are "number", so both 10 and 2.5 pass, while entitas_id is an integer and
    // refuses 5.0.
    out.push_back(tool(
        "periksa_kualitas_okurensi", "Memeriksa kualitas okurensi", K::baca,
        "Periksa semua catatan okurensi: titik di laut untuk spesies darat (lebih jauh dari buffer_km dari garis "
        "pantai; spesies laut — dikenali dari klasifikasi atau ditandai pengguna, tercantum di 'marine' — "
        "dilewati), kode negara yang tidak cocok dengan koordinat, titik yang jauh dari sebaran lain spesies yang "
        "sama, koordinat 0,0 / di luar rentang, presisi rendah, dan duplikat. Hanya membaca; tingkat 'periksa' "
        "belum tentu salah (mis. pulau terpencil yang memang bagian sebaran).",
        {{"buffer_km", "number", {}, "bawaan 10"},
         {"pencilan_km", "number", {}, "bawaan 1500"},
         {"entitas_id", "integer", {}, "batasi ke satu entitas (opsional)"}}));
    // media_id takes a list despite its singular name. A lone 7 is refused with "harus daftar
    // bilangan bulat".
    out.push_back(tool(
        "laporan_penggunaan_media", "Membaca laporan penggunaan media", K::baca,
        "Laporan penggunaan media: di mana setiap media dipakai (entitas, topik, glosarium) dan masalahnya — "
        "unused (belum ditautkan), trash (hanya dipakai entitas di Sampah), missing (berkas hilang), nolicense, "
        "nocreator, restricted (lisensi ND/hak cipta dilindungi), duplicate. Hanya membaca. Saring dengan "
        "'masalah' agar hasil ringkas.",
        {{"masalah",
          "string",
          {"unused", "trash", "missing", "nolicense", "nocreator", "restricted", "duplicate"},
          "hanya media dengan masalah ini (opsional)"},
         int_list("media_id", "batasi ke media ini (opsional)")}));
    // Supplies the media_id values that lepas_media and hapus_media take in media_ids.
    out.push_back(tool("media_entitas", "Membaca media entitas", K::baca,
                       "Daftar media (gambar, video, suara, dokumen, peta) yang ditautkan ke satu entitas: "
                       "media_id, nama berkas, jenis, keterangan, topik (null = galeri utama), dan apakah gambar "
                       "utama. Panggil ini sebelum melepas atau menghapus media.",
                       {{"entitas_id", "integer", {}, nullptr, true}}));
    // The call needs either media_ids or semua, which a list of required names cannot express.
    // Both are therefore optional in the schema, and a call with entitas_id alone gets through to
    // the arm.
    out.push_back(tool("lepas_media", "Melepas media dari entitas", K::tulis,
                       "Lepaskan media dari satu entitas (galeri utama dan topik). Berkas tetap ada di koleksi media "
                       "proyek dan bisa ditautkan lagi. Ini pilihan aman untuk permintaan 'hapus gambar dari "
                       "spesies ini'. Isi media_ids, atau semua = true untuk semua media entitas itu.",
                       {{"entitas_id", "integer", {}, nullptr, true}, int_list("media_ids"), {"semua", "boolean"}}));
    // The closing true sets always_ask, which no other row does. The kind tulis alone does not set
    // it.
    out.push_back(tool("hapus_media", "Menghapus media dari koleksi (permanen)", K::tulis,
                       "Hapus berkas media dari proyek secara permanen beserta semua tautannya ke entitas mana pun. "
                       "Tidak bisa diurungkan. Pakai hanya bila pengguna jelas meminta berkasnya dihapus dari "
                       "proyek; untuk sekadar mengeluarkan dari satu spesies gunakan lepas_media.",
                       {int_list("media_ids", nullptr, true)}, true));
    out.push_back(tool("buat_entitas", "Membuat entitas baru", K::tulis,
                       "Buat entitas baru. Nama ilmiah (Genus epitet) otomatis diurai dan dihubungkan ke hierarki "
                       "famili → genus bila famili diisi.",
                       {{"nama_ilmiah", "string", {}, nullptr, true}, {"author", "string"}, {"famili", "string"}}));
    return out;
}

// Searches a freshly built catalogue and moves the match out of it. def is a reference, so without
// std::move the whole schema would be copied. The result owns its data and stays valid after the
// temporary list is gone.
std::optional<ToolDef> ai_tool_find(std::string_view name) {
    for (auto& def : ai_tool_catalogue())
        if (def.name == name) return std::move(def);
    return std::nullopt;
}

OrderedJson tool_def_to_json(const ToolDef& def) { return record_to_json(def); }

}  // namespace tk
