// What a failed request reads as: an Indonesian sentence for the libcurl
// result, with the client's own text kept as the cause ("Tidak dapat
// terhubung ke server: Failed to connect to ..."). Every HTTP client of the
// process fills TransportError::description from here.
#pragma once

#include <string>

namespace tk {

// `curl_code` is a CURLcode; `client_text` the error buffer (may be empty).
std::string transport_failure_text(int curl_code, const char* client_text);

}  // namespace tk
