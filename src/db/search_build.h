// The full-text index of a bulk fill, built while the fill goes on. The
// search rows of the taxa the fill has finished are composed on the fill's
// own connection (it alone sees its uncommitted rows) and handed to a thread
// that fills a scratch index of the project's definition; at the end that
// index takes the place of the project's, table by table, inside the fill's
// transaction. Tokenising the texts is most of an index build, and on a
// machine with more than one core it then costs the fill nothing.
//
// The scratch index is filled as `search_index_rebuild` fills the project's
// (same definition, same settings, rows in id order), so with no taxon
// changed after it was handed over the installed tables are the very ones a
// rebuild would write; a changed taxon is handed over again and its first
// row deleted, which leaves the same rows and hits.
//
// Nothing in the project changes before `install`, so a failure or cancel on
// either side leaves the fill's transaction to roll back as always; the
// scratch file goes when the build is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "lib/error.h"

namespace tk::db {

class SearchIndexBuild {
public:
    // None when there is nothing to gain (a single core) or no scratch index
    // can be made: the caller then builds in place.
    static std::unique_ptr<SearchIndexBuild> start(Connection& conn);
    ~SearchIndexBuild();
    SearchIndexBuild(const SearchIndexBuild&) = delete;
    SearchIndexBuild& operator=(const SearchIndexBuild&) = delete;

    // Hands over the live taxa with ids up to `through` not handed yet, as
    // they stand now on `conn`. Waits while the builder is far behind, so
    // the rows in flight stay few.
    Status hand_over(Connection& conn, int64_t through);
    // The highest id handed over so far: a taxon at or below it that changes
    // must be named to `changed`.
    int64_t handed_through() const { return handed_; }
    // A taxon whose search text may differ from the one handed over, or
    // from the one composed for it and not handed over yet.
    void changed(int64_t id);
    // The search row of a taxon the fill has just made, composed by the fill
    // from what it stored exactly as the engine composes it
    // (TK_SEARCH_ROW_COLUMNS), in increasing id order. It goes to the builder
    // at the next hand-over in place of the engine's composition, which
    // costs the fill two look-ups a taxon; the taxa the fill does not
    // compose (the families and genera it makes on the way, those named to
    // `changed`) are composed by the engine as before.
    void composed(int64_t id, std::string names, std::string content);
    // Hands over every taxon left and the changed ones again; the builder
    // finishes on its own from here while the caller does other work.
    Status close(Connection& conn);
    // Waits for the builder and puts its index in place of the project's.
    // False when the builder could not finish (a full scratch disk) and the
    // project's index is untouched: the caller builds in place.
    Result<bool> install(Connection& conn);

    struct Shared;

private:
    explicit SearchIndexBuild(std::unique_ptr<Shared> shared);
    struct Composed {
        int64_t id = 0;
        std::string names, content;
    };
    std::unique_ptr<Shared> shared_;
    int64_t handed_ = 0;
    std::vector<Composed> composed_;  // above handed_, by id
};

}  // namespace tk::db
