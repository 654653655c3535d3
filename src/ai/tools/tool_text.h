// Text a model writes, turned into the HTML the content editor stores.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"
#include "lib/regex.h"

namespace tk {

// Tells HTML from plain text: an opening or closing tag of an element the
// editor itself makes.
const Regex& re_allowed_tags();
// Elements removed with all they hold (script, style, iframe, object,
// embed, form), up to their closing tag or the end of the text.
const std::vector<Regex>& re_forbidden_tags();
const Regex& re_event_attr();
const Regex& re_javascript_url();

// Plain text becomes paragraphs (blank lines) and line breaks, escaped;
// HTML is cleaned of everything that could run and of word-processor
// clutter. Fails only when a pattern gives up on a pathological text.
Result<std::string> text_to_html(std::string_view text);

}  // namespace tk
