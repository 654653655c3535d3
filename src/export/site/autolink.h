// Links the first mention of each exported species-level taxon and each
// glossary term in one HTML fragment of a site page: the taxon's page, or
// the term's entry on the glossary page with the definition as a hover
// title. One index is built per export and used read-only for every page.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "export/site/page_model.h"
#include "export/site/pattern_matcher.h"
#include "lib/error.h"
#include "lib/text_arena.h"

namespace tk {

// A target as given to `link_index_from`.
struct AutoLinkTarget {
    enum class Kind { taxon, term };
    Kind kind = Kind::taxon;
    std::string href;      // taxon: "{slug}.html"; term: "{glossary page}#{anchor}"
    int64_t taxon_id = 0;  // taxon only
    std::string title;     // term only: plain text of the definition, not escaped
};

// The patterns of one export and what each links to. Held for every page of
// a site with two patterns a taxon, so texts live in one arena and the two
// names of a taxon share one target.
class LinkIndex {
public:
    struct Target {
        AutoLinkTarget::Kind kind = AutoLinkTarget::Kind::taxon;
        int64_t taxon_id = 0;
        std::string_view href;
        std::string_view title;
    };

    // A target of later patterns, by its number.
    uint32_t target_add(const AutoLinkTarget& target);
    void pattern_add(std::string_view pattern, uint32_t target);
    void reserve(size_t targets, size_t patterns);
    // Builds the matcher; patterns added later are not found.
    void seal();

    size_t size() const { return patterns_.size(); }
    std::vector<std::string> patterns() const;
    const Target& target(size_t p) const { return targets_[target_of_[p]]; }
    // None when there are no patterns: every fragment stays as it is.
    const PatternMatcher* matcher() const { return matcher_.get(); }

private:
    TextArena text_;
    std::vector<std::string_view> patterns_;
    std::vector<uint32_t> target_of_;
    std::vector<Target> targets_;
    std::unique_ptr<const PatternMatcher> matcher_;
};

// The patterns of one export: every exported taxon of species level under
// its page's slug; `glossary_page` is the glossary's href as seen from a
// species page ("../glosarium.html"), none when the site has none.
Result<LinkIndex> link_index_build(db::Connection& conn, const PageSlugs& pages,
                                   const std::optional<std::string>& glossary_page);

// An index over given patterns, in order (tests and benchmarks).
LinkIndex link_index_from(std::vector<std::pair<std::string, AutoLinkTarget>> entries);

// The fragment with its first mention of each target linked. `self_id` is
// the taxon of the page being written (-1 for the glossary page), never
// linked to itself. Never fails: malformed markup is copied through.
std::string auto_link(const LinkIndex& index, std::string_view html, int64_t self_id);

}  // namespace tk
