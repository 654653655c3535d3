/*
 * Collects freely licensed photo candidates for a taxon from iNaturalist, GBIF and Wikimedia
 * Commons. Each search fetches JSON through ws_cache_get, checks the outer shape, walks the
 * results with forgiving accessors and turns usable entries into RemotePhoto records. An entry
 * without a usable licence or address is usually skipped, whereas a failed request or an
 * unexpected top-level type is returned as an error. iNaturalist and GBIF need a taxon id or key
 * first, while Commons is searched by name alone.
 */
#include "services/online_photos.h"

#include <openssl/evp.h>

#include <algorithm>

#include <fmt/format.h>

#include "html/html_text.h"
#include "lib/unicode.h"
#include "repo/taxon_reads.h"
#include "repo/taxon_writes.h"
#include "services/gbif_worms.h"
#include "services/http_client.h"
#include "services/service_hosts.h"
#include "services/ws_cache.h"

namespace tk {

namespace {

bool has(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// The search resumes behind the inserted text, so a replacement that contains `from` is not
// replaced again. `from` must not be empty, as an empty text is found at every position and the
// loop would not end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
        s.replace(at, from.size(), to);
    return s;
}

// Two lowercase hex digits per byte, high half first, so an MD5 digest of 16 bytes gives 32
// characters. It serves to build GBIF image addresses, not to protect anything.
std::string md5_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &n, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < n; ++i) {
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 15];
    }
    return out;
}

// The pointer's target, or null when a step is missing or the pointer is
// malformed (nlohmann's own look-up throws on both).
const Json* pointer_find(const Json& value, std::string_view pointer) {
    const Json* at = &value;
    // The empty pointer stands for the whole document, as RFC 6901 defines it.
    if (pointer.empty()) return at;
    if (pointer.front() != '/') return nullptr;
    // Each round takes the text up to the next slash and steps one level down. "/imageinfo/0"
    // first finds the key "imageinfo", then, as that value is an array, its element 0.
    size_t pos = 1;
    for (;;) {
        size_t end = pointer.find('/', pos);
        std::string_view raw = pointer.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        std::string token;
        for (size_t i = 0; i < raw.size(); ++i) {
            // Slashes are split off before escapes are decoded, so "~1" can stand for a slash
            // inside a key. One pass from left to right matters: "~01" becomes "~1" and is not
            // decoded a second time into a slash.
            if (raw[i] == '~' && i + 1 < raw.size() && (raw[i + 1] == '0' || raw[i + 1] == '1')) {
                token += raw[i + 1] == '0' ? '~' : '/';
                ++i;
            } else {
                token += raw[i];
            }
        }
        if (at->is_object()) {
            auto it = at->find(token);
            if (it == at->end()) return nullptr;
            at = &*it;
        } else if (at->is_array()) {
            // At most 18 digits, so std::stoull cannot overflow and throw; an empty token or a
            // sign is refused for the same reason.
            if (token.empty() || token.size() > 18 || !std::all_of(token.begin(), token.end(), [](char c) {
                    return c >= '0' && c <= '9';
                }))
                return nullptr;
            // "0" is an index but "01" is not, following the JSON Pointer rules.
            if (token.size() > 1 && token.front() == '0') return nullptr;
            const size_t index = std::stoull(token);
            if (index >= at->size()) return nullptr;
            at = &(*at)[index];
        } else {
            return nullptr;
        }
        if (end == std::string_view::npos) return at;
        pos = end + 1;
    }
}

// Returns a reference into `value`, or to one shared empty array when the key is missing or holds
// something else. Callers can loop over the result without a test, but `value` has to outlive that
// loop.
const Json& array_at(const Json& value, std::string_view key) {
    static const Json kEmpty = Json::array();
    if (!value.is_object()) return kEmpty;
    auto it = value.find(std::string(key));
    if (it == value.end() || !it->is_array()) return kEmpty;
    return *it;
}

// A top-level answer that is neither an object nor the null of a 404 is no
// answer of that service.
Status answer_object_check(const Json& answer, std::string_view service, std::string_view what) {
    if (answer.is_null() || answer.is_object()) return {};
    return fail(fmt::format("Jawaban {} tidak dikenali: {} harus berupa objek, bukan {}", service, what,
                            json_type_name(answer)));
}

bool fits_int64(const Json& v) { return json_as_int(v).has_value(); }

}  // namespace

OrderedJson to_json(const RemotePhoto& p) { return record_to_json(p); }

// Read through the record's list with a wording of its own: the dialog
// sends candidates back as it got them, so a wrong one is the program's
// fault, named by its key alone.
Result<RemotePhoto> remote_photo_from_json(const Json& j) {
    if (!j.is_object()) return fail(fmt::format("foto harus berupa objek, bukan {}", json_type_name(j)));
    RemotePhoto p;
    std::optional<Error> wrong;
    // Returns false to stop and leaves the reason in `wrong`. A missing key keeps the default,
    // while a null is an error here.
    auto read = [&](const char* key, std::string& out) {
        auto it = j.find(key);
        if (it == j.end()) return true;
        if (!it->is_string()) {
            wrong = Error(fmt::format("kolom `{}` harus berupa teks, bukan {}", key, json_type_name(*it)));
            return false;
        }
        out = it->get<std::string>();
        return true;
    };
    // The fold over && visits the fields in list order and ends at the first one that fails, so
    // the message names the first wrong key. Every listed member has to be a std::string for this
    // to compile.
    std::apply([&](const auto&... f) { (... && read(f.key, p.*(f.member))); },
               record_fields(std::type_identity<RemotePhoto>{}));
    if (wrong) return fail(std::move(*wrong));
    return p;
}

OrderedJson to_json(const CommonsImage& c) { return record_to_json(c); }

// Brings licence codes, names and addresses to one short label, or gives nothing when the licence
// is unusable. Blanks and underscores become hyphens first, so "CC BY-SA 3.0" and "cc_by_sa_3_0"
// both end as "CC BY-SA 3.0".
std::optional<std::string> license_normalize(std::string_view license, bool allow_nc) {
    std::string s = ascii_lower(utf8_trim(license));
    for (auto& c : s)
        if (c == '_' || c == ' ') c = '-';
    // Refusals come before any recognition, because "cc-by-nd" also contains "cc-by" and would
    // otherwise pass as plain CC BY. The test for "and" keeps that ordinary word from being taken
    // for the no-derivatives mark.
    if (s.empty() || has(s, "all-rights") || (has(s, "nd") && !has(s, "and")) || (has(s, "nc") && !allow_nc))
        return std::nullopt;
    // A code without a version gets 4.0: "cc-by" becomes "CC BY 4.0".
    std::string v = "4.0";
    if (has(s, "2.0") || has(s, "2-0")) v = "2.0";
    else if (has(s, "3.0") || has(s, "3-0")) v = "3.0";
    else if (has(s, "2.5") || has(s, "2-5")) v = "2.5";
    if (has(s, "cc0") || has(s, "publicdomain/zero") || has(s, "public-domain") || has(s, "pdm") || s == "pd")
        return (has(s, "mark") || has(s, "pdm") || has(s, "public-domain")) ? "Domain Publik" : "CC0 1.0";
    // The second pattern catches licence addresses: a path with "licenses/by-nc/4.0" gives "CC
    // BY-NC 4.0", provided allow_nc let it get this far.
    if (has(s, "cc-by") || has(s, "licenses/by")) {
        const bool nc = has(s, "nc");
        const bool sa = has(s, "sa");
        const char* kind = nc && sa ? "CC BY-NC-SA" : nc ? "CC BY-NC" : sa ? "CC BY-SA" : "CC BY";
        return fmt::format("{} {}", kind, v);
    }
    return std::nullopt;
}

// Numbers come back as their digits, so an id is usable whether the service sends 42 or "42".
// Missing and null both give an empty text. The replace handler keeps dump from throwing on
// invalid UTF-8.
std::string json_pointer_string(const Json& value, std::string_view pointer) {
    const Json* at = pointer_find(value, pointer);
    if (!at || at->is_null()) return {};
    if (at->is_string()) return at->get<std::string>();
    return at->dump(-1, ' ', false, Json::error_handler_t::replace);
}

Result<std::optional<int64_t>> inat_taxon_id(db::Connection& conn, std::string_view name) {
    const std::string url = fmt::format("{}/v1/taxa?q={}&per_page=10", kInatApi, query_param_encode(name));
    TK_ASSIGN(Json answer, ws_cache_get(&conn, url, kWsDaysInatTaxa));
    TK_TRY(answer_object_check(answer, "iNaturalist", "pencarian takson"));
    const Json& results = array_at(answer, "results");
    if (results.empty()) return std::optional<int64_t>{};
    const std::string wanted = utf8_trim(name);
    // The service's first hit is the fall-back; a result whose name equals the query, ignoring
    // ASCII case, takes precedence over it. A caller may therefore get the id of a differently
    // named taxon.
    const Json* chosen = &results[0];
    for (const auto& r : results)
        if (ascii_iequals(json_pointer_string(r, "/name"), wanted)) {
            chosen = &r;
            break;
        }
    const Json* id = pointer_find(*chosen, "/id");
    if (!id) return std::optional<int64_t>{};
    return json_as_int(*id);
}

Result<std::vector<RemotePhoto>> inat_photo_candidates(db::Connection& conn, std::string_view name, bool allow_nc,
                                                       uint32_t limit) {
    TK_ASSIGN(auto taxon_id, inat_taxon_id(conn, name));
    std::vector<RemotePhoto> out;
    if (!taxon_id) return out;
    // The licence filter in the request only narrows the answer; each photo is still put through
    // license_normalize below, which also supplies the label.
    const std::string licenses = allow_nc ? "cc0,cc-by,cc-by-sa,cc-by-nc,cc-by-nc-sa" : "cc0,cc-by,cc-by-sa";
    const std::string url = fmt::format(
        "{}/v1/observations?taxon_id={}&quality_grade=research&photos=true&photo_license={}&per_page=40&order_by=votes",
        kInatApi, *taxon_id, licenses);
    TK_ASSIGN(Json answer, ws_cache_get(&conn, url, kWsDaysPhotoCandidates));
    TK_TRY(answer_object_check(answer, "iNaturalist", "pencarian observasi"));
    for (const auto& obs : array_at(answer, "results")) {
        std::string artist = json_pointer_string(obs, "/user/name");
        // The login name stands in when the observer has given no full name, so the photo can
        // still be attributed.
        if (artist.empty()) artist = json_pointer_string(obs, "/user/login");
        const std::string place = json_pointer_string(obs, "/place_guess");
        const std::string date = json_pointer_string(obs, "/observed_on");
        const std::string obs_id = json_pointer_string(obs, "/id");
        for (const auto& photo : array_at(obs, "photos")) {
            auto license = license_normalize(json_pointer_string(photo, "/license_code"), allow_nc);
            if (!license) continue;
            const std::string u = json_pointer_string(photo, "/url");
            if (u.empty()) continue;
            const std::string photo_id = json_pointer_string(photo, "/id");
            RemotePhoto p;
            p.source = "inat";
            p.id = photo_id;
            // The service lists the small square picture, and other sizes differ only in that
            // word: "/square.jpg" becomes "/medium.jpg" and "/large.jpg". An address without
            // "/square." stays as it is in both fields.
            p.thumb_url = replace_all(u, "/square.", "/medium.");
            p.url = replace_all(u, "/square.", "/large.");
            p.page_url = fmt::format("{}/photos/{}", kInatWeb, photo_id);
            p.license = *license;
            p.artist = artist;
            p.credit = artist;
            p.description = fmt::format("{} — observasi iNaturalist #{}{}{}", name, obs_id,
                                        place.empty() ? "" : fmt::format(", {}", place),
                                        date.empty() ? "" : fmt::format(" ({})", date));
            p.file_name = fmt::format("inat_{}.jpg", photo_id);
            p.fallback_url = p.thumb_url;
            out.push_back(std::move(p));
            if (out.size() >= limit) return out;
        }
    }
    return out;
}

// Returns the stored key without a request. Otherwise a found match is written to the database and
// `taxon` is loaded again, so the caller's object agrees with the saved row. An empty optional
// means no match, and nothing is written then.
Result<std::optional<std::string>> gbif_taxon_key(db::Connection& conn, Taxon& taxon) {
    if (!taxon.gbif_key.empty()) return std::optional<std::string>{taxon.gbif_key};
    TK_ASSIGN(NameCheck match, gbif_name_match(&conn, taxon.scientific_name, taxon.authorship, taxon.kingdom));
    if (!match.found || match.source_id.empty()) return std::optional<std::string>{};
    taxon.gbif_key = match.source_id;
    TK_TRY(taxon_record_update(conn, taxon, false));
    TK_ASSIGN(taxon, taxon_load(conn, taxon.id));
    return std::optional<std::string>{match.source_id};
}

Result<std::vector<RemotePhoto>> gbif_photo_candidates(db::Connection& conn, std::string_view key,
                                                       std::string_view name, bool allow_nc, uint32_t limit) {
    const std::string url =
        fmt::format("{}/v1/occurrence/search?taxonKey={}&mediaType=StillImage&limit=60{}", kGbifApi,
                    query_param_encode(key),
                    allow_nc ? "&license=CC0_1_0&license=CC_BY_4_0&license=CC_BY_NC_4_0"
                             : "&license=CC0_1_0&license=CC_BY_4_0");
    TK_ASSIGN(Json answer, ws_cache_get(&conn, url, kWsDaysPhotoCandidates));
    TK_TRY(answer_object_check(answer, "GBIF", "pencarian okurensi"));
    std::vector<RemotePhoto> out;
    for (const auto& occ : array_at(answer, "results")) {
        const std::string occ_key = json_pointer_string(occ, "/key");
        const std::string dataset = json_pointer_string(occ, "/datasetName");
        const std::string locality = json_pointer_string(occ, "/locality");
        const std::string recorder = json_pointer_string(occ, "/recordedBy");
        const std::string occ_license = json_pointer_string(occ, "/license");
        const Json& media = array_at(occ, "media");
        // i counts all media of the occurrence, skipped ones too, so an id keeps pointing at the
        // same position. For occurrence 42 with a sound and then an image, the image gets "42-1".
        for (size_t i = 0; i < media.size(); ++i) {
            const Json& m = media[i];
            if (json_pointer_string(m, "/type") != "StillImage") continue;
            std::string raw_license = json_pointer_string(m, "/license");
            // A medium without a licence of its own inherits that of its occurrence. One that has
            // its own is judged by it, even though the request filtered by licence.
            if (raw_license.empty()) raw_license = occ_license;
            auto license = license_normalize(raw_license, allow_nc);
            if (!license) continue;
            const std::string identifier = json_pointer_string(m, "/identifier");
            if (!identifier.starts_with("http")) continue;
            const std::string creator = json_pointer_string(m, "/creator");
            const std::string holder = json_pointer_string(m, "/rightsHolder");
            // The creator is the best attribution, then the rights holder, then whoever recorded
            // the occurrence. credit prefers the holder and falls back on the dataset name.
            const std::string artist = !creator.empty() ? creator : !holder.empty() ? holder : recorder;
            const std::string credit = !holder.empty() ? holder : dataset;
            // GBIF's image cache finds a medium by the MD5 of its identifier, so the text must be
            // hashed exactly as received; trimming or re-encoding it would lead to another
            // address.
            const std::string digest = md5_hex(identifier);
            RemotePhoto p;
            p.source = "gbif";
            p.id = fmt::format("{}-{}", occ_key, i);
            p.thumb_url = fmt::format("{}/v1/image/cache/500x/occurrence/{}/media/{}", kGbifApi, occ_key, digest);
            p.url = fmt::format("{}/v1/image/cache/1200x/occurrence/{}/media/{}", kGbifApi, occ_key, digest);
            p.page_url = fmt::format("{}/occurrence/{}", kGbifWeb, occ_key);
            p.license = *license;
            p.artist = artist;
            p.credit = credit;
            p.description = fmt::format("{} — okurensi GBIF #{}{}", name, occ_key,
                                        locality.empty() ? "" : fmt::format(", {}", locality));
            p.file_name = fmt::format("gbif_{}_{}.jpg", occ_key, i);
            // The publisher's own address, for when the cached copy cannot be had.
            p.fallback_url = identifier;
            out.push_back(std::move(p));
            if (out.size() >= limit) return out;
        }
    }
    return out;
}

// Commons wraps each metadata field in an object, as in {"Artist": {"value": "..."}}. A missing
// level or a value that is not text gives an empty string.
std::string commons_extmeta_value(const Json& ext, std::string_view name) {
    if (!ext.is_object()) return {};
    auto field = ext.find(std::string(name));
    if (field == ext.end() || !field->is_object()) return {};
    auto value = field->find("value");
    if (value == field->end() || !value->is_string()) return {};
    return value->get<std::string>();
}

// Metadata values can contain HTML, so tags are removed first; line breaks that remain become
// blanks to keep the text on one line.
std::string commons_text_clean(std::string_view text) {
    std::string s = html_to_text(text);
    for (auto& c : s)
        if (c == '\n' || c == '\r') c = ' ';
    return utf8_trim(s);
}

// Turns a page title into a local file name: "File:Aus/bus.jpg" gives "Aus_bus.jpg". The
// characters replaced are those that separate folders or drives in paths.
std::string commons_file_name(std::string_view title) {
    while (title.starts_with("File:")) title.remove_prefix(5);
    std::string out(title);
    for (auto& c : out)
        if (c == '/' || c == '\\' || c == ':') c = '_';
    return out;
}

Result<std::vector<CommonsImage>> commons_image_search(db::Connection& conn, std::string_view name, uint32_t limit) {
    const std::string search = query_param_encode(fmt::format("\"{}\" filetype:bitmap", name));
    // The 500 asked for as iiurlwidth appears in the thumbnail address as "/500px-", which
    // commons_photo_candidates relies on; the two have to change together.
    const std::string url = fmt::format(
        "{}/w/api.php?action=query&format=json&generator=search&gsrnamespace=6&gsrlimit={}&gsrsearch={}"
        "&prop=imageinfo&iiprop=url|extmetadata|size|mime&iiurlwidth=500",
        kCommonsApi, limit, search);
    TK_ASSIGN(Json answer, ws_cache_get(&conn, url, kWsDaysCommons));
    TK_TRY(answer_object_check(answer, "Wikimedia Commons", "pencarian berkas"));
    std::vector<CommonsImage> out;
    const Json* pages = pointer_find(answer, "/query/pages");
    // An answer without hits has no "/query/pages" at all, so this is an empty result and not an
    // error.
    if (!pages || !pages->is_object()) return out;
    // The pages form an object keyed by page id, so looping over it loses the search order. Each
    // page's "index" restores it; a page without one counts as 0 and comes first. The pointers
    // refer into `answer`, which must stay unchanged until the last loop ends.
    std::vector<std::pair<int64_t, const Json*>> ranked;
    for (const auto& page : *pages) {
        const Json* index = pointer_find(page, "/index");
        ranked.emplace_back(index ? json_as_int(*index).value_or(0) : 0, &page);
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [index, page] : ranked) {
        const Json* info = pointer_find(*page, "/imageinfo/0");
        if (!info || !info->is_object()) continue;
        const Json* mime = pointer_find(*info, "/mime");
        if (!mime || !mime->is_string()) continue;
        const std::string mime_text = mime->get<std::string>();
        if (!mime_text.starts_with("image/jpeg") && !mime_text.starts_with("image/png")) continue;
        const Json* ext_found = pointer_find(*info, "/extmetadata");
        const Json ext = ext_found ? *ext_found : Json(nullptr);
        const std::string lic = commons_extmeta_value(ext, "LicenseShortName");
        const std::string low = utf8_lower(lic);
        // An image without a licence text fails here too. Non-commercial ones are dropped whatever
        // allow_nc commons_photo_candidates was given.
        if (!(has(low, "cc") || has(low, "public domain") || has(low, "pd")) || has(low, "nc")) continue;
        CommonsImage c;
        auto text_of = [&](const Json& from, const char* key) {
            const Json* v = pointer_find(from, key);
            return v && v->is_string() ? v->get<std::string>() : std::string();
        };
        c.title = text_of(*page, "/title");
        c.thumb_url = text_of(*info, "/thumburl");
        c.url = text_of(*info, "/url");
        c.page_url = text_of(*info, "/descriptionurl");
        c.license = lic;
        c.artist = commons_text_clean(commons_extmeta_value(ext, "Artist"));
        c.credit = commons_text_clean(commons_extmeta_value(ext, "Credit"));
        // Shortened after cleaning, so that markup does not use up the 300 and no tag is cut in
        // half.
        c.description = utf8_prefix(commons_text_clean(commons_extmeta_value(ext, "ImageDescription")), 300);
        if (const Json* w = pointer_find(*info, "/width"); w && fits_int64(*w)) c.width = *json_as_int(*w);
        if (const Json* h = pointer_find(*info, "/height"); h && fits_int64(*h)) c.height = *json_as_int(*h);
        out.push_back(std::move(c));
    }
    return out;
}

Result<std::vector<RemotePhoto>> commons_photo_candidates(db::Connection& conn, std::string_view name, bool allow_nc) {
    const std::string low = utf8_lower(utf8_trim(name));
    // File titles may join words with underscores, so "aus bus" is also sought as "aus_bus".
    const std::string low_ = replace_all(low, " ", "_");
    TK_ASSIGN(auto images, commons_image_search(conn, name, 30));
    std::vector<RemotePhoto> out;
    for (const auto& image : images) {
        const std::string hay = utf8_lower(fmt::format("{} {}", image.title, image.description));
        // The search can hit on other text of a file page, so the name must occur in the title or
        // in the shortened description. This drops pictures that merely mention the taxon
        // elsewhere.
        if (!has(hay, low) && !has(hay, low_)) continue;
        const std::string full = image.url.substr(0, image.url.find('?'));
        const bool large = image.width > 1280;
        RemotePhoto p;
        p.source = "commons";
        p.id = image.title;
        p.thumb_url = image.thumb_url;
        // Above 1280 pixels a scaled copy is taken by rewriting the width in the thumbnail
        // address, "/500px-" to "/1280px-". At 1280 or less the original is used, since there is
        // nothing to scale down.
        p.url = large && has(image.thumb_url, "/500px-") ? replace_all(image.thumb_url, "/500px-", "/1280px-") : full;
        p.page_url = image.page_url;
        // A licence that license_normalize does not recognise keeps the wording Commons gave, so
        // the field is not lost.
        p.license = license_normalize(image.license, allow_nc).value_or(image.license);
        p.artist = image.artist;
        p.credit = image.artist;
        p.description = image.description;
        p.file_name = commons_file_name(image.title);
        // Only a large image needs the original as a second choice; for a small one url already is
        // the original.
        p.fallback_url = large ? full : "";
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace tk
