// The one writer of topic contents, with its history of earlier versions,
// and the two pieces bulk writers need at their end: the full search-index
// rebuild and ending the transaction they began.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "lib/error.h"

namespace tk {

// Writes the HTML of one topic for one taxon; a content without visible text
// (and without an image) removes the row. The content it replaces is kept as
// a version unless one was saved in the last ten minutes, so a run of
// autosaves keeps the text from before the run. With `reindex` the taxon's
// search row is rewritten. Opens no transaction and logs nothing.
Status content_write(db::Connection& conn, int64_t taxon_id, int64_t topic_id, std::string_view html,
                     bool reindex);

// What a content is stored as: its HTML composed and that HTML's text, both
// empty when there is nothing to store (white space and empty markup; an
// image alone is content). It depends on nothing stored, so a fill can make
// it ahead of the write.
struct ContentForms {
    std::string html, plain;
};
ContentForms content_forms(std::string_view html);

// The same write for a taxon made in the open transaction that has nothing
// in this topic yet, of what content_forms made: there is no earlier version
// to keep, and the taxon's stamp is the moment it was made. Gives the plain
// text stored, none when the content is empty and nothing was stored.
Result<std::optional<std::string>> content_write_new(db::Connection& conn, int64_t taxon_id, int64_t topic_id,
                                                     ContentForms forms);

// The stored HTML of one topic for one taxon; none when there is no row.
Result<std::optional<std::string>> content_html_current(db::Connection& conn, int64_t taxon_id, int64_t topic_id);

}  // namespace tk
