// The play position drawn over a spectrogram and the time a click on it
// plays from depend on where the core drew the plot. The interface and the
// published pages' script keep their own copies of its margins; these must
// be the core's.
#include <gtest/gtest.h>

#include <string>

#include "audio/spectrogram.h"
#include "lib/regex.h"
#include "support/build_paths.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

// The numbers of the first match of `pattern` (two groups) in the file.
std::pair<std::string, std::string> numbers_in(const std::string& file, const std::string& pattern) {
    const std::string text = testing::read_file(testing::source_dir() / file);
    auto re = Regex::compile(pattern);
    if (!re) return {};
    auto found = re->find(text);
    if (!found || !*found) return {};
    return {std::string((*found)->group(text, 1)), std::string((*found)->group(text, 2))};
}

TEST(SpectrogramMargins, TheInterfaceAndThePagesUseTheCoresPlot) {
    const std::string left = std::to_string(kSpectrogramMarginLeft);
    const std::string width = std::to_string(kSpectrogramWidth);
    const std::string both = std::to_string(kSpectrogramMarginLeft + kSpectrogramMarginRight);

    EXPECT_EQ(numbers_in("ui/src/lib/media.ts", R"re(SPECTRO_LEFT = (\d+) / (\d+);)re"),
              std::make_pair(left, width));
    EXPECT_EQ(numbers_in("ui/src/lib/media.ts", R"re(SPECTRO_SPAN = 1 - (\d+) / (\d+);)re"),
              std::make_pair(both, width));
    EXPECT_EQ(numbers_in("src/export/site/builtin/app.js", R"re(var L = (\d+) / (\d+),)re"),
              std::make_pair(left, width));
    EXPECT_EQ(numbers_in("src/export/site/builtin/app.js", R"re(R = (\d+) / (\d+), W = 1 - L - R;)re"),
              std::make_pair(std::to_string(kSpectrogramMarginRight), width));
}

}  // namespace
}  // namespace tk
