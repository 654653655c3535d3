// The one failure type of the system: a message for the user, in Indonesian,
// with the chain of causes that led to it. Every fallible function returns
// Result<T>; the text a person sees is made only by Error::text().
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tk {

class Error {
public:
    Error() = default;
    explicit Error(std::string message) : chain_{std::move(message)} {}

    // This error's own message, without its causes.
    const std::string& message() const;
    // The causes, outermost first.
    std::vector<std::string> causes() const;
    // The message followed by each cause, joined with ": ".
    std::string text() const;

    // A new error whose cause is this one: "outer: this: this's causes".
    Error wrap(std::string outer) const&;
    Error wrap(std::string outer) &&;
    // Adds a cause below everything this error already holds.
    Error& caused_by(std::string cause);

    bool operator==(const Error&) const = default;

private:
    std::vector<std::string> chain_;
};

// The text a person sees: the message and each cause, joined with ": ".
inline std::string error_to_text(const Error& e) { return e.text(); }
// A failure named after what it concerns ("file.zip: cause"), as one message.
inline Error error_with_context(std::string_view context, const Error& cause) {
    return Error(std::string(context) + ": " + cause.text());
}

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected<Error>(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
    return std::unexpected<Error>(std::move(error));
}

}  // namespace tk

// Propagates a failure of an expression returning Result/Status.
#define TK_TRY(expr)                                          \
    do {                                                      \
        if (auto&& tk_try_r_ = (expr); !tk_try_r_)              \
            return ::tk::fail(std::move(tk_try_r_).error());  \
    } while (0)

#define TK_CAT2_(a, b) a##b
#define TK_CAT_(a, b) TK_CAT2_(a, b)
// Declares `decl` from the value of a Result, or returns its failure.
#define TK_ASSIGN(decl, expr) TK_ASSIGN_IMPL_(TK_CAT_(tk_assign_r_, __LINE__), decl, expr)
#define TK_ASSIGN_IMPL_(tmp, decl, expr)                       \
    auto tmp = (expr);                                        \
    if (!tmp) return ::tk::fail(std::move(tmp).error());      \
    decl = std::move(*tmp)
