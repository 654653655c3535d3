// The one composition of a search-index row: the taxon's id, then its names
// and content columns, for the taxa `t` that a FROM clause after it names.
// Both columns are built by the engine in one statement; the four taxon
// fields are always present, even empty, so names holds at least four
// blanks. Every writer of search rows, in place or on another thread, takes
// its text from here, so the rows cannot drift apart.
#pragma once

#define TK_SEARCH_ROW_COLUMNS                                                                  \
    "t.id, "                                                                                   \
    "t.scientific_name || ' ' || t.authorship || ' ' || t.family || ' ' || t.genus || ' ' || " \
    "COALESCE((SELECT group_concat(name, ' ') FROM alt_name WHERE taxon_id = t.id), ''), "     \
    "COALESCE((SELECT group_concat(plain, ' ') FROM taxon_topic WHERE taxon_id = t.id), '') "

namespace tk::db {

// A whole build of the index runs with a large in-memory buffer and ends
// merged into one segment, the default buffer back for the small writes that
// follow (why, at `search_index_rebuild`).
inline constexpr const char* kSearchBuildBufferLarge =
    "INSERT INTO search_index(search_index, rank) VALUES('hashsize', 268435456)";
inline constexpr const char* kSearchBuildMerge = "INSERT INTO search_index(search_index) VALUES('optimize')";
inline constexpr const char* kSearchBuildBufferDefault =
    "INSERT INTO search_index(search_index, rank) VALUES('hashsize', 1048576)";

}  // namespace tk::db
