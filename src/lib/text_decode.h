// Text in a named encoding turned into UTF-8 piece by piece, as an archive
// member inflates: a Windows code page, ISO-8859-1 or UTF-16 file is read
// in its own encoding without ever being held whole.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "lib/error.h"

struct UConverter;

namespace tk {

// True when the name means UTF-8 (or names nothing), which needs no
// decoding.
bool encoding_is_utf8(std::string_view name);

class TextDecoder {
public:
    // Fails with "pengodean {} tidak dikenal" for a name ICU does not know.
    static Result<TextDecoder> open(std::string_view name);

    // Appends the UTF-8 of `bytes` to `out`; a character split between two
    // pieces is decoded whole with the next. Fails at a byte sequence that
    // is no character of the encoding, naming the line it stands on.
    Status feed(std::string_view bytes, std::string& out);
    // The end of the text: a character left cut is a failure.
    Status finish(std::string& out);

private:
    struct Closer {
        void operator()(UConverter* c) const;
    };
    Status convert(std::string_view bytes, bool flush, std::string& out);
    std::unique_ptr<UConverter, Closer> conv_;
    std::string name_;
    size_t lines_ = 1;
};

}  // namespace tk
