/*
 * Holds a failure as a list of messages, outermost first: wrapping inserts at the front, and added
 * causes go at the end.
 */
#include "lib/error.h"

namespace tk {

namespace {
// message() returns a reference, so an empty error needs a string that outlives the call.
const std::string kEmpty;
}

const std::string& Error::message() const { return chain_.empty() ? kEmpty : chain_.front(); }

std::vector<std::string> Error::causes() const {
    if (chain_.size() <= 1) return {};
    return {chain_.begin() + 1, chain_.end()};
}

std::string Error::text() const {
    std::string out;
    for (size_t i = 0; i < chain_.size(); ++i) {
        if (i) out += ": ";
        out += chain_[i];
    }
    return out;
}

Error Error::wrap(std::string outer) const& {
    Error e(std::move(outer));
    e.chain_.insert(e.chain_.end(), chain_.begin(), chain_.end());
    return e;
}

// An expiring error gives up its own chain instead of having it copied.
Error Error::wrap(std::string outer) && {
    chain_.insert(chain_.begin(), std::move(outer));
    return std::move(*this);
}

Error& Error::caused_by(std::string cause) {
    chain_.push_back(std::move(cause));
    return *this;
}

}  // namespace tk
