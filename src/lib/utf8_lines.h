// UTF-8 checked as a text is read piece by piece (an archive member as it
// inflates), with the line of the first fault for the message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tk {

// Whether a text read piece by piece is valid UTF-8, as utf8_valid would say
// of it whole (a character split between two pieces is judged whole), and
// on which line (from 1) the first fault lies.
class Utf8LineCheck {
public:
    void add(std::string_view piece);
    // True when every piece, the last included, was valid.
    bool finish();
    // The line of the first fault; 0 while there is none.
    size_t bad_line() const { return bad_line_; }

private:
    void check(std::string_view complete);
    std::string carry_;
    size_t lines_before_ = 0;
    size_t bad_line_ = 0;
};

}  // namespace tk
