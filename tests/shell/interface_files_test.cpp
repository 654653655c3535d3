/*
 * Packs small Brotli-compressed files into a table and checks which file a request path ends at,
 * when serving fails, which content type a path gets, and how the content security policy depends
 * on a routed service's base address. The lookup tests fill a Table, pass its files() to
 * interface_file_serve and compare the returned path and unpacked body. One test serves from the
 * table embedded in the build instead.
 */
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
    // The deques do not move their earlier elements when one is appended, so an entry made from a
    // path or a packed buffer stays good as the table grows.
    void add(std::string path, const std::string& content) {
        size_t size = BrotliEncoderMaxCompressedSize(content.size()) + 16;
        auto& packed = storage_.emplace_back(size);
        BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, content.size(),
                              reinterpret_cast<const uint8_t*>(content.data()), &size, packed.data());
        // BrotliEncoderCompress turned size from the buffer's capacity into the number of bytes
        // written. The cut has to come before the entry is built, or the entry would cover unused
        // bytes past the packed data.
        packed.resize(size);
        paths_.push_back(std::move(path));
        files_.push_back({paths_.back(), packed, content.size()});
    }
    // The span points into files_, so take it after the last add(): a later one may reallocate the
    // vector.
    std::span<const InterfaceFile> files() const { return files_; }
    std::vector<InterfaceFile>& raw() { return files_; }

private:
    std::deque<std::vector<unsigned char>> storage_;
    std::deque<std::string> paths_;
    std::vector<InterfaceFile> files_;
};

}  // namespace

// The table shows the forms a request may take: a missing .html, a trailing slash, a folder's
// index page and a percent-encoded space. A path that matches none, "/taxa/42/edit" or one
// climbing with "..", gets the entry page rather than an error.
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

// The text is 24 bytes long and the entry now claims 25, so unpacking succeeds but the length
// check fails. The error names the resolved file, not the requested "/".
TEST(InterfaceFiles, DamagedPackedBytesAreRefused) {
    Table t;
    t.add("/index.html", "<entry with some length>");
    t.raw()[0].size += 1;  // the recorded size no longer matches what unpacks
    auto r = interface_file_serve(t.files(), "/");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Berkas antarmuka rusak: /index.html");
}

// Case does not matter ("app.JS"), a leading dot starts no extension (".hidden"), and a dot in a
// folder name does not count ("/dir.d/file").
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

namespace {

// The policy's directive that starts with `name`, without the separator.
std::string directive(const std::string& policy, std::string_view name) {
    // The added space keeps a name from matching a longer directive that begins with it. An absent
    // directive gives an empty string.
    size_t at = policy.find(std::string(name) + " ");
    if (at == std::string::npos) return {};
    size_t end = policy.find(';', at);
    return policy.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

}  // namespace

// Of an accepted base only scheme, lower-cased host and port reach the policy: a path such as
// "/routed/" and a user name are dropped.
TEST(InterfaceFiles, PolicyAddsOnlyTheRoutedServicesOriginToImages) {
    const std::string https_only = "img-src 'self' data: blob: tanakora: https:";
    struct Case {
        std::string_view base;
        std::string images;
    };
    const Case cases[] = {
        {"", https_only},
        {"http://127.0.0.1:8123", https_only + " http://127.0.0.1:8123"},
        {"http://127.0.0.1:8123/routed/", https_only + " http://127.0.0.1:8123"},
        {"http://LocalHost:9", https_only + " http://localhost:9"},
        {"http://[::1]:8123", https_only + " http://[::1]:8123"},
        {"http://tester@127.0.0.2", https_only + " http://127.0.0.2"},
        // Bases the routing refuses, or that would write more policy.
        {"https://127.0.0.1:8123", https_only},
        {"http://tiles.example.org:8123", https_only},
        {"http://127.0.0.1:80; script-src *", https_only},
        {"http://127.0.0.1:", https_only},
        {"127.0.0.1:8123", https_only},
    };
    for (const auto& c : cases) {
        std::string policy = interface_content_security_policy(c.base);
        EXPECT_EQ(directive(policy, "img-src"), c.images) << c.base;
        // Nothing else of the policy moves with the base.
        EXPECT_EQ(directive(policy, "script-src"), "script-src 'self'") << c.base;
        EXPECT_EQ(directive(policy, "connect-src"), "connect-src 'self' tanakora:") << c.base;
        // The spaces on both sides matter: they find a bare scheme source, which would admit every
        // plain HTTP host, but not a full origin.
        EXPECT_EQ(policy.find(" http: "), std::string::npos) << c.base;
    }
}
