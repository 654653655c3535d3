// Every command of the table, called through a real tk-ipc process on a real
// project with arguments no interface sends: no arguments, a non-object, cut
// JSON, each key missing or of the wrong type, negative and huge numbers,
// empty texts and texts with a NUL byte, arrays for objects and ids that no
// record has. Whatever comes in, every call is answered, a call about records
// that are not there is never "ok", a failure is told in Indonesian (library
// text only as its cause), and the project file stays whole.
//
// The argument keys and their types come from the interface's command map
// (ui/src/lib/commands.ts), so a new command is called here without a line
// of this file changing. The values are fixed lists: the run is the same on
// every machine. Services are a stand-in on 127.0.0.1 and the keyring's bus
// leads nowhere, so nothing leaves the machine or touches a real keyring.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "commands/ipc.h"
#include "commands/ipc_table.h"
#include "lib/json.h"
#include "support/command_map.h"
#include "support/fake_web.h"
#include "support/ipc_project.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

enum class Kind { integer, text, boolean, int_list, text_list, record, record_list, any };

struct ArgKey {
    std::string name;
    Kind kind = Kind::any;
};

// What a TypeScript type of the map says a value is.
Kind kind_of(const std::string& type) {
    if (type == "number") return Kind::integer;
    if (type == "string" || type.starts_with("'")) return Kind::text;
    if (type == "boolean") return Kind::boolean;
    if (type == "number[]") return Kind::int_list;
    if (type == "string[]") return Kind::text_list;
    if (type == "unknown" || type.starts_with("[")) return Kind::any;
    if (type.ends_with("[]")) return Kind::record_list;
    return Kind::record;
}

// Command name -> its argument keys and what kind of value each takes.
std::map<std::string, std::vector<ArgKey>> command_map_keys() {
    std::map<std::string, std::vector<ArgKey>> out;
    for (const testing::MapCommand& c : testing::command_map_read()) {
        std::vector<ArgKey>& keys = out[c.name];
        for (const testing::MapArg& a : c.args) keys.push_back({a.key, kind_of(a.type)});
    }
    return out;
}

constexpr int64_t kNoRecord = 987654321;

bool is_path_key(const std::string& key) { return key == "path" || key == "dest" || key == "paths"; }

// A value of the key's type that names nothing in the project.
Json missing_value(const ArgKey& k, const std::filesystem::path& nowhere) {
    if (is_path_key(k.name)) {
        const Json p = (nowhere / "berkas.csv").string();
        return k.kind == Kind::text_list ? Json::array({p}) : p;
    }
    switch (k.kind) {
        case Kind::integer: return kNoRecord;
        case Kind::text: return "zzz";
        case Kind::boolean: return false;
        case Kind::int_list: return Json::array({kNoRecord});
        case Kind::text_list: return Json::array({"zzz"});
        case Kind::record: return Json::object({{"id", kNoRecord}});
        case Kind::record_list: return Json::array({Json::object({{"id", kNoRecord}})});
        case Kind::any: return Json::object();
    }
    return nullptr;
}

// Values of the wrong shape, or of the right shape and out of every range.
std::vector<Json> wrong_values(const ArgKey& k) {
    const Json common[] = {nullptr, Json::array(), Json::object(), "7", true};
    std::vector<Json> out(std::begin(common), std::end(common));
    const std::string nul("a\0b", 3);
    switch (k.kind) {
        case Kind::integer:
            for (Json v : {Json(-1), Json(0), Json(1.5), Json(1e308), Json(INT64_MAX), Json(UINT64_MAX), Json(INT64_MIN)})
                out.push_back(v);
            break;
        case Kind::text:
            for (Json v : {Json(""), Json(" "), Json(nul), Json(7), Json(std::string(1, '\0'))}) out.push_back(v);
            break;
        case Kind::boolean: out.push_back(1); break;
        case Kind::int_list:
            for (Json v : {Json::array({-1}), Json::array({1, 1, 1, 7, 99999, -5}), Json::array({"x"}),
                           Json::array({INT64_MAX}), Json::array({Json::array({1})})})
                out.push_back(v);
            break;
        case Kind::text_list:
            for (Json v : {Json::array({""}), Json::array({nul}), Json::array({7})}) out.push_back(v);
            break;
        case Kind::record:
            for (Json v : {Json::object({{"id", -1}}), Json::object({{"id", "x"}}), Json::object({{"id", INT64_MAX}}),
                           Json::object({{"title", nul}, {"name", nul}})})
                out.push_back(v);
            break;
        case Kind::record_list:
            for (Json v : {Json::array({Json::array()}), Json::array({7}), Json::array({Json::object({{"id", -1}})})})
                out.push_back(v);
            break;
        case Kind::any: out.push_back(nul); break;
    }
    return out;
}

// Calls about records no project has that may still answer "ok", each for
// its own reason.
const std::set<std::string>& ok_for_missing() {
    static const std::set<std::string> s = {
        // Listings and searches: a filter that matches nothing lists nothing.
        "change_log", "global_search", "taxon_lookup", "parse_name", "html_clean", "content_find", "glossary_terms",
        "media_list", "media_links", "media_taxon_folders", "occurrence_points", "media_usage_report", "report_adhoc",
        "families_list", "templates_list", "taxa_list", "taxa_ids", "content_history",
        // Look-ups by a name, which names no record of the project.
        "wiki_summary", "commons_search",
        // Bulk commands answer how many records they changed, 0 included.
        "taxa_delete", "taxa_restore", "occurrence_delete_many", "media_delete", "media_update_bulk",
        // A result of a name the project has no taxon for names no record;
        // the count is of the results given.
        "names_apply",
        // A tool's failure is part of its result, for the model to read.
        "ai_tool",
        // Stopping what is not running changes nothing, by design.
        "job_cancel", "ai_cancel", "recent_remove",
        // They make what they are given; the id of a record is no part of it.
        "project_create", "taxon_create", "prefs_set",
    };
    return s;
}

// The dispatcher's own texts before a handler runs are the shell's fixed
// English ones; what follows "invalid args ...: " is the reader's and must
// be Indonesian like every other message.
std::string without_fixed_frame(const std::string& text) {
    if (text.starts_with("command ") && text.find(" missing required key ") != std::string::npos) return {};
    if (text.starts_with("invalid args `")) {
        const size_t at = text.find("`: ");
        if (at != std::string::npos) return text.substr(at + 3);
    }
    return text;
}

// Words of which any Indonesian sentence of the program has at least one;
// library texts (SQLite, the JSON reader, HTTP, GLib) have none.
bool has_indonesian_word(const std::string& sentence) {
    static const std::set<std::string> words = {
        "tidak", "bukan", "gagal", "harus", "belum", "sudah", "tanpa", "dengan", "yang", "untuk", "pada", "dari",
        "atau", "kosong", "terlalu", "ditemukan", "dikenal", "boleh", "berisi", "memuat", "perintah", "berkas",
        "proyek", "galat", "kunci", "diharapkan", "kolom", "elemen", "jalur", "teks", "dapat", "bisa", "sedang",
        "data", "argumen", "angka", "ada", "objek", "larik", "salah", "nilai", "dalam", "di", "ke", "dan",
        "internal", "entitas", "media", "topik", "versi", "isi", "kategori", "lapisan", "penyedia", "batas", "wajib",
        "diisi", "nama", "ilmiah", "sitasi", "istilah", "tak", "bilangan", "bulat", "muncul", "sekali", "lebih",
        "berupa", "jenis", "rujukan", "tautan", "catatan", "okurensi", "glosarium", "layanan", "membaca", "membuka",
        "mengunduh", "menyimpan", "menghapus", "tabel", "baris", "folder", "pilih", "gunakan", "sebutkan"};
    std::string word;
    for (char c : sentence + " ") {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            word += static_cast<char>(c | 0x20);
        } else {
            if (words.contains(word)) return true;
            word.clear();
        }
    }
    return false;
}

// Library texts that are a whole message of their own: one may follow a
// sentence of the program as its cause, never stand in for it.
const char* const kLibraryMessages[] = {
    "Query returned no rows", "constraint failed", "autolaunch", "parse error", "Error domain", "syntax error",
    "No such file or directory", "Could not connect", "Not Found",
};
// Texts that help nobody even as a cause: the sentence before them says it
// all, or should name what they leave unnamed (the missing row of a failed
// foreign key).
const char* const kNeverShown[] = {"Query returned no rows",
                                   "[json.exception",
                                   "FOREIGN KEY constraint failed",
                                   "database is locked",
                                   "unable to open database file",
                                   "VipsJpeg",
                                   "glib: XML",
                                   "transfer closed with",
                                   "Inconsistent block allocation table"};

// Empty when the message reads as the program's own; otherwise why not.
std::string message_fault(const std::string& text) {
    for (const char* phrase : kNeverShown)
        if (text.find(phrase) != std::string::npos) return fmt::format("holds the library text \"{}\"", phrase);
    const std::string own = without_fixed_frame(text);
    if (own.empty()) return {};
    // "struct X: kolom `k`: ..." names the record first; the sentence is after.
    std::string rest = own;
    while (rest.starts_with("struct ")) {
        const size_t colon = rest.find(": ");
        if (colon == std::string::npos) break;
        rest = rest.substr(colon + 2);
    }
    const std::string head = rest.substr(0, rest.find(": "));
    for (const char* phrase : kLibraryMessages)
        if (head.find(phrase) != std::string::npos && !has_indonesian_word(head))
            return fmt::format("the library text \"{}\" is the message", phrase);
    if (!has_indonesian_word(head)) return fmt::format("its sentence \"{}\" is not Indonesian", head);
    return {};
}

struct Call {
    std::string command;
    std::string args;
    bool names_missing = false;  // every id in it names no record
    // A job answers its id at once; its failure comes in its final report.
    bool job = false;
};

class IpcFuzz : public testing::IpcProjectTest {
protected:
    void SetUp() override {
        web.otherwise({404, "tidak ada", "text/plain"});
        env["TK_SERVICES_BASE"] = web.base();
        env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (dir / "tiada-bus").string();
        env["DISPLAY"] = "";
        env["WAYLAND_DISPLAY"] = "";
        create_project(true);
    }

    std::vector<Call> calls_of(const std::string& command, const std::vector<ArgKey>& keys) {
        // A folder of its own per command: what one creates is not there for the next.
        const auto nowhere = dir / "tiada" / command;
        std::vector<Call> out;
        // Without keys every object is the same call: a few suffice.
        const std::vector<std::string> raws = keys.empty()
                                                  ? std::vector<std::string>{"[]", "{", "{\"zzz\":1}"}
                                                  : std::vector<std::string>{"", "[]", "7", "\"x\"", "{", "{\"a\":", "{}"};
        for (const std::string& raw : raws) out.push_back({command, raw});
        Json base = Json::object();
        for (const auto& k : keys) base[k.name] = missing_value(k, nowhere);
        out.push_back({command, base.dump(), !keys.empty()});
        for (const auto& k : keys) {
            Json without = base;
            without.erase(k.name);
            out.push_back({command, without.dump()});
            for (const Json& v : wrong_values(k)) {
                Json changed = base;
                changed[k.name] = v;
                out.push_back({command, changed.dump()});
            }
        }
        return out;
    }

    testing::FakeWeb web;
};

TEST_F(IpcFuzz, EveryCommandAnswersMalformedCallsInIndonesianAndKeepsTheProjectWhole) {
    const auto keys = command_map_keys();
    ASSERT_GT(keys.size(), 100u) << "the command map was not found";
    const std::string reopen = fmt::format("project_open {{\"path\": {}}}", Json(folder.string()).dump());

    std::vector<Call> calls;
    std::string input = reopen + "\n";
    for (const CommandSpec& spec : ipc_commands()) {
        const std::string name(spec.name);
        auto found = keys.find(name);
        ASSERT_NE(found, keys.end()) << name << " is not in the command map";
        for (Call& c : calls_of(name, found->second)) {
            c.job = spec.mode == CommandMode::job;
            input += c.command + (c.args.empty() ? "" : " " + c.args) + "\n";
            calls.push_back(std::move(c));
            // Answers come back in call order, and the project is the same
            // for every call whatever the one before opened or closed.
            if (spec.mode != CommandMode::sync) input += "tk_test_wait\n";
            if (name.starts_with("project_")) input += reopen + "\n";
        }
    }
    const auto out = run(input);

    // The answer lines of the calls, and the job reports after each.
    std::vector<std::string> answers;
    std::vector<std::vector<Json>> reports;
    bool first = true;
    for (const std::string& line : out) {
        if (line.starts_with("event job ")) {
            auto j = json_parse(line.substr(10));
            if (j && !reports.empty() && j->value("finished", false)) reports.back().push_back(*j);
            continue;
        }
        if (line.starts_with("event ")) continue;
        if (first) {
            EXPECT_TRUE(line.starts_with("ok ")) << line;
            first = false;
            continue;
        }
        answers.push_back(line);
        reports.emplace_back();
    }
    // Drop the tool's own waits and the reopening of the project.
    std::vector<std::string> own;
    std::vector<std::vector<Json>> own_reports;
    {
        size_t i = 0;
        for (const CommandSpec& spec : ipc_commands()) {
            const std::string name(spec.name);
            const size_t n = calls_of(name, keys.at(name)).size();
            for (size_t c = 0; c < n && i < answers.size(); ++c) {
                own.push_back(answers[i]);
                own_reports.push_back(reports[i]);
                ++i;
                if (spec.mode != CommandMode::sync && i < answers.size()) {
                    for (auto& r : reports[i]) own_reports.back().push_back(r);
                    ++i;
                }
                if (name.starts_with("project_")) ++i;
            }
        }
    }
    ASSERT_EQ(own.size(), calls.size()) << "a call went unanswered: the core stopped";

    size_t faults = 0;
    auto report = [&](const Call& c, const std::string& what) {
        if (++faults <= 60) ADD_FAILURE() << c.command << " " << c.args << "\n  " << what;
    };
    for (size_t i = 0; i < calls.size(); ++i) {
        const Call& c = calls[i];
        const std::string& a = own[i];
        if (a.starts_with("err ")) {
            if (auto f = message_fault(a.substr(4)); !f.empty()) report(c, a + "\n  " + f);
        } else if (!a.starts_with("ok ")) {
            report(c, "answered neither ok nor err: " + a);
        } else if (c.names_missing && !c.job && !ok_for_missing().contains(c.command)) {
            report(c, "answered " + a + " for records that do not exist");
        }
        for (const Json& r : own_reports[i]) {
            const std::string error = r.value("error", Json(nullptr)).is_string() ? r["error"].get<std::string>() : "";
            if (auto f = error.empty() ? std::string() : message_fault(error); !f.empty())
                report(c, "its job failed with \"" + error + "\"\n  " + f);
        }
    }
    EXPECT_EQ(faults, 0u) << "of " << calls.size() << " calls";

    auto conn = db();
    auto check = conn.prepare("PRAGMA integrity_check");
    ASSERT_TRUE(check);
    ASSERT_TRUE(check->step().value());
    EXPECT_EQ(check->text(0).value(), "ok");
    EXPECT_EQ(num("SELECT COUNT(*) FROM taxon") > 0, true);
}

}  // namespace
}  // namespace tk
