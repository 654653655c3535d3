// The interface's record types (ui/src/...) are typed copies of the C++
// field lists. A key the interface names that the core never writes reads
// as undefined in a screen; a key the core writes that the interface's
// type lacks is out of reach of the type checker. A type with an index
// signature ("[key: string]: unknown") names only the keys it reads, so for
// it only the first direction holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "ai/providers/messages.h"
#include "ai/tools/tools.h"
#include "app/project_ops.h"
#include "export/common/export_options.h"
#include "export/site/site_export.h"
#include "export/site/template_pack.h"
#include "import/import_preview.h"
#include "jobs/job.h"
#include "media/media_import.h"
#include "occurrences/occ_import.h"
#include "repo/change_log_query.h"
#include "repo/content_history.h"
#include "repo/global_search.h"
#include "repo/media_reads.h"
#include "repo/media_usage.h"
#include "repo/name_check.h"
#include "repo/record_lists.h"
#include "repo/reports.h"
#include "repo/taxon_query.h"
#include "repo/taxon_trash.h"
#include "services/online_photos.h"
#include "services/wiki_vernacular.h"
#include "support/build_paths.h"
#include "taxa/content_find.h"
#include "taxa/reports.h"
#include "taxa/taxon_detail.h"

namespace tk {
namespace {

// What one scan of a TypeScript file yields. found stays false until the header line is met, so a
// caller can tell a missing interface from one without keys.
struct TsInterface {
    bool found = false;
    bool open_keys = false;  // has an index signature
    std::set<std::string> keys;
};

// The top-level keys of `export interface {name} { ... }`, one per line
// ("  key: type;" or "  key?: type;"); nested object types are skipped.
TsInterface ts_interface(const std::string& file, const std::string& name) {
    // A file that cannot be opened leaves the text empty; the header search below then runs out of
    // lines and found stays false, the same as for a missing interface.
    std::ifstream in(testing::source_dir() / file);
    std::stringstream text;
    text << in.rdbuf();
    TsInterface out;
    std::istringstream lines(text.str());
    std::string line;
    // The header has to equal the whole line: an interface with an extends clause, or with
    // anything after the brace, is not found. When the lines run out, the failed read is what the
    // next check sees.
    while (std::getline(lines, line) && line != "export interface " + name + " {") {}
    if (!lines) return out;
    out.found = true;
    // Only a brace alone at the start of a line ends the interface; the one that closes a nested
    // object type is indented and does not stop the loop.
    while (std::getline(lines, line) && line != "}") {
        // Exactly two spaces of indentation mark a top-level key, so the scan depends on the
        // interface files keeping that layout.
        if (!line.starts_with("  ") || line.starts_with("   ") || line.starts_with("  //")) continue;
        // This has to come before the cut below, which would otherwise take "  [key: string]:
        // unknown;" for a key called "[key".
        if (line.starts_with("  [")) {
            out.open_keys = true;
            continue;
        }
        // For "  parentId?: number;" the search starts at 2 and stops at the question mark at 10,
        // so the 8 characters of "parentId" are kept. A line with neither mark, such as the "  };"
        // that ends a nested type, adds nothing.
        size_t end = line.find_first_of("?:", 2);
        if (end != std::string::npos) out.keys.insert(line.substr(2, end - 2));
    }
    return out;
}

// Takes a field list directly, for records whose list is not looked up by type, such as
// single_answer_fields(). The result is a sorted set, which the comparisons in the test need.
template <class Fields>
std::set<std::string> keys_in(const Fields& fields) {
    auto list = record_keys(fields);
    return {list.begin(), list.end()};
}

// The empty std::type_identity tag picks the record_fields overload for R, so no R has to be built
// to learn its keys.
template <class R>
std::set<std::string> keys_of() {
    return keys_in(record_fields(std::type_identity<R>{}));
}

std::string joined(const std::set<std::string>& keys) {
    std::string out;
    for (const auto& k : keys) out += (out.empty() ? "" : ", ") + k;
    return out;
}

TEST(RecordKeys, InterfaceTypesNameTheKeysTheCoreWrites) {
    // This lambda and the two after it start from a field list and add keys that the list does not
    // supply. Without the additions the test would report those keys as typed but never written.
    auto media_link = [] {
        auto list = record_keys(media_link_row_fields());
        std::set<std::string> keys(list.begin(), list.end());
        keys.insert("media");  // the media record written beside the link's columns
        return keys;
    };
    auto project_info = [] {
        auto keys = keys_of<ProjectInfo>();
        keys.insert("warning");  // added by the command while the check after opening holds one
        return keys;
    };
    auto msg = [] {
        auto keys = keys_of<Msg>();
        keys.insert({"display", "note", "done"});  // the panel's own, stripped before every step
        return keys;
    };
    // One row pairs an interface with the keys of its C++ record. The two names may differ:
    // NameCheckSynonym is held against Syn, ExportQuery against TaxonQueryOpt. A record without a
    // row here is not checked by this test.
    struct Case {
        const char* file;
        const char* type;
        std::set<std::string> cpp;
    } cases[] = {
        {"ui/src/lib/types.ts", "Taxon", keys_of<Taxon>()},
        {"ui/src/lib/types.ts", "AltName", keys_of<AltName>()},
        {"ui/src/lib/types.ts", "Topic", keys_of<Topic>()},
        {"ui/src/lib/types.ts", "TopicContent", keys_of<TopicContent>()},
        {"ui/src/lib/types.ts", "Reference", keys_of<Reference>()},
        {"ui/src/lib/types.ts", "LineageEntry", keys_of<LineageEntry>()},
        {"ui/src/lib/types.ts", "TaxonStatusInfo", keys_of<TaxonStatus>()},
        {"ui/src/lib/types.ts", "Media", keys_of<Media>()},
        {"ui/src/lib/types.ts", "MediaLink", media_link()},
        {"ui/src/lib/types.ts", "GlossaryTerm", keys_of<GlossaryTerm>()},
        {"ui/src/lib/types.ts", "NamedCount", keys_of<NamedCount>()},
        {"ui/src/lib/types.ts", "SearchEntityHit", keys_of<SearchEntityHit>()},
        {"ui/src/lib/types.ts", "SearchContentHit", keys_of<SearchContentHit>()},
        {"ui/src/lib/types.ts", "SearchTopicHit", keys_of<SearchTopicHit>()},
        {"ui/src/lib/types.ts", "SearchMediaHit", keys_of<SearchMediaHit>()},
        {"ui/src/lib/types.ts", "GlobalSearchResult", keys_of<GlobalSearchResult>()},
        {"ui/src/lib/name_check.ts", "NameCheck", keys_of<NameCheck>()},
        {"ui/src/lib/name_check.ts", "NameCheckSynonym", keys_of<Syn>()},
        {"ui/src/occurrences/model.ts", "Occurrence", keys_of<Occurrence>()},
        {"ui/src/occurrences/model.ts", "SheetPreview", keys_of<SheetPreview>()},
        {"ui/src/occurrences/model.ts", "SkippedName", keys_of<SkippedName>()},
        {"ui/src/occurrences/model.ts", "OccImportResult", keys_of<OccImportResult>()},
        {"ui/src/lib/types.ts", "TaxonListRow", keys_of<TaxonListRow>()},
        {"ui/src/lib/remote_photos.ts", "RemotePhoto", keys_of<RemotePhoto>()},
        {"ui/src/lib/remote_photos.ts", "CommonsImage", keys_of<CommonsImage>()},
        {"ui/src/lib/export_options.ts", "ExportOptions", keys_of<ExportOptions>()},
        {"ui/src/lib/export_options.ts", "ExportQuery", keys_of<TaxonQueryOpt>()},
        {"ui/src/lib/export_options.ts", "ExportResult", keys_in(single_answer_fields())},
        {"ui/src/lib/types.ts", "MediaUsageUse", keys_of<MediaUsageLink>()},
        {"ui/src/lib/types.ts", "MediaUsageItem", keys_of<MediaUsageItem>()},
        {"ui/src/lib/types.ts", "MediaUsageReport", keys_of<MediaUsageReport>()},
        {"ui/src/lib/name_check.ts", "ApplyOptions", keys_of<ApplyOptions>()},
        {"ui/src/occurrences/model.ts", "OccImportSpec", keys_of<OccImportSpec>()},
        {"ui/src/lib/types.ts", "ProjectInfo", project_info()},
        {"ui/src/lib/types.ts", "RecentProject", keys_of<RecentProject>()},
        {"ui/src/lib/export_options.ts", "TemplateInfo", keys_of<TemplateInfo>()},
        {"ui/src/lib/types.ts", "MediaUse", keys_of<MediaUse>()},
        {"ui/src/lib/types.ts", "TaxonFolder", keys_of<TaxonFolder>()},
        {"ui/src/lib/types.ts", "JobUpdate", keys_of<JobUpdate>()},
        {"ui/src/lib/types.ts", "TaxonDetail", keys_of<TaxonDetail>()},
        {"ui/src/lib/types.ts", "ReportRow", keys_of<ReportRow>()},
        {"ui/src/lib/types.ts", "AdhocMatch", keys_in(adhoc_similar_fields())},
        {"ui/src/lib/types.ts", "AdhocEntry", keys_of<AdhocEntry>()},
        {"ui/src/lib/import_screen.ts", "ImportPreview", keys_of<ImportPreview>()},
        {"ui/src/lib/types.ts", "MediaImportResult", keys_of<MediaImportResult>()},
        {"ui/src/lib/ai_loop.ts", "ToolInfo", keys_of<ToolDef>()},
        {"ui/src/lib/ai_loop.ts", "Call", keys_of<Call>()},
        {"ui/src/lib/ai_loop.ts", "ToolResult", keys_of<ToolResult>()},
        {"ui/src/lib/ai_loop.ts", "Msg", msg()},
        {"ui/src/lib/ai_loop.ts", "AiStepReply", keys_of<AiStepReply>()},
        {"ui/src/lib/types.ts", "ChangeLogEntry", keys_of<ChangeLogEntry>()},
        {"ui/src/lib/types.ts", "ContentVersion", keys_of<ContentVersion>()},
        {"ui/src/lib/types.ts", "ContentHit", keys_of<ContentHit>()},
        {"ui/src/lib/types.ts", "TrashEntry", keys_of<TrashEntry>()},
        {"ui/src/lib/remote_photos.ts", "WikiSummary", keys_of<WikiSummary>()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fmt::format("{} in {}", c.type, c.file));
        TsInterface ts = ts_interface(c.file, c.type);
        // A missing interface has no keys, so going on would list each key of the record as not
        // typed. The assertion ends the whole test instead, and the cases after it do not run.
        ASSERT_TRUE(ts.found);
        std::set<std::string> unwritten, untyped;
        // set_difference needs both ranges sorted, which std::set gives. With {id, name, extra} in
        // the interface and {id, name, rank} in the core, unwritten becomes {extra} and untyped
        // {rank}.
        std::ranges::set_difference(ts.keys, c.cpp, std::inserter(unwritten, unwritten.end()));
        std::ranges::set_difference(c.cpp, ts.keys, std::inserter(untyped, untyped.end()));
        EXPECT_TRUE(unwritten.empty()) << "typed but never written: " << joined(unwritten);
        if (!ts.open_keys) {
            EXPECT_TRUE(untyped.empty()) << "written but not typed: " << joined(untyped);
        }
    }
}

}  // namespace
}  // namespace tk
