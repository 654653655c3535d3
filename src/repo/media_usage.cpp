/*
 * Builds the usage report by gathering first and judging after. One pass collects each item's
 * links, a second the hashes that several items share, and the last walks the items by name, looks
 * both up in memory and adds the file check. Holding links and copies in maps keyed by id and hash
 * keeps the number of queries the same however large the library is. The list of wanted ids limits
 * links and items, but not the search for copies.
 */
#include "repo/media_usage.h"

#include <map>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "db/record_row.h"
#include "lib/unicode.h"
#include "repo/records.h"

namespace tk {

namespace {

// The checks in media_usage_query add their words in this same order. A new problem word has to be
// entered here too, or its count is left out of the report.
constexpr const char* kProblemOrder[] = {"unused", "trash", "missing", "nolicense", "restricted", "nocreator",
                                         "duplicate"};

// live turns true with the first link that is not to a trashed taxon and stays so; it separates
// "trash" from an item in use.
struct Links {
    std::vector<MediaUsageLink> uses;
    bool live = false;
};


// The item's file lives inside the media folder; a stored path that would
// lead elsewhere (absolute, or climbing out with "..") is not its file.
bool media_file_present(const std::filesystem::path& media_dir, const std::string& file_path) {
    std::filesystem::path rel(file_path);
    if (file_path.empty() || rel.is_absolute() || rel.has_root_name()) return false;
    // Normalised before the test, so that inner ".." steps are resolved: "a/../b.jpg" becomes
    // "b.jpg" and passes, "a/../../b.jpg" becomes "../b.jpg" and is refused.
    auto norm = rel.lexically_normal();
    if (!norm.empty() && *norm.begin() == "..") return false;
    std::error_code ec;
    // The error_code form does not throw on a file system error; a path that cannot be examined
    // counts as missing.
    auto st = std::filesystem::status(media_dir / norm, ec);
    return !ec && std::filesystem::exists(st);
}

}  // namespace

// "ND" is looked for in capitals anywhere, so "CC BY-ND 4.0" is restricted. The Indonesian phrase
// must be the whole text, in any letter case, while the English one may stand anywhere in it.
std::optional<std::string> media_license_problem(const std::string& license) {
    const std::string trimmed = utf8_trim(license);
    if (trimmed.empty()) return "nolicense";
    if (trimmed.find("ND") != std::string::npos || ascii_iequals(trimmed, "Hak cipta dilindungi") ||
        utf8_lower(trimmed).find("all rights reserved") != std::string::npos)
        return "restricted";
    return std::nullopt;
}

Result<MediaUsageReport> media_usage_query(OpenProject& project, const std::optional<std::vector<int64_t>>& ids) {
    auto& conn = project.connection;
    std::set<int64_t> wanted;
    if (ids) wanted.insert(ids->begin(), ids->end());
    // No list passes every id; an empty list passes none, which is why the optional is tested and
    // not the set.
    auto passes = [&](int64_t id) { return !ids || wanted.count(id) > 0; };

    // 1. Links, gathered per item.
    std::map<int64_t, Links> links;
    {
        // A link without a taxon has a null deleted_at after the left join, so IS NOT NULL yields
        // 0 and the link counts as live.
        TK_ASSIGN(auto st, conn.prepare("SELECT l.media_id, t.id, t.scientific_name, t.rank, t.deleted_at IS NOT NULL, "
                                        "tp.title, g.term, l.is_primary FROM media_link l "
                                        "LEFT JOIN taxon t ON t.id = l.taxon_id "
                                        "LEFT JOIN topic tp ON tp.id = l.topic_id "
                                        "LEFT JOIN glossary_term g ON g.id = l.term_id "
                                        "ORDER BY l.media_id, t.scientific_name, l.sort_order"));
        TK_TRY(st.each_row([&](const db::Stmt& q) -> Status {
            TK_ASSIGN(int64_t media_id, q.int64(0));
            if (!passes(media_id)) return {};
            // Starts at column 1, as column 0 is the media id and not part of the record.
            TK_ASSIGN(auto use,
                      record_from_row<MediaUsageLink>(q, 1, record_fields(std::type_identity<MediaUsageLink>{})));
            auto& item = links[media_id];
            if (!use.trashed) item.live = true;
            item.uses.push_back(std::move(use));
            return {};
        }));
    }

    // 2. Content hashes shared by two or more items, over the whole library.
    std::map<std::string, std::vector<int64_t>> copies;
    {
        // Not narrowed by passes: if items 3 and 8 share a hash and only 3 is asked for, 3 still
        // reports 8 as its copy. Empty hashes are left out, or all items without one would count
        // as copies of each other.
        TK_ASSIGN(auto st, conn.prepare("SELECT sha256, id FROM media WHERE sha256 <> '' AND sha256 IN "
                                        "(SELECT sha256 FROM media WHERE sha256 <> '' GROUP BY sha256 "
                                        "HAVING COUNT(*) > 1)"));
        TK_TRY(st.each_row([&](const db::Stmt& q) -> Status {
            TK_ASSIGN(auto hash, q.text(0));
            TK_ASSIGN(int64_t id, q.int64(1));
            copies[hash].push_back(id);
            return {};
        }));
    }

    // 3. The items themselves.
    TK_ASSIGN(auto st, conn.prepare(fmt::format("SELECT {} FROM media m ORDER BY m.original_name COLLATE NOCASE, m.id",
                                                MEDIA_COLUMNS)));
    TK_ASSIGN(auto media, media_rows_collect(st));

    const auto media_dir = project.path / "media";
    MediaUsageReport report;
    std::map<std::string, int64_t> counts;
    for (auto& m : media) {
        if (!passes(m.id)) continue;
        MediaUsageItem item;
        item.id = m.id;
        item.name = m.original_name.empty() ? m.file_path : m.original_name;
        item.media_type = m.media_type;
        item.size_bytes = m.size_bytes;
        item.license = m.license;
        item.creator = m.creator;
        item.caption = m.caption;
        bool live = false;
        if (auto it = links.find(m.id); it != links.end()) {
            // Moved out of the map, as each item is visited once; live is a separate member and
            // can still be read.
            item.uses = std::move(it->second.uses);
            live = it->second.live;
        }
        // An item without links is "unused" and never also "trash", which needs at least one link.
        if (item.uses.empty()) {
            item.problems.emplace_back("unused");
        } else if (!live) {
            item.problems.emplace_back("trash");
        }
        if (!media_file_present(media_dir, m.file_path)) item.problems.emplace_back("missing");
        if (auto lic = media_license_problem(m.license)) item.problems.push_back(*lic);
        // Either a creator or a rights holder is enough; blanks alone count as neither.
        if (utf8_trim(m.creator).empty() && utf8_trim(m.rights_holder).empty()) item.problems.emplace_back("nocreator");
        if (!m.sha256.empty()) {
            if (auto it = copies.find(m.sha256); it != copies.end()) {
                for (int64_t other : it->second)
                    if (other != m.id) item.duplicate_of.push_back(other);
                if (!item.duplicate_of.empty()) item.problems.emplace_back("duplicate");
            }
        }
        // An item with three problems adds one to three counts, so the counts can sum to more than
        // the number of items.
        for (const auto& p : item.problems) ++counts[p];
        report.total_bytes += item.size_bytes;
        report.items.push_back(std::move(item));
    }
    for (const char* word : kProblemOrder)
        if (auto it = counts.find(word); it != counts.end()) report.counts.emplace_back(word, it->second);
    return report;
}

OrderedJson media_usage_counts_to_json(const std::vector<std::pair<std::string, int64_t>>& counts) {
    // Assembled in memory, so its keys come in byte order.
    OrderedJson out = OrderedJson::object();
    std::map<std::string, int64_t> sorted(counts.begin(), counts.end());
    for (const auto& [k, v] : sorted) out[k] = v;
    return out;
}

OrderedJson to_json(const MediaUsageReport& r) { return record_to_json(r); }

}  // namespace tk
