/*
 * Moves template packages in and out of the user template folder: it lists, exports, installs,
 * duplicates and deletes them. An install collects the accepted files from a ZIP or a folder into
 * a TemplatePackageFiles, compiles the pages as a check, fills the gaps in the manifest, derives
 * the id from the name and only then writes to a staging folder that is committed as a whole.
 * Duplicating writes the source template to a temporary folder and runs the same install on it, so
 * a copy meets the same checks. Export goes the other way, from template_files_get into a ZIP with
 * a readme.
 */
#include "export/site/template_package.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>
#include <zip.h>

#include "export/site/site_env.h"
#include "export/site/template_resolve.h"
#include "lib/private_folder.h"
#include "lib/unicode.h"
#include "lib/user_file.h"
#include "lib/atomic_write.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

constexpr const char* kManifestFile = "template.json";
// Written on export only; an import passes over it, as it is neither the manifest nor one of
// kTemplateFiles.
constexpr const char* kReadmeFile = "BACA-SAYA.txt";

bool template_file_name(std::string_view name) {
    for (const char* f : kTemplateFiles)
        if (name == f) return true;
    return false;
}

Error system_error_of(const std::error_code& ec) { return Error(ec.message()); }

// Removes a folder when the scope ends, unless released.
class FolderGuard {
public:
    explicit FolderGuard(fs::path folder) : folder_(std::move(folder)) {}
    ~FolderGuard() {
        if (!folder_.empty()) {
            // The error_code overload keeps a failed removal from throwing out of the destructor.
            std::error_code ec;
            fs::remove_all(folder_, ec);
        }
    }
    FolderGuard(const FolderGuard&) = delete;
    FolderGuard& operator=(const FolderGuard&) = delete;
    void release() { folder_.clear(); }

private:
    fs::path folder_;
};

// The last component of a member name, "/" and "\" both separating.
std::string last_component(std::string_view name) {
    // A package may wrap its files in a folder: "Hutan/base.html" and "Hutan\base.html" both give
    // "base.html". As the path is dropped here, the archive never chooses the folder a file is
    // written to.
    const size_t cut = name.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? name : name.substr(cut + 1));
}

// The name a package without one in its manifest takes from its file:
// "Template Hutan.zip" installs as "Hutan".
std::string name_from_path(const fs::path& path) {
    std::string last = path.filename().string();
    if (last.empty() || last == "." || last == "..") return "Template";
    const size_t dot = last.rfind('.');
    // Cuts the last extension only, so "a.b.zip" gives "a.b". A name whose only dot comes first,
    // such as ".zip", is kept whole, as cutting it would leave nothing.
    if (dot != std::string::npos && !(dot == 0 && last.find('.') == dot)) last.resize(dot);
    while (last.starts_with("Template ")) last.erase(0, 9);
    // A file name on disk need not be UTF-8, but the result goes into the manifest's JSON.
    last = utf8_lossy(last);
    return utf8_trim(last).empty() ? "Template" : last;
}

// Reads every accepted member of a ZIP in archive order.
Status collect_zip(const fs::path& path, TemplatePackageFiles& pkg) {
    if (auto checked = user_file_check(path); !checked) return fail(checked.error());
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        Error e("Berkas bukan paket template (.zip)");
        // The message belongs to err, so it has to be read before zip_error_fini.
        e.caused_by(zip_error_strerror(&err));
        zip_error_fini(&err);
        return fail(std::move(e));
    }
    // Closes the archive on every return below without writing anything back.
    std::unique_ptr<zip_t, void (*)(zip_t*)> hold(z, [](zip_t* a) { zip_discard(a); });
    const zip_int64_t count = zip_get_num_entries(z, 0);
    uint64_t inflated = 0;  // over every member read
    const auto package_too_big = [] {
        return fail(fmt::format("Paket template terlalu besar: isinya lebih dari {} MB setelah diekstrak",
                                kTemplatePackageMaxBytes >> 20));
    };
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* raw = zip_get_name(z, static_cast<zip_uint64_t>(i), 0);
        if (!raw) return fail(zip_strerror(z));
        const std::string_view full = raw;
        // Folder entries carry no content, and "__MACOSX" is the side folder that macOS adds to
        // its archives.
        if (full.empty() || full.ends_with('/') || full.ends_with('\\') || full.starts_with("__MACOSX")) continue;
        const std::string name = last_component(full);
        // Other members are skipped before they are opened, so images or notes in a package
        // neither fail the import nor count towards the size limits.
        if (name != kManifestFile && !template_file_name(name)) continue;
        zip_stat_t st;
        zip_stat_init(&st);
        // An early refusal from the stated size, before anything is inflated. A missing size is no
        // error, since the read loop applies both limits again.
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) {
            if (st.size > kTemplateFileMaxBytes) return fail(fmt::format("{} terlalu besar (maks. 2 MB)", name));
            if (inflated + st.size > kTemplatePackageMaxBytes) return package_too_big();
        }
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        if (!f) return fail(zip_strerror(z));
        // The stated size may lie: count what actually inflates.
        std::string text;
        char buf[1 << 16];
        std::optional<Error> broken;
        bool too_big = false, package_full = false;
        // Both limits are tested before the chunk is appended, so text never grows past the file
        // limit. The loop leaves through flags rather than returns, so that zip_fclose below runs
        // on each way out.
        for (;;) {
            const zip_int64_t n = zip_fread(f, buf, sizeof buf);
            if (n < 0) {
                broken = Error(zip_file_strerror(f));
                break;
            }
            if (n == 0) break;
            if (text.size() + static_cast<size_t>(n) > kTemplateFileMaxBytes) {
                too_big = true;
                break;
            }
            if (inflated + static_cast<uint64_t>(n) > kTemplatePackageMaxBytes) {
                package_full = true;
                break;
            }
            inflated += static_cast<uint64_t>(n);
            text.append(buf, static_cast<size_t>(n));
        }
        zip_fclose(f);
        if (too_big) return fail(fmt::format("{} terlalu besar (maks. 2 MB)", name));
        if (package_full) return package_too_big();
        // A member that cannot be inflated gets the same headline as one with bad text; the cause
        // tells them apart.
        if (broken) return fail(Error(fmt::format("{} bukan teks UTF-8", name)).caused_by(broken->text()));
        if (!utf8_valid(text))
            return fail(Error(fmt::format("{} bukan teks UTF-8", name))
                            .caused_by(fmt::format("urutan tidak sah pada bita {}", utf8_invalid_at(text))));
        TK_TRY(template_package_add_file(pkg, name, std::move(text)));
    }
    return {};
}

// Unlike collect_zip, this passes over a file that is missing, unreadable or not UTF-8. Only a
// refused manifest sets status, which is otherwise left as the caller made it.
void collect_folder(const fs::path& folder, TemplatePackageFiles& pkg, Status& status) {
    static constexpr const char* kOrder[] = {"base.html", "sheet.html", "index.html", "glossary.html", "style.css",
                                             "template.json"};
    for (const char* name : kOrder) {
        auto text = user_file_read(folder / name);
        if (!text || !utf8_valid(*text)) continue;
        if (auto added = template_package_add_file(pkg, name, std::move(*text)); !added) {
            status = added;
            return;
        }
    }
}

// The engine's description without the file name it starts with, which the
// message already carries.
std::string compile_description(const std::string& file, const Error& e) {
    std::string text = e.text();
    // The caller puts "base.html: " in front, so a description that starts with "base.html, "
    // would name the file twice.
    const std::string lead = file + ", ";
    if (text.starts_with(lead)) text.erase(0, lead.size());
    return text;
}

}  // namespace

std::string template_readme_text() {
    static constexpr std::pair<const char*, const char*> kRows[] = {
        {"template.json", "nama, deskripsi, dasar (modern | rimbara | editorial), aksen (#rrggbb)"},
        {"base.html", "kerangka halaman (head, header, footer)"},
        {"sheet.html", "halaman informasi satu spesies"},
        {"index.html", "halaman daftar isi situs"},
        {"glossary.html", "halaman glosarium"},
        {"style.css", "seluruh gaya halaman (menggantikan gaya bawaan)"},
    };
    const std::string title = "Paket template Tanakora";
    // The underline counts bytes, which equals the visible width only while the title is ASCII: 23
    // here.
    std::string out = title + "\n" + std::string(title.size(), '=') + "\n\nIsi paket:\n";
    // The names are padded to 16 columns: "glossary.html" has 13 characters and gets three spaces.
    for (const auto& [file, what] : kRows) out += fmt::format("  {:<16}{}\n", file, what);
    // Appended as plain text, not through fmt::format, so the doubled braces of the Jinja samples
    // reach the reader as they stand.
    out +=
        "\n"
        "Semua berkas boleh dihapus kecuali template.json; berkas yang tidak ada diambil dari template dasar.\n"
        "Template memakai sintaks Jinja (mesin template bawaan Tanakora, yang berbeda dari Jinja dengan sengaja: nama "
        "filter, uji atau metode yang tidak dikenal ditolak saat paket diimpor, begitu pula lipsum() dan metode yang "
        "mengubah daftar atau peta seperti append() dan update(); bilangan bulat paling besar 64 bit; filter random "
        "memilih dengan urutan tetap sehingga halaman yang sama selalu sama; dan ukuran serta lama pembuatan satu "
        "halaman dibatasi): {{ variabel }}, {% if %}, {% for %}, {% block %}.\n"
        "Variabel penting di sheet.html: s.taxon (scientificName, authorship, family, rank, iucnCategory, ...),\n"
        "s.vernacular, s.status, sections (judul & isi topik), media, name_html, site (title, accent, author, year).\n"
        "Lihat berkas bawaan hasil ekspor sebagai contoh lengkap.\n"
        "\n"
        "Setelah menyunting, kompres foldernya menjadi .zip lalu impor lewat Pengaturan -> Template.\n"
        "Template berlaku untuk ekspor HTML dan Pratinjau; PDF dan Word memakai gaya huruf template dasarnya.\n";
    return out;
}

std::vector<TemplateInfo> templates_list() {
    std::vector<TemplateInfo> out;
    for (const auto& p : template_presets()) out.push_back(builtin_template_info(p));
    std::vector<TemplateInfo> users;
    std::error_code ec;
    // If the folder is missing or cannot be opened, ec is set and the list holds just the presets.
    fs::directory_iterator it(user_template_dir(), ec);
    if (!ec) {
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) break;
            // The load doubles as the filter: an entry whose name is no valid id, or that has no
            // valid template.json, is left out.
            if (auto loaded = user_template_load(utf8_lossy(it->path().filename().native())))
                users.push_back(std::move(loaded->first));
        }
    }
    // Only the user templates are sorted; the presets stay in front in their table order.
    for (auto& u : templates_sort(std::move(users))) out.push_back(std::move(u));
    return out;
}

Status template_export(const std::string& id, const fs::path& dest) {
    TK_ASSIGN(auto got, template_files_get(id));
    auto& [manifest, files] = got;
    // Written under a temporary name and renamed when whole: a failed or
    // cancelled export leaves an earlier package of that name as it was.
    TK_ASSIGN(auto out, ReplacingFile::create(dest));
    // libzip opens the temporary file by its path, so the descriptor from create() is closed
    // first.
    TK_TRY(out.close_descriptor());
    int code = 0;
    zip_t* z = zip_open(out.temp_path().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) {
        zip_error_t err;
        zip_error_init_with_code(&err, code);
        Error e(fmt::format("Gagal membuat {}", dest.string()));
        e.caused_by(zip_error_strerror(&err));
        zip_error_fini(&err);
        return fail(std::move(e));
    }
    // zip_source_buffer copies nothing, and the bytes are read only in zip_close. The list must
    // therefore be complete before the first entry is added, and stay unchanged until the archive
    // is closed.
    std::vector<std::pair<std::string, std::string>> entries;
    entries.emplace_back(kManifestFile, template_manifest_to_json(manifest));
    for (auto& f : files) entries.push_back(std::move(f));
    entries.emplace_back(kReadmeFile, template_readme_text());
    for (const auto& [name, text] : entries) {
        zip_source_t* src = zip_source_buffer(z, text.data(), text.size(), 0);
        zip_int64_t idx = src ? zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8) : -1;
        if (idx < 0) {
            // zip_file_add takes over the source only when it succeeds, so after a failure it is
            // still ours to free.
            if (src) zip_source_free(src);
            Error e(zip_strerror(z));
            zip_discard(z);
            return fail(std::move(e));
        }
        // 1980-01-01 00:00:00, the earliest time a ZIP can state.
        zip_file_set_dostime(z, static_cast<zip_uint64_t>(idx), 0, (1 << 5) | 1, 0);
        zip_set_file_compression(z, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 0);
    }
    // The archive is written here, so a full disk shows up at this point. A failed zip_close
    // leaves z open, hence the discard; dest is replaced only by the commit after a success.
    if (zip_close(z) != 0) {
        Error e(fmt::format("Gagal membuat {}", dest.string()));
        e.caused_by(zip_strerror(z));
        zip_discard(z);
        return fail(std::move(e));
    }
    return out.commit(false);
}

// Shared by both collectors. A name that is neither the manifest nor a template file is dropped
// without an error, and a second manifest replaces the first.
Status template_package_add_file(TemplatePackageFiles& pkg, const std::string& name, std::string text) {
    if (name == kManifestFile) {
        auto parsed = template_manifest_parse(text);
        if (!parsed) {
            Error e("template.json tidak valid");
            // Parsed again only to choose the cause: this parser accepts a repeated key, so
            // {"nama": "a", "nama": "b"} is reported as wrong content, not as broken JSON.
            const auto json = OrderedJson::parse(text, nullptr, false);
            e.caused_by(json.is_discarded() ? "JSON tidak sah" : "isi tidak sesuai (kunci ganda atau jenis nilai salah)");
            return fail(std::move(e));
        }
        pkg.manifest = std::move(*parsed);
    } else if (template_file_name(name)) {
        pkg.files.emplace_back(name, std::move(text));
    }
    return {};
}

Result<TemplateInfo> template_package_install(const fs::path& path, bool overwrite) {
    TK_TRY(path_text_check(path.native()));
    TemplatePackageFiles pkg;
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        Status st;
        collect_folder(path, pkg, st);
        TK_TRY(st);
    } else {
        TK_TRY(collect_zip(path, pkg));
    }
    // A manifest alone is not enough, whereas a package without one is accepted and gets defaults
    // below.
    if (pkg.files.empty())
        return fail("Paket tidak berisi berkas template (base.html, sheet.html, index.html, glossary.html, style.css)");

    {
        // This environment serves only to compile the pages and is then dropped. The site's
        // filters are registered first, because strict names refuse unknown ones; a failure here
        // returns before anything is written.
        TemplateEnv env;
        add_filters(env);
        env.set_strict_names(true);
        for (const auto& [name, text] : pkg.files) {
            if (!name.ends_with(".html")) continue;
            if (auto added = env.add_template(name, text); !added)
                return fail(fmt::format("{}: {}", name, compile_description(name, added.error())));
        }
    }

    // The manifest is completed before it is stored: an unknown base becomes "modern" and version
    // 0 becomes 1. The accent is kept as given, since user_template_info_build substitutes an
    // unusable one whenever it reads it.
    Manifest manifest = pkg.manifest.value_or(Manifest{});
    if (utf8_trim(manifest.nama).empty()) manifest.nama = name_from_path(path);
    if (!template_preset_known(manifest.dasar)) manifest.dasar = "modern";
    if (manifest.versi == 0) manifest.versi = 1;

    std::string id = template_id_slugify(manifest.nama);
    // A package named "Modern" gives the id "modern", which belongs to a preset, and so installs
    // as "modern-saya".
    if (template_id_reserved(id)) id += "-saya";

    const fs::path root = user_template_dir();
    const fs::path dest = root / id;
    // symlink_status does not follow links, so a dangling link at dest also counts as taken. The
    // test is on the id: "Hutan" and "hutan" share one and collide.
    const bool exists = fs::exists(fs::symlink_status(dest, ec));
    if (exists && !overwrite) return fail("TEMPLATE_ADA:" + manifest.nama);

    // Built beside its destination (same file system, a name no id can
    // take) and put in place whole: the files of an older version go.
    TK_ASSIGN(auto staging, ReplacingFolder::create(dest));
    TK_TRY(file_write(staging.path() / kManifestFile, template_manifest_to_json(manifest), WriteMode::in_place));
    for (const auto& [name, text] : pkg.files) TK_TRY(file_write(staging.path() / name, text, WriteMode::in_place));
    // Looked up again because dest may have appeared while the staging folder was being filled.
    if (!overwrite && fs::exists(fs::symlink_status(dest, ec))) return fail("TEMPLATE_ADA:" + manifest.nama);
    TK_TRY(staging.commit(FolderCommit::whole));
    // Has to follow the commit, as the file list comes from what is found in dest.
    return user_template_info_build(id, dest, manifest);
}

Result<TemplateInfo> template_duplicate(const std::string& id, const std::string& name) {
    TK_ASSIGN(auto got, template_files_get(id));
    auto& [manifest, files] = got;
    // Without this the install would turn an empty base into "modern", whatever preset the source
    // resolves to.
    if (manifest.dasar.empty()) manifest.dasar = template_resolve(id).preset;
    manifest.nama = utf8_trim(name);
    if (manifest.nama.empty()) return fail("Nama template wajib diisi");

    std::error_code ec;
    const fs::path tmp_root = fs::temp_directory_path(ec);
    if (ec) return fail(system_error_of(ec));
    TK_ASSIGN(fs::path tmp,
              private_folder_make(tmp_root, fmt::format("tk-template-{}-{}-", ::getpid(), template_id_slugify(manifest.nama))));
    // Lives until the install below has returned, then removes the temporary folder, also when a
    // write fails.
    FolderGuard guard(tmp);
    TK_TRY(file_write(tmp / kManifestFile, template_manifest_to_json(manifest), WriteMode::in_place));
    for (const auto& [file, text] : files) TK_TRY(file_write(tmp / file, text, WriteMode::in_place));
    // Never overwrites: a name whose id is already in use fails with "TEMPLATE_ADA:" and the name.
    return template_package_install(tmp, false);
}

Status template_delete(const std::string& id) {
    auto loaded = user_template_load(id);
    if (!loaded) {
        // Reserved ids never load as user templates, so the check only selects the message; it
        // covers "klasik" and "ringkas" too.
        if (template_id_reserved(id)) return fail("Template bawaan tidak bisa dihapus");
        return fail(fmt::format("Template \"{}\" tidak ditemukan", id));
    }
    std::error_code ec;
    // remove_all does not follow links: if the template folder is itself a link, the link goes and
    // its target stays.
    fs::remove_all(loaded->second, ec);
    if (ec) return fail(system_error_of(ec));
    return {};
}

}  // namespace tk
