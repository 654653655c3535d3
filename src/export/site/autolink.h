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
#include "export/site/pattern_matcher.h"
#include "lib/error.h"

namespace tk {

struct AutoLinkTarget {
    enum class Kind { taxon, term };
    Kind kind = Kind::taxon;
    std::string href;      // taxon: "{slug}.html"; term: "{glossary page}#{anchor}"
    int64_t taxon_id = 0;  // taxon only
    std::string title;     // term only: plain text of the definition, not escaped
};

struct LinkIndex {
    std::vector<AutoLinkTarget> targets;  // one per pattern, same order
    std::vector<std::string> patterns;
    // None when there are no patterns: every fragment stays as it is.
    std::shared_ptr<const PatternMatcher> matcher;
};

// The patterns of one export. `pages` maps every taxon with a page in this
// export to its page slug; `glossary_page` is the glossary's href as seen
// from a species page ("../glosarium.html"), none when the site has none.
Result<LinkIndex> link_index_build(db::Connection& conn, const std::map<int64_t, std::string>& pages,
                                   const std::optional<std::string>& glossary_page);

// An index over given patterns, in order (tests and benchmarks).
LinkIndex link_index_from(std::vector<std::pair<std::string, AutoLinkTarget>> entries);

// The fragment with its first mention of each target linked. `self_id` is
// the taxon of the page being written (-1 for the glossary page), never
// linked to itself. Never fails: malformed markup is copied through.
std::string auto_link(const LinkIndex& index, std::string_view html, int64_t self_id);

}  // namespace tk
