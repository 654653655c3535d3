/*
 * Checks the content security policy that goes into exported pages. Templates are first scanned
 * for their own inline scripts and handlers, then `page_policy_text` turns that result into the
 * policy for one kind of page and one root, and `page_policy_insert` puts it into the HTML as a
 * meta element. The expected hashes are computed here with libsodium, apart from the code under
 * test.
 */
#include "export/site/page_policy.h"

#include <sodium.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace tk {
namespace {

// Builds a hash source as a policy writes it: SHA-256 of the exact bytes, in standard base64 with
// padding, inside single quotes. The buffer length from libsodium includes the closing zero byte,
// so the array can be read as a C string.
std::string hash_of(const std::string& text) {
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char b64[sodium_base64_ENCODED_LEN(crypto_hash_sha256_BYTES, sodium_base64_VARIANT_ORIGINAL)];
    sodium_bin2base64(b64, sizeof b64, digest, sizeof digest, sodium_base64_VARIANT_ORIGINAL);
    return "'sha256-" + std::string(b64) + "'";
}

// Only the templates' own code gets a hash: static scripts and handlers, and
// the root script with the page's root put in.
TEST(PagePolicy, HashesTheTemplatesOwnInlineCode) {
    const PagePolicy policy = page_policy_from_texts({
        {"base.html",
         "<script>window.TK_ROOT = \"{{ root }}\";</script><SCRIPT src=\"{{ root }}assets/app.js\"></SCRIPT>"
         "<script>\nvar a = 1;\n</script><script>var t = \"{{ site.title }}\";</script>"},
        {"sheet.html", "<button onclick=\"window.print()\" title=\"x\">p</button><a onmouseover='{{ x }}'>y</a>"},
    });
    ASSERT_EQ(policy.scripts.size(), 2u) << "an external script and one with another expression get none";
    ASSERT_EQ(policy.handlers.size(), 1u);

    const std::string site = page_policy_text(policy, PageKind::site, "../");
    std::string root = hash_of("window.TK_ROOT = \"../\";");
    // The line breaks next to the tags belong to the hashed text, because a browser hashes
    // everything between the script tags.
    std::string plain = hash_of("\nvar a = 1;\n");
    // The policy lists its script hashes in sorted order, and which of the two comes first depends
    // on the digests, so the expected pair is put in order the same way.
    if (plain < root) std::swap(root, plain);
    // A browser applies hashes to event handler attributes only when 'unsafe-hashes' is present.
    const std::string want = "default-src 'none'; script-src 'self' " + root + " " + plain + " 'unsafe-hashes' " +
                             hash_of("window.print()") +
                             "; style-src 'self' 'unsafe-inline'; img-src 'self' data:; media-src 'self' data:; "
                             "font-src 'self' data:; base-uri 'none'; form-action 'none'";
    EXPECT_EQ(site, want);

    // A single page loads no file at all; the preview reaches the media
    // through the program's own scheme.
    const std::string single = page_policy_text(PagePolicy{}, PageKind::single, "");
    // With no hashes collected, scripts are switched off altogether by 'none'.
    EXPECT_EQ(single, "default-src 'none'; script-src 'none'; style-src 'unsafe-inline'; img-src data:; "
                      "media-src data:; font-src data:; base-uri 'none'; form-action 'none'");
    const std::string preview = page_policy_text(PagePolicy{}, PageKind::preview, "tanakora://localhost/");
    EXPECT_NE(preview.find("img-src 'self' tanakora: data:;"), std::string::npos) << preview;
}

TEST(PagePolicy, TheMetaElementComesFirstInTheHead) {
    struct Case {
        const char* html;
        const char* want;
    } cases[] = {
        {"<!doctype html><html lang=\"id\"><HEAD><meta charset=\"utf-8\"><header></header>",
         "<!doctype html><html lang=\"id\"><HEAD>M<meta charset=\"utf-8\"><header></header>"},
        {"<!doctype html><html><header>x</header>", "<!doctype html><html>M<header>x</header>"},
        {"<!DOCTYPE html><p>x</p>", "<!DOCTYPE html>M<p>x</p>"},
        {"<p>x</p>", "M<p>x</p>"},
    };
    // The policy sits in a double-quoted attribute, so its quotes and ampersand are escaped.
    const std::string meta = "<meta http-equiv=\"Content-Security-Policy\" content=\"a &quot;b&quot; &amp; c\">";
    for (const auto& c : cases) {
        std::string want = c.want;
        // The capital M marks the expected place and is the first one in each text. The place is
        // after the head tag, else after html, else after the doctype, else at the very start;
        // `header` must not pass for `head`.
        want.replace(want.find('M'), 1, meta);
        EXPECT_EQ(page_policy_insert(c.html, "a \"b\" & c"), want) << c.html;
    }
}

}  // namespace
}  // namespace tk
