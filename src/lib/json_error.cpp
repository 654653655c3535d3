/*
 * Translates exceptions of the JSON library into Indonesian Errors. json_library_error strips the
 * library's tag and then chooses by exception type: a syntax error gets its position and, if
 * parse_fault_words recognises the wording, a description. Number overflow and invalid UTF-8 have
 * sentences of their own, and the rest share a general one. Recognition rests on the library's
 * English message texts, so wording that matches nothing falls back to the position with the
 * library's text as cause.
 */
#include "lib/json_error.h"

#include <string>
#include <string_view>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tk {

namespace {

// "[json.exception.out_of_range.406] number overflow parsing '1e999'" without its tag.
std::string library_text(const char* what) {
    std::string_view text(what ? what : "");
    if (text.starts_with("[json.exception.")) {
        if (auto close = text.find("] "); close != std::string_view::npos) text.remove_prefix(close + 2);
    }
    return std::string(text);
}

// Gives an empty view when mark is absent. Like before, it returns a view into text, so the string
// behind it must live until the sentence is built.
std::string_view after(std::string_view text, std::string_view mark) {
    const size_t at = text.find(mark);
    return at == std::string_view::npos ? std::string_view() : text.substr(at + mark.size());
}

std::string_view before(std::string_view text, std::string_view mark) {
    // npos is the largest size_t, so an absent mark yields the whole text. parse_fault_words needs
    // that for messages without an expected part.
    return text.substr(0, std::min(text.find(mark), text.size()));
}

// The parser's name of a token ("'}'", "string literal") as a reader says it.
std::string token_words(std::string_view token) {
    // A quoted single character such as '}' has size 3, and substr(1, 1) takes the character
    // between the quotes.
    if (token.size() == 3 && token.front() == '\'' && token.back() == '\'')
        return fmt::format("tanda `{}`", token.substr(1, 1));
    if (token == "string literal") return "teks";
    if (token == "number literal") return "angka";
    // Must follow the two checks above, whose names also end in " literal". What remains is a name
    // such as "true literal", which becomes nilai `true`.
    if (token.ends_with(" literal")) return fmt::format("nilai `{}`", before(token, " "));
    return "sesuatu";
}

// What the parser wanted instead, as a tail of the sentence.
std::string expected_words(std::string_view expected) {
    if (expected.empty()) return {};
    if (expected.starts_with("'[', '{', or a literal")) return " (seharusnya sebuah nilai)";
    // The parser asks for a string literal only where an object key must stand, hence the wording
    // about a key name.
    if (expected == "string literal") return " (seharusnya nama kunci dalam tanda kutip)";
    if (expected.size() == 3 && expected.front() == '\'') return fmt::format(" (seharusnya `{}`)", expected.substr(1, 1));
    return {};
}

// The fault the parser found, in Indonesian; empty when it is one we have no
// words for.
std::string parse_fault_words(std::string_view text) {
    std::string_view detail = after(text, " - ");
    if (detail.starts_with("unexpected ")) {
        // 11 is the length of "unexpected ". From "unexpected end of input; expected '}'" the
        // token is "end of input" and expected is "'}'".
        const std::string_view token = before(detail.substr(11), "; expected ");
        const std::string_view expected = after(detail, "; expected ");
        if (token == "end of input") return "teksnya berhenti sebelum JSON selesai" + expected_words(expected);
        if (expected == "end of input") return "ada teks lain sesudah nilai JSON";
        return fmt::format("ada {} yang tidak pada tempatnya", token_words(token)) + expected_words(expected);
    }
    // Faults inside a token carry the characters read so far after this mark. Cutting them off
    // lets "invalid literal" be compared exactly; the prefix tests below allow for messages with
    // varying tails.
    const std::string_view lexer = before(detail, "; last read: ");
    if (lexer == "invalid literal") return "ada kata yang bukan nilai JSON (yang dikenal hanya true, false dan null)";
    if (lexer.starts_with("invalid string: missing closing quote")) return "ada teks tanpa tanda kutip penutup";
    if (lexer.starts_with("invalid string: control character"))
        return "ada karakter kendali di dalam teks yang harus ditulis sebagai escape";
    if (lexer.starts_with("invalid string: forbidden character after backslash"))
        return "ada garis miring terbalik yang diikuti karakter yang tidak sah";
    if (lexer.starts_with("invalid string: '\\u'")) return "ada \\u yang tidak diikuti empat digit heksadesimal";
    if (lexer.starts_with("invalid string: surrogate")) return "ada pasangan surrogate \\u yang tidak lengkap";
    if (lexer.starts_with("invalid string: ill-formed UTF-8")) return "ada bait yang bukan UTF-8 yang sah";
    if (lexer.starts_with("invalid number")) return "ada angka yang tidak lengkap";
    if (lexer.starts_with("invalid comment")) return "JSON tidak boleh memuat komentar";
    if (lexer.starts_with("invalid BOM")) return "tanda BOM di awalnya rusak";
    return {};
}

}  // namespace

Error json_library_error(const std::exception& e) {
    const std::string cause = library_text(e.what());
    // Json and OrderedJson throw the same exception classes, so this cast serves both parsers.
    if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
        // 101 is bad syntax; 102 and 103 a broken \u escape or surrogate pair.
        // A fault we can put in words needs nothing of the parser's English.
        const std::string where = fmt::format("JSON tidak valid pada posisi {}", parse->byte);
        if (std::string words = parse_fault_words(cause); !words.empty())
            return Error(fmt::format("{}: {}", where, words));
        return Error(where).caused_by(cause);
    }
    if (const auto* range = dynamic_cast<const nlohmann::json::out_of_range*>(&e); range && range->id == 406) {
        // "number overflow parsing '1e999'"
        const std::string_view number = before(after(cause, "'"), "'");
        // A longer number is left out of the sentence, so a huge run of digits cannot swamp the
        // message.
        if (!number.empty() && number.size() <= 40)
            return Error(fmt::format("Angka {} dalam JSON terlalu besar untuk disimpan", number));
        return Error("Angka dalam JSON terlalu besar untuk disimpan");
    }
    // The library raises 316 when writing a string with its strict handler, not when parsing.
    if (const auto* type = dynamic_cast<const nlohmann::json::type_error*>(&e); type && type->id == 316)
        return Error("Teks dalam JSON bukan UTF-8 yang valid").caused_by(cause);
    return Error("JSON tidak dapat diolah").caused_by(cause);
}

}  // namespace tk
