#include "support/ui_copy.h"

#include "lib/regex.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace tk::testing {

std::string ui_literal(const std::string& file, const std::string& pattern) {
    const std::string text = read_file(source_dir() / file);
    auto re = Regex::compile(pattern);
    if (!re) return {};
    auto found = re->find(text);
    if (!found || !*found) return {};
    return std::string((*found)->group(text, 1));
}

std::vector<std::string> ui_quoted(const std::string& literal, const std::string& key) {
    auto re = Regex::compile(key.empty() ? std::string(R"re('([^']*)')re") : R"re(\b)re" + key + R"re(: '([^']*)')re");
    if (!re) return {};
    // Held by name: a loop over the temporary's value() would walk a vector
    // that died with the temporary before the first match was read.
    const auto items = re->find_all(literal);
    if (!items) return {};
    std::vector<std::string> out;
    for (const auto& m : *items) out.emplace_back(m.group(literal, 1));
    return out;
}

}  // namespace tk::testing
