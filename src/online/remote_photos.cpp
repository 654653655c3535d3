/*
 * Brings pictures and names from online services into a project. Both photo imports take one path:
 * the bytes are written under a cleaned name into a folder made for that one save, imported from
 * there, then credited and linked to the taxon. Functions ending in _body open the project from
 * its folder for themselves, while the job and the single save work on the project they are
 * handed. The job notes a failing photo and goes on; the Commons import ends at its first failure.
 */
#include "online/remote_photos.h"

#include <unistd.h>

#include <chrono>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "db/change_log.h"
#include "lib/atomic_write.h"
#include "lib/private_folder.h"
#include "lib/unicode.h"
#include "media/media_import.h"
#include "media/media_import_undo.h"
#include "repo/media_link_rows.h"
#include "repo/media_reads.h"
#include "repo/media_writes.h"
#include "repo/remote_photo_rows.h"
#include "repo/taxon_reads.h"
#include "services/http_cancel.h"
#include "services/http_client.h"

namespace tk {

namespace {

namespace fs = std::filesystem;

constexpr auto kPauseBetweenPhotos = std::chrono::milliseconds(500);

// Removes a save's own folder whatever happens after it was made.
struct TempDirGuard {
    fs::path dir;
    ~TempDirGuard() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing, which inside a destructor
        // would end the process.
        if (!dir.empty()) fs::remove_all(dir, ec);
    }
};

// Judges the name alone, not the bytes, and ignores case: "Foto.JPG" passes, while "a.webp" does
// not and is later stored as "a.webp.jpg".
bool image_name_ok(std::string_view name) {
    const std::string low = ascii_lower(name);
    return low.ends_with(".jpg") || low.ends_with(".jpeg") || low.ends_with(".png");
}

// Imports the file written in its own folder and removes the folder again.
Result<MediaImportOutcome> import_from_temp(OpenProject& project, const fs::path& cache_sub, std::string_view name,
                                            std::string_view bytes, std::optional<int64_t> category) {
    // Joining an empty name to the folder would give the folder's own path, so the write would
    // have no file to go to.
    if (name.empty()) return fail("Gagal menulis berkas sementara: nama berkas kosong");
    TK_ASSIGN(fs::path dir, unique_temp_dir(cache_sub));
    // Set up before the write, so a failed write clears the folder too. The import in the return
    // statement finishes before the guard runs, so the file is still there while it is read.
    TempDirGuard guard{dir};
    const fs::path file = dir / fs::path(std::string(name));
    TK_TRY(file_write(file, bytes, WriteMode::in_place));
    return media_file_import(project.connection, project.path, file, category);
}

}  // namespace

// The fallback for unknown keys agrees with remote_photos_body, which also sends any other source
// to Commons.
std::string remote_photo_category_label(std::string_view source) {
    if (source == "inat") return "iNaturalist";
    if (source == "gbif") return "GBIF";
    return "Wikimedia Commons";
}

std::string download_file_name(std::string_view name) {
    // Both separators count on every platform: "a/b\c.jpg" gives "c.jpg", and a name that ends in
    // a separator becomes empty.
    if (auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
    std::string out;
    for (char c : name)
        if (c != '\0') out += c;
    // Tested after the NUL bytes are gone, since removing them can leave exactly "." or "..".
    if (out == "." || out == "..") out.clear();
    return out;
}

Result<fs::path> unique_temp_dir(const fs::path& base) {
    // The process id leads the folder name, so two running processes start from different
    // prefixes.
    auto dir = private_folder_make(base, fmt::format("{}-", static_cast<long>(::getpid())));
    if (!dir) return fail(Error(fmt::format("Gagal membuat folder sementara di {}", base.string())).caused_by(dir.error().text()));
    return dir;
}

std::string remote_photo_file_name(const RemotePhoto& photo) {
    std::string name = download_file_name(photo.file_name);
    // Without a name of its own the photo is named by its address, whose
    // last part is usually the service's own file name.
    if (name.empty() || name.front() == '.') {
        std::string_view url = photo.url;
        // The query and fragment go first because they may hold slashes: "a/photo.jpeg?size=x/y"
        // would otherwise yield "y" instead of "photo.jpeg".
        url = url.substr(0, url.find_first_of("?#"));
        std::string from_url = download_file_name(url);
        if (from_url.find("://") != std::string::npos || from_url.empty() || from_url.front() == '.') from_url.clear();
        // Here the name is empty or starts with a dot. Without a usable address, an empty name
        // becomes "foto" and then "foto.jpg" below, while ".png" becomes "foto.png".
        name = from_url.empty() ? "foto" + name : from_url;
    }
    if (!image_name_ok(name)) name += ".jpg";
    return name;
}

Result<MediaImportOutcome> remote_photo_save(OpenProject& project, int64_t taxon_id, const RemotePhoto& photo,
                                             const DownloadSleep& sleep) {
    auto bytes = image_download(photo.url, 2, sleep);
    // The result is replaced only when the second address succeeds. If both fail, the caller sees
    // the error of the first address.
    if (!bytes && !photo.fallback_url.empty() && photo.fallback_url != photo.url) {
        if (auto second = image_download(photo.fallback_url, 1, sleep)) bytes = std::move(second);
    }
    if (!bytes) return fail(std::move(bytes).error());
    // The download ended as the cancel came: nothing of it is stored.
    if (http_cancel_requested()) return fail(kHttpCancelledText);

    const std::string name = remote_photo_file_name(photo);
    TK_ASSIGN(int64_t category, media_category_ensure(project.connection, remote_photo_category_label(photo.source)));
    TK_ASSIGN(MediaImportOutcome imported,
              import_from_temp(project, project.path / "cache" / "daring", name, *bytes, category));
    // What follows the import is its item's too: should it fail, the item
    // goes again rather than stay unlinked and unreported.
    auto rest = [&]() -> Status {
        // An item the library already held keeps the credits it has; only a new one gets those of
        // this candidate. TK_TRY leaves just the lambda here, so the undo below still gets its
        // turn.
        if (imported.created)
            TK_TRY(media_credits_set(project.connection, imported.id,
                                     {photo.description, photo.artist, photo.license, photo.page_url, photo.credit}));
        // A photo the taxon already holds keeps its one link.
        TK_TRY(media_link_add(project.connection, imported.id, taxon_id, std::nullopt, std::nullopt));
        return {};
    }();
    if (!rest) {
        // The outcome is handed over whole, with its created flag, and the error returned is the
        // one from the credits or the link.
        media_import_undo(project.connection, project.path, imported);
        return fail(std::move(rest).error());
    }
    return imported;
}

Result<std::vector<RemotePhoto>> remote_photos_body(const fs::path& folder, int64_t taxon_id, std::string_view source,
                                                    std::string_view query, bool allow_nc) {
    TK_ASSIGN(OpenProject project, project_folder_open(folder));
    // Loaded even when a query is given, so an unknown taxon fails before any search.
    TK_ASSIGN(Taxon taxon, taxon_load(project.connection, taxon_id));
    std::string name = utf8_trim(query);
    if (name.empty()) name = taxon.scientific_name;
    if (source == "inat") return inat_photo_candidates(project.connection, name, allow_nc, 60);
    if (source == "gbif") {
        // GBIF is searched by the key of the taxon itself. A typed query does not change that key;
        // it only goes along as the name.
        TK_ASSIGN(auto key, gbif_taxon_key(project.connection, taxon));
        if (!key) return fail(fmt::format("{} tidak ditemukan di GBIF", name));
        return gbif_photo_candidates(project.connection, *key, name, allow_nc, 60);
    }
    return commons_photo_candidates(project.connection, name, allow_nc);
}

Result<std::vector<CommonsImage>> commons_search_body(const fs::path& folder, std::string_view name) {
    TK_ASSIGN(OpenProject project, project_folder_open(folder));
    return commons_image_search(project.connection, name, 24);
}

Result<OrderedJson> remote_photos_import_job(OpenProject& project, int64_t taxon_id,
                                             const std::vector<RemotePhoto>& items, JobCtx& ctx,
                                             const DownloadSleep& sleep) {
    // Before any download: every photo would be fetched and stored only to
    // be refused at its link.
    TK_TRY(taxon_load(project.connection, taxon_id));
    int64_t added = 0;
    OrderedJson failed = OrderedJson::array();
    for (size_t i = 0; i < items.size(); ++i) {
        // Photos stored before a cancel stay; the cancel says how many.
        TK_TRY(job_checkpoint(ctx, {{static_cast<uint64_t>(added), "foto"}}));
        // Reports the photos finished before this one: with 3 items the calls say 0, 1 and 2 of 3.
        job_progress(ctx, i, items.size(), items[i].artist);
        // Counted by what the library gained: the same picture twice is one item.
        if (auto saved = remote_photo_save(project, taxon_id, items[i], sleep); saved) {
            if (saved->created) ++added;
        } else {
            // Uses the same naming function as the save, so the report shows the name the photo
            // has or would have had in the library.
            failed.push_back(fmt::format("{}: {}", remote_photo_file_name(items[i]), saved.error().text()));
        }
        // Taken after failures and after the last photo as well. The sleep does not watch for a
        // cancel; the checkpoint of the next round does.
        std::this_thread::sleep_for(kPauseBetweenPhotos);
    }
    // Done once for the whole run rather than after each photo.
    TK_TRY(search_index_refresh(project.connection, taxon_id));
    OrderedJson result = OrderedJson::object();
    result["added"] = added;
    result["failed"] = std::move(failed);
    return result;
}

Result<int64_t> commons_import_body(const fs::path& folder, int64_t taxon_id, const Json& images) {
    TK_ASSIGN(OpenProject project, project_folder_open(folder));
    // The closing slash matters: without it a longer host name that merely begins with the same
    // text would match the prefix.
    const std::string upload_prefix = fmt::format("https://{}/", kCommonsUploadHost);
    // A missing key and a value that is not a string both read as empty text.
    auto text_of = [](const Json& image, const char* key) {
        auto it = image.find(key);
        return it != image.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    int64_t count = 0;
    // Anything but an array, null included, counts as nothing to import and is not an error.
    if (!images.is_array()) return count;
    for (const auto& image : images) {
        // Entries are checked one at a time, so those before an invalid one are already imported
        // when the call fails.
        if (!image.is_object()) return fail("URL gambar tidak valid");
        const std::string url = text_of(image, "url");
        if (!url.starts_with(upload_prefix)) return fail("URL gambar tidak valid");
        TK_ASSIGN(std::string bytes, http_get_bytes(url));
        // No substitute name is made here as for the other sources; a name that ends up empty
        // fails in import_from_temp.
        const std::string name = download_file_name(commons_file_name(text_of(image, "title")));
        TK_ASSIGN(MediaImportOutcome imported,
                  import_from_temp(project, project.path / "cache" / "commons", name, bytes, std::nullopt));
        if (imported.created)
            TK_TRY(media_credits_set(project.connection, imported.id,
                                     {text_of(image, "description"), text_of(image, "artist"),
                                      text_of(image, "license"), text_of(image, "pageUrl"),
                                      text_of(image, "credit")}));
        TK_TRY(media_link_add(project.connection, imported.id, taxon_id, std::nullopt, std::nullopt));
        // Counts every picture handled, including those the library already held, unlike "added"
        // in the job's result.
        ++count;
    }
    return count;
}

Result<std::optional<WikiSummary>> wiki_summary_body(const fs::path& folder, std::string_view name) {
    TK_ASSIGN(OpenProject project, project_folder_open(folder));
    return wiki_summary_fetch(project.connection, name);
}

Result<int64_t> fetch_vernacular_body(const fs::path& folder, int64_t taxon_id) {
    TK_ASSIGN(OpenProject project, project_folder_open(folder));
    return vernacular_names_fetch(project.connection, taxon_id);
}

}  // namespace tk
