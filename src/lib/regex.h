// The one door to regular expressions. Everything goes through PCRE2 compiled
// for UTF-8 with Unicode properties, so \s, \w, \b and case folding mean what
// they mean for Indonesian and scientific texts; std::regex is never used.
// Every match runs under a match limit so a pathological pattern or text
// (user patterns in find and replace, pasted HTML) ends with an error
// instead of hanging a job.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/error.h"

namespace tk {

struct RegexOptions {
    bool caseless = false;   // Unicode case folding
    bool dotall = false;     // "." also matches a line break
    bool multiline = false;  // "^" and "$" also at line breaks
    bool literal = false;    // the pattern text is matched as written
};

// One match: byte offsets into the subject. Group 0 is the whole match; a
// group that did not take part has no value.
struct RegexMatch {
    size_t begin = 0;
    size_t end = 0;
    std::vector<std::optional<std::pair<size_t, size_t>>> groups;

    // The text of a group within `subject`, empty when it did not take part.
    std::string_view group(std::string_view subject, size_t index) const;
};

class Regex {
public:
    // Compiles a pattern. A pattern that does not compile fails with the
    // engine's description of the error (in English, as PCRE2 words it)
    // followed by the offset.
    static Result<Regex> compile(std::string_view pattern, RegexOptions options = {});

    // A pattern written into the program: compiled once on first use by the
    // caller (usually a function-local static), aborting on a typo because
    // that is a programming error that the tests catch.
    static Regex fixed(std::string_view pattern, RegexOptions options = {});

    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;
    ~Regex();

    const std::string& pattern() const { return pattern_; }
    // Number of capturing groups.
    size_t group_count() const;
    // Number of the named group, or none.
    std::optional<size_t> group_index(std::string_view name) const;

    // The first match starting at or after byte `offset`.
    Result<std::optional<RegexMatch>> find(std::string_view subject, size_t offset = 0) const;
    // True when the pattern matches somewhere in the subject.
    Result<bool> search(std::string_view subject) const;
    // Every non-overlapping match, left to right. An empty match is followed
    // by a search one character further on, so "x*" over "ab" gives three.
    Result<std::vector<RegexMatch>> find_all(std::string_view subject) const;
    Result<size_t> count(std::string_view subject) const;

    // Replaces every match with `replacement` exactly as written.
    Result<std::string> replace_all(std::string_view subject, std::string_view replacement) const;
    // Replaces every match with the result of `fn`.
    Result<std::string> replace_all(std::string_view subject,
                                    const std::function<std::string(const RegexMatch&)>& fn) const;
    // Replaces every match with an expanded template (see regex_template_expand).
    Result<std::string> replace_all_template(std::string_view subject, std::string_view templ) const;

private:
    struct Impl;
    explicit Regex(std::shared_ptr<const Impl> impl, std::string pattern);
    Result<bool> match_at(std::string_view subject, size_t offset, uint32_t flags, RegexMatch& out) const;
    std::shared_ptr<const Impl> impl_;
    std::string pattern_;
};

// Escapes every character that has a meaning in a pattern, so the result
// matches `text` literally.
std::string regex_escape(std::string_view text);

// Expands a replacement template for one match: "$" followed by a group
// number or name (the longest run of letters, digits and "_"), or by such a
// number or name in braces, stands for the text of that group (empty when the
// pattern has no such group or it did not take part); "$$" is one "$". Any
// other "$" is copied as it is.
std::string regex_template_expand(const Regex& re, std::string_view subject, const RegexMatch& m,
                                  std::string_view templ);

// Limit on the engine's backtracking steps for one match attempt.
inline constexpr uint32_t kRegexMatchLimit = 10'000'000;
// Message of a match that hit the limit.
inline constexpr const char* kRegexTooComplex = "Pola terlalu rumit untuk teks ini";

}  // namespace tk
