/*
 * Exercises the replies to requests for project media, thumbnails and spectrograms: status,
 * headers, body and byte ranges. Fixture tests write files into a temporary project folder, then
 * call uri_scheme_reply through get() with a stub preview maker. The last test instead opens a
 * real project database, puts it into an AppState and goes through uri_scheme_handle, so ids are
 * resolved from media rows. Files and rows must be in place before the request that needs them.
 */
#include "media/uri_scheme.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "audio/wav_builder.h"
#include "db/project_folder.h"
#include "export/common/image_convert.h"
#include "image/image_codec.h"
#include "support/project_fixture.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Returns the first header whose name matches exactly, case included. An absent header gives
// nullopt, which compares unequal to any string, so the EXPECT_EQ checks also fail when the header
// is missing.
std::optional<std::string> header_of(const UriResponse& r, std::string_view name) {
    for (const auto& [k, v] : r.headers)
        if (k == name) return v;
    return std::nullopt;
}

class UriSchemeTest : public ::testing::Test {
protected:
    TempDir dir;
    fs::path project = dir / "proj.tanakora";
    // Ids handed to the preview maker, in call order. Tests compare the whole list to prove both
    // that a preview was requested and that no further request followed.
    std::vector<int64_t> previews_asked;
    UriSchemeSources sources;

    void SetUp() override {
        fs::create_directories(project / "media");
        fs::create_directories(project / "thumbs");
        // Stands in for the preview maker: item 12 has a picture, others none.
        sources.preview_make = [this](int64_t id) {
            previews_asked.push_back(id);
            if (id == 12) {
                // The maker returns nothing; its only result is the file in thumbs, which the
                // reply has to pick up from disk. The 8 pixel width is checked again after
                // decoding.
                auto jpeg = image_encode(RgbaImage(8, 6, 10, 200, 10, 255), ".jpg");
                write_file(project / "thumbs" / "12.jpg", *jpeg);
            }
        };
    }

    UriResponse get(std::string_view path, std::optional<std::string_view> range = std::nullopt,
                    UriSchemeOptions options = {}) {
        return uri_scheme_reply(project, path, range, sources, options);
    }
};

// Byte i is the letter at i % 26, so neighbouring offsets differ and a range that is off by one
// shows up in the body: byte 0 is A, byte 49 is X.
std::string fifty_bytes() {
    std::string s;
    for (int i = 0; i < 50; ++i) s.push_back(char('A' + i % 26));
    return s;
}

TEST_F(UriSchemeTest, ByteRangesOfASmallFile) {
    const std::string data = fifty_bytes();
    write_file(project / "media" / "f.bin", data);
    // Both start and end are inclusive, as in Content-Range. Rows expecting 416 leave them at zero
    // because they are not read.
    struct Case {
        const char* range;
        int status;
        uint64_t start = 0, end = 0;
    } cases[] = {
        {"bytes=-100", 206, 0, 49},    {"bytes=10-", 206, 10, 49},       {"bytes=0-0", 206, 0, 0},
        {"bytes=0-9, 20-29", 206, 0, 9}, {"  bytes=5-7 ", 206, 5, 7},    {"bytes=+3-+4", 206, 3, 4},
        {"bytes=40-999", 206, 40, 49}, {"bytes=-5", 206, 45, 49},
        {"bytes=10-5", 416},           {"bytes=50-60", 416},             {"bytes=-0", 416},
        {"bytes=abc", 416},            {"items=0-9", 416},               {"bytes=5", 416},
        {"bytes=-", 416},              {"bytes=-5-", 416},               {"Bytes=0-1", 416},
        {"bytes=-3-4", 416},           {"bytes=18446744073709551616-", 416},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range);
        auto r = get("media/f.bin", c.range);
        ASSERT_EQ(r.status, c.status);
        if (c.status == 206) {
            // The + 1 is needed because end is inclusive: "bytes=-5" on 50 bytes gives 45 to 49,
            // five bytes. Ends past the file are clamped (40-999 becomes 40-49), and of several
            // ranges only the first is answered. The 416 row with 18446744073709551616 is 2^64,
            // one more than a uint64_t can hold.
            EXPECT_EQ(r.body, data.substr(c.start, c.end - c.start + 1));
            EXPECT_EQ(header_of(r, "Content-Range"), fmt::format("bytes {}-{}/50", c.start, c.end));
            EXPECT_EQ(header_of(r, "Content-Type"), "application/octet-stream");
        } else {
            EXPECT_TRUE(r.body.empty());
            EXPECT_EQ(header_of(r, "Content-Range"), "bytes */50");
            EXPECT_EQ(header_of(r, "Content-Type"), "text/plain");
        }
    }
    // A header with a control byte is no Range header at all.
    auto whole = get("media/f.bin", "bytes=0-9\x01");
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, data);
    EXPECT_FALSE(header_of(whole, "Content-Range"));
    // A tab is the exception among control bytes: it counts as trailing blank space, so the range
    // still applies.
    EXPECT_EQ(get("media/f.bin", "bytes=0-9\t").status, 206);
}

TEST_F(UriSchemeTest, LargeFilesComeInChunksOrStreamed) {
    std::string big(10485760, '\0');
    // Marks the start of each 4096-byte block with its index modulo 256, so the content is not
    // uniform and misplaced pieces can be noticed when the streamed copy is compared.
    for (size_t i = 0; i < big.size(); i += 4096) big[i] = char(i / 4096);
    write_file(project / "media" / "clip.mp4", big);

    auto first = get("media/clip.mp4", "bytes=0-");
    EXPECT_EQ(first.status, 206);
    // An open-ended range is cut to 4 MiB (4194304 bytes), and Content-Range reports the shortened
    // end, from which a player can ask for the next part.
    EXPECT_EQ(first.body.size(), 4194304u);
    EXPECT_EQ(header_of(first, "Content-Range"), "bytes 0-4194303/10485760");
    EXPECT_EQ(header_of(first, "Content-Type"), "video/mp4");
    // A suffix range is capped as well: it starts at 10485760 - 8000000 = 2485760 and still yields
    // only 4 MiB.
    EXPECT_EQ(get("media/clip.mp4", "bytes=-8000000").body.size(), 4194304u);

    UriSchemeOptions streaming;
    streaming.stream_large_files = true;
    auto whole = get("media/clip.mp4", std::nullopt, streaming);
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body.empty());
    // With streaming on, the body stays empty and file describes what to send;
    // uri_response_body_send then delivers it in pieces.
    ASSERT_TRUE(whole.file);
    EXPECT_EQ(whole.file->length, big.size());
    std::string sent;
    size_t pieces = 0;
    ASSERT_TRUE(uri_response_body_send(whole, [&](std::string_view piece) {
        sent.append(piece);
        ++pieces;
        return true;
    }));
    EXPECT_EQ(sent, big);
    EXPECT_GT(pieces, 1u);
    // Without streaming the front end gets the whole file in the body.
    EXPECT_EQ(get("media/clip.mp4").body.size(), big.size());
}

TEST_F(UriSchemeTest, EmptyFile) {
    write_file(project / "media" / "empty.txt", "");
    // A file of zero bytes has no byte 0, so even "0-" cannot be satisfied, while a request
    // without a range succeeds with an empty body.
    auto ranged = get("media/empty.txt", "bytes=0-");
    EXPECT_EQ(ranged.status, 416);
    EXPECT_EQ(header_of(ranged, "Content-Range"), "bytes */0");
    auto whole = get("media/empty.txt");
    EXPECT_EQ(whole.status, 200);
    EXPECT_TRUE(whole.body.empty());
    EXPECT_EQ(header_of(whole, "Content-Type"), "text/plain");
}

TEST_F(UriSchemeTest, PathsAreDecodedAndKeptInsideTheProject) {
    write_file(project / "media" / "ab" / "x y.jpg", "space");
    // The percent signs here and in the next name are literal characters on disk. The requests use
    // the same spelling, so "%zz", which is no hex escape, and "%ff", which decodes to invalid
    // UTF-8, must both be looked up as written.
    write_file(project / "media" / "a%zzb.png", "percent");
    write_file(project / "media" / "%ff.txt", "raw");
    write_file(project / "media" / "noext", "plain");
    write_file(project / "thumbs" / "12.jpg", "twelve");
    write_file(project / "thumbs" / "abc.jpg", "letters");
    write_file(project / "data.sqlite", "secret");
    write_file(dir / "outside.txt", "outside");
    fs::create_directories(project / "media" / "sub");
    // Links are judged by their target: one leading out of the project gets 403, one staying
    // inside is served. The content type follows the requested name, so inner.txt is text/plain
    // although its target noext is application/octet-stream.
    fs::create_symlink(dir / "outside.txt", project / "media" / "escape.txt");
    fs::create_symlink(project / "media" / "noext", project / "media" / "inner.txt");
    fs::create_symlink(dir.path(), project / "media" / "updir");
    // The defaults describe an error reply, so refused and missing rows give only path and status.
    struct Case {
        const char* path;
        int status;
        const char* body = "";
        const char* type = "text/plain";
    } cases[] = {
        {"media/ab/x%20y.jpg", 200, "space", "image/jpeg"},
        {"/media/ab/x%20y.jpg?v=3", 200, "space", "image/jpeg"},
        {"media/a%zzb.png", 200, "percent", "image/png"},
        {"media/%ff.txt", 200, "raw", "text/plain"},
        {"media/noext", 200, "plain", "application/octet-stream"},
        {"media/inner.txt", 200, "plain", "text/plain"},
        {"///thumb/12.jpg", 200, "twelve", "image/jpeg"},
        {"thumb/12", 200, "twelve", "image/jpeg"},
        {"thumb/12.jpg.jpg", 200, "twelve", "image/jpeg"},
        {"thumb/abc.jpg", 200, "letters", "image/jpeg"},
        {"/media/%2e%2e/data.sqlite", 403},
        {"media/ab/../../data.sqlite", 403},
        {"//media//etc/hosts", 403},
        {"media/escape.txt", 403},
        {"media/updir/outside.txt", 403},
        {"media/x%00.jpg", 403},
        {"thumb/a/b.jpg", 403},
        {"thumb/...jpg", 403},
        {"thumb/%2e%2e%2fdata.jpg", 403},
        {"media/sub", 404},
        {"media/missing.jpg", 404},
        {"media", 404},
        {"thumb", 404},
        {"cache/x.jpg", 404},
        {"data.sqlite", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // Escapes are decoded before the containment check, so "%2e%2e" is refused like "..". In
        // "//media//etc/hosts" the part after the prefix is an absolute path, hence 403.
        // Directories and unknown prefixes give 404.
        auto r = get(c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(header_of(r, "Content-Type"), c.type);
    }
    // Existing thumbnails are served from disk and malformed names are refused before the maker is
    // asked.
    EXPECT_TRUE(previews_asked.empty());
}

TEST_F(UriSchemeTest, EveryReplyCarriesTheFixedHeadersInOrder) {
    write_file(project / "media" / "a.png", "png");
    // Covers three kinds of reply: 200, 416 (offset 9 in a 3-byte file) and 404.
    for (auto r : {get("media/a.png"), get("media/a.png", "bytes=9-"), get("nothing/here")}) {
        ASSERT_GE(r.headers.size(), 4u);
        EXPECT_EQ(r.headers[0].first, "Content-Type");
        EXPECT_EQ(r.headers[1], (std::pair<std::string, std::string>{"Accept-Ranges", "bytes"}));
        EXPECT_EQ(r.headers[2], (std::pair<std::string, std::string>{"Access-Control-Allow-Origin", "tk-app://localhost"}));
        EXPECT_EQ(r.headers[3], (std::pair<std::string, std::string>{"Cache-Control", "max-age=60"}));
    }
    UriSchemeOptions dev;
    dev.origin = "http://127.0.0.1:5173";
    EXPECT_EQ(header_of(get("media/a.png", std::nullopt, dev), "Access-Control-Allow-Origin"), "http://127.0.0.1:5173");
}

TEST_F(UriSchemeTest, MissingPreviewIsMadeOnRequest) {
    auto made = get("thumb/12.jpg");
    EXPECT_EQ(made.status, 200);
    EXPECT_EQ(header_of(made, "Content-Type"), "image/jpeg");
    auto img = image_decode(made.body);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 8u);
    // Once made it is served from the cache without asking again.
    EXPECT_EQ(get("thumb/12.jpg").status, 200);
    // Two requests have been answered, but the maker ran once.
    EXPECT_EQ(previews_asked, std::vector<int64_t>{12});
    // An id without a picture stays missing; a name that is no id is never made.
    EXPECT_EQ(get("thumb/40.jpg").status, 404);
    EXPECT_EQ(get("thumb/-3.jpg").status, 404);
    EXPECT_EQ(get("thumb/abc.jpg").status, 404);
    // -3 parses as an integer and so reaches the maker, whereas abc does not.
    EXPECT_EQ(previews_asked, (std::vector<int64_t>{12, 40, -3}));
}

TEST_F(UriSchemeTest, NoProjectAnswersNotFound) {
    // The file exists, so the 404 comes from the absent project root and not from a missing file.
    write_file(project / "media" / "a.png", "png");
    for (const char* p : {"media/a.png", "thumb/1.jpg", "spectro/1.jpg", "x"})
        EXPECT_EQ(uri_scheme_reply(std::nullopt, p, std::nullopt, sources, {}).status, 404) << p;
    AppState st;
    EXPECT_EQ(uri_scheme_handle(st, "media/a.png", std::nullopt).status, 404);
}

TEST(UriSchemeProject, SpectrogramsAndPreviewsAreMadeFromTheMediaRowOnRequest) {
    TempDir dir;
    auto folder = testing::make_empty_project(dir / "p.tanakora");
    write_file(folder / "media" / "rec" / "call.wav", testing::sweep_wav(16000, 0.8, 600, 2400));
    write_file(folder / "media" / "notes.txt", "not audio");
    write_file(dir / "outside.wav", testing::sweep_wav(8000, 0.2, 600, 900));
    auto opened = project_folder_open(folder);
    ASSERT_TRUE(opened) << opened.error().text();
    // Row 9 climbs from media to the outside.wav written above. That file exists, so its 404 below
    // shows that the path was refused.
    ASSERT_TRUE(opened->connection.exec(
        "INSERT INTO media (id, file_path, media_type) VALUES (7, 'rec/call.wav', 'audio'), "
        "(8, 'notes.txt', 'document'), (9, '../../outside.wav', 'audio')"));
    AppState st;
    st.project = std::move(*opened);
    st.project_root = folder;

    // The id is parsed as a number, so "+7" means 7 and the cached file is named 7.spec.jpg.
    auto r = uri_scheme_handle(st, "/spectro/+7.jpg", std::nullopt);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(header_of(r, "Content-Type"), "image/jpeg");
    auto img = image_decode(r.body);
    ASSERT_TRUE(img);
    EXPECT_EQ(img->width, 1400u);
    EXPECT_EQ(img->height, 380u);
    EXPECT_TRUE(fs::exists(folder / "thumbs" / "7.spec.jpg"));
    // FF D8 are the first two bytes of every JPEG; ranges work on spectrograms too.
    EXPECT_EQ(uri_scheme_handle(st, "spectro/7.jpg", "bytes=0-1").body, "\xFF\xD8");

    // In order: no number, empty name, a document row, no row, and a path outside the media
    // folder.
    for (const char* p : {"spectro/abc.jpg", "spectro/.jpg", "spectro/8.jpg", "spectro/99.jpg", "spectro/9.jpg"})
        EXPECT_EQ(uri_scheme_handle(st, p, std::nullopt).status, 404) << p;
    EXPECT_FALSE(fs::exists(folder / "thumbs" / "9.spec.jpg"));

    // A missing preview is made from the item's own file.
    auto png = image_encode(RgbaImage(720, 360, 200, 30, 30, 255), ".png");
    ASSERT_TRUE(png);
    write_file(folder / "media" / "leaf.png", *png);
    ASSERT_TRUE(st.project->connection.exec(
        "INSERT INTO media (id, file_path, media_type) VALUES (12, 'leaf.png', 'image'), (13, '../data.sqlite', 'image')"));
    auto thumb = uri_scheme_handle(st, "thumb/12.jpg", std::nullopt);
    ASSERT_EQ(thumb.status, 200);
    auto preview = image_decode(thumb.body);
    ASSERT_TRUE(preview);
    // 720x360 is halved to 360x180, keeping the 2:1 shape.
    EXPECT_EQ(preview->width, 360u);
    EXPECT_EQ(preview->height, 180u);
    EXPECT_TRUE(fs::exists(folder / "thumbs" / "12.jpg"));
    EXPECT_EQ(uri_scheme_handle(st, "thumb/13.jpg", std::nullopt).status, 404);
    EXPECT_EQ(uri_scheme_handle(st, "thumb/99.jpg", std::nullopt).status, 404);

    // 7.spec.jpg is still on disk, yet without an open project it is no longer served.
    st.project.reset();
    st.project_root.reset();
    EXPECT_EQ(uri_scheme_handle(st, "spectro/7.jpg", std::nullopt).status, 404);
}

}  // namespace
}  // namespace tk
