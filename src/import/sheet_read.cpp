#include "import/sheet_read.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "lib/unicode.h"
#include "lib/user_file.h"

namespace tk {

namespace {

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

char sniff_delimiter(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    size_t tabs = 0, semis = 0, commas = 0;
    for (char c : line) {
        tabs += c == '\t';
        semis += c == ';';
        commas += c == ',';
    }
    if (commas >= std::max(tabs, semis)) return ',';
    if (tabs > semis) return '\t';
    return ';';
}

bool has_delimited_extension(const std::string& path) {
    std::string lower = utf8_lower(path);
    if (utf8_length(lower) <= 3) return false;
    for (std::string_view ext : {".csv", ".tsv", ".txt"})
        if (lower.ends_with(ext)) return true;
    return false;
}

}  // namespace

Result<std::vector<std::vector<std::string>>> delimited_text_parse(std::string_view text) {
    static constexpr std::string_view kBom = "\xEF\xBB\xBF";
    while (text.starts_with(kBom)) text.remove_prefix(kBom.size());
    const char delim = sniff_delimiter(text);

    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> record;
    std::string field;
    bool in_quotes = false;
    bool record_has_chars = false;  // a line with no characters at all is no record
    bool field_started = false;     // a quote opens quoting only as a field's first character

    auto end_field = [&] {
        record.push_back(utf8_trim(field));
        field.clear();
        field_started = false;
    };
    auto end_record = [&] {
        if (record_has_chars) {
            end_field();
            rows.push_back(std::move(record));
        }
        record.clear();
        field.clear();
        record_has_chars = false;
        field_started = false;
    };

    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_quotes) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field.push_back('"');
                    ++i;
                } else {
                    in_quotes = false;
                }
            } else {
                field.push_back(c);
            }
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            end_record();
            continue;
        }
        record_has_chars = true;
        if (c == delim) {
            end_field();
        } else if (c == '"' && !field_started) {
            in_quotes = true;
            field_started = true;
        } else {
            field.push_back(c);
            field_started = true;
        }
    }
    // An unclosed quote runs to the end of the file: its text is kept rather
    // than the whole table refused.
    end_record();
    return rows;
}

Result<SheetData> sheet_read(const std::string& path, const std::string&) {
    if (!has_delimited_extension(path))
        return fail(Error(fmt::format("Gagal membuka {}", path)).caused_by("Cannot detect file format"));
    auto read = user_file_read(path);
    if (!read) return fail(std::move(read).error().wrap(fmt::format("Gagal membaca {}", path)));
    std::string bytes = std::move(*read);
    std::string text = utf8_valid(bytes) ? std::move(bytes) : latin1_to_utf8(bytes);

    TK_ASSIGN(auto rows, delimited_text_parse(text));
    SheetData out;
    out.sheets = {"CSV"};
    out.sheet = "CSV";
    out.rows = std::move(rows);
    return out;
}

}  // namespace tk
