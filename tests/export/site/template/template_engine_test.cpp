/*
 * Checks the template engine from C++: compile errors, render errors, work and size limits,
 * scoping, the tags, escaping, loaders and custom filters. Cases are mostly tables of template
 * text and the exact string wanted, pushed through a small helper that builds a new environment,
 * so that no template or filter leaks from one case to the next. Tests that need several files,
 * their own filters, limits or a cancel flag build an Environment by hand, fill it first and
 * render afterwards. Error texts are compared in full in nearly all places, so a changed message,
 * file name or line number in the engine has to be changed here too.
 */
#include "export/site/template/template_env.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace tk::tpl {
namespace {

// Folds both stages into one string: the output, or the error behind "COMPILE: " or "RENDER: ", so
// a table can state at which stage a case must fail. The environment has no loader and knows just
// this one template, which is why an include of another name ends as not found. The name matters
// as well: the default "t.html" turns escaping on, a ".txt" name leaves it off.
std::string render(std::string_view text, const OrderedJson& context = OrderedJson::object(),
                   std::string_view name = "t.html") {
    // Built anew on each call, so the same name can be compiled again and again without meeting an
    // earlier text.
    Environment env;
    auto added = env.add_template(name, text);
    if (!added) return "COMPILE: " + added.error().text();
    auto r = env.render(name, context);
    return r ? *r : "RENDER: " + r.error().text();
}

// One text that must not compile. The "COMPILE: " prefix is left out of the wanted message,
// because the loop adds it.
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
        {"{% do x.append(1) %}", "t.html, baris 1: tag \"do\" tidak didukung"},
        {"{% call x %}{% endcall %}", "t.html, baris 1: tag \"call\" memerlukan pemanggilan macro, misalnya m(...)"},
        {"{% import 'm.html' %}", "t.html, baris 1: diharapkan \"as\" dalam tag \"import\", tetapi ada akhir tag \"%}\""},
        {"{% from 'm.html' import %}", "t.html, baris 1: tag \"from\" memerlukan nama yang diimpor"},
        {"{% from 'm.html' import _x %}", "t.html, baris 1: nama \"_x\" tidak bisa diimpor"},
        {"{{ f(*a, *b) }}", "t.html, baris 1: argumen \"*\" hanya boleh sekali"},
        {"{{ f(**a, b) }}", "t.html, baris 1: argumen biasa tidak boleh setelah \"*\" atau \"**\""},
        {"{{ 0x7fffffffffffffff0 }}", "t.html, baris 1: bilangan terlalu besar"},
        {"{% filter %}{% endfilter %}", "t.html, baris 1: diharapkan sebuah nama, tetapi ada akhir tag \"%}\""},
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
    // The prefix is part of the comparison, so a case that compiled and then failed while
    // rendering would not pass.
    for (const auto& c : cases) EXPECT_EQ(render(c.text), "COMPILE: " + c.want) << c.text;
}

// Nesting is cut off by a depth limit during compiling, and the tests cover the three ways to
// nest: parentheses, tags and unary operators.
TEST(TemplateCompile, DeepNestingIsRefusedNotACrash) {
    std::string deep = "{{ " + std::string(5000, '(') + "1" + std::string(5000, ')') + " }}";
    EXPECT_EQ(render(deep), "COMPILE: t.html, baris 1: ekspresi bersarang terlalu dalam");
    std::string ifs;
    // None of these tags is closed, yet the wanted message is about depth: the limit has to answer
    // before the compiler reaches the end and finds the missing "endif".
    for (int i = 0; i < 3000; ++i) ifs += "{% if x %}";
    EXPECT_EQ(render(ifs), "COMPILE: t.html, baris 1: tag bersarang terlalu dalam");
    // The 20000 dashes ahead of the expression are plain page text and must not matter; the 3000
    // after "{{ " are unary minus signs, each nested in the one before. The space after "{{" keeps
    // the first of them from being read as whitespace control.
    EXPECT_EQ(render(std::string(20000, '-') + "{{ " + std::string(3000, '-') + "1 }}"),
              "COMPILE: t.html, baris 1: ekspresi bersarang terlalu dalam");
}

TEST(TemplateCompile, LongChainsAreRefusedNotACrash) {
    // Each chain is read by a loop but rendered by walking the tree; these
    // used to overflow the stack and end the process.
    auto chain = [](std::string head, std::string_view link, int n) {
        // Appends n links to one head: chain("a", ".b", 2) gives "{{ a.b.b }}". The head is taken
        // by value because it is grown in place.
        for (int i = 0; i < n; ++i) head += link;
        return "{{ " + head + " }}";
    };
    // One case for each kind of link that can follow an expression without brackets around it:
    // filter, attribute, text join, index, call, addition and inline "if". A new kind of chain in
    // the grammar belongs in this list.
    const std::string cases[] = {
        chain("'a'", "|upper", 8000),
        chain("a", ".b", 8000),
        chain("'a'", " ~ 'b'", 8000),
        chain("x", "[0]", 8000),
        chain("f", "()", 8000),
        chain("1", " + 1", 8000),
        chain("1", " if x", 8000),
    };
    // The texts run to tens of thousands of characters, so a failure prints the first 40, enough
    // to tell the chains apart.
    for (const auto& text : cases)
        EXPECT_EQ(render(text), "COMPILE: t.html, baris 1: ekspresi bersarang terlalu dalam") << text.substr(0, 40);
    // Chains of a real page's length are fine.
    EXPECT_EQ(render(chain("'a'", "|upper", 100)), "A");
    // The wanted text is the head and one "b" for each of the 150 links. It sets a floor for the
    // depth limit: lowering the limit below such lengths breaks ordinary pages.
    EXPECT_EQ(render(chain("'a'", " ~ 'b'", 150)), "a" + std::string(150, 'b'));
}

// Block names are unique in the whole file, not just among siblings, so the repeat is found at any
// depth.
TEST(TemplateCompile, ABlockInsideItselfIsRefused) {
    // Rendering one ran the other without end.
    EXPECT_EQ(render("{% block a %}{% block a %}{% endblock %}{% endblock %}"),
              "COMPILE: t.html, baris 1: blok \"a\" didefinisikan dua kali");
    EXPECT_EQ(render("{% block a %}\n{% block b %}\n{% block a %}{% endblock %}{% endblock %}{% endblock %}"),
              "COMPILE: t.html, baris 3: blok \"a\" didefinisikan dua kali");
    // Nesting itself is allowed as long as the names differ.
    EXPECT_EQ(render("{% block a %}1{% block b %}2{% endblock %}{% endblock %}"), "12");
}

// A text and what its test's helper must return for it. The form of the wanted string depends on
// that helper: plain output, an error with the "RENDER: " prefix, or the bare error text from the
// helper with limits.
struct RenderCase {
    std::string text;
    std::string want;
};

// These texts all compile; the fault shows when the values are known. That includes unknown
// filters and tests, which are looked up by name while rendering and so do not fail at compile
// time.
TEST(TemplateRender, ErrorsNameFileLineAndWhat) {
    // The null status separates two kinds of missing. Reading "a" from null gives an undefined
    // value without an error, and reading "b" from that undefined value fails, so the message for
    // s.status.a.b names "a".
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
        // Our integers have 64 bits; a larger one is refused, never a wrong number.
        {"{{ '123456789012345678901234567890' | int }}",
         "RENDER: t.html, baris 1: filter \"int\": bilangan melebihi 64 bit, batas bilangan bulat template ini"},
        {"{{ 1e19 | int }}", "RENDER: t.html, baris 1: filter \"int\": bilangan melebihi 64 bit, batas bilangan bulat template ini"},
        {"{% extends 'nope.html' %}", "RENDER: Template \"nope.html\" tidak ditemukan"},
        {"{% include 'nope.html' %}", "RENDER: t.html, baris 1: Template \"nope.html\" tidak ditemukan"},
        {"{{ super() }}", "RENDER: t.html, baris 1: super() hanya bisa dipakai di dalam blok"},
    };
    for (const auto& c : cases) {
        const std::string got = render(c.text, ctx);
#if defined(__SANITIZE_ADDRESS__)
        // AddressSanitizer's larger frames let the stack guard stop a
        // recursion before the macro depth does; either ends the render.
        if (got == "RENDER: t.html, baris 1: template bertumpuk terlalu dalam") continue;
#endif
        EXPECT_EQ(got, c.want) << c.text;
    }
}

// Small limits, so each hostile case runs over quickly; the defaults are
// the same bounds at a scale no real page comes near.
std::string render_limited(const std::map<std::string, std::string, std::less<>>& files, std::string_view name = "t.html") {
    // Files come from a loader instead of add_template, so they can include one another in any
    // order, and a syntax error would come back through render as well.
    Environment env;
    // The wanted messages repeat these numbers: 1 << 20 bytes is the "1 MB" of output, 32 << 20
    // the "32 MB" of values, and the steps appear as they are. The context is empty, so no list
    // entries raise the step budget. Change a limit and the messages below change with it.
    env.set_limits({.output_bytes = 1 << 20, .value_bytes = 32 << 20, .steps = 1'000'000});
    env.set_loader(std::make_shared<MapLoader>(files));
    auto r = env.render(name, OrderedJson::object());
    // Success gives the size and not the text, which may be up to 1 MB. The numbers 0 to 999
    // printed in a row give "OK 2890": 10 of one digit, 90 of two and 900 of three, so 10 + 180 +
    // 2700.
    return r ? "OK " + std::to_string(r->size()) : r.error().text();
}

// Three separate budgets, and each case must run into the one named beside it. Which one comes
// first is part of the check, so a change in what counts as a step or as a made value can move a
// case from one message to another.
TEST(TemplateRender, AHostileTemplateEndsAtItsBudget) {
    const std::string steps = "Template t.html, baris 1: pekerjaan template melebihi batas 1000000 langkah";
    const std::string values = "Template t.html, baris 1: nilai yang dibuat template melebihi batas 32 MB";
    const std::string output = "Template t.html, baris 1: keluaran halaman melebihi batas 1 MB";
    // The doubling cases start from two characters and would reach 2 * 2**40 after 40 rounds, far
    // beyond 32 MB. The output cases need little work for much text: 100 characters a round pass 1
    // MB in round 10486 of 100000, and 132 leaves of 8000 characters do the same for the last
    // macro.
    const RenderCase cases[] = {
        // What a round makes is let go by the next: the work is what runs over.
        {"{% for i in range(100000) %}{% for j in range(100000) %}{% endfor %}{% endfor %}", steps},
        {"{% for i in range(100000) %}{{ 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 + 1 }}{% endfor %}", steps},
        {"{% set ns = namespace(s='ab') %}{% for i in range(40) %}{% set ns.s = ns.s ~ ns.s %}{% endfor %}", values},
        {"{% set ns = namespace(s='ab') %}{% for i in range(40) %}{% set ns.s = ns.s + ns.s %}{% endfor %}", values},
        {"{% set ns = namespace(l=[1]) %}{% for i in range(40) %}{% set ns.l = ns.l + ns.l %}{% endfor %}", values},
        {"{% set ns = namespace(s='ab') %}{% for i in range(40) %}{% set ns.s = ns.s.replace('a', 'aa') %}{% endfor %}",
         values},
        {"{% set ns = namespace(s='ab') %}{% for i in range(40) %}{% set ns.s = ns.s | replace('b', 'bb') %}{% endfor "
         "%}",
         values},
        {"{% set ns = namespace(s='ab') %}{% for i in range(40) %}{% set ns.s = ns.s * 2 %}{% endfor %}", values},
        {"{{ [1, 2, 3] | batch(10**18, 'x') | length }}", values},
        {"{% for i in range(100000) %}{{ range(100000) | length }}{% endfor %}", steps},
        {"{% for i in range(100000) %}xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx{% endfor %}", output},
        {"{% for i in range(100000) %}{{ 'y' * 100 }}{% endfor %}", output},
        // Each call makes two more: 2**40 calls.
        {"{% macro m(n) %}{% if n %}{{ m(n - 1) }}{{ m(n - 1) }}{% endif %}{% endmacro %}{{ m(40) }}", steps},
        {"{% macro m(n) %}{% if n %}{{ m(n - 1) }}{{ m(n - 1) }}{% else %}{{ 'z' * 8000 }}{% endif %}{% endmacro %}"
         "{{ m(40) }}",
         output},
    };
    // The text doubles as the failure label, since many cases share one wanted message.
    for (const auto& c : cases) EXPECT_EQ(render_limited({{"t.html", c.text}}), c.want) << c.text;

    // Ten includes of ten includes of ... : 10**8 pages of text from a few lines.
    std::map<std::string, std::string, std::less<>> fan;
    // Levels 0 to 7 each include the next level ten times, and level 8 is the leaf holding the
    // text, so the leaf would be rendered 10**8 times.
    for (int level = 0; level < 8; ++level) {
        std::string body;
        // In a fmt string a doubled brace stands for one brace, so level 0 gets "{% include
        // 'f1.html' %}" ten times.
        for (int k = 0; k < 10; ++k) body += fmt::format("{{% include 'f{}.html' %}}", level + 1);
        fan[fmt::format("f{}.html", level)] = body;
    }
    fan["f8.html"] = "daun daun daun daun\n";
    // The render starts at f0.html, but the error names f8.html: the budget is shared by the whole
    // render, and the message points to the file being written when it ran out.
    const std::string got = render_limited(fan, "f0.html");
    EXPECT_TRUE(got.starts_with("Template f8.html, baris 1: keluaran halaman melebihi batas 1 MB")) << got;

    // A page within its bounds renders whole.
    EXPECT_EQ(render_limited({{"t.html", "{% for i in range(1000) %}{{ i }}{% endfor %}"}}), "OK 2890");
}

// An index is given every taxon of the project and a pack may go over them
// several times: the page may do more work the more entries it is given,
// while a loop without end on the same page still stops.
TEST(TemplateRender, TheStepBudgetGrowsWithTheEntriesThePageIsGiven) {
    // Each entry is an object with a list of two tags, so that lists nested inside list entries
    // are counted too.
    OrderedJson list = OrderedJson::array();
    for (int i = 0; i < 2000; ++i) list.push_back({{"name", "Ficus " + std::to_string(i)}, {"tags", {"a", "b"}}});
    // The "site" object holds no list and adds nothing to the count: 2000 entries + 2000 * 2 tags
    // = 6000.
    const OrderedJson ctx = {{"entries", std::move(list)}, {"site", {{"title", "T"}}}};
    // 2,000 entries and their 4,000 tags.
    EXPECT_EQ(context_list_entries(ctx), 6000u);

    // The wanted size: 2000 names of "FICUS " plus a number are 12000 + 6890 characters, the
    // joined tags add 4000, and five passes over these 22890 make 114450.
    const char* passes =
        "{% for pass in range(5) %}{% for e in entries %}{{ e.name | upper }}{{ e.tags | join }}{% endfor %}"
        "{% endfor %}";
    // Not truly endless, but 2000 * 100000 rounds are far more than the budget of 20000 + 6000 *
    // 1000 = 6020000 steps, the figure its wanted message shows.
    const char* endless = "{% for e in entries %}{% for i in range(100000) %}{% endfor %}{% endfor %}";
    struct Case {
        uint64_t per_entry;
        const char* text;
        std::string want;
    } cases[] = {
        {1000, passes, "OK 114450"},
        // The same page under the base alone: it does need the allowance.
        {0, passes, "Template t.html, baris 1: pekerjaan template melebihi batas 20000 langkah"},
        {1000, endless, "Template t.html, baris 1: pekerjaan template melebihi batas 6020000 langkah"},
    };
    for (const auto& c : cases) {
        Environment env;
        // Limits that are not named here keep their defaults. The budget depends on the context,
        // so it can be settled only when render receives it, not at this call.
        env.set_limits({.steps = 20'000, .steps_per_entry = c.per_entry});
        ASSERT_TRUE(env.add_template("t.html", c.text));
        auto r = env.render("t.html", ctx);
        EXPECT_EQ(r ? "OK " + std::to_string(r->size()) : r.error().text(), c.want) << c.text;
    }

    // An allowance too large to add up is the largest budget, not a small one.
    EXPECT_GT(render_step_budget({.steps = 10, .steps_per_entry = ~uint64_t{0}}, ctx), uint64_t{1} << 60);
    // The plain sum: 10 + 6000 * 3 = 18010.
    EXPECT_EQ(render_step_budget({.steps = 10, .steps_per_entry = 3}, ctx), 18'010u);
}

// The flag is shared between this test, the filter and the environment, so setting it from inside
// a running render reaches the engine without a second thread.
TEST(TemplateRender, ACancelStopsALongRender) {
    Environment env;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    // The second argument becomes the whole error text, without the file and line that other
    // render errors carry.
    env.set_cancel(flag, "Dibatalkan oleh pengguna");
    // The page itself pulls the flag halfway through its first round, as a
    // user's click does while it renders; what follows is never reached.
    env.add_filter("cancel", [flag](const Value& v, const CallArgs&, const FilterContext&) -> Result<Value> {
        // The filter hands its value back unchanged and reports no error itself; it is the engine
        // that must notice the flag and stop.
        flag->store(true);
        return v;
    });
    // A filter binds tighter than the inline "if", so the call is made just in the round where i
    // is 0 and j is 5; in other rounds the expression is undefined and prints nothing. The loops
    // would run 10**10 rounds, so without the stop the step budget or a very long wait would take
    // over.
    ASSERT_TRUE(env.add_template("t.html", "{% for i in range(100000) %}{% for j in range(100000) %}"
                                           "{{ j | cancel if i == 0 and j == 5 }}{% endfor %}{% endfor %}"));
    auto r = env.render("t.html", OrderedJson::object());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Dibatalkan oleh pengguna");
}

// Undefined and null are not the same here: a missing name prints as nothing, while null prints
// "None". In "s.status and s.status.p106No" the left side is null and false, so it is itself the
// result and the right side is not read.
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

// The last case shows the rule for "set" in a loop: both rounds start from the outer t, which
// stays 0, so they print 0 + 1 and 0 + 2, and the final 0 makes "120". A macro looks names up when
// it is called, not when it is defined, so a later "set y = 2" is what it prints.
TEST(TemplateRender, ScopesAreJinjas) {
    const RenderCase cases[] = {
        // A macro sees the scopes it was defined in, as a closure does.
        {"{% for x in [1, 2] %}{% macro m() %}{{ x }}{% endmacro %}{{ m() }}{% endfor %}", "12"},
        {"{% macro outer(a) %}{% macro inner() %}{{ a }}{% endmacro %}{{ inner() }}{% endmacro %}{{ outer(7) }}", "7"},
        {"{% for x in [1] %}{% set y = 1 %}{% macro m() %}{{ y }}{% endmacro %}{% set y = 2 %}{{ m() }}{% endfor %}", "2"},
        {"{% for x in [1, 2] %}{% macro m() %}{{ loop.index }}{% endmacro %}{{ m() }}{% endfor %}", "12"},
        {"{% set y = 1 %}{% macro m() %}{{ y }}{% endmacro %}{% set y = 2 %}{{ m() }}", "2"},
        // ...but not its caller's.
        {"{% macro m() %}[{{ z }}]{% endmacro %}{% for z in [5] %}{{ m() }}{% endfor %}", "[]"},
        // Every round of a loop starts afresh; a namespace carries a value.
        {"{% for i in [1, 2, 3] %}{% if i == 1 %}{% set seen = 'x' %}{% endif %}[{{ seen }}]{% endfor %}", "[x][][]"},
        {"{% set ns = namespace(n=0) %}{% for i in [1, 2, 3] %}{% set ns.n = ns.n + i %}{% endfor %}{{ ns.n }}", "6"},
        {"{% set t = 0 %}{% for i in [1, 2] %}{% set t = t + i %}{{ t }}{% endfor %}{{ t }}", "120"},
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.text), c.want) << c.text;
}

TEST(TemplateEnvironment, ScopedAndRequiredBlocks) {
    Environment env;
    ASSERT_TRUE(env.add_template("loop.html", "{% for item in [1, 2] %}{% block b scoped %}{{ item }}{% endblock %}{% endfor %}|"
                                              "{% for item in [1, 2] %}{% block c %}{{ item }}{% endblock %}{% endfor %}"));
    // Without "scoped" a block does not see the loop variable, so the second loop prints nothing
    // after the bar. On failure value_or gives "?", which matches no wanted output here, so the
    // test fails instead of reading a missing value.
    EXPECT_EQ(env.render("loop.html", OrderedJson::object()).value_or("?"), "12|");
    ASSERT_TRUE(env.add_template("req.html", "<{% block b required %} {# kosong #}\n{% endblock %}>"));
    ASSERT_TRUE(env.add_template("child.html", "{% extends 'req.html' %}{% block b %}isi{% endblock %}"));
    ASSERT_TRUE(env.add_template("mid.html", "{% extends 'req.html' %}"));
    EXPECT_EQ(env.render("child.html", OrderedJson::object()).value_or("?"), "<isi>");
    // Rendering the parent directly and rendering a child that leaves the block out must fail
    // alike, and both name req.html, where the block is declared, and not the page asked for.
    for (const char* name : {"req.html", "mid.html"}) {
        auto r = env.render(name, OrderedJson::object());
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error().text(), "req.html, baris 1: blok \"b\" wajib diisi oleh template yang memperluas req.html");
    }
    EXPECT_EQ(render("{% block b required %}\nisi{% endblock %}"),
              "COMPILE: t.html, baris 1: blok wajib \"b\" hanya boleh berisi spasi dan komentar");
}

TEST(TemplateEnvironment, ImportCallFilterAndTheOtherTags) {
    Environment env;
    // The loose text and "_hidden" are there on purpose: importing does not print the module's
    // text, and a name starting with an underscore is not exported, so m._hidden prints as
    // nothing. The macro join still finds sep, which belongs to its own file and not to the
    // importing page.
    ASSERT_TRUE(env.add_template("macros.html", "{% set sep = ', ' %}{% macro join(xs) %}{{ xs | join(sep) }}{% endmacro %}"
                                                "{% macro hello(n) %}Halo {{ n }}{% endmacro %}{% set _hidden = 1 %}teks modul"));
    // Every output below is python3-jinja2's for the same text.
    const RenderCase cases[] = {
        {"{% import 'macros.html' as m %}[{{ m.hello('Ana') }}][{{ m.join([1, 2]) }}][{{ m.sep }}][{{ m._hidden }}]",
         "[Halo Ana][1, 2][, ][]"},
        {"{% from 'macros.html' import hello, join as j %}{{ hello('B') }}|{{ j(['a', 'b']) }}", "Halo B|a, b"},
        {"{% macro box(t) %}<{{ t }}:{{ caller() }}>{% endmacro %}{% call box('x') %}isi{% endcall %}", "<x:isi>"},
        {"{% macro each(xs) %}{% for x in xs %}{{ caller(x, loop.index) }}{% endfor %}{% endmacro %}"
         "{% call(v, i) each(['a', 'b']) %}{{ i }}={{ v }};{% endcall %}",
         "1=a;2=b;"},
        {"{% filter upper %}halo {{ 'dunia' }}{% endfilter %}", "HALO DUNIA"},
        {"{% filter replace('a', 'o') | upper %}kata{% endfilter %}", "KOTO"},
        {"{% set t | upper %}isi {{ 1 + 1 }}{% endset %}{{ t }}", "ISI 2"},
        {"{% for x in [1, 1, 2, 3, 3] %}{% if loop.changed(x) %}{{ x }}{% endif %}{% endfor %}", "123"},
        {"{% for n in tree recursive %}<{{ n.name }}{{ loop.depth }}{% if n.kids %}[{{ loop(n.kids) }}]{% endif %}>"
         "{% endfor %}",
         "<a1[<b2><c2>]><d1>"},
        {"{% macro m(a) %}{{ a }}|{{ varargs }}|{{ kwargs | length }}{% endmacro %}{{ m(1, 2, 3, x=4) }}", "1|(2, 3)|1"},
        {"{% macro m(a, b) %}{{ a }}-{{ b }}{% endmacro %}{{ m(*[1, 2]) }} {{ m(**{'a': 3, 'b': 4}) }} {{ m(5, **{'b': 6}) }}",
         "1-2 3-4 5-6"},
        {"{{ 0x1F }} {{ 0o17 }} {{ 0b101 }} {{ 0x_ff }} {{ 1_000 }}", "31 15 5 255 1000"},
        {"{% block title %}Judul{% endblock %}|{{ self.title() }}", "Judul|Judul"},
    };
    // Node "b" has an empty kids list and "c" has none at all; both test false, so neither gets
    // brackets in the recursive case, and loop.depth is 2 for them and 1 for "a" and "d".
    const OrderedJson ctx = OrderedJson::parse(
        R"({"tree": [{"name": "a", "kids": [{"name": "b", "kids": []}, {"name": "c"}]}, {"name": "d"}]})");
    for (const auto& c : cases) {
        // The ".txt" name keeps escaping off, so the wanted strings can hold plain "<" signs. Each
        // case replaces the t.txt before it, while macros.html stays in place for the imports.
        ASSERT_TRUE(env.add_template("t.txt", c.text)) << c.text;
        auto r = env.render("t.txt", ctx);
        EXPECT_EQ(r ? *r : r.error().text(), c.want) << c.text;
    }
    // These go through the helper as t.html, where escaping is on. A printed value is escaped
    // before the enclosing filter or set block sees it, so upper turns "&lt;b&gt;" into
    // "&LT;B&GT;", and the result is not escaped a second time.
    const RenderCase escaped[] = {
        {"{{ '<b>' }}{% autoescape false %}{{ '<b>' }}{% endautoescape %}{{ '<i>' }}", "&lt;b&gt;<b>&lt;i&gt;"},
        {"{% filter upper %}<a>{{ '<b>' }}{% endfilter %}", "<A>&LT;B&GT;"},
        {"{% set t | upper %}<a>{{ '<b>' }}{% endset %}{{ t }}", "<A>&LT;B&GT;"},
    };
    for (const auto& c : escaped) EXPECT_EQ(render(c.text), c.want) << c.text;
    // The helper's environment does not hold macros.html, so here the import fails on the file. A
    // name missing from an existing file needs the environment of this test and is checked after
    // the loop.
    const RenderCase failures[] = {
        {"{% macro m(a) %}{{ a }}{% endmacro %}{{ m(1, 2) }}",
         "RENDER: t.html, baris 1: macro \"m\" menerima paling banyak 1 argumen, diberikan 2"},
        {"{% for x in [1] %}{{ loop([2]) }}{% endfor %}",
         "RENDER: t.html, baris 1: loop() hanya bisa dipanggil di dalam perulangan \"recursive\""},
        {"{{ self.nothing() }}", "RENDER: t.html, baris 1: blok \"nothing\" tidak ada untuk self.nothing()"},
        {"{% from 'macros.html' import nope %}", "RENDER: t.html, baris 1: Template \"macros.html\" tidak ditemukan"},
        {"{% set x = 1 %}{% call x() %}{% endcall %}", "RENDER: t.html, baris 1: tag \"call\" memerlukan macro, bukan int"},
        {"{% set ns = namespace() %}{% set ns.me = ns %}",
         "RENDER: t.html, baris 1: namespace tidak bisa disimpan di dalam namespace \"ns\""},
    };
    for (const auto& c : failures) EXPECT_EQ(render(c.text), c.want) << c.text;
    ASSERT_TRUE(env.add_template("u.txt", "{% from 'macros.html' import nope %}"));
    EXPECT_EQ(env.render("u.txt", OrderedJson::object()).error().text(),
              "u.txt, baris 1: template \"macros.html\" tidak punya \"nope\" untuk diimpor");
}

TEST(TemplateRender, DeepValuesAndDeepCallsEndWithAnError) {
    // Lists in lists, and blocks that call each other through super(),
    // would otherwise overflow the stack when printed, dropped or rendered.
    EXPECT_EQ(render("{% set ns = namespace(l=[]) %}{% for i in range(1000) %}{% set ns.l = [ns.l] %}{% endfor %}{{ ns.l }}"),
              "RENDER: t.html, baris 1: nilai bertumpuk terlalu dalam");
    Environment env;
    ASSERT_TRUE(env.add_template("base.html", "{% block b %}{% block a %}{% endblock %}{% endblock %}"));
    // The path without an end: the base's block b renders block a, the child's a renders the
    // child's b, and its super() goes back to the base's b. Each file alone is properly nested, so
    // this shows up only while rendering.
    ASSERT_TRUE(env.add_template("child.html", "{% extends 'base.html' %}{% block a %}{% block b %}{{ super() }}{% endblock %}"
                                               "{% endblock %}"));
    auto r = env.render("child.html", OrderedJson::object());
    ASSERT_FALSE(r);
    // Just the words shared by the depth messages are looked for, so the test does not fix where
    // in the cycle the render stops.
    EXPECT_NE(r.error().text().find("terlalu dalam"), std::string::npos) << r.error().text();
}

// Both "\r\n" and a lone "\r" become "\n", and one newline at the very end of the file is dropped,
// so "a\n\n" keeps one. A minus sign trims the page text beside the tag, never the value printed:
// ' a ' keeps its spaces.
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

// The extension decides, in either letter case, so "a.HTM" escapes as "a.html" does. Both kinds of
// quote are escaped as numbers, &#39; and &#34;, and the safe filter lets a value through
// untouched.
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
    // The error names the missing parent alone, without a line of the child. The same compiled
    // child then renders once the parent has been added, so a failed lookup must not be
    // remembered.
    auto missing = env.render("sheet.html", {{"x", 1}});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().text(), "Template \"base.html\" tidak ditemukan");
    ASSERT_TRUE(env.add_template("base.html", "<main>{% block body %}{% endblock %}</main>"));
    EXPECT_EQ(env.render("sheet.html", {{"x", 1}}).value_or("?"), "<main>isi 1</main>");

    // A file that extends itself compiles, because the parent's name is not followed until
    // rendering; there the length of the chain is what stops it. Including itself is stopped by
    // the nesting depth instead.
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
    // A text filter gets its input as text, so a missing value arrives as "" and gives "!", and 5
    // gives "5!". Its result is ordinary text and is escaped on printing: "a<b" comes out as
    // "a&lt;b!".
    env.add_text_filter("shout", [](std::string_view s) { return std::string(s) + "!"; });
    env.add_filter("wrap", [](const Value& v, const CallArgs& args, const FilterContext&) -> Result<Value> {
        std::string around = args.positional.empty() ? "*" : args.positional[0].str();
        // The true marks the result as finished markup, so it prints without escaping, including
        // the "<" that came from x. A filter that returns such a value has to do any escaping of
        // its input itself.
        return Value::text(around + v.str() + around, true);
    });
    // The type is tested first, so as_text is not called on a value that is not text. "a<b" has
    // three characters and passes the limit of four.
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
    // Filters are found by name at render time, so the order of registering and compiling is free
    // as long as both come before render.
    env.add_text_filter("later", [](std::string_view s) { return std::string(s) + std::string(s); });
    EXPECT_EQ(env.render("late.html", OrderedJson::object()).value_or("?"), "xx");
}

TEST(TemplateLoader, FolderLoaderStaysInsideItsFolder) {
    testing::TempDir dir;
    testing::write_file(dir / "pack/base.html", "dasar");
    // This file really exists next to the pack folder, so the refusals below come from the folder
    // boundary and not from a missing file. It is tried both by a relative path and by its full
    // path.
    testing::write_file(dir / "secret.txt", "rahasia");
    FolderLoader loader(dir / "pack");
    EXPECT_EQ(loader.load("base.html").value_or("?"), "dasar");
    EXPECT_FALSE(loader.load("../secret.txt"));
    EXPECT_FALSE(loader.load((dir / "secret.txt").string()));
    EXPECT_FALSE(loader.load("missing.html"));
    EXPECT_FALSE(loader.load(""));

    Environment env;
    env.set_loader(std::make_shared<FolderLoader>(dir / "pack"));
    // A refused path counts as a missing template, so "ignore missing" turns it into nothing and
    // the page goes on. The page comes from add_template and base.html from the loader, and one
    // environment serves both.
    ASSERT_TRUE(env.add_template("t.html", "{% include '../secret.txt' ignore missing %}[{% include 'base.html' %}]"));
    EXPECT_EQ(env.render("t.html", OrderedJson::object()).value_or("?"), "[dasar]");
}

// The reference engine draws from the system's randomness; a page here
// draws from a counter of the render, so an export writes the same page
// each time, and successive draws still differ.
TEST(TemplateRender, RandomIsTheSameOnEveryRender) {
    const std::string text = "{% for i in range(40) %}{{ [1, 2, 3, 4, 5] | random }}{% endfor %}";
    const std::string first = render(text);
    EXPECT_EQ(first.size(), 40u) << first;
    EXPECT_EQ(render(text), first);
    // Looks for a character that differs from the first. If the counter did not move between
    // draws, all 40 digits would be the same and none would be found.
    EXPECT_NE(first.find_first_not_of(first[0]), std::string::npos) << first;
}

// The pairs sit on both sides of the points where the form changes: 9999999999999998.0 is written
// out but 1e16 is not, and 0.0001 is written out but 1.5e-5 becomes "1.5e-05" with a two-digit
// exponent. Whole numbers keep their ".0", negative zero keeps its sign, and the product that
// overflows prints as "inf".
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
