/*
 * Supplies the time for exports and formats it as local time with its offset. A time set by
 * export_clock_fix replaces the system clock until it is called again with nullopt.
 */
#include "export/export_time.h"

#include <atomic>
#include <ctime>
#include <mutex>

#include <fmt/format.h>

namespace tk {

namespace {
// Guards g_fixed, which may be set and read from different threads.
std::mutex g_clock_mutex;
std::optional<ExportClock::time_point> g_fixed;
}  // namespace

ExportClock::time_point export_clock_now() {
    std::lock_guard lock(g_clock_mutex);
    return g_fixed ? *g_fixed : ExportClock::now();
}

void export_clock_fix(std::optional<ExportClock::time_point> at) {
    std::lock_guard lock(g_clock_mutex);
    g_fixed = at;
}

std::string rfc3339_local(ExportClock::time_point at) {
    using namespace std::chrono;
    // floor rounds towards the past, so the fraction is not negative even before 1970: half a
    // second before the epoch becomes second -1 with 500000000 ns.
    const auto secs = floor<seconds>(at);
    int64_t nanos = duration_cast<nanoseconds>(at - secs).count();
    const std::time_t t = ExportClock::to_time_t(time_point_cast<ExportClock::duration>(secs));
    std::tm tm{};
    localtime_r(&t, &tm);
    std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                  tm.tm_hour, tm.tm_min, tm.tm_sec);
    if (nanos != 0) {
        // The widest unit that divides evenly decides the digits: 500000000 ns gives ".500",
        // 250000 ns gives ".000250", and 1 ns gives ".000000001".
        if (nanos % 1000000 == 0) out += fmt::format(".{:03}", nanos / 1000000);
        else if (nanos % 1000 == 0) out += fmt::format(".{:06}", nanos / 1000);
        else out += fmt::format(".{:09}", nanos);
    }
    long off = tm.tm_gmtoff;
    const char sign = off < 0 ? '-' : '+';
    // The sign is taken off first so that division works on a positive number: -12600 seconds
    // gives "-03:30".
    if (off < 0) off = -off;
    out += fmt::format("{}{:02}:{:02}", sign, off / 3600, (off % 3600) / 60);
    return out;
}

}  // namespace tk
