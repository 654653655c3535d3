// The export time written into the JSON and XML files: local time in
// RFC 3339 form with the local offset (never "Z"), the fraction of a second
// only when there is one. The clock can be fixed, so a test can compare a
// whole file byte for byte.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace tk {

using ExportClock = std::chrono::system_clock;

// The current time, or the fixed one.
ExportClock::time_point export_clock_now();
// Fixes the clock for every export of this process (none restores it).
void export_clock_fix(std::optional<ExportClock::time_point> at);

// "2026-12-15T10:20:30+07:00", "…30.5+07:00" written as 30.500, and so on:
// 3, 6 or 9 digits, the fewest that show every non-zero digit.
std::string rfc3339_local(ExportClock::time_point at);

}  // namespace tk
