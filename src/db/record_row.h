// The row mapper of a record with a field list (lib/record_fields.h): the
// columns first, first + 1, ... read into the fields in list order, each by
// the strict reader of its type, so a column of the wrong storage class
// fails the row instead of turning into a default.
//
// A query that selects only some of a record's fields (a search hit without
// its computed snippet, the names of a taxon without their ids) maps through
// a part of the record's list, cut out with `fields_part`, so its columns
// still follow the list instead of being read one by one by hand. A row
// shaped for one walk alone (a repair's) gets a list of columns of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

#include "db/connection.h"
#include "lib/record_fields.h"

namespace tk {

// The strict column reader for a field's type.
template <class T>
Result<T> column_as(const db::Stmt& st, int index) {
    if constexpr (std::is_same_v<T, int64_t>) return st.int64(index);
    else if constexpr (std::is_same_v<T, std::optional<int64_t>>) return st.opt_int64(index);
    else if constexpr (std::is_same_v<T, bool>) return st.boolean(index);
    else if constexpr (std::is_same_v<T, std::string>) return st.text(index);
    else if constexpr (std::is_same_v<T, std::optional<std::string>>) return st.opt_text(index);
    else if constexpr (std::is_same_v<T, std::optional<double>>) return st.opt_real(index);
    else static_assert(sizeof(T) == 0, "no column reader for this field type");
}

// `count` fields of a list from position `from` on, in list order.
template <size_t from, size_t count, class Fields>
constexpr auto fields_part(const Fields& fields) {
    static_assert(from + count <= std::tuple_size_v<Fields>, "the part runs past the end of the list");
    return [&]<size_t... i>(std::index_sequence<i...>) { return std::make_tuple(std::get<from + i>(fields)...); }
    (std::make_index_sequence<count>{});
}

// A list of columns for a row record that has no JSON form: the members in
// the order the query selects them.
template <class R, class... T>
constexpr auto row_columns(T R::*... members) {
    return std::make_tuple(Field<R, T>{"", members}...);
}

// One column read by the strict reader of its type, for walks that gather a
// single column: `st.collect(column_of<int64_t>(0))`.
template <class T>
auto column_of(int index) {
    return [index](const db::Stmt& st) { return column_as<T>(st, index); };
}

// The first value that does not convert fails the row. Fields the list does
// not name keep their defaults.
template <class R, class Fields>
Result<R> record_from_row(const db::Stmt& st, int first, const Fields& fields) {
    R r{};
    std::optional<Error> error;
    int column = first;
    std::apply(
        [&](const auto&... f) {
            (... && [&](const auto& one) {
                auto v = column_as<std::remove_cvref_t<decltype(r.*(one.member))>>(st, column++);
                if (!v) {
                    error = std::move(v).error();
                    return false;
                }
                r.*(one.member) = std::move(*v);
                return true;
            }(f));
        },
        fields);
    if (error) return fail(std::move(*error));
    return r;
}

// The row mapper of a list, for `Stmt::collect`.
template <class R, class Fields>
auto record_reader(const Fields& fields, int first = 0) {
    return [fields, first](const db::Stmt& st) { return record_from_row<R>(st, first, fields); };
}

}  // namespace tk
