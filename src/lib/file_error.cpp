/*
 * Turns an errno value or a std::error_code into an Error whose message is an Indonesian sentence
 * and whose cause is the system's own text. Two tables supply the words, one for the attempted
 * action and one for common errno values. The error_code overload of file_failure hands generic
 * and system codes to the errno overload, so both word a failure alike. file_not_regular looks at
 * the path itself and goes through the error_code overload when that look fails.
 */
#include "lib/file_error.h"

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace tk {

namespace {

const char* action_text(FileAction action) {
    switch (action) {
        case FileAction::read: return "membaca";
        case FileAction::write: return "menulis";
        case FileAction::create: return "membuat";
        case FileAction::create_folder: return "membuat folder";
        case FileAction::open: return "membuka";
        case FileAction::remove: return "menghapus";
        case FileAction::rename: return "mengganti nama";
        case FileAction::copy: return "menyalin";
        case FileAction::list: return "membaca isi folder";
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets a compiler
    // warn when a new action has no verb.
    return "memakai";
}

// The usual reasons in words a user can act on; the rest keep the system's
// text alone.
const char* reason_text(int err) {
    switch (err) {
        case ENOENT: return "berkas atau folder itu tidak ada";
        case ENOTDIR: return "salah satu bagian jalurnya bukan folder";
        case EISDIR: return "itu folder, bukan berkas";
        case EACCES:
        case EPERM: return "tidak ada izin untuk itu";
        case ENOSPC:
#ifdef EDQUOT
        case EDQUOT:
#endif
            return "disk penuh; kosongkan sebagian ruang lalu coba lagi";
        case EROFS: return "disknya hanya bisa dibaca";
        case EEXIST: return "sudah ada berkas atau folder dengan nama itu";
        case ENOTEMPTY: return "folder itu tidak kosong";
        case ENAMETOOLONG: return "nama atau jalurnya terlalu panjang";
        case ELOOP: return "jalurnya berputar lewat tautan simbolik";
        case EMFILE:
        case ENFILE: return "terlalu banyak berkas yang sedang terbuka";
        case EIO: return "galat baca-tulis pada disk";
        case EXDEV: return "tidak bisa dipindah ke disk lain dengan cara ini";
        case EBUSY:
        case ETXTBSY: return "sedang dipakai program lain";
        // Callers must test for nullptr: file_failure then ends the sentence after the path, and
        // file_reason falls back to the system text.
        default: return nullptr;
    }
}

}  // namespace

Error file_failure(FileAction action, const std::filesystem::path& path, int err) {
    std::string message = fmt::format("Gagal {} {}", action_text(action), path.string());
    if (const char* reason = reason_text(err)) message += fmt::format(": {}", reason);
    // An err of 0 would make strerror describe success, so EIO stands in for the cause. The
    // sentence still gets no reason, because reason_text sees the 0.
    return Error(std::move(message)).caused_by(std::strerror(err ? err : EIO));
}

Error file_reason(int err) {
    const char* system_text = std::strerror(err ? err : EIO);
    if (const char* reason = reason_text(err)) return Error(reason).caused_by(system_text);
    return Error(system_text);
}

Error file_not_regular(const std::filesystem::path& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // status follows symbolic links, so a link is described by what it points at.
    const fs::file_status status = fs::status(path, ec);
    // Tested before ec, because a missing path can set ec as well and would then be worded as a
    // failed open.
    if (status.type() == fs::file_type::not_found) return Error(fmt::format("Berkas tidak ditemukan: {}", path.string()));
    if (ec) return file_failure(FileAction::open, path, ec);
    const char* what = nullptr;
    switch (status.type()) {
        case fs::file_type::directory: what = "folder, bukan berkas"; break;
        case fs::file_type::character:
        case fs::file_type::block: what = "berkas perangkat, bukan berkas biasa"; break;
        case fs::file_type::fifo: what = "pipa (FIFO), bukan berkas biasa"; break;
        case fs::file_type::socket: what = "soket, bukan berkas biasa"; break;
        default: what = "bukan berkas biasa"; break;
    }
    return Error(fmt::format("{} adalah {}", path.string(), what));
}

Error file_failure(FileAction action, const std::filesystem::path& path, const std::error_code& ec) {
    // Only values of these two categories are looked up as errno numbers. A code from another
    // category could share a number with an unrelated errno and get the wrong reason, so it keeps
    // its own message as the cause.
    if (ec.category() == std::generic_category() || ec.category() == std::system_category())
        return file_failure(action, path, ec.value());
    return Error(fmt::format("Gagal {} {}", action_text(action), path.string())).caused_by(ec.message());
}

}  // namespace tk
