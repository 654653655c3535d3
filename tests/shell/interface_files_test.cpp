#include "shell/interface_files.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>
#include <vector>

using namespace tk;

namespace {

// A small interface table built the way the build packs one.
class Table {
public:
    void add(std::string path, const std::string& content) {
        size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
        auto& packed = storage_.emplace_back(size);
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                              reinterpret_cast<const uint8_t*>(content.data()), &size, packed.data());
        packed.resize(size);
        paths_.push_back(std::move(path));
        files_.push_back({paths_.back(), packed, content.size()});
    }
    std::span<const InterfaceFile> files() const { return files_; }
    std::vector<InterfaceFile>& raw() { return files_; }

private:
    std::deque<std::vector<unsigned char>> storage_;
    std::deque<std::string> paths_;
    std::vector<InterfaceFile> files_;
};

}  // namespace

TEST(InterfaceFiles, EveryRequestFindsItsFileOrAFallback) {
    Table t;
    t.add("/index.html", "<entry>");
    t.add("/about.html", "<about>");
    t.add("/docs/index.html", "<docs>");
    t.add("/_app/version.json", R"({"version":"1"})");
    t.add("/a b.txt", "spaced");
    struct Case {
        const char* request;
        const char* served;
        const char* body;
    } cases[] = {
        {"/", "/index.html", "<entry>"},
        {"", "/index.html", "<entry>"},
        {"/_app/version.json", "/_app/version.json", R"({"version":"1"})"},
        {"/about", "/about.html", "<about>"},
        {"/about.html/", "/about.html", "<about>"},
        {"/docs", "/docs/index.html", "<docs>"},
        {"/docs/", "/docs/index.html", "<docs>"},
        {"/a%20b.txt", "/a b.txt", "spaced"},
        {"/taxa/42/edit", "/index.html", "<entry>"},
        {"/../../etc/passwd", "/index.html", "<entry>"},
    };
    for (const auto& c : cases) {
        auto r = interface_file_serve(t.files(), c.request);
        ASSERT_TRUE(r) << c.request;
        EXPECT_EQ(r->path, c.served) << c.request;
        EXPECT_EQ(r->body, c.body) << c.request;
    }
}

TEST(InterfaceFiles, WithoutAnEntryPageUnknownPathsAreNotFound) {
    Table t;
    t.add("/app.js", "x");
    EXPECT_TRUE(interface_file_serve(t.files(), "/app.js"));
    auto r = interface_file_serve(t.files(), "/nothing");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Berkas antarmuka tidak ditemukan: /nothing");
}

TEST(InterfaceFiles, DamagedPackedBytesAreRefused) {
    Table t;
    t.add("/index.html", "<entry with some length>");
    t.raw()[0].size += 1;  // the recorded size no longer matches what unpacks
    auto r = interface_file_serve(t.files(), "/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Berkas antarmuka rusak: /index.html");
}

TEST(InterfaceFiles, ContentTypesFollowTheExtension) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html"},        {"/assets/app.JS", "text/javascript"},
        {"/x.mjs", "text/javascript"},       {"/a.css", "text/css"},
        {"/v.json", "application/json"},     {"/i.svg", "image/svg+xml"},
        {"/f.woff2", "font/woff2"},          {"/m.wasm", "application/wasm"},
        {"/noext", "application/octet-stream"}, {"/.hidden", "application/octet-stream"},
        {"/dir.d/file", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(content_type_for(c.path), c.type) << c.path;
}

TEST(InterfaceFiles, ThisBuildCarriesAnEntryPage) {
    auto r = interface_file_serve(interface_files_embedded(), "/");
    ASSERT_TRUE(r) << r.error().text();
    EXPECT_EQ(r->path, "/index.html");
    EXPECT_NE(r->body.find("<html"), std::string::npos);
}
