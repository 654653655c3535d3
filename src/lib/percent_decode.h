// Percent-decoding of URL paths, with one rule for every caller: "%41"
// becomes "A", and a "%" that is not followed by two hex digits stays as
// written, so a file whose name holds a literal "%" can still be reached.
#pragma once

#include <string>
#include <string_view>

namespace tk {

std::string percent_decode(std::string_view text);

}  // namespace tk
