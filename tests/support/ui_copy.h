// Reading the interface's copies of the core's vocabularies (rank sets and
// labels, export formats), so a test can hold each copy to the core's table.
// The copies are plain TypeScript literals; a pattern finds the literal and
// the quoted texts inside it are the items.
#pragma once

#include <string>
#include <vector>

namespace tk::testing {

// The text of group 1 of the first match of `pattern` in the source file at
// `file` (relative to the checkout), or empty when nothing matches.
std::string ui_literal(const std::string& file, const std::string& pattern);

// The single-quoted texts of `literal`, in order; with `key`, only those
// written as `key: '...'`.
std::vector<std::string> ui_quoted(const std::string& literal, const std::string& key = "");

}  // namespace tk::testing
