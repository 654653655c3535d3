// Rules for text that comes in as HTML or as a name: every character
// reference HTML defines decoded, and the limits a stored name keeps.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "lib/error.h"

namespace tk {

// Every character reference HTML defines ("&eacute;", "&AMP;", "&#8211;",
// "&#x2013;") as its character, each decoded once from left to right, so
// "&amp;lt;" becomes "&lt;". A no-break space becomes a plain blank; a
// reference HTML does not know, or one without its ";", stays as written.
// The names are asked of the HTML parser, which knows all of them.
std::string html_entities_decode(std::string_view text);

// The longest name a project stores, in characters: a scientific name with
// its authorship stays far below it, a pasted paragraph does not.
inline constexpr size_t kNameMaxChars = 500;
// Fails for a name (already cleaned) that holds a control character or is
// longer than kNameMaxChars, with `label` naming the field ("Nama ilmiah").
Status name_text_check(std::string_view name, std::string_view label);

}  // namespace tk
