// The values a page template computes with. They follow Python's value
// semantics because template authors write against Jinja's documentation:
// `or` returns an operand, an empty text is false, `str()` of a float is its
// shortest round-trip form. A value either owns its data or borrows it from
// the JSON context of the render (texts, lists and maps of the page objects
// are never copied), so a value must not outlive the render that made it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "export/site/template/template_meter.h"
#include "lib/error.h"

namespace tk::tpl {

using OrderedJson = nlohmann::ordered_json;

class Value;
// Their buffers count on the render's meter for as long as they are held.
using ValueList = MeteredVector<Value>;
// Keys keep their type, as Python's do: `{1: 2}` is keyed by the number.
using ValueMap = MeteredVector<std::pair<Value, Value>>;

struct MacroNode;
struct LoopState;

// The state of a helper a template makes and then calls again: cycler()
// moves through its items, joiner() answers empty text on its first call.
struct ObjectState {
    enum class Type : uint8_t { cycler, joiner };
    Type type;
    ValueList items;  // the cycler's items; the joiner's separator
    size_t pos = 0;   // the cycler's current item; the joiner's calls so far
};

class Value {
public:
    enum class Kind : uint8_t { undefined, none, boolean, integer, floating, text, list, map, macro, loop, ns, function, object };

    Value() = default;  // undefined
    static Value undefined(std::string_view name = {});
    static Value none();
    static Value boolean(bool b);
    static Value integer(int64_t i);
    static Value floating(double d);
    static Value text(std::string s, bool safe = false);
    // Borrows the characters: the caller keeps them alive for the render.
    static Value text_view(std::string_view s, bool safe = false);
    static Value list(ValueList items, bool tuple = false);
    static Value map(ValueMap entries);
    static Value ns(ValueMap entries);
    // Borrows the JSON value (arrays and objects by reference).
    static Value json(const OrderedJson& j);
    // A deep copy of JSON of any flavour, for contexts built without order.
    static Value from_json(const nlohmann::json& j);
    // `keep`, when given, is held by every copy, so its owner can tell
    // whether any value still names the macro.
    static Value macro(const MacroNode* node, const void* owner, std::shared_ptr<const void> keep = nullptr);
    static Value loop(LoopState* state);
    // A global function of the engine (range, dict, cycler), by its name.
    static Value function(std::string_view name);
    static Value object(std::shared_ptr<ObjectState> state);
    // The pair groupby() makes: a tuple whose items are also read as
    // `grouper` and `list`.
    static Value group(Value grouper, Value items);

    Kind kind() const { return kind_; }
    bool is_undefined() const { return kind_ == Kind::undefined; }
    bool is_none() const { return kind_ == Kind::none; }
    bool is_text() const { return kind_ == Kind::text; }
    bool is_number() const { return kind_ == Kind::integer || kind_ == Kind::floating || kind_ == Kind::boolean; }
    bool is_safe() const { return kind_ == Kind::text && safe_; }
    bool is_tuple() const { return tuple_; }

    bool as_bool() const { return u_.b; }
    int64_t as_int() const { return kind_ == Kind::boolean ? (u_.b ? 1 : 0) : u_.i; }
    double as_double() const {
        return kind_ == Kind::floating ? u_.d : static_cast<double>(as_int());
    }
    // Text value; for undefined the name that was looked up.
    std::string_view as_text() const { return str_; }
    const MacroNode* as_macro() const { return static_cast<const MacroNode*>(u_.ptr); }
    const void* macro_owner() const { return owner_; }
    LoopState* as_loop() const { return static_cast<LoopState*>(const_cast<void*>(u_.ptr)); }
    ValueMap* namespace_entries() const;
    ObjectState* object_state() const;

    // Python truthiness.
    bool truthy() const;

    // Lists and maps, whether owned or borrowed from JSON.
    size_t size() const;
    Value at(size_t i) const;           // list element
    bool find(std::string_view key, Value& out) const;  // map entry, attribute of a group or cycler
    bool find_key(const Value& key, Value& out) const;   // map entry by a key of any type
    // The elements a `for` visits: list items, map keys, characters of a
    // text; undefined iterates empty. Fails for values that do not iterate.
    Result<ValueList> iterate() const;
    // Map entries as (key, value) pairs in their order.
    ValueList map_items() const;

    // Python `str()`: the text a print tag writes before escaping.
    void append_str(std::string& out) const;
    std::string str() const;
    // Python `repr()`, used inside printed lists and maps.
    void append_repr(std::string& out) const;
    // The Python type name, for error messages ("int", "str", "dict").
    std::string_view type_name() const;

    // `==` with Python semantics (1 == 1.0, True == 1, deep for lists).
    bool equals(const Value& other) const;

    // A safe copy of this text value.
    Value as_safe() const;

    // Makes `this ~ tail` (concat) or `this + tail` in place when nothing
    // else holds this text or list, as a namespace collecting in a loop
    // does: n rounds then cost n, not n squared. False, changing nothing,
    // when the result must be made anew.
    bool append_in_place(const Value& tail, bool concat, bool autoescape);
    // Whether both are the same made text, list or map.
    bool shares_storage(const Value& other) const {
        return hold_ && hold_ == other.hold_ && str_.data() == other.str_.data() && str_.size() == other.str_.size();
    }

    // How many lists, maps and namespaces a value made by the render nests
    // (borrowed JSON counts as flat), and whether a namespace is among them.
    // The renderer bounds both, so printing, comparing or dropping a value
    // never recurses without end.
    int depth() const { return depth_; }
    bool holds_namespace() const { return kind_ == Kind::ns || holds_ns_; }

private:
    Kind kind_ = Kind::undefined;
    bool safe_ = false;
    bool tuple_ = false;
    bool holds_ns_ = false;
    bool group_ = false;
    uint16_t depth_ = 0;
    union {
        bool b;
        int64_t i;
        double d;
        const OrderedJson* json;
        const void* ptr;
    } u_{};
    std::string_view str_;
    const void* owner_ = nullptr;
    std::shared_ptr<const void> hold_;

    const ValueList* owned_list() const;
    const ValueMap* owned_map() const;
    template <typename Items, typename Get>
    void nest(const Items& items, Get get);
};

// HTML escaping as the engine writes it: & < > " ' become entities.
void append_escaped(std::string& out, std::string_view text);
std::string escape_html(std::string_view text);

// Python repr of a float ("1.0", "1e+16", "1.5e-05", "inf").
std::string float_repr(double d);

// Code points of a UTF-8 text (byte offsets of each start, plus the end).
MeteredVector<size_t> code_point_offsets(std::string_view text);

}  // namespace tk::tpl
