// Records described once. A record's field list names its fields in the
// order of their JSON keys (and, for the project's tables, of their
// columns); the JSON writer and the JSON reader here, and the row mapper of
// `db/record_row.h`, all walk that one list, so a new field is one line and
// the three cannot disagree on a key or an order. Lists are also what the
// tests hold the interface's record types to.
//
// A record whose JSON nests inside another's declares its list where the
// record is declared, as an overload found by argument-dependent lookup:
//   constexpr auto record_fields(std::type_identity<Syn>) {
//       return std::make_tuple(field("name", &Syn::name), field("authorship", &Syn::authorship));
//   }
// A field of a record, a list of records or an optional record is then
// written through that record's own list.
//
// One struct may have more than one list when it is written in more than one
// shape (a page that stands alone leaves out what a page of a site links to):
// the shapes then share the struct and differ only in which keys they name.
#pragma once

#include <cmath>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "lib/json.h"

namespace tk {

// One field: its JSON key and where it lives in the struct. A required
// field fails the reader when its key is missing or null.
template <class R, class T>
struct Field {
    const char* key;
    T R::*member;
    bool required = false;
};

// A field whose JSON has a shape of its own, written by `write`; a record
// with such a field is written, never read.
template <class R, class T, class Write>
struct WrittenField {
    const char* key;
    T R::*member;
    Write write;
};

// A field whose key is left out of the JSON while its value is empty (an
// empty list or text, or no value): an answer that only sometimes has
// something to say, such as the warnings of an import. Read as a plain
// field; a missing key keeps the default.
template <class R, class T>
struct SparseField {
    const char* key;
    T R::*member;
    bool required = false;
};

template <class R, class T>
constexpr Field<R, T> field(const char* key, T R::*member) {
    return {key, member};
}

template <class R, class T, class Write>
constexpr WrittenField<R, T, Write> field(const char* key, T R::*member, Write write) {
    return {key, member, write};
}

template <class R, class T>
constexpr Field<R, T> required_field(const char* key, T R::*member) {
    return {key, member, true};
}

template <class R, class T>
constexpr SparseField<R, T> sparse_field(const char* key, T R::*member) {
    return {key, member};
}

template <class T>
concept RecordWithFields = requires { record_fields(std::type_identity<T>{}); };

// ---- writing ----

inline OrderedJson field_json(const std::optional<double>& v);
template <class T>
OrderedJson field_json(const std::optional<T>& v);
template <class T>
OrderedJson field_json(const std::vector<T>& v);
template <class T>
OrderedJson field_json(const T& v);

template <class R, class T>
OrderedJson field_write(const R& r, const Field<R, T>& f) {
    return field_json(r.*(f.member));
}

template <class R, class T, class Write>
OrderedJson field_write(const R& r, const WrittenField<R, T, Write>& f) {
    return f.write(r.*(f.member));
}

template <class R, class T>
OrderedJson field_write(const R& r, const SparseField<R, T>& f) {
    return field_json(r.*(f.member));
}

template <class T>
bool field_empty(const T& v) {
    if constexpr (requires { v.has_value(); }) return !v.has_value();
    else return v.empty();
}

// Whether the field's key is written at all.
template <class R, class F>
bool field_present(const R& r, const F& f) {
    if constexpr (std::is_same_v<F, SparseField<R, std::remove_cvref_t<decltype(r.*(f.member))>>>)
        return !field_empty(r.*(f.member));
    else return true;
}

// The record as a JSON object, keys in list order.
template <class R, class Fields>
OrderedJson record_to_json(const R& r, const Fields& fields) {
    OrderedJson j = OrderedJson::object();
    auto write = [&](const auto& f) {
        if (field_present(r, f)) j[f.key] = field_write(r, f);
    };
    std::apply([&](const auto&... f) { (write(f), ...); }, fields);
    return j;
}

template <RecordWithFields R>
OrderedJson record_to_json(const R& r) {
    return record_to_json(r, record_fields(std::type_identity<R>{}));
}

// A record given up by its caller: fields that already hold JSON (a page's
// model, its media lists) are moved into the object instead of copied, which
// a site of thousands of pages would otherwise pay for on every page.
template <class R, class Fields>
    requires(!std::is_lvalue_reference_v<R>)
OrderedJson record_to_json(R&& r, const Fields& fields) {
    OrderedJson j = OrderedJson::object();
    auto write = [&](const auto& f) {
        using Member = std::remove_cvref_t<decltype(r.*(f.member))>;
        if (!field_present(std::as_const(r), f)) return;
        if constexpr (std::is_same_v<Member, OrderedJson>) {
            j[f.key] = std::move(r.*(f.member));
        } else {
            j[f.key] = field_write(std::as_const(r), f);
        }
    };
    std::apply([&](const auto&... f) { (write(f), ...); }, fields);
    return j;
}

// A JSON number for a finite real, null otherwise (JSON has no NaN).
inline OrderedJson field_json(const std::optional<double>& v) {
    if (!v || !std::isfinite(*v)) return nullptr;
    return *v;
}

template <class T>
OrderedJson field_json(const std::optional<T>& v) {
    if (!v) return nullptr;
    return field_json(*v);
}

template <class T>
OrderedJson field_json(const std::vector<T>& v) {
    OrderedJson out = OrderedJson::array();
    for (const T& item : v) out.push_back(field_json(item));
    return out;
}

template <class T>
OrderedJson field_json(const T& v) {
    if constexpr (RecordWithFields<T>) return record_to_json(v);
    else return v;
}

// ---- reading ----

// The record from a JSON object through `JsonFields` (lib/json.h), so its
// failures read "struct {record}: kolom `key`: ..." and, for a required
// field, "struct {record}: kolom `key` wajib ada". Fields the object lacks
// keep their defaults; the first failure in list order is the one told.
template <class R, class Fields>
Result<R> record_from_json(const Json& j, const char* record, const Fields& fields,
                           NullField null = NullField::wrong_type) {
    R r{};
    JsonFields in(j, record, null);
    auto read = [&](const auto& f) {
        if (f.required) in.required(f.key, r.*(f.member));
        else in.read(f.key, r.*(f.member));
    };
    std::apply([&](const auto&... f) { (read(f), ...); }, fields);
    return in.finish(std::move(r));
}

// ---- the list itself ----

// The JSON keys of a list, in order.
template <class Fields>
std::vector<std::string_view> record_keys(const Fields& fields) {
    return std::apply([](const auto&... f) { return std::vector<std::string_view>{f.key...}; }, fields);
}

}  // namespace tk
