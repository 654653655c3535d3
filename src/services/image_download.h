// Fetching one picture for the media library: a short, bounded retry
// schedule for busy servers (429 and 5xx, honouring a numeric Retry-After
// but never waiting more than 8 seconds), and a check that what came back
// is an image, so an error page is never stored as a photo.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "lib/error.h"
#include "services/http_client.h"

namespace tk {

// Sleeps the given number of seconds on the calling thread.
using DownloadSleep = std::function<void(uint64_t seconds)>;
const DownloadSleep& download_sleep_real();

// The whole body of `url` (http or https only), making at most `attempts`
// requests (at least 1). The body is capped at `max_bytes`.
Result<std::string> image_download(std::string_view url, uint32_t attempts,
                                   const DownloadSleep& sleep = download_sleep_real(),
                                   int64_t max_bytes = kDownloadMaxBytes);

// The seconds of a Retry-After value: unsigned decimal digits, one leading
// "+" allowed; none for dates, signs, blanks or overflow.
std::optional<uint64_t> retry_after_seconds(std::string_view value);

}  // namespace tk
