// The tokens of a page template: the text between tags, and the words,
// literals and operators inside "{{ }}" and "{% %}". The whitespace rules
// (one trailing newline dropped, "-" trimming at tag edges, newlines
// normalised to "\n") mirror the reference engine's defaults, so a page
// renders byte for byte as it does in a template author's own preview tools.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "lib/error.h"

namespace tk::tpl {

enum class Tok : uint8_t { data, var_begin, var_end, block_begin, block_end, name, string, integer, floating, op, eof };

struct Token {
    Tok type;
    std::string value;
    int line;
};

// The tokens of one file, ending with an eof token. A raw block comes back
// as one data token. Fails with "{name}, baris {n}: {what}".
Result<std::vector<Token>> template_lex(std::string_view name, std::string_view source);

// "{name}, baris {n}: {what}", or "baris {n}: {what}" for a nameless text.
std::unexpected<Error> template_syntax_error(std::string_view name, int line, std::string_view what);

}  // namespace tk::tpl
