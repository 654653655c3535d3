// The bytes of a delimited text file made into UTF-8 piece by piece, as the
// file is read block by block. UTF-16 is recognised by its byte-order mark
// (a spreadsheet's "Unicode text"); every other file is read as UTF-8, and
// only the bytes that are no part of a valid UTF-8 sequence are read as
// Windows-1252, the code page a spreadsheet on a Windows desktop exports
// in. A valid UTF-8 file thus passes unchanged, an old 8-bit file reads as
// Windows-1252 throughout, and a UTF-8 file that one Latin-1 byte got into
// (an edit in another program) keeps every accented letter it had, instead
// of all of them turning into mojibake ("é" into "Ã©").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tk {

class TableTextDecoder {
public:
    // Decodes the next piece; the text is valid until the next call. A piece
    // may end anywhere, inside a character or a byte-order mark.
    std::string_view feed(std::string_view piece);
    // The end of the file: what the last piece left unfinished.
    std::string_view finish();

    // Bytes read as Windows-1252 because they were no part of a valid
    // UTF-8 sequence (none in UTF-16), and the line (from 1) of the first.
    uint64_t stray_bytes() const { return stray_; }
    uint64_t first_stray_line() const { return stray_line_; }
    // Whether the text is UTF-8 with stray bytes among valid multi-byte
    // characters: two encodings in one file.
    bool mixed() const { return stray_ > 0 && multibyte_; }

private:
    enum class Kind { undecided, utf8, utf16le, utf16be };
    std::string_view decided(std::string_view piece, bool last);
    std::string_view utf8(std::string_view piece, bool last);
    std::string_view utf16(std::string_view piece, bool last);

    Kind kind_ = Kind::undecided;
    std::string head_;   // the first bytes, until the byte-order mark is known
    std::string carry_;  // a character the last piece cut
    std::string out_;
    char16_t lead_ = 0;  // a UTF-16 lead surrogate waiting for its pair
    uint64_t stray_ = 0, stray_line_ = 0, lines_ = 0;
    bool multibyte_ = false;
};

// The text of a whole file held in memory, decoded as the pieces would be.
std::string table_text_decode(std::string_view bytes);

// "Berkas ini mencampur dua pengodean: …", what an import preview says of a
// mixed file.
std::string mixed_encoding_notice(uint64_t stray_bytes, uint64_t first_line);

}  // namespace tk
