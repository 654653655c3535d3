// The row mapper of a record with a field list (lib/record_fields.h): the
// columns first, first + 1, ... read into the fields in list order, each by
// the strict reader of its type, so a column of the wrong storage class
// fails the row instead of turning into a default.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>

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

// The first value that does not convert fails the row.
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

}  // namespace tk
