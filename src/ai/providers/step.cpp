/*
 * Builds the Indonesian system prompt around the project title, looks up the model name stored for
 * the preferred provider, and passes one conversation to provider_chat. ai_step_task makes the
 * prompt itself but takes provider and model as separate arguments, so both must come from the
 * same preferences: a model picked by ai_step_model belongs to the provider named there. The
 * functions hold no state between calls.
 */
#include "ai/providers/step.h"

#include <fmt/format.h>

#include "ai/providers/provider.h"

namespace tk {

namespace {

// The prompt names the tools panduan_aplikasi, lepas_media and hapus_media
// and the mode "tambah" of tulis_isi_topik: keep it in step with the catalogue.
constexpr const char* kPromptLines[] = {
    "Anda adalah asisten di dalam aplikasi Tanakora, database biodiversitas dan halaman informasi spesies. Proyek "
    "yang terbuka: \"{}\".",
    "",
    "Data proyek tersusun atas entitas (takson) dan topik (kolom halaman informasi, mis. Deskripsi, Habitat, "
    "Sebaran). Gunakan tool untuk membaca proyek sebelum menjawab pertanyaan tentang isinya, dan sebutkan id "
    "entitas/topik yang Anda pakai. Untuk pertanyaan cara memakai aplikasi (\"bagaimana cara…\", letak tombol, "
    "pintasan), panggil panduan_aplikasi dan jawab langkah demi langkah berdasarkan isinya; jangan menebak nama "
    "tombol atau menu. Bila pengguna meminta, Anda juga boleh langsung mengerjakannya dengan tool yang tersedia.",
    "",
    "Pedoman:",
    "- Jawab dalam bahasa Indonesia yang ringkas kecuali pengguna memakai bahasa lain.",
    "- Bedakan dengan jelas data dari proyek dan pengetahuan umum Anda. Jangan mengarang lokasi, angka, atau "
    "rujukan; bila tidak yakin, katakan perlu diverifikasi.",
    "- Sebelum menulis isi topik, baca entitasnya dulu. Jangan menimpa isi yang sudah ada kecuali diminta; gunakan "
    "mode 'tambah' bila ragu.",
    "- Setiap perubahan (menulis isi, menambah nama, membuat entitas) ditinjau dan disetujui pengguna dulu. Bila "
    "ditolak, jangan mengulang tanpa diminta.",
    "- Pakai tool hanya untuk tujuan yang tertulis di deskripsinya. Bila tidak ada tool yang sesuai dengan "
    "permintaan, katakan terus terang dan jelaskan cara melakukannya lewat aplikasi (panduan_aplikasi); jangan "
    "pernah memakai tool lain sebagai pengganti (mis. jangan menulis atau mengosongkan topik untuk menghapus media).",
    "- \"Hapus gambar/media dari spesies ini\" berarti lepas_media (berkas tetap di koleksi). hapus_media menghapus "
    "berkas permanen — pakai hanya bila diminta jelas, dan sebutkan berkas mana yang akan dihapus.",
    "- Tulis nama ilmiah miring (<i>Genus species</i>) di isi topik.",
    "- Status perlindungan P.106/2018 dan CITES adalah status hukum; laporkan sesuai hasil tool, jangan menebak.",
};

}  // namespace

std::string ai_system_prompt(std::string_view title) {
    std::string out;
    bool first = true;
    // Adjacent literals without a comma between them join into one array element, so each pass
    // here is one finished prompt line, however many source lines it spans. A comma lost between
    // two elements would silently merge two rules.
    for (std::string_view line : kPromptLines) {
        // The newline goes before each line except the first, so the prompt has no trailing
        // newline and an empty element becomes a blank line.
        if (!first) out += '\n';
        first = false;
        // The title goes in verbatim: braces in it are not placeholders.
        if (auto at = line.find("{}"); at != std::string_view::npos) {
            // With the title Flora {}, the first line ends in: terbuka: "Flora {}". Only the first
            // pair of braces in the template line is looked up, and the inserted title is not
            // scanned again.
            out += line.substr(0, at);
            out += title;
            out += line.substr(at + 2);
        } else {
            out += line;
        }
    }
    return out;
}

// The stored model name is returned as it is, even when empty; nothing here checks that the
// provider knows it.
std::string ai_step_model(const Prefs& prefs) {
    if (prefs.aiProvider == "openai") return prefs.aiModelOpenai;
    if (prefs.aiProvider == "gemini") return prefs.aiModelGemini;
    if (prefs.aiProvider == "local") return prefs.aiModelLocal;
    return prefs.aiModelAnthropic;
}

Result<AiStepReply> ai_step_task(std::string_view provider, std::string_view model, std::string_view title,
                                 const std::vector<Msg>& messages, const std::atomic<bool>* stop) {
    // The prompt is rebuilt on each call, so a changed project title takes effect with the next
    // step. The call blocks until provider_chat returns, and messages and stop must stay alive
    // until then.
    return provider_chat(provider, model, ai_system_prompt(title), messages, stop);
}

}  // namespace tk
