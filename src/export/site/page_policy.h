// The Content-Security-Policy every published page carries, as a meta
// element at the top of its head. The page may run its own site script
// ("assets/app.js", "assets/search-data.js") and the inline scripts and
// event handlers its templates hold, by hash, and nothing else; it fetches
// pictures, sound, fonts and styles from its own files and embedded data
// only. A fragment that slipped past the cleaner still runs nothing and
// reaches no outside address.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tk {

enum class PageKind {
    site,     // a page of an exported site, beside its assets
    single,   // the self-contained single page: everything embedded
    preview,  // the preview inside the program: media through our own scheme
};

// The inline code the page templates hold. A script whose only expression
// is `{{ root }}` is kept with the root marked, since every page puts its
// own root there; a script or handler with any other expression is not
// the templates' own code and gets no hash.
struct PagePolicy {
    std::vector<std::string> scripts;
    std::vector<std::string> handlers;
};

// From the texts of the page files (name, text).
PagePolicy page_policy_from_texts(const std::vector<std::pair<std::string, std::string>>& files);

// The policy text for a page of this kind whose root prefix is `root`.
std::string page_policy_text(const PagePolicy& policy, PageKind kind, std::string_view root);

// The rendered page with the policy's meta element put first in its head
// (or, for a template without a head, right after the doctype and the html
// tag), before anything the policy must govern.
std::string page_policy_insert(std::string html, std::string_view policy_text);

}  // namespace tk
