// A template environment with Jinja syntax: the compiled files of one
// export or preview, the filters and tests they may call, and a loader for
// names that were not added by hand. Files compile when added (a syntax
// error is reported then, with its line); `extends` and `include` name other
// files by expression and are resolved when a page is rendered.
//
// An environment is used by one thread at a time: rendering caches the
// files its loader reads.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "export/site/template/template_ast.h"
#include "export/site/template/template_value.h"
#include "lib/error.h"

namespace tk::tpl {

// Where template texts come from, by name ("base.html").
class TemplateLoader {
public:
    virtual ~TemplateLoader() = default;
    // The text of the named file, or none when the loader has no such file.
    virtual std::optional<std::string> load(std::string_view name) = 0;
};

// Texts kept in memory (built-in packs, tests).
class MapLoader : public TemplateLoader {
public:
    explicit MapLoader(std::map<std::string, std::string, std::less<>> files = {}) : files_(std::move(files)) {}
    void put(std::string name, std::string text) { files_[std::move(name)] = std::move(text); }
    std::optional<std::string> load(std::string_view name) override;

private:
    std::map<std::string, std::string, std::less<>> files_;
};

// Files below one folder. Names that climb out of it (absolute, "..") are
// not found, so a template cannot include an arbitrary file of the disk.
class FolderLoader : public TemplateLoader {
public:
    explicit FolderLoader(std::filesystem::path root) : root_(std::move(root)) {}
    std::optional<std::string> load(std::string_view name) override;

private:
    std::filesystem::path root_;
};

// True for names whose output is HTML: ".html", ".htm" and ".xml".
bool autoescape_for_name(std::string_view name);

// The most one render may do, so that a pack from other hands can neither
// fill the disk or the memory nor run on for hours. Each is far beyond what
// the built-in pages need on a large project; a render that runs over one
// stops with "Template {file}, baris {n}: ..." naming it.
//
// The work a page may do grows with the data it is given: an index of a
// million taxa is looped over, grouped and sorted by legitimate packs,
// while a page of one taxon has no business running for minutes. Its step
// budget is `steps` and `steps_per_entry` for every entry of a list in its
// variables (nested lists included), so a hostile loop still ends in time
// proportional to the project.
struct RenderLimits {
    uint64_t output_bytes = uint64_t{64} << 20;  // the page with the texts macros and blocks are capturing
    uint64_t value_bytes = uint64_t{512} << 20;  // what the render's values and output hold at once
    uint64_t steps = 100'000'000;                // statements, expressions, loop rounds, filters' work
    uint64_t steps_per_entry = 1'000;
};

// The number of list entries in `context`, at any depth.
uint64_t context_list_entries(const OrderedJson& context);
// The step budget of a render of `context` under `limits` (capped, never
// wrapping round).
uint64_t render_step_budget(const RenderLimits& limits, const OrderedJson& context);

class Environment {
public:
    // An environment with the standard filters and tests.
    Environment();
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void set_loader(std::shared_ptr<TemplateLoader> loader) { loader_ = std::move(loader); }
    void set_autoescape(std::function<bool(std::string_view)> rule) { autoescape_rule_ = std::move(rule); }

    // Compiles a file under a name, replacing one of the same name. Fails
    // with "{name}, baris {n}: {what}" on a syntax error.
    Status add_template(std::string_view name, std::string_view source);
    bool has_template(std::string_view name) const { return templates_.contains(name); }

    // A filter; replaces the standard one of the same name.
    void add_filter(const std::string& name, FilterFn fn);
    // A filter of one text: takes no argument, turns the piped value into
    // text (undefined is empty text) and returns ordinary, escaped text.
    void add_text_filter(const std::string& name, std::function<std::string(std::string_view)> fn);
    void add_test(const std::string& name, TestFn fn);
    // Unknown filter and test names fail the files added after this call;
    // add the filters first.
    void set_strict_names(bool on) { tables_.names_checked = on; }

    void set_limits(const RenderLimits& limits) { limits_ = limits; }
    const RenderLimits& limits() const { return limits_; }
    // The memory renders share: environments given one pool (the threads
    // of one export) hold at most its limit together. Without one, each
    // render has `value_bytes` of its own.
    void set_value_pool(std::shared_ptr<ValuePool> pool) { pool_ = std::move(pool); }
    // A flag polled while rendering (a job's cancel): once it is set the
    // render stops with `message`.
    void set_cancel(std::shared_ptr<const std::atomic<bool>> flag, std::string message) {
        cancel_ = std::move(flag);
        cancel_message_ = std::move(message);
    }
    bool cancelled() const { return cancel_ && cancel_->load(std::memory_order_relaxed); }
    const std::string& cancel_message() const { return cancel_message_; }

    // Renders a file with the given variables. A failure names the file and
    // line where it happened: "{name}, baris {n}: {what}".
    Result<std::string> render(std::string_view name, const OrderedJson& context);
    Status render_to(std::string& out, std::string_view name, const OrderedJson& context);

    // A compiled file: added by hand, else read through the loader (and kept).
    // Fails with "Template \"{}\" tidak ditemukan" or the syntax error.
    Result<const Template*> get_template(std::string_view name);

    const FunctionTables& tables() const { return tables_; }

private:
    FunctionTables tables_;
    std::map<std::string, std::unique_ptr<Template>, std::less<>> templates_;
    std::shared_ptr<TemplateLoader> loader_;
    std::function<bool(std::string_view)> autoescape_rule_ = autoescape_for_name;
    RenderLimits limits_;
    std::shared_ptr<ValuePool> pool_;
    std::shared_ptr<const std::atomic<bool>> cancel_;
    std::string cancel_message_;
};

// The standard filters and tests of the engine.
void add_standard_functions(FunctionTables& tables);

// Reads the arguments of a filter or test by position or name and refuses
// extra or unknown ones with the engine's messages.
class ArgReader {
public:
    ArgReader(const CallArgs& args, std::initializer_list<std::string_view> names);
    // Empty when the arguments fit the parameter list.
    std::optional<Error> check() const;
    // The argument of the i-th parameter, or null when not given.
    const Value* get(size_t i) const;

private:
    const CallArgs& args_;
    std::vector<std::string_view> names_;
};

}  // namespace tk::tpl
