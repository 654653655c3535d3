// Topics, contents with their history, find and replace and cleaning, as the
// interface calls them: through the real dispatcher in a tk-ipc process on a
// real project folder. Time is moved by ageing stored versions between runs.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "db/project_folder.h"
#include "lib/json.h"
#include "lib/unicode.h"
#include "support/build_paths.h"
#include "support/process.h"
#include "support/project_fixture.h"
#include "support/scoped_home.h"
#include "support/temp_dir.h"

namespace tk {
namespace {

namespace fs = std::filesystem;

// Every call of run starts a new process, so what one call leaves for the next lives in the
// project folder alone. The tests look at that folder between runs through connections of their
// own, opened by sql and text.
class TopicCommands : public ::testing::Test {
protected:
    // The ids are set by hand because the tests name them directly, and the next topic created is
    // expected to get 12. Deskripsi has sort order 0 and Habitat 3, so topics_list puts Habitat at
    // index 1.
    void SetUp() override {
        folder = testing::make_empty_project(dir / "p.tanakora");
        sql("INSERT INTO taxon(id, scientific_name) VALUES (1, 'Ficus benjamina'), (2, 'Ficus elastica'), "
            "(3, 'Nepenthes gracilis'), (4, 'Rafflesia arnoldii');"
            "INSERT INTO topic(id, title, group_name, color, sort_order) VALUES (10, 'Habitat', 'Ekologi', 'hijau', 3), "
            "(11, 'Deskripsi', '', '', 0)");
    }
    // Runs commands against the project; answers one line per command.
    std::vector<std::string> run(const std::string& commands) {
        // The open command goes in front of the caller's commands, since a fresh process has no
        // project yet. Dumping the path as Json quotes and escapes it.
        std::string input = fmt::format("tk_test_open {{\"path\": {}}}\n{}", Json(folder.string()).dump(), commands);
        auto r = testing::run_process(tk::testing::ipc_exe(), {}, input,
                                      {{"HOME", home.home().string()}, {"XDG_DATA_HOME", home.data_home().string()}});
        EXPECT_EQ(r.exit_code, 0);
        auto lines = testing::split_lines(r.out);
        EXPECT_FALSE(lines.empty());
        // ASSERT macros return without a value and cannot be used in a function that has a result,
        // so this guard keeps front and erase off an empty list.
        if (!lines.empty()) {
            EXPECT_EQ(lines.front(), "ok null");
            // With the answer of tk_test_open taken off, out[0] belongs to the caller's first
            // command.
            lines.erase(lines.begin());
        }
        return lines;
    }
    // For a single command without a trailing newline. A process that answered nothing gives an
    // empty string instead of an access past the end.
    std::string one(const std::string& command) {
        auto out = run(command + "\n");
        return out.empty() ? std::string() : out[0];
    }
    // Cuts the three characters of "ok " and parses the rest, so "ok 12" gives the number 12. For
    // any other line it records a failure and returns a default Json, and the test goes on.
    static Json ok(const std::string& line) {
        EXPECT_TRUE(line.starts_with("ok ")) << line;
        return line.starts_with("ok ") ? json_parse(line.substr(3)).value() : Json();
    }
    // The ASSERTs leave only this function. A failed statement marks the test as failed, but the
    // lines after the call still run.
    void sql(const std::string& text) {
        auto c = db_open(folder / "data.sqlite");
        ASSERT_TRUE(c) << c.error().text();
        auto r = c->exec(text);
        ASSERT_TRUE(r) << r.error().text();
    }
    std::string text(const std::string& query) {
        auto c = db_open(folder / "data.sqlite").value();
        auto st = c.prepare(query).value();
        if (!st.step().value()) return "<none>";
        if (st.is_null(0)) return "<null>";
        if (st.column_type(0) == 1 /* SQLITE_INTEGER */) return std::to_string(st.int64(0).value());
        return st.text(0).value();
    }
    int64_t count(const std::string& query) { return std::stoll(text(query)); }
    // Moves all stored versions back by the same amount, which stands in for waiting. The next run
    // then sees them as that many minutes old.
    void age_versions(int minutes) {
        sql(fmt::format("UPDATE content_history SET saved_at = datetime('now','-{} minutes')", minutes));
    }
    // Ends in a newline so that several saves can be joined with +. Dumping the html escapes
    // quotes and line breaks, which keeps each command on one line.
    std::string save(int64_t taxon, int64_t topic, const std::string& html) {
        return fmt::format("content_save {{\"taxonId\": {}, \"topicId\": {}, \"html\": {}}}\n", taxon, topic,
                           Json(html).dump());
    }
    std::string content(int64_t taxon, int64_t topic) {
        return text(fmt::format("SELECT html FROM taxon_topic WHERE taxon_id={} AND topic_id={}", taxon, topic));
    }
    // Counts by extension alone, each comparison adding 0 or 1. A project without a backup folder
    // counts as zero, as iterating over a folder that does not exist would throw.
    size_t backups() {
        size_t n = 0;
        if (fs::exists(folder / "backup"))
            for (const auto& e : fs::directory_iterator(folder / "backup")) n += e.path().extension() == ".sqlite";
        return n;
    }

    // Handed to the child process as HOME and XDG_DATA_HOME.
    testing::ScopedHome home;
    testing::TempDir dir;
    fs::path folder;
};

TEST_F(TopicCommands, TopicsSavedListedReorderedAndRefused) {
    // The first topic carries id 0 and the unknown key x, and both are accepted: id 0 asks for a
    // new topic just as leaving the id out does.
    auto out = run(R"(topic_save {"t": {"id": 0, "title": "  Distribusi ", "dwcTerm": "distribution", "sortOrder": 99, "x": 1}}
topic_save {"t": {"title": "habitat"}}
topic_save {"t": {"title": " "}}
topic_save {"t": {"id": 77, "title": "Hantu"}}
topic_save {"t": {"title": 5}}
topics_reorder {"ids": [12, 11, 10, 12]}
topics_list
)");
    ASSERT_EQ(out.size(), 7u);
    EXPECT_EQ(out[0], "ok 12");
    // The title is compared without regard to case, so "habitat" collides with Habitat. The
    // message quotes it as it was sent.
    EXPECT_EQ(out[1], "err Kolom \"habitat\" sudah ada");
    EXPECT_EQ(out[2], "err Nama kolom wajib diisi");
    EXPECT_EQ(out[3], "err Topik tidak ditemukan");
    // A title of the wrong type is refused while the arguments are read, with an error that names
    // the argument and the command.
    EXPECT_TRUE(out[4].starts_with("err invalid args `t` for command `topic_save`")) << out[4];
    EXPECT_EQ(out[5], "ok null");
    Json list = ok(out[6]);
    ASSERT_EQ(list.size(), 3u);
    // The later position of an id listed twice wins.
    EXPECT_EQ(list[0]["title"], "Deskripsi");
    EXPECT_EQ(list[1]["title"], "Habitat");
    EXPECT_EQ(list[2]["title"], "Distribusi");
    // Positions count from 0: the list 12, 11, 10, 12 gives topic 12 position 0, topic 11 position
    // 1, topic 10 position 2 and then topic 12 position 3. The 99 sent when the topic was saved
    // has no say any more.
    EXPECT_EQ(list[2]["sortOrder"], 3);
    EXPECT_EQ(list[2]["fieldType"], "richtext");
    EXPECT_EQ(list[2]["dwcTerm"], "distribution");
    // The refused save of topic 77 must not leave a log entry for a change that did not happen.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE action='ubah' AND entity='topik' AND entity_id=77"), 0);
}

TEST_F(TopicCommands, VersionsWithinAndOutsideTenMinutesAndRestore) {
    // The first save has no earlier text to keep and the second changes nothing. The third
    // replaces "satu" and keeps it as a version. The fourth replaces "dua", but the last version
    // is younger than ten minutes, so "dua" is not kept.
    auto out = run(save(1, 10, "<p>satu</p>") + save(1, 10, "<p>satu</p>") + save(1, 10, "<p>dua</p>") +
                   save(1, 10, "<p>tiga</p>"));
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_history"), 1) << "a burst keeps the text from before it";
    EXPECT_EQ(text("SELECT html FROM content_history"), "<p>satu</p>");

    // One minute past the ten-minute window, so the next change keeps a version again.
    age_versions(11);
    // The blank save both removes the content and keeps "tiga" as a version, which makes two
    // versions, the newest first.
    out = run(save(1, 10, "<p> </p>") + "content_history {\"taxonId\": 1}\n");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(content(1, 10), "<none>") << "a blank content is removed";
    Json versions = ok(out[1]);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]["html"], "<p>tiga</p>");
    EXPECT_EQ(versions[0]["topicTitle"], "Habitat");
    EXPECT_EQ(versions[0]["topicDeleted"], false);
    EXPECT_EQ(versions[1]["html"], "<p>satu</p>");
    // Tested on the raw line, because looking up keys in the parsed object would say nothing of
    // their order.
    EXPECT_TRUE(out[1].starts_with(R"(ok [{"id":)")) << "keys in record order";

    // Restoring while a version is under ten minutes old keeps no new one.
    const int64_t satu = versions[1]["id"].get<int64_t>();
    // "empat" goes into an empty place, as the blank save removed the row, so saving it keeps no
    // version either.
    out = run(save(1, 10, "<p>empat</p>") + fmt::format("content_restore {{\"versionId\": {}}}\n", satu) +
              "content_restore {\"versionId\": 999}\n");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1], "ok null");
    EXPECT_EQ(out[2], "err Versi isi 999 tidak ditemukan");
    EXPECT_EQ(content(1, 10), "<p>satu</p>");
    // Still "satu" and "tiga". "tiga" was stored by the run just before, so it is under ten
    // minutes old and "empat" is overwritten without a version.
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_history"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE action='pulihkan versi' AND entity_id=1"), 1);

    // A version whose topic id names no topic (a gap the project's repair
    // on open fills with a stand-in topic) is listed and cannot be restored.
    out = run(save(2, 11, "<p>x</p>") + save(2, 11, "<p>y</p>") +
              "content_history {\"taxonId\": 2}\n" + "content_restore {\"versionId\": 0}\n");
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(ok(out[2])[0]["topicTitle"], "Deskripsi");
    EXPECT_EQ(out[3], "err Versi isi 0 tidak ditemukan");
}

TEST_F(TopicCommands, ContentSaveKeepsImagesAndRefusesUnknownTaxa) {
    // Five commands in one process: the refused ones in the middle must not stop those after them
    // from being answered.
    auto out = run(save(1, 10, "  <p><img src='a.jpg'></p> ") + save(999, 10, "<p>x</p>") + save(999, 10, "") +
                   "content_save {\"taxonId\": 1, \"topicId\": 10}\n" + "topics_list\n");
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], "ok null");
    EXPECT_EQ(content(1, 10), "<p><img src='a.jpg'></p>") << "an image alone is content, stored trimmed";
    EXPECT_TRUE(out[1].starts_with("err Data yang dirujuk tidak ada")) << out[1];
    // The database's own wording of the broken reference must not reach the user.
    EXPECT_EQ(out[1].find("FOREIGN KEY"), std::string::npos) << out[1];
    EXPECT_EQ(out[2], "ok null") << "an empty content for no taxon writes nothing";
    EXPECT_EQ(out[3], "err command content_save missing required key html");
    // Index 1 is Habitat, whose only content is the image saved by the first command.
    EXPECT_EQ(ok(out[4])[1]["filledCount"], 0) << "a content without text is not counted as filled";
}

TEST_F(TopicCommands, DeletedTopicRestoredWithItsContentsSpreadBack) {
    // Taxon 3 is in the trash before its content is saved, to show that trashed taxa lose and
    // regain their contents with the topic like live ones.
    sql("UPDATE taxon SET deleted_at = datetime('now') WHERE id = 3");
    run(save(1, 10, "<p>hutan rawa</p>") + save(2, 10, "<p>hutan dataran</p>") + save(3, 10, "<p>kerangas</p>") +
        save(4, 11, "<p>bunga</p>"));
    // Shows that the word was indexed in the first place; without this the zero after the deletion
    // would prove nothing.
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_index WHERE search_index MATCH 'rawa'"), 1);
    // The second deletion finds the topic gone and is an error, not a silent success.
    auto out = run("topic_delete {\"id\": 10}\ntopic_delete {\"id\": 10}\ncontent_history {\"taxonId\": 1}\n");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0], "ok null");
    EXPECT_EQ(out[1], "err Topik 10 tidak ditemukan");
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_index WHERE search_index MATCH 'rawa'"), 0)
        << "the deleted text leaves the index at once";
    Json v = ok(out[2])[0];
    // Versions of a deleted topic are held under a negative topic id, apart from the positive ids
    // of live topics.
    EXPECT_LT(v["topicId"].get<int64_t>(), 0);
    EXPECT_EQ(v["topicTitle"], "Habitat");
    EXPECT_EQ(v["topicDeleted"], true);

    const int64_t id = v["id"].get<int64_t>();
    // The order matters: the first spread brings the topic back and fills the other taxa, the
    // plain restore then finds a live topic, and the second spread has nobody left to fill. {0}
    // puts the same version id in all three.
    out = run(fmt::format("content_restore_spread {{\"versionId\": {0}}}\ncontent_restore {{\"versionId\": {0}}}\n"
                          "content_restore_spread {{\"versionId\": {0}}}\ntopics_list\n",
                          id));
    ASSERT_EQ(out.size(), 4u);
    // The answer leaves out taxon 1, whose version was named in the command: of the three contents
    // the topic had, it counts those of taxa 2 and 3.
    EXPECT_EQ(out[0], "ok 2") << "the other live taxon and the trashed one";
    EXPECT_EQ(out[1], "ok null");
    EXPECT_EQ(out[2], "ok 0");
    Json habitat = ok(out[3])[1];
    EXPECT_EQ(habitat["title"], "Habitat");
    // The topic returns as a new row with a new id, but with the group, color and sort order it
    // had. The contents are therefore looked up under n below, not under 10.
    EXPECT_NE(habitat["id"], 10);
    EXPECT_EQ(habitat["groupName"], "Ekologi");
    EXPECT_EQ(habitat["color"], "hijau");
    EXPECT_EQ(habitat["sortOrder"], 3);
    const int64_t n = habitat["id"].get<int64_t>();
    EXPECT_EQ(content(1, n), "<p>hutan rawa</p>");
    EXPECT_EQ(content(2, n), "<p>hutan dataran</p>");
    EXPECT_EQ(content(3, n), "<p>kerangas</p>");
    // Once the topic is back, its deleted_topic row is gone and no version is left under a
    // negative id.
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_topic"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_history WHERE topic_id < 0"), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_index WHERE search_index MATCH 'dataran'"), 1);
    // Three restore commands ran, but the topic itself came back once, so it is logged once.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE action='pulihkan' AND entity='topik'"), 1);
}

TEST_F(TopicCommands, RestoreJoinsALiveTopicOfTheSameTitle) {
    // Habitat is deleted with two contents, then a topic of the same title in capitals is created
    // as 12. Taxon 2 already has a text there when the restore comes, taxon 1 has none.
    run(save(1, 10, "<p>lama</p>") + save(2, 10, "<p>lain</p>") + "topic_delete {\"id\": 10}\n" +
        "topic_save {\"t\": {\"title\": \"HABITAT\"}}\n" + save(2, 12, "<p>baru</p>"));
    // The id comes back as digits and goes into the command unquoted, as a JSON number.
    const auto version = text("SELECT id FROM content_history WHERE taxon_id = 1");
    auto out = run(fmt::format("content_restore {{\"versionId\": {}}}\n", version));
    EXPECT_EQ(out[0], "ok null");
    // Deskripsi and the new HABITAT: the version goes into the live topic because the titles are
    // equal apart from case.
    EXPECT_EQ(count("SELECT COUNT(*) FROM topic"), 2) << "no topic is created";
    EXPECT_EQ(content(1, 12), "<p>lama</p>");
    EXPECT_EQ(content(2, 12), "<p>baru</p>") << "existing content is kept";
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE action='pulihkan' AND entity='topik'"), 0);
}

TEST_F(TopicCommands, FindMatchesTextWithItsOptions) {
    // The last text holds an entity: a search for "A & B" has to match the decoded text and not
    // the html.
    run(save(1, 10, "<p>Habitat di hutan <b>café</b> dan caf</p>") + save(2, 10, "<p>ÉCOLE école Ular ularan</p>") +
        save(3, 11, "<p>a.b axb</p>") + save(4, 10, "<p>A &amp; B</p>"));
    // As a regex, "a.b" matches both "a.b" and "axb"; as plain text only the first. As a whole
    // word, "caf" is found once, because the é in "café" is a letter and there is no word end
    // before it. The last pattern finds "hutan" and "dan" for taxon 1 and "ularan" for taxon 2.
    struct Case {
        const char* find;
        const char* opts;
        const char* want;  // taxonId:matches of each hit
    } cases[] = {
        {"habitat", R"({"caseSensitive": false, "wholeWord": false, "regex": false})", "1:1"},
        {"habitat", R"({"caseSensitive": true, "wholeWord": false, "regex": false})", ""},
        {"a.b", R"({"caseSensitive": false, "wholeWord": false, "regex": false})", "3:1"},
        {"a.b", R"({"caseSensitive": false, "wholeWord": false, "regex": true})", "3:2"},
        {"école", R"({"caseSensitive": false, "wholeWord": false, "regex": false})", "2:2"},
        {"caf", R"({"caseSensitive": false, "wholeWord": true, "regex": false})", "1:1"},
        {"ular", R"({"caseSensitive": false, "wholeWord": true, "regex": false})", "2:1"},
        {"A & B", R"({"caseSensitive": true, "wholeWord": false, "regex": false})", "4:1"},
        {"(\\w+)an\\b", R"({"caseSensitive": false, "wholeWord": false, "regex": true})", "1:2 2:1"},
    };
    for (const auto& c : cases) {
        std::string got;
        // ok returns its Json by value, and the loop keeps that value alive until it ends.
        for (const auto& h : ok(one(fmt::format("content_find {{\"find\": {}, \"opts\": {}}}", Json(c.find).dump(),
                                                c.opts))))
            got += fmt::format("{}{}:{}", got.empty() ? "" : " ", h["taxonId"].get<int64_t>(), h["matches"].get<int64_t>());
        // A search without hits leaves got empty, which is what the case with the empty want
        // expects.
        EXPECT_EQ(got, c.want) << c.find << " " << c.opts;
    }
}

TEST_F(TopicCommands, FindRefusesBadPatternsAndStopsRunawayOnes) {
    // Forty a's followed by "!" are the worst case for (a+)+$: the end never matches, and the a's
    // can be split into groups in 2 to the power of 39 ways, which a backtracking matcher would
    // try one by one.
    run(save(1, 10, "<p>" + std::string(40, 'a') + "!</p>"));
    const char* plain = R"({"caseSensitive": false, "wholeWord": false, "regex": false})";
    const char* regex = R"({"caseSensitive": false, "wholeWord": false, "regex": true})";
    // The four placeholders take plain, regex, regex and plain in that order. The fourth command
    // has doubled braces, so its incomplete opts are sent as written and use up no argument.
    auto out = run(fmt::format("content_find {{\"find\": \"\", \"opts\": {}}}\n"
                               "content_find {{\"find\": \"(a\", \"opts\": {}}}\n"
                               "content_find {{\"find\": \"(a+)+$\", \"opts\": {}}}\n"
                               "content_find {{\"find\": \"x\", \"opts\": {{\"regex\": true}}}}\n"
                               "content_find {{\"find\": \"(a\", \"opts\": {}}}\n",
                               plain, regex, regex, plain));
    ASSERT_EQ(out.size(), 5u);
    EXPECT_EQ(out[0], "err Teks pencarian kosong");
    EXPECT_TRUE(out[1].starts_with("err Pola regex tidak valid: ")) << out[1];
    EXPECT_EQ(out[2], "err Pola terlalu rumit untuk teks ini");
    EXPECT_TRUE(out[3].starts_with("err invalid args `opts` for command `content_find`: ")) << out[3];
    // An option left out is not taken as false; the error names the key that is absent.
    EXPECT_NE(out[3].find("caseSensitive"), std::string::npos) << out[3];
    EXPECT_EQ(out[4], "ok []") << "in plain mode a parenthesis is only a character";
}

TEST_F(TopicCommands, FindSnippetCountsCharacters) {
    std::string head;
    // Even positions get x and odd ones é, so a count of bytes and a count of characters soon
    // differ.
    for (int i = 0; i < 100; ++i) head += (i % 2 ? "é" : "x");
    run(save(1, 10, "<p>" + head + "TARGET" + std::string(200, 'z') + "</p>"));
    Json hit = ok(one(R"(content_find {"find": "target", "opts": {"caseSensitive": false, "wholeWord": false, "regex": false}})"))[0];
    std::string snippet = hit["snippet"].get<std::string>();
    EXPECT_TRUE(snippet.starts_with("éx")) << snippet;  // character 59 of the text
    // 41 characters before the match: 21 of two bytes, 20 of one.
    EXPECT_EQ(snippet.find("TARGET"), 21u * 2 + 20);
    // 41 characters before the match and 6 of the match leave 93 after it, so the 200 z's are cut
    // short.
    EXPECT_EQ(utf8_length(snippet), 140u);
    EXPECT_EQ(hit["taxonName"], "Ficus benjamina");
    EXPECT_EQ(hit["topicTitle"], "Habitat");
}

TEST_F(TopicCommands, ReplaceKeepsTagsUsesTemplatesAndKeepsHistory) {
    // Taxon 4 goes to the trash to show where replace and find differ about trashed taxa.
    sql("UPDATE taxon SET deleted_at = datetime('now') WHERE id = 4");
    run(save(1, 10, "<p class=\"hutan\">hutan <b>lebat</b> hutan</p>") + save(2, 10, "<p>Ficus 12 cm</p>") +
        save(3, 10, "<p>hutan</p>") + save(4, 10, "<p>hutan</p>") + save(1, 11, "<p>A &amp; B</p>"));
    const char* plain = R"({"caseSensitive": false, "wholeWord": false, "regex": false})";
    // The calls run in order on the same contents. A targets list limits the change to its pairs
    // of taxon and topic, null means every content, an empty list means none, and leaving the key
    // out is an error.
    auto out = run(
        fmt::format("content_replace {{\"find\": \"hutan\", \"replace\": \"rimba\", \"opts\": {0}, \"targets\": [[1, 10], [4, 10]]}}\n"
                    "content_replace {{\"find\": \"(\\\\d+) cm\", \"replace\": \"$1 mm $$5 $5\", \"opts\": {1}, \"targets\": null}}\n"
                    "content_replace {{\"find\": \"A & B\", \"replace\": \"x\", \"opts\": {0}, \"targets\": null}}\n"
                    "content_replace {{\"find\": \"hutan\", \"replace\": \"\", \"opts\": {0}, \"targets\": [[3, 10]]}}\n"
                    "content_replace {{\"find\": \"hutan\", \"replace\": \"\", \"opts\": {0}, \"targets\": []}}\n"
                    "content_replace {{\"find\": \"x\", \"replace\": \"\", \"opts\": {0}}}\n"
                    "content_find {{\"find\": \"rimba\", \"opts\": {0}}}\n",
                    plain, R"({"caseSensitive": false, "wholeWord": false, "regex": true})"));
    ASSERT_EQ(out.size(), 7u);
    // The number counts contents and not matches: taxon 1 has two matches and taxon 4 one, and the
    // answer is 2.
    EXPECT_EQ(out[0], "ok 2") << "trashed taxa are replaced in too";
    // Only text between tags is replaced, so the class attribute keeps the word.
    EXPECT_EQ(content(1, 10), "<p class=\"hutan\">rimba <b>lebat</b> rimba</p>");
    EXPECT_EQ(content(4, 10), "<p>rimba</p>");
    // Taking "hutan" out of its paragraph leaves no text, and a content left blank is removed as
    // on saving.
    EXPECT_EQ(content(3, 10), "<none>") << "emptied by the fourth call";
    EXPECT_EQ(out[1], "ok 1");
    // $1 is the captured 12, $$ gives a plain dollar sign so that "$$5" becomes "$5", and the last
    // $5 names a group the pattern does not have and becomes nothing, which leaves the space
    // before the closing tag.
    EXPECT_EQ(content(2, 10), "<p>Ficus 12 mm $5 </p>");
    EXPECT_EQ(out[2], "ok 0") << "the html holds the entity, not the ampersand";
    EXPECT_EQ(out[3], "ok 1");
    EXPECT_EQ(out[4], "ok 0");
    EXPECT_EQ(out[5], "err command content_replace missing required key targets");
    EXPECT_EQ(ok(out[6]).size(), 1u) << "find leaves the trashed taxon out";
    // Taxon 4 holds "rimba" too, but it is in the trash and so not in the index.
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_index WHERE search_index MATCH 'rimba'"), 1);
    // Taxon 1 still has the word in its class attribute: attributes are not indexed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_index WHERE search_index MATCH 'hutan'"), 0);
    // The original text of taxon 1, kept by the first call just as a save would keep it.
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_history WHERE taxon_id=1 AND topic_id=10"), 1);
    EXPECT_EQ(text("SELECT summary FROM change_log WHERE action='ganti massal' ORDER BY id LIMIT 1"),
              "\"hutan\" → \"rimba\" pada 2 isi");
    // Six calls were sent. The one without targets was refused before it ran, while the two that
    // changed nothing are logged as well.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE action='ganti massal'"), 5);
    EXPECT_GE(backups(), 1u);
}

TEST_F(TopicCommands, CleanAllRewritesWordMarkupAndRefreshesTheIndex) {
    // "merah" stands only inside the style block, so it must not be found in the index after the
    // cleaning.
    run(save(1, 10, "<p class=MsoNormal><span lang=EN>Daun</span></p><style>p{mso-x:merah}</style>") +
        save(2, 10, "<p>bersih</p>"));
    auto out = run("content_clean_all\ncontent_clean_all\nhtml_clean {\"html\": \"<p style='x'>a</p><p>&nbsp;</p>\"}\n");
    ASSERT_EQ(out.size(), 3u);
    // Counts the contents that changed: the one of taxon 2 was clean already. The second run
    // answers 0 because cleaning a cleaned text gives the same text.
    EXPECT_EQ(out[0], "ok 1");
    EXPECT_EQ(out[1], "ok 0");
    EXPECT_EQ(out[2], "ok \"<p>a</p>\"");
    EXPECT_EQ(content(1, 10), "<p>Daun</p>");
    EXPECT_EQ(count("SELECT COUNT(*) FROM search_index WHERE search_index MATCH 'merah'"), 0);
    // A run that changes nothing still leaves its line in the log.
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE action='bersihkan' AND summary='0 isi dibersihkan'"), 1);
}

// A trigger makes the write for taxon 2 fail; everything written before it
// in the same command must be undone.
TEST_F(TopicCommands, AFailingWriteUndoesTheWholeRestoreOrReplace) {
    // Deleting topic 11 turns the text of taxon 1 into a version under a deleted topic. Topic 10
    // keeps two live contents for the replace.
    run(save(1, 10, "<p>hutan</p>") + save(2, 10, "<p>hutan</p>") + save(1, 11, "<p>hutan</p>") +
        "topic_delete {\"id\": 11}\n");
    // The last statement gives taxon 2 a version under the same deleted topic. Restoring the
    // version of taxon 1 then also writes a content for taxon 2, and that write runs into the
    // trigger.
    sql("CREATE TRIGGER gagal_uji BEFORE INSERT ON taxon_topic WHEN NEW.taxon_id = 2 "
        "BEGIN SELECT RAISE(ABORT, 'gagal uji'); END;"
        "CREATE TRIGGER gagal_ubah BEFORE UPDATE ON taxon_topic WHEN NEW.taxon_id = 2 "
        "BEGIN SELECT RAISE(ABORT, 'gagal uji'); END;"
        "INSERT INTO content_history(taxon_id, topic_id, html) SELECT 2, topic_id, '<p>lain</p>' FROM content_history");
    const auto version = text("SELECT id FROM content_history WHERE taxon_id = 1");
    auto out = run(fmt::format("content_restore {{\"versionId\": {}}}\n", version) +
                   R"(content_replace {"find": "hutan", "replace": "rimba", "opts": {"caseSensitive": false, "wholeWord": false, "regex": false}, "targets": null}
)");
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], "err gagal uji");
    // The topic is still deleted, only topic 10 is live and no version has moved to a positive id,
    // although the restore had begun to bring the topic back.
    EXPECT_EQ(count("SELECT COUNT(*) FROM deleted_topic"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM topic"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM content_history WHERE topic_id > 0"), 0);
    EXPECT_EQ(out[1], "err gagal uji");
    // The content of taxon 1 must not stay replaced when that of taxon 2 fails.
    EXPECT_EQ(content(1, 10), "<p>hutan</p>");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity = 'isi'"), 0);
}

TEST_F(TopicCommands, BulkEditWithoutABackupChangesNothing) {
    run(save(1, 10, "<p class=x>hutan</p>"));
    // A file where the backup folder belongs: no backup can be written.
    fs::remove_all(folder / "backup");
    { std::ofstream(folder / "backup") << "x"; }
    auto out = run(R"(content_replace {"find": "hutan", "replace": "rimba", "opts": {"caseSensitive": false, "wholeWord": false, "regex": false}, "targets": null}
content_clean_all
)");
    ASSERT_EQ(out.size(), 2u);
    // The backup comes before the first write, so its failure stops the command while the contents
    // are untouched.
    EXPECT_TRUE(out[0].starts_with("err Cadangan tidak dapat dibuat, isi tidak diubah: ")) << out[0];
    EXPECT_TRUE(out[1].starts_with("err Cadangan tidak dapat dibuat, isi tidak diubah: ")) << out[1];
    EXPECT_EQ(content(1, 10), "<p class=x>hutan</p>");
    EXPECT_EQ(count("SELECT COUNT(*) FROM change_log WHERE entity='isi'"), 0);
}

TEST_F(TopicCommands, NoProjectOpen) {
    // Calls the process directly, since run would put the open command in front.
    auto r = testing::run_process(tk::testing::ipc_exe(), {},
                                  "topics_list\ncontent_clean_all\nhtml_clean {\"html\": \"<p></p>\"}\n",
                                  {{"HOME", home.home().string()}, {"XDG_DATA_HOME", home.data_home().string()}});
    auto lines = testing::split_lines(r.out);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "err Belum ada proyek yang dibuka");
    EXPECT_EQ(lines[1], "err Belum ada proyek yang dibuka");
    // Cleaning a given html needs no project. An empty paragraph leaves an empty string, which is
    // still an ok answer.
    EXPECT_EQ(lines[2], "ok \"\"");
}

}  // namespace
}  // namespace tk
