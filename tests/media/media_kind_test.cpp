/*
 * Checks the lookup that turns a file extension into a media kind and a MIME type, using the text
 * of the extension alone.
 */
#include "media/media_kind.h"

#include <gtest/gtest.h>

namespace tk {
namespace {

// Case is ignored, so "JPG" and "Jpg" both give image/jpeg. An extension that is not known, such
// as "zip", is no error: it gives "other" with application/octet-stream. "jpgjpgjpg" shows that
// the whole text has to match, not just its beginning.
TEST(MediaKind, LooksUpExtensionsInAnyCase) {
    struct Case {
        const char* ext;
        const char* type;
        const char* mime;
    } cases[] = {
        {"JPG", "image", "image/jpeg"},     {"Jpg", "image", "image/jpeg"},    {"jpe", "image", "image/jpeg"},
        {"heif", "image", "image/heic"},    {"svg", "image", "image/svg+xml"}, {"mp2", "video", "video/mpeg"},
        {"3pg", "video", "video/3gpp"},     {"3g2", "video", "video/3gpp2"},   {"WAV", "audio", "audio/wav"},
        {"aifc", "audio", "audio/aiff"},    {"m4b", "audio", "audio/mp4"},     {"opus", "audio", "audio/opus"},
        {"pps", "document", "application/vnd.ms-powerpoint"},
        {"csv", "document", "text/csv"},    {"txt", "document", "text/plain"},
        {"ppsx", "document", "application/vnd.openxmlformats-officedocument.presentationml.presentation"},
        {"", "other", "application/octet-stream"},
        {"exe", "other", "application/octet-stream"},
        {"zip", "other", "application/octet-stream"},
        {"jpgjpgjpg", "other", "application/octet-stream"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ext);
        // The result is always usable, so there is no failure to test before reading it.
        auto k = media_kind_from_extension(c.ext);
        EXPECT_EQ(k.media_type, c.type);
        EXPECT_EQ(k.mime, c.mime);
    }
}

}  // namespace
}  // namespace tk
