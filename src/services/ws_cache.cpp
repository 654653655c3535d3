/*
 * Answers JSON look-ups from the nearest place that has them: the bodies still queued in this
 * thread's writer, then the stored rows, then the network. A fetched body is parsed before it is
 * kept, and goes to the writer when the thread has one, otherwise straight to a row on the given
 * connection. Without a connection both reading and storing are skipped.
 */
#include "services/ws_cache.h"

#include <fmt/format.h>

#include "repo/ws_cache_rows.h"
#include "services/http_client.h"
#include "services/ws_cache_writer.h"

namespace tk {

namespace {

bool starts_like_markup(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
    return i < text.size() && text[i] == '<';
}

Result<Json> parse_answer(std::string_view text) {
    auto parsed = json_parse(text, DuplicateKeys::last_wins);
    // The parser's text already says "JSON tidak valid ..."; saying whose
    // JSON is enough.
    if (!parsed) return fail(Error("Respons " + parsed.error().text()));
    return std::move(*parsed);
}

}  // namespace

Result<Json> ws_cache_get(db::Connection* conn, std::string_view url, uint64_t days) {
    WsCacheWriter* writer = conn ? ws_cache_thread_writer() : nullptr;
    if (writer) {
        // The queue must be asked before the table: an answer drops out of pending() only after
        // its transaction has ended, so this order leaves no gap in which a committed answer is
        // seen in neither place.
        if (auto queued = writer->pending(url))
            if (auto value = json_parse(*queued, DuplicateKeys::last_wins)) return std::move(*value);
    }
    if (conn) {
        TK_ASSIGN(auto cached, ws_cache_row_fresh(*conn, url, days));
        if (cached) {
            // Cached text that does not parse counts as a miss, and the request is made.
            if (auto value = json_parse(*cached, DuplicateKeys::last_wins)) return std::move(*value);
        }
    }
    auto answer = shared_http_client().get(std::string(url), {"Accept: application/json"});
    if (!answer) {
        if (answer.error().kind == TransportError::Kind::read) return fail(answer.error().description);
        return fail(ws_error_message(answer.error()));
    }
    const long status = answer->status;
    if (status == 404) return Json(nullptr);
    if (status < 200 || status > 299)
        return fail(fmt::format("Layanan mengembalikan status {} {}", status, http_status_reason(status)));
    if (starts_like_markup(answer->body)) return fail("Layanan sedang tidak tersedia (respons bukan JSON)");
    TK_ASSIGN(Json value, parse_answer(answer->body));
    if (writer) {
        writer->put(std::string(url), std::move(answer->body));
    } else if (conn) {
        (void)ws_cache_row_put(*conn, url, answer->body);
    }
    return value;
}

Result<int64_t> ws_cache_clear(db::Connection& conn) { return ws_cache_rows_clear(conn); }

}  // namespace tk
