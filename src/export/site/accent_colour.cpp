/*
 * Parses hexadecimal colours into RGB triples and measures how far two of them stand apart as a
 * ratio of their luminances. Shading an accent builds on the same two steps: it blends the colour
 * toward black or white in hundredths and measures again after each blend. The light and the dark
 * variant differ just in the background they measure against.
 */
#include "export/site/accent_colour.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

namespace tk {

namespace {

using Rgb = std::array<double, 3>;  // 0..255

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<Rgb> parse(std::string_view text) {
    if (text.empty() || text[0] != '#') return std::nullopt;
    text.remove_prefix(1);
    if (text.size() != 3 && text.size() != 6) return std::nullopt;
    Rgb out{};
    const size_t step = text.size() / 3;
    for (size_t i = 0; i < 3; ++i) {
        int v = 0;
        for (size_t j = 0; j < step; ++j) {
            const int d = hex_digit(text[i * step + j]);
            if (d < 0) return std::nullopt;
            v = v * 16 + d;
        }
        // A single digit stands for itself doubled, and 17 does that: "f" gives 15 * 17 = 255 and
        // "8" gives 8 * 17 = 136, which is 0x88.
        out[i] = step == 1 ? v * 17 : v;
    }
    return out;
}

double luminance(const Rgb& c) {
    double y = 0;
    constexpr double kWeights[] = {0.2126, 0.7152, 0.0722};
    for (size_t i = 0; i < 3; ++i) {
        const double s = c[i] / 255.0;
        y += kWeights[i] * (s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4));
    }
    return y;
}

double contrast(const Rgb& a, const Rgb& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Rounded to the 8-bit colour written, so the ratio is that of the output.
Rgb rounded(const Rgb& c) { return {std::round(c[0]), std::round(c[1]), std::round(c[2])}; }

constexpr double kTextContrast = 4.5;
// The darkest light and the lightest dark background of the packs, so a
// shade reads on every background of its scheme.
constexpr std::string_view kLight = "#eef6e4";
constexpr std::string_view kDark = "#1e1e1e";

}  // namespace

std::optional<double> colour_contrast(std::string_view a, std::string_view b) {
    auto ca = parse(a), cb = parse(b);
    if (!ca || !cb) return std::nullopt;
    return contrast(*ca, *cb);
}

std::string accent_readable(std::string_view accent, std::string_view background) {
    auto c = parse(accent), bg = parse(background);
    if (!c || !bg || contrast(*c, *bg) >= kTextContrast) return std::string(accent);
    // Around a luminance of 0.18 black and white contrast about equally: 0.23 / 0.05 is 4.6 and
    // 1.05 / 0.23 is about 4.57. On either side the chosen end passes 4.5, so the loop reaches the
    // ratio by step 100 at the latest.
    const double target = luminance(*bg) > 0.18 ? 0.0 : 255.0;
    Rgb mixed = *c;
    for (int step = 1; step <= 100; ++step) {
        const double t = step / 100.0;
        // Blends from the original accent at every step, not from the last result, so rounding
        // does not add up.
        for (size_t i = 0; i < 3; ++i) mixed[i] = (*c)[i] * (1 - t) + target * t;
        mixed = rounded(mixed);
        if (contrast(mixed, *bg) >= kTextContrast) break;
    }
    return fmt::format("#{:02x}{:02x}{:02x}", int(mixed[0]), int(mixed[1]), int(mixed[2]));
}

std::string accent_on_light(const std::string& accent) { return accent_readable(accent, kLight); }
std::string accent_on_dark(const std::string& accent) { return accent_readable(accent, kDark); }

}  // namespace tk
