// The argument readers every tool shares: what a model may send for an
// integer, a list, a flag, and arguments that are not an object at all.
#include <gtest/gtest.h>

#include "ai/tools/tools.h"
#include "lib/json.h"

namespace tk {
namespace {

// Builds an object with a single key, so a table row needs to hold only the value under test.
Json obj(const char* key, Json v) {
    Json j = Json::object();
    j[key] = std::move(v);
    return j;
}

// The reader is more lenient than tool_args_check: it takes "42" as 42, while the check refuses a
// text for an integer argument. The two must not be assumed to accept the same input.
TEST(ToolArgs, RequiredIntegerAcceptsIntegersAndIntegerTexts) {
    struct Case {
        Json value;
        std::optional<int64_t> expected;
    };
    // Trimming covers Unicode spaces too, here a no-break space and an em space. One sign is
    // allowed, so "+42" is 42 and "+-4" fails. Whole floats such as 5.0 are refused, and 2^63
    // fails both as a number and as text instead of wrapping round.
    const Case cases[] = {
        {Json(42), 42},
        {Json(-5), -5},
        {Json(" 42 "), 42},
        {Json("+42"), 42},
        {Json("-7"), -7},
        {Json("\u00a042\u2003"), 42},
        {Json(9223372036854775807LL), 9223372036854775807LL},
        {Json::parse("9223372036854775808"), std::nullopt},
        {Json("9223372036854775808"), std::nullopt},
        {Json("4.2"), std::nullopt},
        {Json("42a"), std::nullopt},
        {Json("+"), std::nullopt},
        {Json("+-4"), std::nullopt},
        {Json(""), std::nullopt},
        {Json(4.2), std::nullopt},
        {Json::parse("5.0"), std::nullopt},
        {Json::parse("1e3"), std::nullopt},
        {Json(nullptr), std::nullopt},
        {Json(true), std::nullopt},
    };
    for (const Case& c : cases) {
        auto r = arg_int_required(obj("id", c.value), "id");
        if (c.expected) {
            ASSERT_TRUE(r) << c.value.dump();
            EXPECT_EQ(*r, *c.expected);
        } else {
            ASSERT_FALSE(r) << c.value.dump();
            // A value of the wrong kind gives the same text as a missing argument; this reader
            // does not tell the two apart.
            EXPECT_EQ(r.error().text(), "Argumen `id` (bilangan bulat) wajib diisi");
        }
    }
}

TEST(ToolArgs, ListsKeepIntegerElementsOnly) {
    // Elements that are not integers are dropped without an error, and the text "4" is not
    // converted. Order and duplicates stay, so the result is 3, 3.
    EXPECT_EQ(arg_entity_ids(Json::parse(R"({"entitas_ids":[3,"4",5.5,3,null]})")), (std::vector<int64_t>{3, 3}));
    EXPECT_TRUE(arg_entity_ids(Json::parse(R"({"entitas_ids":"3"})")).empty());
    // List elements are not trimmed: " a" keeps its space, unlike the single text read by arg_text
    // below.
    EXPECT_EQ(arg_text_list(Json::parse(R"({"s":[" a",1,"b"]})"), "s", {"x"}), (std::vector<std::string>{" a", "b"}));
    // An empty list is an answer and stays empty. The default {"x"} stands in only when the value
    // is no list, as on the next line.
    EXPECT_TRUE(arg_text_list(Json::parse(R"({"s":[]})"), "s", {"x"}).empty());
    EXPECT_EQ(arg_text_list(Json::parse(R"({"s":"inat"})"), "s", {"x"}), (std::vector<std::string>{"x"}));
}

TEST(ToolArgs, FlagsAndTextsFallBackOnOtherTypes) {
    // The text "false" is not read as a flag, so the default wins and the result is true.
    EXPECT_TRUE(arg_flag(obj("f", "false"), "f", true));
    EXPECT_TRUE(arg_flag(obj("f", 0), "f", true));
    EXPECT_FALSE(arg_flag(obj("f", false), "f", true));
    EXPECT_EQ(arg_text(obj("t", "  Ficus \n"), "t"), "Ficus");
    EXPECT_EQ(arg_text(obj("t", 12), "t"), "");
    // Unlike arg_int_required, the optional reader does not convert texts: "10" counts as absent.
    EXPECT_EQ(arg_int_optional(obj("n", "10"), "n"), std::nullopt);
    EXPECT_EQ(arg_int_optional(obj("n", Json::parse("5.0")), "n"), std::nullopt);
    EXPECT_EQ(arg_number(obj("n", 2.5), "n"), 2.5);
}

TEST(ToolArgs, NonObjectArgumentsHaveNoKeys) {
    // The string "id" equals the key asked for, yet a string has no keys, so it reads as missing
    // like null and the array.
    for (const Json& args : {Json(nullptr), Json::parse("[1,2]"), Json("id")}) {
        EXPECT_FALSE(arg_int_required(args, "id"));
        EXPECT_TRUE(arg_entity_ids(args).empty());
        EXPECT_EQ(arg_text(args, "id"), "");
        EXPECT_TRUE(arg_flag(args, "x", true));
    }
}

TEST(ToolJobs, WithoutAScopeJobsAreSilentAndUnregistered) {
    JobCtx job = ai_job_start("Cek nama");
    EXPECT_EQ(job.id, 0u);
    EXPECT_EQ(job.label, "Cek nama");
}

TEST(ToolJobs, AScopeStartsItsJobsAndHandsThemBackInOrder) {
    int next = 10;
    std::vector<JobCtx> started;
    {
        // The scope calls this function for each job started while it lives. `next` is incremented
        // before use, so the jobs get ids 11 and 12.
        ToolJobScope scope([&](std::string_view label) {
            return job_ctx_new("Asisten AI · " + std::string(label), ++next, std::make_shared<SilentJobSink>());
        });
        ai_job_start("Cek nama");
        ai_job_start("Klasifikasi");
        // Taking the list empties it, so a job is handed over once. `started` is declared outside
        // the block because it is read after the scope has ended.
        started = scope.take_started();
        EXPECT_TRUE(scope.take_started().empty());
    }
    ASSERT_EQ(started.size(), 2u);
    EXPECT_EQ(started[0].label, "Asisten AI · Cek nama");
    EXPECT_EQ(started[1].id, 12u);
    EXPECT_EQ(ai_job_start("Ekspor").id, 0u);  // the scope is gone
}

}  // namespace
}  // namespace tk

namespace tk {
namespace {

TEST(ToolResultShape, DeclaredKeyOrderAndTheFailureText) {
    // The cause follows the message after a colon, and the failure output puts "Galat: " in front
    // of both.
    Result<std::string> failed = fail(Error("Entitas tidak ditemukan").caused_by("baris hilang"));
    EXPECT_EQ(json_dump(tool_result_to_json(tool_result_of("baca_entitas", failed))),
              R"({"id":"","name":"baca_entitas","output":"Galat: Entitas tidak ditemukan: baris hilang","isError":true})");
    // The output is a string that happens to hold JSON, so its quotes are escaped and it is not
    // nested as an object.
    EXPECT_EQ(json_dump(tool_result_to_json(tool_result_of("cari", std::string(R"({"a":1})")))),
              R"({"id":"","name":"cari","output":"{\"a\":1}","isError":false})");
}

}  // namespace
}  // namespace tk
