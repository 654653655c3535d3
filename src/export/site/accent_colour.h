// The accent as text can show it. A pack's accent is chosen for rules,
// fills and headings' bars, and a bright one is unreadable as link text
// (the default #c85a12 gives 4.1:1 on the pages' near-white). Pages take a
// shade of the same hue that reaches the 4.5:1 contrast readers need, for
// text on a light background and under white text, and one for text on a
// dark background.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tk {

// The contrast ratio of two "#rgb" or "#rrggbb" colours (1 to 21); none
// when either is no such colour.
std::optional<double> colour_contrast(std::string_view a, std::string_view b);

// `accent` mixed toward black (on a light `background`) or white (on a dark
// one) just enough for 4.5:1, as "#rrggbb"; unchanged when it reaches that
// already, and when either is no hexadecimal colour (a name or a variable).
std::string accent_readable(std::string_view accent, std::string_view background);

// The two shades the pages use: for white and near-white backgrounds (and
// fills under white text), and for the dark backgrounds of the dark schemes.
std::string accent_on_light(const std::string& accent);
std::string accent_on_dark(const std::string& accent);

}  // namespace tk
