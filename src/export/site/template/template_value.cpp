/*
 * Builds the engine's values and gives them Python-like behaviour: truth, size, lookup, iteration,
 * equality and printing. A value either owns its data, through a shared and metered block in
 * hold_, or borrows it, as a view of characters or a pointer into a JSON document that must
 * outlive it. Lists and maps come in both forms, so their accessors test u_.json first and wrap
 * JSON nodes one at a time as they are reached. Copies of an owning value share one block, so
 * append_in_place changes it only for a sole owner, while namespace_entries hands out storage
 * whose changes show through each copy. Printing goes through append_str and append_repr, which
 * call each other for nested values.
 */
#include "export/site/template/template_value.h"

#include <charconv>
#include <cmath>

namespace tk::tpl {

namespace {

// A value's own storage, counted on the meter of the render that made it
// until the last value sharing it lets it go. Lists' and maps' buffers
// count through their allocator; this counts the block itself and a text's
// characters.
template <typename T>
struct Held {
    T data;
    // Taken once, at construction, so the bytes go back to the meter that counted them even if
    // another render is current when the block dies. Null when there was no meter, and then
    // nothing is counted.
    RenderMeter* meter;
    // What this block has put on the meter so far; the destructor gives back exactly this much.
    uint64_t bytes = 0;
    explicit Held(T d) : data(std::move(d)), meter(render_meter()) {}
    ~Held() {
        if (meter) meter->drop(bytes);
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    // Throws when the render has no room, counting nothing.
    void count(uint64_t n) {
        if (!meter) return;
        // The meter comes first: if hold throws, bytes stays as it was and the destructor won't
        // return what was never counted.
        meter->hold(n);
        bytes += n;
    }
};

// The shared block's counts and the allocator's own header.
constexpr uint64_t kBlockOverhead = 32;

// The heap bytes of a text: a capacity of 15 or less is taken to sit inside the string object and
// costs 0, while a capacity of 31 costs 32 with the terminator.
uint64_t text_heap(const std::string& s) { return s.capacity() > 15 ? s.capacity() + 1 : 0; }

// Moves the data into its shared block, then counts the block. If the count throws, the shared
// pointer frees the block, and its destructor drops 0 bytes. Pass in extra what no allocator
// counts, as text does for its characters.
template <typename T>
std::shared_ptr<Held<T>> held_make(T data, uint64_t extra) {
    auto held = std::make_shared<Held<T>>(std::move(data));
    held->count(sizeof(Held<T>) + kBlockOverhead + extra);
    return held;
}

// Gets back the type that hold_ has erased. Nothing checks T, so the caller must have tested the
// kind: std::string for an owning text, ValueList for a list, ValueMap for a map or namespace. An
// object's or macro's hold_ is no Held at all. The const_cast is allowed because held_make creates
// the block non-const.
template <typename T>
Held<T>* held_of(const std::shared_ptr<const void>& p) {
    return static_cast<Held<T>*>(const_cast<void*>(p.get()));
}

}  // namespace

// Valid only for a list that isn't backed by JSON, since that one has no block. The pointer lives
// as long as some value shares the block.
const ValueList* Value::owned_list() const { return &held_of<ValueList>(hold_)->data; }
const ValueMap* Value::owned_map() const { return &held_of<ValueMap>(hold_)->data; }

// The kind stays at its default. The name is kept as a view, so its characters must outlive the
// value.
Value Value::undefined(std::string_view name) {
    Value v;
    v.str_ = name;
    return v;
}

Value Value::none() {
    Value v;
    v.kind_ = Kind::none;
    return v;
}

Value Value::boolean(bool b) {
    Value v;
    v.kind_ = Kind::boolean;
    v.u_.b = b;
    return v;
}

Value Value::integer(int64_t i) {
    Value v;
    v.kind_ = Kind::integer;
    v.u_.i = i;
    return v;
}

Value Value::floating(double d) {
    Value v;
    v.kind_ = Kind::floating;
    v.u_.d = d;
    return v;
}

Value Value::text(std::string s, bool safe) {
    Value v;
    v.kind_ = Kind::text;
    v.safe_ = safe;
    // Measured before the move, which leaves s without its buffer.
    const uint64_t heap = text_heap(s);
    auto held = held_make(std::move(s), heap);
    // The view is taken from the string in its final place. A short text's characters lie inside
    // the string object, so a view of s would dangle after the move.
    v.str_ = held->data;
    v.hold_ = std::move(held);
    return v;
}

// Borrows the characters and sets no hold_: whoever owns them must outlive this value and its
// copies, or the caller must attach the owner's hold_, as iterate does.
Value Value::text_view(std::string_view s, bool safe) {
    Value v;
    v.kind_ = Kind::text;
    v.safe_ = safe;
    v.str_ = s;
    return v;
}

// Sets the depth to one more than the deepest item's, so an empty container gets 1 and a list
// around a value of depth 3 gets 4. The cap keeps the sum within 16 bits. The namespace flag
// passes up from any item that has it, so a container tells without a walk whether one lies
// somewhere inside.
template <typename Items, typename Get>
void Value::nest(const Items& items, Get get) {
    int depth = 0;
    for (const auto& item : items) {
        const Value& x = get(item);
        depth = std::max(depth, static_cast<int>(x.depth_));
        holds_ns_ = holds_ns_ || x.holds_namespace();
    }
    depth_ = static_cast<uint16_t>(std::min(depth + 1, 0xFFFF));
}

Value Value::list(ValueList items, bool tuple) {
    Value v;
    v.kind_ = Kind::list;
    v.tuple_ = tuple;
    // Must come before the move below, which empties items.
    v.nest(items, [](const Value& x) -> const Value& { return x; });
    v.hold_ = held_make(std::move(items), 0);
    return v;
}

Value Value::map(ValueMap entries) {
    Value v;
    v.kind_ = Kind::map;
    v.nest(entries, [](const auto& e) -> const Value& { return e.second; });
    v.hold_ = held_make(std::move(entries), 0);
    return v;
}

// Stored just like a map; the kind alone makes namespace_entries give write access to it.
Value Value::ns(ValueMap entries) {
    Value v;
    v.kind_ = Kind::ns;
    v.nest(entries, [](const auto& e) -> const Value& { return e.second; });
    v.hold_ = held_make(std::move(entries), 0);
    return v;
}

// Wraps a node without copying texts, arrays or objects: they stay in the document, which must
// neither move nor change while the value is in use. Children are wrapped later, by at, find or
// iterate.
Value Value::json(const OrderedJson& j) {
    Value v;
    switch (j.type()) {
    case OrderedJson::value_t::null:
    case OrderedJson::value_t::discarded: v.kind_ = Kind::none; break;
    case OrderedJson::value_t::boolean:
        v.kind_ = Kind::boolean;
        v.u_.b = j.get<bool>();
        break;
    case OrderedJson::value_t::number_integer:
        v.kind_ = Kind::integer;
        v.u_.i = j.get<int64_t>();
        break;
    case OrderedJson::value_t::number_unsigned: {
        uint64_t u = j.get<uint64_t>();
        // Integers are signed 64-bit here, so a larger number turns into a double:
        // 9223372036854775807 stays an integer, 9223372036854775808 becomes floating.
        if (u > static_cast<uint64_t>(INT64_MAX)) {
            v.kind_ = Kind::floating;
            v.u_.d = static_cast<double>(u);
        } else {
            v.kind_ = Kind::integer;
            v.u_.i = static_cast<int64_t>(u);
        }
        break;
    }
    case OrderedJson::value_t::number_float:
        v.kind_ = Kind::floating;
        v.u_.d = j.get<double>();
        break;
    case OrderedJson::value_t::string:
        v.kind_ = Kind::text;
        v.str_ = j.get_ref<const std::string&>();
        break;
    case OrderedJson::value_t::array:
        v.kind_ = Kind::list;
        v.u_.json = &j;
        break;
    case OrderedJson::value_t::object:
        v.kind_ = Kind::map;
        v.u_.json = &j;
        break;
    case OrderedJson::value_t::binary: v.kind_ = Kind::none; break;
    }
    return v;
}

// Unlike json, this copies the whole tree, so the result doesn't depend on j afterwards. It
// recurses once for each level of nesting. Null, binary and discarded nodes become none.
Value Value::from_json(const nlohmann::json& j) {
    switch (j.type()) {
    case nlohmann::json::value_t::boolean: return boolean(j.get<bool>());
    case nlohmann::json::value_t::number_integer: return integer(j.get<int64_t>());
    case nlohmann::json::value_t::number_unsigned: {
        uint64_t u = j.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT64_MAX)) return floating(static_cast<double>(u));
        return integer(static_cast<int64_t>(u));
    }
    case nlohmann::json::value_t::number_float: return floating(j.get<double>());
    case nlohmann::json::value_t::string: return text(j.get<std::string>());
    case nlohmann::json::value_t::array: {
        ValueList items;
        items.reserve(j.size());
        for (const auto& e : j) items.push_back(from_json(e));
        return list(std::move(items));
    }
    case nlohmann::json::value_t::object: {
        ValueMap entries;
        entries.reserve(j.size());
        for (const auto& [k, e] : j.items()) entries.emplace_back(text(k), from_json(e));
        return map(std::move(entries));
    }
    default: return none();
    }
}

// The value doesn't own node or owner by themselves; keep is stored in hold_, so whatever it owns
// lives as long as the value.
Value Value::macro(const MacroNode* node, const void* owner, std::shared_ptr<const void> keep) {
    Value v;
    v.kind_ = Kind::macro;
    v.u_.ptr = node;
    v.owner_ = owner;
    v.hold_ = std::move(keep);
    return v;
}

// Holds a bare pointer, so the state must outlive each copy of the value.
Value Value::loop(LoopState* state) {
    Value v;
    v.kind_ = Kind::loop;
    v.u_.ptr = state;
    return v;
}

Value Value::function(std::string_view name) {
    Value v;
    v.kind_ = Kind::function;
    v.str_ = name;
    return v;
}

// The state must not be null. It goes into hold_ directly, without a Held around it, which is why
// object_state casts straight to ObjectState.
Value Value::object(std::shared_ptr<ObjectState> state) {
    Value v;
    v.kind_ = Kind::object;
    v.nest(state->items, [](const Value& x) -> const Value& { return x; });
    v.hold_ = std::move(state);
    return v;
}

// A two-item tuple, grouper first, with a flag that lets find also answer to the names "grouper"
// and "list". Printing and comparing treat it as a plain tuple.
Value Value::group(Value grouper, Value items) {
    Value v = list({std::move(grouper), std::move(items)}, true);
    v.group_ = true;
    return v;
}

ObjectState* Value::object_state() const {
    return kind_ == Kind::object ? static_cast<ObjectState*>(const_cast<void*>(hold_.get())) : nullptr;
}

ValueMap* Value::namespace_entries() const { return kind_ == Kind::ns ? &held_of<ValueMap>(hold_)->data : nullptr; }

// Adds the tail to this value's own storage, which spares a loop that builds up a text or list
// from copying it all on each round. False means nothing was changed and the caller has to build
// the result the ordinary way. It needs a sole owner, since other values sharing the block would
// see the change too.
bool Value::append_in_place(const Value& tail, bool concat, bool autoescape) {
    if (!hold_ || hold_.use_count() != 1) return false;
    if (kind_ == Kind::text) {
        Held<std::string>& held = *held_of<std::string>(hold_);
        std::string& s = held.data;
        // A character from iterate shares the whole text's block but views a part of it. The first
        // character of "abc" has the same data pointer but size 1 against 3, so it is refused
        // here.
        if (str_.data() != s.data() || str_.size() != s.size()) return false;
        // The operators' own rules: `+` joins two texts, escaping the plain
        // one when the other is safe; `~` does so only when escaping, and
        // otherwise makes plain text.
        const bool joined = !concat || autoescape;
        if (!concat && !tail.is_text()) return false;
        // Here the text already stored would need escaping, which can't be done by appending.
        if (joined && !safe_ && tail.is_safe()) return false;
        // A safe "<b>" plus a plain "a&b" appends "a&amp;b", and the result stays safe.
        const bool escape = joined && safe_ && !tail.is_safe();
        std::string converted;
        if (escape) converted = escape_html(tail.is_text() ? tail.as_text() : std::string_view(tail.str()));
        else if (!tail.is_text()) converted = tail.str();
        const std::string_view add = tail.is_text() && !escape ? tail.as_text() : std::string_view(converted);
        if (!concat && s.size() + add.size() > kMaxTextBuilt) return false;
        if (s.size() + add.size() > s.capacity()) {
            // Doubling keeps the number of reallocations low over many small appends. With 30
            // characters in a capacity of 31, adding 5 asks for 62: 32 bytes are already counted,
            // so 31 more bring the total to 63. The count precedes the reserve, so a throw leaves
            // the text as it was.
            const size_t want = std::max(s.size() + add.size(), s.capacity() * 2);
            held.count(want + 1 - std::min<uint64_t>(text_heap(s), want + 1));
            s.reserve(want);
        }
        if (!joined) safe_ = false;
        meter_work(add.size() / 64);
        s.append(add);
        // The characters may have moved and the length has grown, so the view must be taken again.
        str_ = s;
        return true;
    }
    // A tail that holds a namespace is refused, so holds_ns_ needs no update on this path.
    if (kind_ == Kind::list && !u_.json && !concat && tail.kind_ == Kind::list && !tail.holds_namespace()) {
        ValueList& items = held_of<ValueList>(hold_)->data;
        const size_t n = tail.size();
        meter_work(n);
        for (size_t i = 0; i < n; ++i) items.push_back(tail.at(i));
        // A built tail's depth already includes its own list level, and its items land at that
        // same level here, so the larger of the two is right without adding one.
        depth_ = std::max(depth_, tail.depth_);
        return true;
    }
    return false;
}

Value Value::as_safe() const {
    Value v = *this;
    v.safe_ = true;
    return v;
}

// Kinds without a case of their own are true, so even an empty namespace counts as true, unlike an
// empty map.
bool Value::truthy() const {
    switch (kind_) {
    case Kind::undefined:
    case Kind::none: return false;
    case Kind::boolean: return u_.b;
    case Kind::integer: return u_.i != 0;
    case Kind::floating: return u_.d != 0.0;
    case Kind::text: return !str_.empty();
    case Kind::list:
    case Kind::map: return size() != 0;
    default: return true;
    }
}

// Counts items for lists, maps and namespaces. Everything else gives 0, text included, so this
// can't serve as a text's length.
size_t Value::size() const {
    if (kind_ == Kind::list) return u_.json ? u_.json->size() : owned_list()->size();
    if (kind_ == Kind::map || kind_ == Kind::ns) return u_.json && kind_ == Kind::map ? u_.json->size() : owned_map()->size();
    return 0;
}

// Not bounds-checked for a list: i must be below size(). Other kinds give undefined.
Value Value::at(size_t i) const {
    if (kind_ != Kind::list) return {};
    if (u_.json) return json((*u_.json)[i]);
    return (*owned_list())[i];
}

// Looks up a text key by linear scan, where the first match wins. When it returns false, out is
// untouched.
bool Value::find(std::string_view key, Value& out) const {
    if (kind_ == Kind::map && u_.json) {
        for (const auto& [k, v] : u_.json->get_ref<const OrderedJson::object_t&>()) {
            if (k == key) {
                out = json(v);
                return true;
            }
        }
        return false;
    }
    if (kind_ == Kind::map || kind_ == Kind::ns) {
        for (const auto& [k, v] : *owned_map()) {
            if (k.is_text() && k.as_text() == key) {
                out = v;
                return true;
            }
        }
    }
    if (kind_ == Kind::list && group_) {
        if (key != "grouper" && key != "list") return false;
        out = at(key == "grouper" ? 0 : 1);
        return true;
    }
    if (const ObjectState* o = object_state(); o && o->type == ObjectState::Type::cycler && key == "current") {
        // The position may run past the end and wraps: with 3 items, position 4 gives item 1. An
        // empty cycler still counts as found, with an undefined value, and so avoids a division by
        // zero.
        out = o->items.empty() ? Value::undefined("current") : o->items[o->pos % o->items.size()];
        return true;
    }
    return false;
}

bool Value::find_key(const Value& key, Value& out) const {
    // The kind test keeps a group's "grouper" and a cycler's "current" out: find answers to those,
    // but they aren't map keys.
    if (key.is_text()) return (kind_ == Kind::map || kind_ == Kind::ns) && find(key.as_text(), out);
    // JSON object keys are texts, so another kind of key can't match there. In an owned map such
    // keys go through equals, so 1 finds an entry stored under 1.0.
    if (kind_ != Kind::map || u_.json) return false;
    for (const auto& [k, v] : *owned_map()) {
        if (!k.is_text() && k.equals(key)) {
            out = v;
            return true;
        }
    }
    return false;
}

// Builds a fresh list of (key, value) tuples on each call, in stored order, and an empty one for
// kinds that aren't maps. Keys from JSON are views into the document.
ValueList Value::map_items() const {
    ValueList items;
    if (kind_ == Kind::map && u_.json) {
        for (const auto& [k, v] : u_.json->get_ref<const OrderedJson::object_t&>())
            items.push_back(list({text_view(k), json(v)}, true));
    } else if (kind_ == Kind::map || kind_ == Kind::ns) {
        for (const auto& [k, v] : *owned_map()) items.push_back(list({k, v}, true));
    }
    return items;
}

// Gives the items as a separate list, so a loop over it isn't disturbed when the source list
// grows. Maps give their keys, texts their code points and undefined nothing; none, numbers and
// the remaining kinds fail.
Result<ValueList> Value::iterate() const {
    ValueList items;
    switch (kind_) {
    case Kind::undefined: return items;
    case Kind::list:
        if (u_.json) {
            items.reserve(u_.json->size());
            for (const auto& e : *u_.json) items.push_back(json(e));
        } else {
            items = *owned_list();
        }
        return items;
    case Kind::map:
        if (u_.json) {
            for (const auto& [k, v] : u_.json->get_ref<const OrderedJson::object_t&>()) items.push_back(text_view(k));
        } else {
            for (const auto& [k, v] : *owned_map()) items.push_back(k);
        }
        return items;
    case Kind::text: {
        auto offsets = code_point_offsets(str_);
        items.reserve(offsets.size());
        // The last offset is the end of the text, so each character runs from one offset to the
        // next: "né" has offsets 0, 1, 3 and gives "n" and "é".
        for (size_t i = 0; i + 1 < offsets.size(); ++i) {
            Value c = text_view(str_.substr(offsets[i], offsets[i + 1] - offsets[i]), safe_);
            // The character is a view into this text, so it shares the block to keep it alive. For
            // a borrowed text hold_ is null and the outside owner must still live on.
            c.hold_ = hold_;
            items.push_back(std::move(c));
        }
        return items;
    }
    default: return fail(fmt::format("nilai bertipe {} tidak bisa diulang", type_name()));
    }
}

std::string_view Value::type_name() const {
    switch (kind_) {
    case Kind::undefined: return "Undefined";
    case Kind::none: return "NoneType";
    case Kind::boolean: return "bool";
    case Kind::integer: return "int";
    case Kind::floating: return "float";
    case Kind::text: return safe_ ? "Markup" : "str";
    case Kind::list: return tuple_ ? "tuple" : "list";
    case Kind::map: return "dict";
    case Kind::macro: return "Macro";
    case Kind::loop: return "LoopContext";
    case Kind::ns: return "Namespace";
    case Kind::function: return "type";
    case Kind::object: return object_state()->type == ObjectState::Type::cycler ? "Cycler" : "Joiner";
    }
    return "object";
}

// Prints a double as Python's repr does: the shortest digits that read back as the same number,
// with a point for exponents from -4 to 15 and in e-notation beyond. It takes the digits and
// exponent out of to_chars' scientific form and lays them out anew: 1234.5 arrives as 1.2345e+03
// and becomes digits 12345 with exponent 3.
std::string float_repr(double d) {
    if (std::isnan(d)) return "nan";
    if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<size_t>(r.ptr - buf));
    bool negative = false;
    if (!sci.empty() && sci.front() == '-') {
        negative = true;
        sci.remove_prefix(1);
    }
    size_t e_at = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_at))
        if (c != '.') digits += c;
    int exp10 = 0;
    // from_chars accepts a minus sign but no plus, so a plus is stepped over.
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

    std::string out = negative ? "-" : "";
    if (exp10 >= -4 && exp10 < 16) {
        // 0.00012 has digits 12 and exponent -4, so three zeros follow "0." before the digits.
        if (exp10 < 0) {
            out += "0.";
            out.append(static_cast<size_t>(-exp10 - 1), '0');
            out += digits;
        } else if (static_cast<size_t>(exp10) + 1 >= digits.size()) {
            // The digits end before the point: 1500 has digits 15 and exponent 3, gets two zeros
            // and then ".0", which keeps it recognisable as a float.
            out += digits;
            out.append(static_cast<size_t>(exp10) + 1 - digits.size(), '0');
            out += ".0";
        } else {
            // The point falls among the digits: 12345 with exponent 3 splits after four of them,
            // giving 1234.5.
            out += digits.substr(0, static_cast<size_t>(exp10) + 1);
            out += '.';
            out += digits.substr(static_cast<size_t>(exp10) + 1);
        }
        return out;
    }
    out += digits[0];
    if (digits.size() > 1) {
        out += '.';
        out += digits.substr(1);
    }
    // The exponent has a sign and at least two digits, as in 1e+16 and 1.5e-05.
    out += fmt::format("e{}{:02d}", exp10 < 0 ? '-' : '+', exp10 < 0 ? -exp10 : exp10);
    return out;
}

namespace {

void append_text_repr(std::string& out, std::string_view s) {
    // Single quotes, unless the text has a single quote and no double one: it's is printed as
    // "it's". With both present, single quotes are used and the inner ones get a backslash.
    char quote = (s.find('\'') != std::string_view::npos && s.find('"') == std::string_view::npos) ? '"' : '\'';
    out += quote;
    // Unsigned, so that bytes from 0x80 up don't compare as negative and fall under the
    // control-character test; UTF-8 passes through unchanged.
    for (unsigned char c : s) {
        if (c == '\\') out += "\\\\";
        else if (c == static_cast<unsigned char>(quote)) { out += '\\'; out += quote; }
        else if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else if (c == '\t') out += "\\t";
        else if (c < 0x20 || c == 0x7f) out += fmt::format("\\x{:02x}", c);
        else out += static_cast<char>(c);
    }
    out += quote;
}

}  // namespace

// Appends the form a page shows. Text goes out as it is, with no escaping, so that is up to the
// caller. Undefined adds nothing.
void Value::append_str(std::string& out) const {
    switch (kind_) {
    case Kind::undefined: return;
    case Kind::none: out += "None"; return;
    case Kind::boolean: out += u_.b ? "True" : "False"; return;
    case Kind::integer: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, u_.i);
        out.append(buf, r.ptr);
        return;
    }
    case Kind::floating: out += float_repr(u_.d); return;
    case Kind::text: out += str_; return;
    case Kind::macro: out += "<Macro>"; return;
    case Kind::loop: out += "<LoopContext>"; return;
    case Kind::ns: out += "<Namespace>"; return;
    case Kind::function:
        // Any name other than these two, "namespace" and "cycler" is printed as Joiner.
        if (str_ == "range" || str_ == "dict") out += fmt::format("<class '{}'>", str_);
        else out += fmt::format("<class 'jinja2.utils.{}'>", str_ == "namespace" ? "Namespace" : str_ == "cycler" ? "Cycler" : "Joiner");
        return;
    case Kind::object: out += fmt::format("<jinja2.utils.{} object>", type_name()); return;
    case Kind::list:
    case Kind::map: append_repr(out); return;
    }
}

std::string Value::str() const {
    std::string s;
    append_str(s);
    return s;
}

// Appends the form used inside lists and maps, where text is quoted and safe text is wrapped in
// Markup(...). Lists and maps recurse through here.
void Value::append_repr(std::string& out) const {
    switch (kind_) {
    case Kind::undefined: out += "Undefined"; return;
    case Kind::text:
        if (safe_) {
            out += "Markup(";
            append_text_repr(out, str_);
            out += ')';
        } else {
            append_text_repr(out, str_);
        }
        return;
    case Kind::list: {
        out += tuple_ ? '(' : '[';
        size_t n = size();
        for (size_t i = 0; i < n; ++i) {
            if (i) out += ", ";
            at(i).append_repr(out);
            meter_work(1);
            // Reports the full length of out after each item, so the meter follows the output
            // while it grows rather than once it is complete.
            meter_text(out.size());
        }
        // A one-item tuple keeps its comma, (1,), to tell it from a bracketed value.
        if (tuple_ && n == 1) out += ',';
        out += tuple_ ? ')' : ']';
        return;
    }
    case Kind::map: {
        out += '{';
        bool first = true;
        for (const Value& pair : map_items()) {
            if (!first) out += ", ";
            first = false;
            pair.at(0).append_repr(out);
            out += ": ";
            pair.at(1).append_repr(out);
            meter_work(1);
            meter_text(out.size());
        }
        out += '}';
        return;
    }
    // A namespace prints as a fixed text without a look at its entries, so one that contains
    // itself ends the recursion here.
    default: append_str(out); return;
    }
}

// Numbers are compared by value across kinds, so 1 equals 1.0. Otherwise the kinds must match.
// Safe and plain text with the same characters are equal, but a tuple never equals a list.
bool Value::equals(const Value& other) const {
    if (is_number() && other.is_number()) {
        if (kind_ == Kind::floating || other.kind_ == Kind::floating) return as_double() == other.as_double();
        return as_int() == other.as_int();
    }
    if (kind_ != other.kind_) return false;
    switch (kind_) {
    case Kind::undefined:
    case Kind::none: return true;
    case Kind::text: return str_ == other.str_;
    case Kind::list: {
        if (tuple_ != other.tuple_ || size() != other.size()) return false;
        meter_work(size());
        for (size_t i = 0; i < size(); ++i)
            if (!at(i).equals(other.at(i))) return false;
        return true;
    }
    case Kind::map: {
        if (size() != other.size()) return false;
        meter_work(size());
        // With equal sizes, finding each pair of this map in the other is enough, so the order of
        // entries plays no part.
        for (const Value& pair : map_items()) {
            Value theirs;
            if (!other.find_key(pair.at(0), theirs) || !pair.at(1).equals(theirs)) return false;
        }
        return true;
    }
    case Kind::function: return str_ == other.str_;
    // Macros, loops, namespaces and objects are equal by identity: the same pointer and the same
    // shared block, not equal contents.
    default: return u_.ptr == other.u_.ptr && hold_ == other.hold_;
    }
}

// Copies the stretches between special characters whole; last marks the start of what isn't copied
// yet. For a<b it appends "a", then "&lt;", and the final append adds "b". An existing "&amp;"
// becomes "&amp;amp;", so text must be escaped just once. The input must not be a view of out,
// which may reallocate.
void append_escaped(std::string& out, std::string_view text) {
    size_t last = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const char* rep = nullptr;
        switch (text[i]) {
        case '&': rep = "&amp;"; break;
        case '<': rep = "&lt;"; break;
        case '>': rep = "&gt;"; break;
        case '"': rep = "&#34;"; break;
        case '\'': rep = "&#39;"; break;
        default: continue;
        }
        out.append(text.data() + last, i - last);
        out += rep;
        last = i + 1;
    }
    out.append(text.data() + last, text.size() - last);
}

std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    append_escaped(out, text);
    return out;
}

// Gives the byte offset of each code point's start and then the text's size, so the result has one
// entry more than there are code points; an empty text gives just 0.
MeteredVector<size_t> code_point_offsets(std::string_view text) {
    MeteredVector<size_t> offsets;
    offsets.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        // Bytes of the form 10xxxxxx continue a code point and start none. Offset 0 goes in
        // regardless, so the slices cover the whole text even when it begins in the middle of a
        // character.
        if (i == 0 || (c & 0xC0) != 0x80) offsets.push_back(i);
    }
    offsets.push_back(text.size());
    return offsets;
}

}  // namespace tk::tpl
