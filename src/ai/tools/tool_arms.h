// The arms of the executor, one function per tool, each taking the open
// project and the argument value and answering the output value. The
// executor writes the value; JSON objects here are the sorted kind, so the
// keys come out in ascending byte order whatever order an arm sets them in.
#pragma once

#include "ai/tools/tools.h"
#include "repo/records.h"

namespace tk {

using ToolArm = Result<Json> (*)(OpenProject& project, const Json& args);

// Reading tools.
Result<Json> tool_panduan_aplikasi(OpenProject& p, const Json& args);
Result<Json> tool_info_proyek(OpenProject& p, const Json& args);
Result<Json> tool_cari(OpenProject& p, const Json& args);
Result<Json> tool_daftar_entitas(OpenProject& p, const Json& args);
Result<Json> tool_baca_entitas(OpenProject& p, const Json& args);
Result<Json> tool_daftar_topik(OpenProject& p, const Json& args);
Result<Json> tool_periksa_kualitas_okurensi(OpenProject& p, const Json& args);
Result<Json> tool_laporan_penggunaan_media(OpenProject& p, const Json& args);
Result<Json> tool_media_entitas(OpenProject& p, const Json& args);

// Online names, statuses and classification.
Result<Json> tool_cek_status_konservasi(OpenProject& p, const Json& args);
Result<Json> tool_cek_nama(OpenProject& p, const Json& args);
Result<Json> tool_terapkan_cek_nama(OpenProject& p, const Json& args);
Result<Json> tool_lengkapi_klasifikasi(OpenProject& p, const Json& args);

// Writes.
Result<Json> tool_tulis_isi_topik(OpenProject& p, const Json& args);
Result<Json> tool_tambah_nama_lain(OpenProject& p, const Json& args);
Result<Json> tool_buat_entitas(OpenProject& p, const Json& args);
Result<Json> tool_lepas_media(OpenProject& p, const Json& args);
Result<Json> tool_hapus_media(OpenProject& p, const Json& args);

// Downloads and exports.
Result<Json> tool_unduh_foto_okurensi(OpenProject& p, const Json& args);
Result<Json> tool_ekspor(OpenProject& p, const Json& args);

// The conservation status of one taxon as the read tools show it: keys
// "cites", "dicek", "dilindungi_p106", "iucn".
Result<Json> conservation_status_text(db::Connection& conn, const Taxon& taxon);

// A value the repository built in declared order, as a sorted object.
Json json_sorted(const OrderedJson& value);

}  // namespace tk
