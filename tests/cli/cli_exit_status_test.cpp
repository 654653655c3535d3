// Every verb of `tanakora` as a script meets it: how it ends for a good
// call, for each kind of bad argument and for a service it cannot reach.
// A bad call answers one Indonesian sentence on standard error, a non-zero
// status, nothing on standard output and nothing written anywhere.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace tk {
namespace {

// Everything under a folder: each path, and each file's size and change
// time, to see that a refused call wrote nothing. A folder's own time is
// left out: opening the project makes and removes its journal files.
std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> snapshot(const fs::path& root) {
    std::map<std::string, std::pair<uintmax_t, fs::file_time_type>> out;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (e.is_regular_file()) out[e.path().string()] = {e.file_size(), e.last_write_time()};
        else out[e.path().string()] = {};
    }
    return out;
}

// A loopback port nobody listens on: a closed door, answered at once.
std::string closed_service_base() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    const int port = ntohs(addr.sin_port);
    ::close(fd);
    return "http://127.0.0.1:" + std::to_string(port);
}

class CliExitStatus : public ::testing::Test {
protected:
    void SetUp() override {
        auto made = testing::make_sample_project(home.path(), work);
        ASSERT_EQ(made.code, 0) << made.err;
        project = made.out;
        testing::write_file(work / "catatan.txt", "bukan proyek\n");
        file = (work / "catatan.txt").string();
        missing = (work / "tidak-ada").string();
    }

    testing::CliRun run(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
        std::map<std::string, std::string> all{{"TK_SERVICES_BASE", services}};
        all.insert(env.begin(), env.end());
        return testing::run_tanakora(home.path(), args, "", all);
    }

    testing::TempDir home;
    testing::TempDir dir;
    const fs::path work = dir.path() / "kerja";
    const std::string services = closed_service_base();
    std::string project, file, missing;
};

TEST_F(CliExitStatus, BadCallsAnswerOneSentenceAndWriteNothing) {
    const std::string dest = (work / "keluaran.csv").string();
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string says;  // a piece of the one line on standard error
    };
    const std::vector<Case> cases{
        // Missing arguments: the verb's usage in the same sentence.
        {{"contoh"}, 2, "argumen kurang untuk contoh; pemakaian: tanakora contoh <lokasi>"},
        {{"info"}, 2, "pemakaian: tanakora info <proyek>"},
        {{"cari", project}, 2, "argumen kurang untuk cari"},
        {{"ekspor", project, "csv"}, 2, "argumen kurang untuk ekspor"},
        {{"isi-uji", project}, 2, "argumen kurang untuk isi-uji"},
        {{"cek-nama", "gbif"}, 2, "argumen kurang untuk cek-nama"},
        {{"impor", project}, 2, "argumen kurang untuk impor"},
        {{"impor-okurensi", project}, 2, "argumen kurang untuk impor-okurensi"},
        {{"impor-xml", project}, 2, "argumen kurang untuk impor-xml"},
        {{"status"}, 2, "argumen kurang untuk status"},
        {{"klasifikasi"}, 2, "argumen kurang untuk klasifikasi"},
        {{"peta", project}, 2, "argumen kurang untuk peta"},
        {{"unduh-daring", project}, 2, "argumen kurang untuk unduh-daring"},
        {{"mcp"}, 2, "argumen kurang untuk mcp"},
        // Extra arguments, unknown options, an option without its value.
        {{"info", project, "lagi"}, 2, "argumen berlebih untuk info: \"lagi\""},
        {{"contoh", (work / "baru").string(), "lagi"}, 2, "argumen berlebih untuk contoh"},
        {{"cari", project, "harimau", "sumatra"}, 2, "argumen berlebih untuk cari: \"sumatra\""},
        {{"ekspor", project, "csv", dest, "lagi"}, 2, "argumen berlebih untuk ekspor"},
        {{"isi-uji", project, "5", "lagi"}, 2, "argumen berlebih untuk isi-uji"},
        {{"impor", project, file, "lagi"}, 2, "argumen berlebih untuk impor"},
        {{"status", project, "lagi"}, 2, "argumen berlebih untuk status"},
        {{"peta", project, "Pongo abelii", "country", "lagi"}, 2, "argumen berlebih untuk peta"},
        {{"klasifikasi", project, "lagi"}, 2, "argumen berlebih untuk klasifikasi"},
        {{"mcp", project, "lagi"}, 2, "argumen berlebih untuk mcp"},
        {{"ekspor", project, "csv", dest, "--per-taxon"}, 2, "opsi --per-taxon tidak dikenal untuk ekspor"},
        {{"info", project, "--verbose"}, 2, "opsi --verbose tidak dikenal untuk info"},
        {{"ekspor", project, "csv", dest, "--takson"}, 2, "opsi --takson memerlukan <id>"},
        // Wrong values, refused before the project is touched.
        {{"isi-uji", project, "abc"}, 1, "jumlah harus bilangan bulat 0 atau lebih, bukan \"abc\""},
        {{"isi-uji", project, "-5"}, 1, "bukan \"-5\""},
        {{"ekspor", project, "CSV", dest}, 1, "Format ekspor tidak dikenal: CSV; pilihan: pdf, xml, csv, html"},
        {{"ekspor", project, "csv", dest, "--takson", "abc"}, 1, "--takson memerlukan id takson"},
        {{"cek-nama", "xyz", "Ficus", "benjamina"}, 1,
         "Sumber cek nama tidak dikenal: xyz; pilihan: auto, powo, gbif, worms dan col"},
        // A project that is not there, or is a file.
        {{"info", missing}, 1, "data.sqlite tidak ditemukan"},
        {{"info", file}, 1, "Galat: "},
        {{"cari", missing, "harimau"}, 1, "Galat: "},
        {{"ekspor", missing, "csv", dest}, 1, "Galat: "},
        {{"ekspor", file, "csv", dest}, 1, "Galat: "},
        {{"isi-uji", file, "5"}, 1, "Galat: "},
        {{"impor", missing, file}, 1, "Galat: "},
        {{"impor-okurensi", file, file}, 1, "Galat: "},
        {{"impor-xml", missing, file}, 1, "Galat: "},
        {{"status", missing}, 1, "Galat: "},
        {{"klasifikasi", file}, 1, "Galat: "},
        {{"peta", missing, "Pongo abelii"}, 1, "Galat: "},
        {{"unduh-daring", file, "Pongo abelii"}, 1, "Galat: "},
        {{"mcp", missing}, 1, "Galat: "},
        // Destinations that cannot be written: below a file.
        {{"ekspor", project, "csv", file + "/keluaran.csv"}, 1, "Galat: "},
        {{"ekspor", project, "json", file + "/keluaran.json"}, 1, "Galat: "},
        {{"contoh", file + "/baru"}, 1, "Galat: "},
    };
    const auto before = snapshot(work);
    for (const auto& c : cases) {
        const std::string call = fmt::format("{}", fmt::join(c.args, " "));
        auto r = run(c.args);
        EXPECT_EQ(r.code, c.code) << call << "\n" << r.err;
        EXPECT_EQ(r.out, "") << call;
        EXPECT_TRUE(r.err.starts_with("Galat: ")) << call << "\n" << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << call << "\n" << r.err;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << call << "\n" << r.err;
    }
    EXPECT_EQ(snapshot(work), before) << "a refused call wrote something";
}

TEST_F(CliExitStatus, GoodCallsEndWithStatusZero) {
    const std::string dest = (work / "keluaran.csv").string();
    struct Case {
        std::vector<std::string> args;
        std::string prints;  // a piece of standard output
    };
    const std::vector<Case> cases{
        {{"info", project}, "{\n"},
        {{"cari", project, "harimau"}, " hasil ("},
        {{"isi-uji", project, "0"}, "0 takson dibuat dalam "},
        {{"ekspor", project, "csv", dest}, "\"path\":"},
        {{"ekspor", project, "--per-takson", "json", (work / "per").string()}, "\"count\":"},
        {{"peta", project, "Pongo abelii"}, "{\"made\":"},
        {{"--version"}, "Tanakora 0.2.0\n"},
        {{"bantuan"}, "impor-okurensi"},
        {{"--help"}, "impor-okurensi"},
    };
    for (const auto& c : cases) {
        auto r = run(c.args);
        EXPECT_EQ(r.code, 0) << fmt::format("{}", fmt::join(c.args, " ")) << "\n" << r.err;
        EXPECT_NE(r.out.find(c.prints), std::string::npos) << fmt::format("{}", fmt::join(c.args, " ")) << "\n"
                                                           << r.out;
    }
}

TEST_F(CliExitStatus, AnUnreachableServiceIsToldAndNamed) {
    // A name check that could not ask anyone is a failure a script can see;
    // the record still says why.
    auto check = run({"cek-nama", "gbif", "Panthera", "tigris"});
    EXPECT_EQ(check.code, 1) << check.err;
    EXPECT_NE(check.out.find("\"verdict\": \"error\""), std::string::npos) << check.out;
    EXPECT_TRUE(check.err.starts_with("Galat: ")) << check.err;

    // The statuses from the built-in lists are still made; the notice says
    // which part was left out.
    auto status = run({"status", project});
    EXPECT_EQ(status.code, 0) << status.err;
    EXPECT_NE(status.out.find(" takson dicek dalam "), std::string::npos) << status.out;
    EXPECT_NE(status.err.find("Peringatan: GBIF tidak terjangkau, kategori IUCN dilewati\n"), std::string::npos)
        << status.err;

    // A fill or a download that reached no service did nothing a script may
    // build on: status 1 and the reason, the run's own report still printed.
    auto fill = run({"klasifikasi", project});
    EXPECT_EQ(fill.code, 1) << fill.err;
    EXPECT_NE(fill.out.find(" takson diproses dalam "), std::string::npos) << fill.out;
    EXPECT_NE(fill.err.find("Galat: GBIF tidak dapat dihubungi untuk "), std::string::npos) << fill.err;

    auto fetch = run({"unduh-daring", project, "Pongo abelii"});
    EXPECT_EQ(fetch.code, 1) << fetch.err;
    EXPECT_NE(fetch.out.find("\"failed\":[\"Pongo abelii ("), std::string::npos) << fetch.out;
    EXPECT_NE(fetch.err.find("Galat: Unduh daring tidak lengkap: "), std::string::npos) << fetch.err;
    EXPECT_NE(fetch.err.find(": Pongo abelii ("), std::string::npos) << fetch.err;
}

TEST_F(CliExitStatus, FallbacksAreKeptButSaidOnStandardError) {
    auto site = run({"ekspor", project, "html", (work / "situs").string(), "--template", "tidak-ada"});
    EXPECT_EQ(site.code, 0) << site.err;
    EXPECT_NE(site.err.find("Peringatan: template \"tidak-ada\" tidak dikenal; dipakai template modern\n"),
              std::string::npos)
        << site.err;
    EXPECT_TRUE(fs::exists(work / "situs" / "index.html"));

    auto map = run({"peta", project, "Pongo abelii", "provinsi"});
    EXPECT_EQ(map.code, 0) << map.err;
    EXPECT_NE(map.err.find("Peringatan: lapisan peta \"provinsi\" tidak dikenal; dipakai botanical"),
              std::string::npos)
        << map.err;
}

TEST_F(CliExitStatus, ProgressLinesEndAtTheirTotal) {
    // The job layer sends at most a report every tenth of a second, so the
    // last one seen may stop short; the closing line shows the total.
    auto r = run({"ekspor", project, "csv", (work / "semua.csv").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    const auto last = r.err.rfind('\r');
    ASSERT_NE(last, std::string::npos) << r.err;
    const std::string closing = r.err.substr(last + 1);
    const auto slash = closing.find('/');
    ASSERT_NE(slash, std::string::npos) << closing;
    const auto colon = closing.find(": ");
    const std::string done = closing.substr(colon + 2, slash - colon - 2);
    const std::string total = closing.substr(slash + 1, closing.find_first_of(" \n", slash) - slash - 1);
    EXPECT_EQ(done, total) << closing;
    EXPECT_TRUE(closing.starts_with("Ekspor CSV: ")) << closing;
    EXPECT_TRUE(r.err.ends_with("\n"));
}

}  // namespace
}  // namespace tk
