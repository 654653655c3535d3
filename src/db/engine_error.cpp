#include "db/engine_error.h"

#include <sqlite3.h>

#include <string>

#include "db/write_wait.h"

namespace tk::db {

namespace {

const char* sentence_for(int code, std::string_view engine_text) {
    switch (code) {
        case SQLITE_CONSTRAINT_FOREIGNKEY: return kMissingReferenceText;
        case SQLITE_CONSTRAINT_UNIQUE:
        case SQLITE_CONSTRAINT_PRIMARYKEY:
            return "Data yang sama sudah ada; perubahan tidak disimpan";
        default: break;
    }
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            if (write_wait_last_was_own())
                return "Proyek sedang ditulis oleh pekerjaan lain di Tanakora ini (misalnya impor); tunggu sampai "
                       "pekerjaan itu selesai lalu coba lagi";
            return kProjectBusyText;
        case SQLITE_FULL:
            return "Disk penuh: perubahan tidak disimpan; kosongkan sebagian ruang disk lalu coba lagi";
        case SQLITE_CONSTRAINT:
            return "Perubahan ditolak karena melanggar aturan data proyek; tidak ada yang disimpan";
        case SQLITE_CORRUPT:
            return "Berkas database proyek rusak; tutup proyek dan pulihkan dari cadangan terbaru di folder backup";
        case SQLITE_NOTADB:
            return "Berkas ini bukan database Tanakora atau sudah rusak; pulihkan dari cadangan di folder backup";
        case SQLITE_IOERR:
            return "Gagal membaca atau menulis berkas proyek (galat disk); periksa disk atau penyimpanannya lalu coba lagi";
        case SQLITE_READONLY:
            return "Berkas proyek hanya bisa dibaca sehingga perubahan tidak disimpan; periksa izin berkas dan foldernya";
        case SQLITE_CANTOPEN:
            return "Berkas database tidak bisa dibuka; periksa apakah foldernya ada dan boleh ditulis";
        case SQLITE_NOMEM:
            return "Memori tidak cukup untuk menyelesaikan operasi database; tutup aplikasi lain lalu coba lagi";
        case SQLITE_TOOBIG:
            return "Data terlalu besar untuk disimpan dalam satu baris database";
        case SQLITE_ERROR:
            if (engine_text.find("pattern too complex") != std::string_view::npos)
                return "Pola pencarian terlalu panjang atau rumit; persingkat pola lalu coba lagi";
            return nullptr;
        default: return nullptr;
    }
}

bool says_it_all(int code) {
    if (code == SQLITE_CONSTRAINT_FOREIGNKEY) return true;
    switch (code & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_CANTOPEN:
        case SQLITE_FULL:
        case SQLITE_READONLY:
        case SQLITE_NOMEM: return true;
        default: return false;
    }
}

}  // namespace

Error engine_failure(int code, std::string_view engine_text) {
    std::string cause = engine_text.empty() ? std::string(sqlite3_errstr(code)) : std::string(engine_text);
    // A trigger's RAISE text is a message of the schema's own, already meant
    // for the user.
    if (code == SQLITE_CONSTRAINT_TRIGGER) return Error(std::move(cause));
    if (const char* sentence = sentence_for(code, engine_text)) {
        // These sentences say all the engine's text says, in the user's
        // words; the rest keep it as the cause.
        if (says_it_all(code)) return Error(sentence);
        return Error(sentence).caused_by(std::move(cause));
    }
    // Plain SQL errors come from the program's own statements, not from the
    // user's data; their text is the most useful thing to report as it is.
    if ((code & 0xff) == SQLITE_ERROR || code == SQLITE_OK) return Error(std::move(cause));
    return Error("Operasi database gagal").caused_by(std::move(cause));
}

Error missing_reference_named(Error e, std::string named) {
    // The sentence stands alone (nothing of the engine's text follows it).
    if (e.message() == kMissingReferenceText && e.causes().empty()) return Error(std::move(named));
    return e;
}

}  // namespace tk::db
