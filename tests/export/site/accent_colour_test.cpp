#include "export/site/accent_colour.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

TEST(AccentColour, ContrastOfKnownPairs) {
    EXPECT_NEAR(*colour_contrast("#000000", "#ffffff"), 21.0, 1e-9);
    EXPECT_NEAR(*colour_contrast("#fff", "#FFFFFF"), 1.0, 1e-9);
    EXPECT_NEAR(*colour_contrast("#c85a12", "#fbfaf7"), 4.08, 0.01);
    for (const char* bad : {"", "c85a12", "#c85a1", "#ggg", "red", "var(--a)"})
        EXPECT_FALSE(colour_contrast(bad, "#ffffff")) << bad;
}

TEST(AccentColour, ShadesReachTextContrastAndKeepTheirHue) {
    struct Case {
        const char* accent;
        const char* background;
        bool changed;
    } cases[] = {
        {"#c85a12", "#ffffff", true},   // the default accent, too light for text
        {"#418005", "#ffffff", false},  // dark enough already
        {"#ffee00", "#ffffff", true},   // a yellow needs a long way down
        {"#c85a12", "#1e1e1e", true},   // too dark on the dark schemes
        {"#e07a2e", "#0f0d0b", false}, {"#000000", "#ffffff", false},
    };
    for (const auto& c : cases) {
        const std::string got = accent_readable(c.accent, c.background);
        EXPECT_GE(*colour_contrast(got, c.background), 4.5) << c.accent << " -> " << got;
        EXPECT_EQ(got != c.accent, c.changed) << c.accent << " -> " << got;
    }
    // Darkened toward black, the channels keep their order.
    const std::string dark = accent_on_light("#c85a12");
    EXPECT_GT(dark.substr(1, 2), dark.substr(3, 2));
    EXPECT_GT(dark.substr(3, 2), dark.substr(5, 2));
    // White text on the light shade reads as well as the shade on white.
    EXPECT_GE(*colour_contrast("#ffffff", accent_on_light("#c85a12")), 4.5);
    // What is no hexadecimal colour is left to the stylesheet.
    EXPECT_EQ(accent_on_light("var(--hijau)"), "var(--hijau)");
    EXPECT_EQ(accent_on_dark(""), "");
}

}  // namespace
}  // namespace tk
