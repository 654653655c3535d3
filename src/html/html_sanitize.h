// HTML from outside hands (an AI model, a pasted page) reduced to what the
// content editor itself makes: an allow-list of elements and attributes,
// links and images only to http, https, mailto or relative addresses. The
// text is parsed the way a browser parses it, so tricks that fool patterns
// (split tags, entity-encoded schemes, unclosed elements) meet the same
// tree the browser would build.
#pragma once

#include <string>
#include <string_view>

namespace tk {

// What else a fragment's addresses must keep to.
struct HtmlCleanRules {
    // For a fragment published in a site whose page lies this many folders
    // below the site's root (-1: not published): a relative address may not
    // start at a root ("/x", "//host") nor climb above the site's folder,
    // and an image comes from inside the site only.
    int site_depth = -1;
};

// One pass: the fragment parsed and written back with only allowed
// elements and attributes. Script-like elements go with all they hold;
// other unknown elements give way to their content.
std::string html_allow_list_pass(std::string_view html, const HtmlCleanRules& rules = {});

// Passes until the text no longer changes, so the result is stable under
// cleaning again.
std::string html_sanitize(std::string_view html, const HtmlCleanRules& rules = {});

// True for an address a link or image may point to: no scheme, or http,
// https or mailto (control characters and blanks inside are ignored, as
// browsers ignore them).
bool html_url_allowed(std::string_view url);

}  // namespace tk
