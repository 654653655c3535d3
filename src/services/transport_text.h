// What a failed request reads as: one Indonesian sentence for the libcurl
// result. The client's own text is English and says nothing more a user
// can act on ("transfer closed with 12 bytes remaining to read"), so it is
// left out. Every HTTP client of the process fills
// TransportError::description from here.
#pragma once

#include <string>

namespace tk {

// `curl_code` is a CURLcode.
std::string transport_failure_text(int curl_code);

}  // namespace tk
