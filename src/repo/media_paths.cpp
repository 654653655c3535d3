/*
 * Looks up the stored file path of one media row, keeping an unknown id (an empty optional) apart
 * from a query that failed (an error).
 */
#include "repo/media_paths.h"

namespace tk {

namespace {
constexpr std::string_view kMediaFilePathSql = "SELECT file_path FROM media WHERE id = ?1";
}

Result<std::optional<std::string>> media_stored_path_load(db::Connection& conn, int64_t id) {
    TK_ASSIGN(db::Stmt st, conn.prepare_cached(kMediaFilePathSql));
    st.bind(1, id);
    TK_ASSIGN(bool row, st.step());
    if (!row) return std::optional<std::string>{};
    TK_ASSIGN(std::string path, st.text(0));
    return std::optional<std::string>(std::move(path));
}

}  // namespace tk
