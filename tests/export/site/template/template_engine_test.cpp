#include "export/site/template/template_env.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tk::tpl {
namespace {

std::string render(std::string_view text, const OrderedJson& context = OrderedJson::object(),
                   std::string_view name = "t.html") {
    Environment env;
    auto added = env.add_template(name, text);
    if (!added) return "COMPILE: " + added.error().text();
    auto r = env.render(name, context);
    return r ? *r : "RENDER: " + r.error().text();
}

struct SyntaxCase {
    std::string text;
    std::string want;  // the whole message, file and line included
};

TEST(TemplateCompile, SyntaxErrorsNameFileAndLine) {
    const SyntaxCase cases[] = {
        {"a\n{% if x %}\nb", "t.html, baris 2: tag \"if\" tidak ditutup; \"endif\" tidak ditemukan"},
        {"{% block body %}\n\n{% endif %}", "t.html, baris 3: tag \"endif\" tidak diharapkan di sini; yang ditunggu "
                                            "\"endblock\" untuk tag \"block\" dari baris 1"},
        {"{% for x in xs %}{% endfor %}\n{% endfor %}", "t.html, baris 2: tag \"endfor\" tidak diharapkan di sini"},
        {"x\n\n{{ a + }}", "t.html, baris 3: ekspresi tidak lengkap sebelum akhir \"}}\""},
        {"{{ 'abc }}", "t.html, baris 1: teks dalam tanda kutip tidak ditutup"},
        {"{{ a\n\n", "t.html, baris 1: \"{{\" tidak ditutup dengan \"}}\""},
        {"{# note", "t.html, baris 1: komentar tidak ditutup dengan \"#}\""},
        {"\n{% frobnicate %}", "t.html, baris 2: tag \"frobnicate\" tidak dikenal"},
        {"{% import 'm.html' as m %}", "t.html, baris 1: tag \"import\" tidak didukung"},
        {"{% block a %}{% endblock %}\n{% block a %}{% endblock %}", "t.html, baris 2: blok \"a\" didefinisikan dua kali"},
        {"{% block a %}{% endblock b %}", "t.html, baris 1: \"endblock b\" tidak cocok dengan blok \"a\""},
        {"{{ a $ b }}", "t.html, baris 1: karakter \"$\" tidak dikenal di dalam tag"},
        {"{% for in xs %}{% endfor %}", "t.html, baris 1: diharapkan \"in\" dalam tag \"for\", tetapi ada \"xs\""},
        {"{% for 1 in xs %}{% endfor %}", "t.html, baris 1: diharapkan sebuah nama, tetapi ada \"1\""},
        {"{% for x of xs %}{% endfor %}", "t.html, baris 1: diharapkan \"in\" dalam tag \"for\", tetapi ada \"of\""},
        {"{% %}", "t.html, baris 1: tag kosong: nama tag diharapkan setelah \"{%\""},
        {"{{ x[1:2:3:4] }}", "t.html, baris 1: irisan memiliki terlalu banyak \":\""},
        {"{% macro m(a=1, b) %}{% endmacro %}",
         "t.html, baris 1: parameter \"b\" tanpa nilai bawaan tidak boleh setelah parameter bernilai bawaan"},
        {"{% raw %}never closed", "t.html, baris 1: tag \"raw\" tidak ditutup dengan \"endraw\""},
        {"{{ f(a=1, 2) }}", "t.html, baris 1: argumen posisi tidak boleh setelah argumen bernama"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.text), "COMPILE: " + c.want) << c.text;
}

TEST(TemplateCompile, DeepNestingIsRefusedNotACrash) {
    std::string deep = "{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}";
    EXPECT_EQ(render(deep), "COMPILE: t.html, baris 1: ekspresi bersarang terlalu dalam");
    std::string ifs;
    for (int i = 0; i < 3000; ++i) ifs += "{% if x %}";
    EXPECT_EQ(render(ifs), "COMPILE: t.html, baris 1: tag bersarang terlalu dalam");
    EXPECT_EQ(render(std::string(20000, '-') + "{{ " + std::string(3000, '-') + "1 }}"),
              "COMPILE: t.html, baris 1: ekspresi bersarang terlalu dalam");
}

struct RenderCase {
    std::string text;
    std::string want;
};

TEST(TemplateRender, ErrorsNameFileLineAndWhat) {
    OrderedJson ctx = {{"s", {{"status", nullptr}}}, {"n", 3}, {"t", "teks"}};
    const RenderCase cases[] = {
        {"ok\n{{ missing.attr }}", "RENDER: t.html, baris 2: \"missing\" tidak terdefinisi, atribut \"attr\" tidak bisa dibaca"},
        {"{{ s.status.a.b }}", "RENDER: t.html, baris 1: \"a\" tidak terdefinisi, atribut \"b\" tidak bisa dibaca"},
        {"{{ missing() }}", "RENDER: t.html, baris 1: \"missing\" tidak terdefinisi dan tidak bisa dipanggil"},
        {"{{ n + t }}", "RENDER: t.html, baris 1: operasi \"+\" tidak berlaku untuk int dan str"},
        {"{{ n / 0 }}", "RENDER: t.html, baris 1: pembagian dengan nol"},
        {"{{ n < t }}", "RENDER: t.html, baris 1: perbandingan \"<\" tidak berlaku untuk int dan str"},
        {"{{ missing + 1 }}", "RENDER: t.html, baris 1: \"missing\" tidak terdefinisi"},
        {"{{ t | nosuch }}", "RENDER: t.html, baris 1: filter \"nosuch\" tidak dikenal"},
        {"{{ t | upper(1) }}", "RENDER: t.html, baris 1: filter \"upper\": menerima paling banyak 0 argumen, diberikan 1"},
        {"{{ t | truncate(leeway=1, size=2) }}", "RENDER: t.html, baris 1: filter \"truncate\": argumen bernama \"size\" tidak dikenal"},
        {"{{ n | length }}", "RENDER: t.html, baris 1: filter \"length\": nilai bertipe int tidak punya panjang"},
        {"{{ n is frob }}", "RENDER: t.html, baris 1: uji \"frob\" tidak dikenal"},
        {"{% for x in n %}{% endfor %}", "RENDER: t.html, baris 1: nilai bertipe int tidak bisa diulang dengan \"for\""},
        {"{% for a, b in [[1]] %}{% endfor %}", "RENDER: t.html, baris 1: jumlah nilai (1) tidak cocok dengan jumlah nama (2) dalam \"for\""},
        {"{% macro m(a) %}{% endmacro %}{{ m(1, 2) }}", "RENDER: t.html, baris 1: macro \"m\" menerima paling banyak 1 argumen, diberikan 2"},
        {"{% macro m() %}{{ m() }}{% endmacro %}{{ m() }}", "RENDER: t.html, baris 1: macro \"m\" memanggil dirinya terlalu dalam"},
        {"{{ range(1000000) | length }}", "RENDER: t.html, baris 1: range() terlalu besar: paling banyak 100000 nilai"},
        {"{{ 'x' * 100000000 }}", "RENDER: t.html, baris 1: teks hasil perkalian terlalu besar"},
        {"{{ 2 ** 64 }}", "RENDER: t.html, baris 1: bilangan terlalu besar"},
        {"{% extends 'nope.html' %}", "RENDER: Template \"nope.html\" tidak ditemukan"},
        {"{% include 'nope.html' %}", "RENDER: t.html, baris 1: Template \"nope.html\" tidak ditemukan"},
        {"{{ super() }}", "RENDER: t.html, baris 1: super() hanya bisa dipakai di dalam blok"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.text, ctx), c.want) << c.text;
}

TEST(TemplateRender, UndefinedPrintsEmptyTestsFalseIteratesEmpty) {
    OrderedJson ctx = {{"m", {{"poster", ""}}}, {"s", {{"status", nullptr}}}};
    const RenderCase cases[] = {
        {"[{{ missing }}][{{ m.nothing }}]", "[][]"},
        {"{% if missing %}a{% elif m.poster %}b{% else %}c{% endif %}", "c"},
        {"{% for x in missing %}x{% else %}kosong{% endfor %}", "kosong"},
        {"{{ s.status and s.status.p106No }}", "None"},
        {"{{ missing is defined }} {{ m.nothing is undefined }} {{ missing | length }} {{ missing | upper }}|", "False True 0 |"},
        {"{{ missing | default('d') }} {{ missing ~ 'x' }} {{ missing == missing }}", "d x True"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.text, ctx), c.want) << c.text;
}

TEST(TemplateRender, NewlinesAndWhitespaceControl) {
    const RenderCase cases[] = {
        {"a\r\nb\rc\n", "a\nb\nc"},
        {"a\n\n", "a\n"},
        {"x  {%- if true -%}  \n y  {%- endif %}\n", "xy"},
        {"{{- ' a ' -}}\n", " a "},
        {"a {#- c -#} b", "ab"},
        {"{%- raw -%}  {{ x }}  {%- endraw -%}", "{{ x }}"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.text), c.want) << c.text;
}

TEST(TemplateRender, AutoescapeFollowsTheFileName) {
    OrderedJson ctx = {{"v", "<b>&'\""}};
    EXPECT_EQ(render("{{ v }}|{{ v | safe }}", ctx, "a.html"), "&lt;b&gt;&amp;&#39;&#34;|<b>&'\"");
    EXPECT_EQ(render("{{ v }}", ctx, "a.HTM"), "&lt;b&gt;&amp;&#39;&#34;");
    EXPECT_EQ(render("{{ v }}", ctx, "a.txt"), "<b>&'\"");
}

TEST(TemplateEnvironment, ExtendsIsResolvedWhenRendering) {
    Environment env;
    // The child compiles alone, before its parent exists.
    ASSERT_TRUE(env.add_template("sheet.html", "{% extends 'base.html' %}{% block body %}isi {{ x }}{% endblock %}"));
    auto missing = env.render("sheet.html", {{"x", 1}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Template \"base.html\" tidak ditemukan");
    ASSERT_TRUE(env.add_template("base.html", "<main>{% block body %}{% endblock %}</main>"));
    EXPECT_EQ(env.render("sheet.html", {{"x", 1}}).value_or("?"), "<main>isi 1</main>");

    ASSERT_TRUE(env.add_template("loop.html", "{% extends 'loop.html' %}"));
    auto loop = env.render("loop.html", OrderedJson::object());
    ASSERT_FALSE(loop);
    EXPECT_EQ(loop.error().text(), "loop.html: rantai \"extends\" terlalu panjang; apakah template saling memperluas?");

    ASSERT_TRUE(env.add_template("self.html", "{% include 'self.html' %}"));
    auto self = env.render("self.html", OrderedJson::object());
    ASSERT_FALSE(self);
    EXPECT_NE(self.error().text().find("template bertumpuk terlalu dalam"), std::string::npos) << self.error().text();
}

TEST(TemplateEnvironment, CustomFiltersAndTestsFromCpp) {
    Environment env;
    env.add_text_filter("shout", [](std::string_view s) { return std::string(s) + "!"; });
    env.add_filter("wrap", [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        std::string around = args.positional.empty() ? "*" : args.positional[0].str();
        return Value::text(around + v.str() + around, true);
    });
    env.add_test("short", [](const Value& v, const CallArgs&) -> Result<bool> { return v.is_text() && v.as_text().size() < 4; });
    ASSERT_TRUE(env.add_template("t.html",
                                 "{{ x | shout }} {{ missing | shout }} {{ 5 | shout }} {{ x | wrap('<i>') }} "
                                 "{{ x is short }} {{ 'ab' is short }}"));
    EXPECT_EQ(env.render("t.html", {{"x", "a<b"}}).value_or("?"), "a&lt;b! ! 5! <i>a<b<i> True True");
    // A text filter takes no argument.
    ASSERT_TRUE(env.add_template("u.html", "{{ x | shout(1) }}"));
    EXPECT_EQ(env.render("u.html", {{"x", "a"}}).error().text(),
              "u.html, baris 1: filter \"shout\": menerima paling banyak 0 argumen, diberikan 1");
    // A filter registered after a file compiled is still found.
    ASSERT_TRUE(env.add_template("late.html", "{{ 'x' | later }}"));
    env.add_text_filter("later", [](std::string_view s) { return std::string(s) + std::string(s); });
    EXPECT_EQ(env.render("late.html", OrderedJson::object()).value_or("?"), "xx");
}

TEST(TemplateLoader, FolderLoaderStaysInsideItsFolder) {
    testing::TempDir dir;
    testing::write_file(dir / "pack/base.html", "dasar");
    testing::write_file(dir / "secret.txt", "rahasia");
    FolderLoader loader(dir / "pack");
    EXPECT_EQ(loader.load("base.html").value_or("?"), "dasar");
    EXPECT_FALSE(loader.load("../secret.txt"));
    EXPECT_FALSE(loader.load((dir / "secret.txt").string()));
    EXPECT_FALSE(loader.load("missing.html"));
    EXPECT_FALSE(loader.load(""));

    Environment env;
    env.set_loader(std::make_shared<FolderLoader>(dir / "pack"));
    ASSERT_TRUE(env.add_template("t.html", "{% include '../secret.txt' ignore missing %}[{% include 'base.html' %}]"));
    EXPECT_EQ(env.render("t.html", OrderedJson::object()).value_or("?"), "[dasar]");
}

TEST(TemplateValue, FloatsPrintLikePython) {
    const std::pair<double, std::string> cases[] = {
        {1.0, "1.0"},        {-0.0, "-0.0"},   {0.1 + 0.2, "0.30000000000000004"}, {1e16, "1e+16"},
        {1.5e-5, "1.5e-05"}, {0.0001, "0.0001"}, {123456789012345.0, "123456789012345.0"}, {-6.2, "-6.2"},
        {1e300 * 1e10, "inf"}, {2.5e-300, "2.5e-300"}, {9999999999999998.0, "9999999999999998.0"},
    };
    for (const auto& [d, want] : cases) EXPECT_EQ(float_repr(d), want);
}

}  // namespace
}  // namespace tk::tpl
