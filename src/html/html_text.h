// HTML fragments as text: plain text with one line per block, the cleaning
// of word-processor clutter, and the cleaning of names that came with
// markup. All by regular expressions over the text, never a document tree,
// because these run on every content write and over whole imports. Every
// function here is pure and safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "lib/regex.h"
#include "names/scientific_name.h"

namespace tk {

// Plain text of a fragment: lines joined by "\n", no empty line, no blank
// at either end of a line, no trailing newline. Blocks (paragraphs, list
// items, headings, rows) and line breaks start new lines; inline markup
// leaves no blank, other tags leave one. A caller that needs one line (a
// list cell, a tooltip, a name) folds the line ends itself.
std::string html_to_text(std::string_view html);
// The same text by the patterns alone, for every fragment, without the
// short way `html_to_text` takes for ASCII paragraphs.
std::string html_to_text_full(std::string_view html);

// Strips what word processors leave in pasted HTML (comments, head
// elements, Office namespace tags, layout attributes, font and span tags,
// empty paragraphs); keeps structure and inline formatting.
std::string content_html_clean(std::string_view html);

// True when the text holds a "<" followed somewhere later by a ">".
bool html_markup_detect(std::string_view text);
// True when the text is markup through and through: it holds a tag, and
// every "<" in it opens a tag of an HTML element (or a comment, a
// declaration, a namespaced Office tag) that a ">" closes. "a < b" and
// "<lokal>" are text that merely holds a "<".
bool html_markup_parses(std::string_view text);

// A name as one clean line: inline tags dropped without a blank, other
// markup turned into blanks, the common entities decoded, whitespace
// collapsed and trimmed.
std::string name_text_clean(std::string_view text);

// Splits a name typed with its authorship into (canonical name, authorship).
std::pair<std::string, std::string> name_authorship_split(std::string_view text, NameRules rules = NameRules::full);

// The shared patterns, each compiled once per process on first use.
const Regex& re_comment();
const Regex& re_office_tag();
const Regex& re_layout_attr();
const Regex& re_font_span();
const Regex& re_empty_paragraph();
const Regex& re_head_tag();
const Regex& re_inline_tag();
const Regex& re_whitespace();
const Regex& re_tag();
const Regex& re_block_end();

// "&", "<", ">" and the double quote as entities; the single quote stays,
// as the site's writers leave it.
std::string html_text_escape(std::string_view text);

// Plain text as HTML: each line that holds more than blanks, trimmed and
// escaped, becomes one paragraph; the imports give plain cells so.
std::string text_paragraphs_html(std::string_view text);

}  // namespace tk
