/*
 * Turns the fields of a look-up into a verdict by going from the strongest finding to the weakest.
 * Not found and synonym end the check at once; otherwise name, authorship and status each may add
 * a message.
 */
#include "services/name_verdict.h"

#include <fmt/format.h>

#include "lib/unicode.h"
#include "names/scientific_name.h"

namespace tk {

NameCheck name_check_verdict(NameCheck c) {
    if (!c.found) {
        c.verdict = "notfound";
        c.differences.emplace_back("Nama tidak ditemukan di sumber rujukan");
        return c;
    }
    if (c.status == "synonym") {
        c.verdict = "synonym";
        // Trimmed because an empty accepted authorship would leave a blank at the end.
        c.differences.push_back(
            utf8_trim(fmt::format("Nama ini sinonim dari {} {}", c.accepted_name, c.accepted_authorship)));
        return c;
    }
    if (!c.accepted_name.empty() && name_compare_key(c.query) != name_compare_key(c.accepted_name))
        c.differences.push_back(fmt::format("Ejaan nama diterima: {}", c.accepted_name));
    if (!c.query_authorship.empty()) {
        if (!c.accepted_authorship.empty() &&
            name_compare_key(c.query_authorship) != name_compare_key(c.accepted_authorship))
            c.differences.push_back(fmt::format("Author berbeda: {} → {}", c.query_authorship, c.accepted_authorship));
    } else if (!c.accepted_authorship.empty()) {
        c.differences.push_back(fmt::format("Author belum diisi: {}", c.accepted_authorship));
    }
    if (c.status == "doubtful" || c.status == "unplaced")
        c.differences.emplace_back("Status nama diragukan/belum ditempatkan");
    // Any message means "update", so differences must come in empty; an entry left from before
    // would turn a correct name into one needing an update.
    c.verdict = c.differences.empty() ? "ok" : "update";
    return c;
}

}  // namespace tk
