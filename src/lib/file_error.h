// A failure of the operating system on a file or folder as a person reads
// it: an Indonesian sentence saying what could not be done with which path,
// and why in plain words where the reason is a common one, with the
// system's own text kept as the cause ("Gagal membaca /data/jenis.csv:
// berkas atau folder itu tidak ada: No such file or directory"). Every
// feature that touches the user's files words such failures through here.
#pragma once

#include <filesystem>
#include <system_error>

#include "lib/error.h"

namespace tk {

enum class FileAction { read, write, create, create_folder, open, remove, rename, copy, list };

// `err` is an errno value.
Error file_failure(FileAction action, const std::filesystem::path& path, int err);
Error file_failure(FileAction action, const std::filesystem::path& path, const std::error_code& ec);

// What a path that is no regular file is, in a sentence naming it ("{}
// adalah folder, bukan berkas"); a path that cannot be looked at gives the
// system's reason, one that is not there "Berkas tidak ditemukan: {}".
Error file_not_regular(const std::filesystem::path& path);

// The reason alone, for callers that name the file in their own sentence
// ("berkas atau folder itu tidak ada: No such file or directory"); a reason
// without words of its own is the system's text alone.
Error file_reason(int err);

}  // namespace tk
