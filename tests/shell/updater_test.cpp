/*
 * Takes updates from a manifest to a replaced program file, using a signing key made for each test
 * and a fake web server. The smaller tests cover key parsing, signature checks, manifest reading
 * and trusted-comment fields on their own. The larger ones run update_check, update_download and
 * update_install in that order, since each needs the result of the one before. After a refused
 * install they read the program file back to prove that it still holds its old bytes.
 */
#include "shell/updater.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include "support/fake_web.h"
#include "support/temp_dir.h"

using namespace tk;
using tk::testing::FakeAnswer;
using tk::testing::FakeWeb;
using tk::testing::read_file;
using tk::testing::TempDir;
using tk::testing::write_file;

namespace {

// libsodium's encoded length counts the closing NUL and sodium_bin2base64 writes it, so the string
// is made one longer than the text and cut afterwards.
std::string b64(const void* data, size_t len) {
    std::string out(sodium_base64_ENCODED_LEN(len, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), static_cast<const unsigned char*>(data), len,
                      sodium_base64_VARIANT_ORIGINAL);
    out.resize(out.size() - 1);
    return out;
}
std::string b64(const std::string& s) { return b64(s.data(), s.size()); }

// A minisign key pair made for the test, writing files the way minisign does.
struct Signer {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // Stands in both the public key and each signature, which lets the verifier tell a signature
    // by another key from a damaged one.
    unsigned char id[8];

    Signer() {
        // sodium_init() returns 1 when the library is already set up, which happens from the
        // second Signer on, so just negative values are failures.
        if (sodium_init() < 0) std::abort();
        crypto_sign_keypair(pk, sk);
        randombytes_buf(id, sizeof id);
    }
    // The encoded part is 2 tag bytes, 8 id bytes and 32 key bytes: 42 bytes, or 56 Base64
    // characters.
    std::string public_key_file() const {
        std::string raw = "Ed" + std::string(reinterpret_cast<const char*>(id), 8) +
                          std::string(reinterpret_cast<const char*>(pk), 32);
        return "untrusted comment: minisign public key 0123456789ABCDEF\n" + b64(raw) + "\n";
    }
    // What a build carries: Base64 of the whole public-key file.
    std::string config_value() const { return b64(public_key_file()); }

    // Produces two signatures. The first covers the package, either its hash (tag "ED") or, with
    // prehash false, the raw data (tag "Ed"). The second covers the first signature followed by
    // the trusted comment, which binds the comment to this package.
    std::string sign(const std::string& data,
                     const std::string& trusted = "timestamp:1767225600\tfile:tanakora\tversion:0.3.0",
                     bool prehash = true) const {
        unsigned char digest[crypto_generichash_BYTES_MAX];
        const unsigned char* msg = reinterpret_cast<const unsigned char*>(data.data());
        size_t msg_len = data.size();
        if (prehash) {
            // The digest lives in a local buffer that msg points to from here on, so it has to
            // outlast the signing call below.
            crypto_generichash(digest, sizeof digest, msg, msg_len, nullptr, 0);
            msg = digest;
            msg_len = sizeof digest;
        }
        unsigned char sig[crypto_sign_BYTES];
        crypto_sign_detached(sig, nullptr, msg, msg_len, sk);
        std::string line = std::string(prehash ? "ED" : "Ed") + std::string(reinterpret_cast<const char*>(id), 8) +
                           std::string(reinterpret_cast<const char*>(sig), 64);
        // The 64 raw signature bytes go in, not their Base64 form and not the tag or key id. A
        // verifier has to join the same bytes in the same order.
        std::string global_msg = std::string(reinterpret_cast<const char*>(sig), 64) + trusted;
        unsigned char global[crypto_sign_BYTES];
        crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_msg.data()),
                             global_msg.size(), sk);
        return "untrusted comment: signature from minisign secret key\n" + b64(line) + "\ntrusted comment: " +
               trusted + "\n" + b64(global, 64) + "\n";
    }
};

// This is a view without a copy: the string must outlive every use of the span.
std::span<const uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// The explicit length 4 takes just the signature bytes, giving a package of 300004 bytes in all.
const std::string kPackage = std::string("\x7f" "ELF", 4) + std::string(300000, 'p');

}  // namespace

// The same key must parse from the Base64-wrapped file, from the plain file and from the key line
// alone.
TEST(Updater, PublicKeyParsesInEveryFormAndFitsTheBuildSetting) {
    Signer s;
    EXPECT_EQ(s.config_value().size(), 152u);
    // The comment text is 55 characters long, so substr(55) starts at its line break and leaves
    // the key line with a break on either side.
    for (const std::string& form : {s.config_value(), s.public_key_file(), s.public_key_file().substr(55)}) {
        auto k = minisign_public_key_parse(form);
        ASSERT_TRUE(k) << form;
        EXPECT_EQ(0, std::memcmp(k->key.data(), s.pk, 32));
        EXPECT_EQ(0, std::memcmp(k->key_id.data(), s.id, 8));
    }
    // The last sample is valid Base64 but decodes to 2 bytes, where a key needs 42.
    for (const char* bad : {"", "untrusted comment: x\n", "not base64 at all!", "RWQ="})
        EXPECT_FALSE(minisign_public_key_parse(bad)) << bad;
}

// A successful check returns the trusted comment, which callers can then read for version and
// file. The failures differ in their message, so the table shows which check stopped each one.
TEST(Updater, SignatureCheckRefusesAnyTampering) {
    Signer s, other;
    MinisignPublicKey key = minisign_public_key_parse(s.config_value()).value();
    std::string good = s.sign(kPackage);
    EXPECT_EQ(minisign_verify(key, good, bytes_of(kPackage)).value(),
              "timestamp:1767225600\tfile:tanakora\tversion:0.3.0");
    // The signature may come as a plain file or wrapped once more in Base64, the form the
    // manifests below carry. The older variant that signs the unhashed data is accepted as well.
    EXPECT_TRUE(minisign_verify(key, b64(good), bytes_of(kPackage)));
    EXPECT_TRUE(minisign_verify(key, s.sign(kPackage, "legacy", false), bytes_of(kPackage)));

    std::string tampered = kPackage;
    // Flipping a single bit keeps the length, so this case depends on the signature alone.
    tampered[1000] ^= 1;
    std::string comment_swapped = good;
    // Both texts have 13 characters. The package signature stays valid and just the second
    // signature, the one over the comment, can notice the swap.
    comment_swapped.replace(comment_swapped.find("file:tanakora"), 13, "file:lainnya!");
    struct Case {
        std::string signature;
        std::string data;
        const char* error;
    } cases[] = {
        {good, tampered, "Tanda tangan paket pembaruan tidak cocok"},
        {good, kPackage + "x", "Tanda tangan paket pembaruan tidak cocok"},
        {comment_swapped, kPackage, "Komentar tepercaya pada tanda tangan pembaruan tidak cocok"},
        {other.sign(kPackage), kPackage, "Paket pembaruan ditandatangani dengan kunci lain"},
        {"untrusted comment: x\nAAAA\ntrusted comment: y\nBBBB\n", kPackage, "Tanda tangan paket pembaruan tidak sah"},
        {"", kPackage, "Tanda tangan paket pembaruan tidak sah"},
    };
    for (const auto& c : cases) {
        auto r = minisign_verify(key, c.signature, bytes_of(c.data));
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error().text(), c.error);
    }
}

// There are three outcomes: an update, a successful read with nothing to offer, and an error. The
// leading "v" of the version is dropped, and the entry for the platform wins over the top-level
// address and signature.
TEST(Updater, ManifestOffersOnlyANewerVersionForThisPlatform) {
    SemVer current = semver_parse("0.2.0").value();
    auto read = [&](const std::string& json) { return update_manifest_read(json, current, "0.2.0", "linux-x86_64"); };

    auto newer = read(R"({"version":"v0.3.0","notes":"Perbaikan","pub_date":"2026-01-20T08:00:00Z",
        "url":"https://x/all","signature":"S0",
        "platforms":{"linux-x86_64":{"url":"https://x/linux","signature":"S1"},"darwin-aarch64":{"url":"https://x/mac","signature":"S2"}}})");
    ASSERT_TRUE(newer) << newer.error().text();
    ASSERT_TRUE(newer->has_value());
    EXPECT_EQ((*newer)->version, "0.3.0");
    EXPECT_EQ((*newer)->current_version, "0.2.0");
    EXPECT_EQ((*newer)->body, "Perbaikan");
    EXPECT_EQ((*newer)->date, "2026-01-20T08:00:00Z");
    EXPECT_EQ((*newer)->url, "https://x/linux");
    EXPECT_EQ((*newer)->signature, "S1");

    // Without a "platforms" object the top-level address and signature serve.
    auto shared = read(R"({"version":"0.2.1","url":"https://x/all","signature":"S0"})");
    ASSERT_TRUE(shared && shared->has_value());
    EXPECT_EQ((*shared)->url, "https://x/all");

    // Equal, older and pre-release versions are no update; by semantic versioning 0.2.0-rc.1 comes
    // before 0.2.0. The 0.1.9 manifest has no address or signature and is still no error, so these
    // are demanded just for a newer version.
    for (const char* none : {R"({"version":"0.2.0","url":"https://x","signature":"s"})",
                             R"({"version":"0.1.9"})", R"({"version":"0.2.0-rc.1"})"}) {
        auto r = read(none);
        ASSERT_TRUE(r) << none;
        EXPECT_FALSE(r->has_value()) << none;
    }
    // These are errors rather than "no update": unreadable JSON, a missing version, a newer
    // version without an entry for this platform, and an address that is not a web address.
    for (const char* bad : {"not json", "[]", R"({"notes":"no version"})",
                            R"({"version":"0.3.0","platforms":{"darwin-aarch64":{"url":"https://x","signature":"s"}}})",
                            R"({"version":"0.3.0","url":"file:///etc/passwd","signature":"s"})"})
        EXPECT_FALSE(read(bad)) << bad;
    auto plain = read(R"({"version":"0.3.0","url":"http://x/linux","signature":"s"})");
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error().text(), "Alamat paket pembaruan harus memakai HTTPS: http://x/linux");
}

// The update server is reached through the request routing like every web
// service: its real address arrives at the stand-in.
TEST(Updater, ChecksDownloadsWithProgressAndInstallsOnlyAVerifiedPackage) {
    Signer s;
    FakeWeb server;
    auto routed = server.route_here();
    const std::string package_url = "https://rilis.tanakora.id/unduh/tanakora";
    // The fake server is keyed by host and path together, so a request that reached it for another
    // host would not match this answer.
    server.on("/rilis.tanakora.id/unduh/tanakora", {200, kPackage, "application/octet-stream"});
    // The signature field holds the Base64 of the whole signature file, comment lines included,
    // while the key in the settings below is the matching public half.
    server.json("/rilis.tanakora.id/pembaruan.json",
                nlohmann::json{{"version", "0.3.0"},
                               {"notes", "Catatan"},
                               {"platforms",
                                {{update_platform(), {{"url", package_url}, {"signature", b64(s.sign(kPackage))}}}}}}
                    .dump());
    UpdaterSettings settings{{"https://rilis.tanakora.id/pembaruan.json"}, s.config_value()};
    SemVer current = semver_parse("0.2.0").value();

    auto found = update_check(settings, current, "0.2.0", 5000);
    ASSERT_TRUE(found) << found.error().text();
    ASSERT_TRUE(found->has_value());
    // The outer dereference unwraps the result and the inner one the optional offer, which is why
    // both were asserted first.
    UpdateInfo update = **found;
    EXPECT_EQ(update.version, "0.3.0");

    std::optional<uint64_t> announced;
    uint64_t received = 0;
    int started = 0;
    // The start callback counts its calls and keeps the announced length; the chunk callback gets
    // sizes, not running totals, so they are summed. For this package both the announced length
    // and the sum must come to 300004.
    DownloadProgress progress{[&](std::optional<uint64_t> n) { ++started, announced = n; },
                              [&](uint64_t chunk) { received += chunk; }};
    std::string package = update_download(update, progress).value();
    EXPECT_EQ(package, kPackage);
    EXPECT_EQ(started, 1);
    EXPECT_EQ(announced, kPackage.size());
    EXPECT_EQ(received, kPackage.size());
    // An empty list shows that the check and the download asked for nothing beyond the two
    // addresses set up above.
    EXPECT_EQ(server.unmatched(), std::vector<std::string>{});

    TempDir dir;
    auto program = dir / "tanakora";
    write_file(program, "old program");
    // The installer receives the package bytes separately from the offer, so it has to verify them
    // itself instead of relying on the download. Changing the last byte after a good download
    // tests exactly that.
    std::string tampered = package;
    tampered.back() ^= 1;
    auto refused = update_install(settings, update, tampered, program);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Tanda tangan paket pembaruan tidak cocok");
    EXPECT_EQ(read_file(program), "old program");

    UpdaterSettings keyless{settings.endpoints, ""};
    EXPECT_FALSE(update_install(keyless, update, package, program));
    EXPECT_EQ(read_file(program), "old program");

    // The same package, offer and target that the refusals used now succeed, so the key and the
    // bytes were what made the difference.
    ASSERT_TRUE(update_install(settings, update, package, program));
    EXPECT_EQ(read_file(program), kPackage);
    struct stat st {};
    ASSERT_EQ(stat(program.c_str(), &st), 0);
    // The replacement is a program, so its owner must be able to run it.
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    // Nothing is left beside the program.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

// A field name has to match whole: "time" does not find "timestamp", and "version" finds neither
// "versions:1" nor a field without a colon. The file name comes from the last part of the address
// without query or fragment, and is empty when the address has no path.
TEST(Updater, TrustedCommentFieldsAndPackageFileName) {
    const std::string comment = "timestamp:1767225600\tfile:tanakora-0.3.0\tversion:0.3.0";
    EXPECT_EQ(trusted_comment_field(comment, "version"), "0.3.0");
    EXPECT_EQ(trusted_comment_field(comment, "file"), "tanakora-0.3.0");
    EXPECT_EQ(trusted_comment_field(comment, "time"), std::nullopt);
    EXPECT_EQ(trusted_comment_field("versions:1\tversion", "version"), std::nullopt);
    EXPECT_EQ(update_package_file("https://rilis.tanakora.id/unduh/tanakora?v=3#x"), "tanakora");
    EXPECT_EQ(update_package_file("https://rilis.tanakora.id"), "");
}

// The whole road of an update against a stand-in server, with a test key:
// only the package signed for the version and file the manifest offers
// takes the program's place; every other leaves it as it was.
TEST(Updater, OnlyThePackageSignedForTheOfferedVersionInstalls) {
    Signer s;
    FakeWeb server;
    auto routed = server.route_here();
    const std::string package_path = "/rilis.tanakora.id/unduh/tanakora";
    const std::string manifest_url = "https://rilis.tanakora.id/pembaruan.json";
    const std::string old_package = std::string("\x7f" "ELF", 4) + std::string(5000, 'o');
    // Builds a genuine signature whose trusted comment names any version and file, so a case can
    // be correctly signed and still be the wrong package.
    auto signed_as = [&](const std::string& data, const std::string& version, const std::string& file = "tanakora") {
        return s.sign(data, "timestamp:1767225600\tfile:" + file + "\tversion:" + version);
    };
    auto package = [](std::string body) { return FakeAnswer{200, std::move(body), "application/octet-stream"}; };
    // The two broken downloads fail at different stages. The cut one is noticed while downloading.
    // The one without an announced length looks complete when the connection ends, so half a
    // package gets through the download and the signature check has to catch it.
    FakeAnswer cut = package(kPackage.substr(0, 1000));
    cut.truncate = true;
    FakeAnswer closed_early = package(kPackage.substr(0, kPackage.size() / 2));
    closed_early.unannounced = true;
    // The first address uses HTTPS, so the rule must hold for redirect targets too. The target has
    // a path of its own so that requests for it can be counted at the end.
    FakeAnswer to_plain_http{302, "", "text/plain", {{"Location", "http://rilis.tanakora.id/unduh/tanakora-polos"}}};
    const std::string download_failed = "Gagal mengunduh pembaruan: ";
    // Each case changes one thing about an offer of version 0.3.0. The replayed package is signed
    // with the right key and matches its signature; the version in its trusted comment is what
    // gives it away.
    struct Case {
        const char* what;
        FakeAnswer answer;
        std::string signature;
        std::string error;  // ending in ": " when only its start is fixed
    } cases[] = {
        {"bad signature", package(kPackage), signed_as(kPackage + "x", "0.3.0"),
         "Tanda tangan paket pembaruan tidak cocok"},
        {"replayed older package", package(old_package), signed_as(old_package, "0.1.0"),
         "Paket pembaruan ditandatangani untuk versi 0.1.0, bukan versi 0.3.0 yang ditawarkan"},
        {"another file", package(kPackage), signed_as(kPackage, "0.3.0", "tanakora-uji"),
         "Paket pembaruan ditandatangani sebagai berkas tanakora-uji, bukan tanakora"},
        {"comment without version", package(kPackage), s.sign(kPackage, "timestamp:1767225600\tfile:tanakora"),
         "Tanda tangan paket pembaruan tidak menyebut versi dan berkasnya"},
        {"cut package", cut, signed_as(kPackage, "0.3.0"), download_failed},
        {"package ended early", closed_early, signed_as(kPackage, "0.3.0"), "Tanda tangan paket pembaruan tidak cocok"},
        {"redirect to plain http", to_plain_http, signed_as(kPackage, "0.3.0"), download_failed},
    };
    UpdaterSettings settings{{manifest_url}, s.config_value()};
    SemVer current = semver_parse("0.2.0").value();
    TempDir dir;
    auto program = dir / "tanakora";
    write_file(program, "old program");
    // Replaces the manifest before each attempt; the version and address stay the same and the
    // signature alone varies.
    auto offer = [&](const std::string& signature) {
        server.json("/rilis.tanakora.id/pembaruan.json",
                    nlohmann::json{{"version", "0.3.0"},
                                   {"url", "https://rilis.tanakora.id/unduh/tanakora"},
                                   {"signature", b64(signature)}}
                        .dump());
    };
    // Runs check, download and install as one chain and returns the first failure, so a case sees
    // the error of whichever step stopped it. The progress argument is left empty.
    auto install = [&]() -> Status {
        auto found = update_check(settings, current, "0.2.0", 5000);
        if (!found) return fail(found.error());
        if (!found->has_value()) return fail("tidak ada tawaran");
        TK_ASSIGN(std::string got, update_download(**found, {}));
        return update_install(settings, **found, got, program);
    };
    // All the cases share one program file and one server. That works because a refused install
    // must change neither the program nor the folder around it, and both are checked after each
    // round.
    for (const auto& c : cases) {
        server.on(package_path, c.answer);
        offer(c.signature);
        auto r = install();
        ASSERT_FALSE(r) << c.what;
        // The rest of a download error is not pinned down, so a message ending in ": " is compared
        // by its start alone.
        if (c.error.ends_with(": ")) EXPECT_TRUE(r.error().text().starts_with(c.error)) << c.what << ": " << r.error().text();
        else EXPECT_EQ(r.error().text(), c.error) << c.what;
        EXPECT_EQ(read_file(program), "old program") << c.what;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << c.what;
    }
    // The failure message alone would not show whether the plain address had been contacted before
    // the refusal.
    EXPECT_EQ(server.count("/rilis.tanakora.id/unduh/tanakora-polos"), 0u) << "plain http is never asked";

    // With every part in agreement the same chain succeeds, which shows that the refusals above
    // did not come from the setup.
    server.on(package_path, package(kPackage));
    offer(signed_as(kPackage, "0.3.0"));
    auto good = install();
    ASSERT_TRUE(good) << good.error().text();
    EXPECT_EQ(read_file(program), kPackage);

    // A package signed for the running version is no update, whatever
    // the handle claims.
    write_file(program, "old program");
    // The handle is built by hand to get past update_check, which would not offer an equal
    // version. Its signature is genuine for old_package and names 0.2.0, so the installer's own
    // comparison with the installed version must refuse it.
    UpdateInfo same{"0.2.0", "0.2.0", "", "", "https://rilis.tanakora.id/unduh/tanakora", signed_as(old_package, "0.2.0")};
    auto refused = update_install(settings, same, old_package, program);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "Paket pembaruan versi 0.2.0 tidak lebih baru dari versi terpasang 0.2.0");
    EXPECT_EQ(read_file(program), "old program");
    // The address rule is checked again in update_download, since a handle need not come from a
    // manifest.
    UpdateInfo plain = same;
    plain.url = "http://rilis.tanakora.id/unduh/tanakora";
    auto not_fetched = update_download(plain, {});
    ASSERT_FALSE(not_fetched);
    EXPECT_EQ(not_fetched.error().text(),
              "Gagal mengunduh pembaruan: alamat paket harus memakai HTTPS: http://rilis.tanakora.id/unduh/tanakora");
}

// Covers the download of a body whose length is not announced, reached through a redirect, and
// then what update_check reports when endpoints fail.
TEST(Updater, UnannouncedLengthRedirectsAndServerFailuresAreReported) {
    FakeWeb server;
    auto routed = server.route_here();
    FakeAnswer unannounced{200, "abc", "application/octet-stream"};
    unannounced.unannounced = true;
    server.on("/rilis.tanakora.id/pkg", unannounced);
    // A mirror that sends the download on: only the final answer is told.
    server.on("/cermin.tanakora.id/pkg", {302, "", "text/plain", {{"Location", "https://rilis.tanakora.id/pkg"}}});
    server.on("/rilis.tanakora.id/pembaruan.json", {503, "busy", "text/plain"});
    UpdateInfo u;
    u.url = "https://cermin.tanakora.id/pkg";
    // Starts at 1 so that the empty value expected later can only come from the callback.
    std::optional<uint64_t> announced = 1;
    int started = 0;
    uint64_t received = 0;
    EXPECT_EQ(update_download(u, {[&](std::optional<uint64_t> n) { ++started, announced = n; },
                                  [&](uint64_t chunk) { received += chunk; }})
                  .value(),
              "abc");
    // One call despite two responses: the redirect itself is not reported as a start. The 3 bytes
    // received are those of "abc", with nothing counted for the redirect.
    EXPECT_EQ(started, 1);
    EXPECT_EQ(announced, std::nullopt);
    EXPECT_EQ(received, 3u);

    SemVer current = semver_parse("0.2.0").value();
    // An endpoint that answers with an error status counts as failed, and the message gives its
    // address and the status.
    auto busy = update_check({{"https://rilis.tanakora.id/pembaruan.json"}, ""}, current, "0.2.0", 5000);
    ASSERT_FALSE(busy);
    EXPECT_EQ(busy.error().text(), "https://rilis.tanakora.id/pembaruan.json menjawab status HTTP 503");

    // A closed port: the first endpoint fails, the second answers.
    server.json("/rilis.tanakora.id/ok.json", R"({"version":"0.2.0"})");
    // The second endpoint offers the running version, so the result is a success without an
    // update. The first endpoint's failure is not passed on once another one answers.
    auto fallback =
        update_check({{"http://127.0.0.1:1/x.json", "https://rilis.tanakora.id/ok.json"}, ""}, current, "0.2.0", 5000);
    ASSERT_TRUE(fallback) << fallback.error().text();
    EXPECT_FALSE(fallback->has_value());

    // With no endpoint left to try, the connection error is returned. The reason after the address
    // comes from below the updater, so just the start of the text is compared.
    auto down = update_check({{"http://127.0.0.1:1/x.json"}, ""}, current, "0.2.0", 5000);
    ASSERT_FALSE(down);
    EXPECT_TRUE(down.error().text().starts_with("Tidak bisa menghubungi http://127.0.0.1:1/x.json: "))
        << down.error().text();
}
