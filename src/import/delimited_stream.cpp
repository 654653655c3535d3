/*
 * Splits delimited text into rows with a state machine whose whole state lives in members, so a
 * row or a quoted field can span calls. Each piece is consumed in runs of characters, with fields
 * gathered into a record and the record queued at its line break. Counting mode follows the same
 * path but stores no text, so both modes agree on rows and widths. The caller feeds the pieces in
 * order, then calls finish once to release a last row without a line break.
 */
#include "import/delimited_stream.h"

#include <algorithm>

#include <fmt/format.h>

#include "lib/unicode.h"

namespace tk {

DelimitedStream::DelimitedStream(DelimitedDialect dialect, bool count_only, size_t row_max_bytes)
    : dialect_(dialect), count_only_(count_only), row_max_(row_max_bytes) {}

void DelimitedStream::end_field() {
    if (!count_only_) record_.push_back(dialect_.trim ? utf8_trim(field_) : field_);
    field_.clear();
    field_started_ = false;
}

// A blank line sets no characters flag, so it yields no row and does not count. The width comes
// from the running field count, not the stored record, which stays empty when only counting.
void DelimitedStream::end_record() {
    if (record_has_chars_) {
        end_field();
        ++count_;
        widest_ = std::max(widest_, record_fields_);
        if (record_fields_ < need_) {
            ++narrower_;
            if (count_ == 1) first_narrower_ = true;
        }
        if (!count_only_) rows_.push_back(std::move(record_));
    }
    // The record may just have been moved from; clearing it makes it usable for the next row.
    record_.clear();
    field_.clear();
    record_has_chars_ = false;
    field_started_ = false;
    record_bytes_ = 0;
    record_fields_ = 1;
}

Error delimited_row_too_long(uint64_t row, size_t row_max_bytes) {
    return Error(fmt::format("Baris {} terlalu panjang (lebih dari {} MB)", row, row_max_bytes >> 20));
}

Error delimited_nul_found(uint64_t row) {
    return Error(fmt::format("Baris {} berisi karakter NUL: berkas ini bukan tabel teks, atau rusak", row));
}

// The row being read is not yet counted, hence the plus one in its number.
Status DelimitedStream::grown() {
    if (record_bytes_ <= row_max_) return {};
    return fail(delimited_row_too_long(count_ + 1, row_max_));
}

Status DelimitedStream::feed(std::string_view piece) {
    const char delim = dialect_.delimiter;
    const bool quoting = dialect_.quote.has_value();
    const char quote = quoting ? *dialect_.quote : '\0';
    const size_t n = piece.size();
    size_t i = 0;
    while (i < n) {
        const char c = piece[i];
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n') {
                ++line_;
                ++i;
                continue;
            }
        }
        // The quote before this character is settled only now, perhaps in a later piece. A second
        // quote makes the pair one literal quote and the field stays quoted; anything else means
        // it closed, and the character is handled below as unquoted.
        if (after_quote_) {
            after_quote_ = false;
            if (c == quote) {
                if (!count_only_) field_.push_back(c);
                ++record_bytes_;
                ++i;
                continue;
            }
            in_quotes_ = false;
        }
        if (c == '\0') return fail(delimited_nul_found(count_ + 1));
        if (in_quotes_) {
            // Everything up to the next quote is the field's text.
            size_t end = i;
            // Delimiters and line breaks are plain text here. A NUL stops the run without being
            // consumed, so the next turn of the loop refuses it.
            while (end < n && piece[end] != quote && piece[end] != '\0') {
                if (piece[end] == '\n') ++line_;
                ++end;
            }
            const bool closed = end < n && piece[end] == quote;
            if (!count_only_) field_.append(piece.data() + i, end - i);
            record_bytes_ += end - i + closed;
            TK_TRY(grown());
            if (closed) after_quote_ = true;
            i = end + closed;
            continue;
        }
        if (c == '\r' || c == '\n') {
            if (c == '\n') ++line_;
            end_record();
            after_cr_ = c == '\r';
            ++i;
            continue;
        }
        record_has_chars_ = true;
        if (c == delim) {
            // A row starts at one field, so the 16,384th delimiter is the one refused.
            if (++record_fields_ > kDelimitedFieldsMax)
                return fail(fmt::format("Baris {} memiliki lebih dari {} kolom, lebih banyak daripada lembar kerja mana "
                                        "pun; berkas ini bukan tabel",
                                        count_ + 1, kDelimitedFieldsMax));
            end_field();
            ++record_bytes_;
            ++i;
            continue;
        }
        // Only a quote at the very start of a field opens quoting: in ab"c it is ordinary text.
        // The line is kept so that an unclosed quote can be reported where it opened.
        if (quoting && c == quote && !field_started_) {
            in_quotes_ = true;
            field_started_ = true;
            quote_line_ = line_;
            ++record_bytes_;
            ++i;
            continue;
        }
        // A run of plain characters goes into the field at once; once a
        // field has begun, a quote is one of them.
        size_t end = i + 1;
        while (end < n) {
            const char d = piece[end];
            if (d == delim || d == '\r' || d == '\n' || d == '\0') break;
            ++end;
        }
        if (!count_only_) field_.append(piece.data() + i, end - i);
        field_started_ = true;
        record_bytes_ += end - i;
        TK_TRY(grown());
        i = end;
    }
    return {};
}

// A quote still pending at the end has no partner to come, so it closed its field; settling it
// first keeps a text ending in "abc" from failing as unclosed. After a final line break the record
// is empty and no extra row appears.
Status DelimitedStream::finish() {
    after_cr_ = false;
    if (after_quote_) {
        after_quote_ = false;
        in_quotes_ = false;
    }
    if (in_quotes_ && dialect_.unclosed_quote_fails)
        return fail(fmt::format("tanda kutip yang dibuka pada baris {} tidak pernah ditutup", quote_line_));
    end_record();
    return {};
}

}  // namespace tk
