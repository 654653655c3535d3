#include "geo/country_drawing.h"

#include <algorithm>
#include <charconv>
#include <string_view>
#include <vector>

#include "geo/map_data_builtin.h"

namespace tk {
namespace {

struct Polygon {
    std::string_view text;
    GeoBox box;
};

struct Copy {
    std::string_view head;  // up to the polygons' opening bracket
    std::vector<Polygon> polygons;
};

// The polygons of a copy by their brackets, each with the box of its
// outer ring read from its steps: the copy is made at build time, so its
// shape is known and a scan is all it takes.
Copy scan(std::string_view text) {
    Copy c;
    const size_t open = text.find("\"polygons\":[");
    if (open == std::string_view::npos) return c;
    const size_t first = open + 12;
    c.head = text.substr(0, first);
    int depth = 0;
    size_t start = 0;
    for (size_t i = first; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '[') {
            if (depth++ == 0) start = i;
        } else if (ch == ']') {
            if (depth == 0) break;
            if (--depth == 0) c.polygons.push_back({text.substr(start, i + 1 - start), {}});
        }
    }
    double scale = 1;
    const size_t at = text.find("\"scale\":");
    if (at != std::string_view::npos) {
        long long s = 1;
        std::from_chars(text.data() + at + 8, text.data() + text.size(), s);
        scale = static_cast<double>(s > 0 ? s : 1);
    }
    for (Polygon& p : c.polygons) {
        // The outer ring: from the second bracket to its close.
        const std::string_view ring = p.text.substr(2, p.text.find(']') - 2);
        long long x = 0, y = 0, w = 0, s = 0, e = 0, n = 0;
        bool odd = false, any = false;
        const char* cur = ring.data();
        const char* end = ring.data() + ring.size();
        while (cur < end) {
            long long v = 0;
            auto [next, ec] = std::from_chars(cur, end, v);
            if (ec != std::errc()) break;
            cur = next < end ? next + 1 : next;
            if (!odd) {
                x += v;
            } else {
                y += v;
                if (!any) w = e = x, s = n = y, any = true;
                w = std::min(w, x), e = std::max(e, x), s = std::min(s, y), n = std::max(n, y);
            }
            odd = !odd;
        }
        p.box = {w / scale, s / scale, e / scale, n / scale};
    }
    return c;
}

// Each copy is scanned the first time it is asked for, not with the other.
const Copy& copy_of(bool coarse) {
    if (coarse) {
        static const Copy coarse_copy = scan(country_drawing_text(true));
        return coarse_copy;
    }
    static const Copy full_copy = scan(country_drawing_text(false));
    return full_copy;
}

}  // namespace

std::string country_drawing_near(bool coarse, const std::optional<GeoBox>& near) {
    const Copy& c = copy_of(coarse);
    std::string polygons, index;
    for (size_t i = 0; i < c.polygons.size(); ++i) {
        const GeoBox& b = c.polygons[i].box;
        if (near && (b.east < near->west || b.west > near->east || b.north < near->south || b.south > near->north))
            continue;
        if (!index.empty()) polygons += ',', index += ',';
        polygons += c.polygons[i].text;
        index += std::to_string(i);
    }
    return std::string(c.head) + polygons + "],\"index\":[" + index + "]}";
}

}  // namespace tk
