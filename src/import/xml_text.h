// Entity references in text the tree reader hands over as written (the own
// export format): each reader decides what a reference it cannot decode
// costs, and files written by hand use the names of HTML. Also the encoding
// an XML declaration names, for the readers that convert it themselves.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tk {

// The encoding named in `<?xml ... encoding="…"?>` at the very start; empty
// when there is none.
std::string xml_declared_encoding(std::string_view doc);

// The name without its namespace prefix (everything up to the first ":").
std::string_view xml_local(std::string_view qualified);

// Character data or an attribute value with the five predefined entities and
// character references decoded; none when it is not valid UTF-8 or holds
// any other (or an unterminated) reference.
std::optional<std::string> xml_unescape(std::string_view raw);

// Character data as xml_unescape decodes it, with the named references of
// HTML as well ("&eacute;", "&nbsp;"): files written by hand or by other
// tools use them in names and texts, and dropping the run would lose the
// name. A reference neither knows stays as written; none only when the
// text is not valid UTF-8.
std::optional<std::string> xml_text_decode(std::string_view raw);

}  // namespace tk
