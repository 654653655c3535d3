// Operators, subscripts, the loop object and the few callables of the
// engine, with Python's semantics. Failures carry only what went wrong; the
// renderer adds the file and line.
#pragma once

#include <optional>

#include "export/site/template/template_ast.h"

namespace tk::tpl {

// The state behind `loop` inside a for body.
struct LoopState {
    const ValueList* items;
    int64_t index0;
    const ForStmt* node = nullptr;  // for loop(...) of a recursive loop
    int depth = 0;                  // levels of loop(...) above this one
    ValueList last;                 // the values loop.changed() saw last
    bool seen = false;
};

Result<Value> loop_attr(const LoopState& loop, std::string_view name);
Result<Value> unary_op(bool negate, const Value& v);
Result<Value> binary_op(BinOp op, const Value& a, const Value& b, bool autoescape);
Result<bool> compare_op(CmpOp op, const Value& a, const Value& b);
// obj[key] on a defined value; a missing entry is undefined.
Value get_item(const Value& obj, const Value& key);
Result<Value> slice_value(const Value& obj, std::optional<int64_t> start, std::optional<int64_t> stop,
                          std::optional<int64_t> step);
// Python str.replace(); a negative count replaces all.
std::string replace_text(std::string_view s, std::string_view old, std::string_view with, int64_t count);
// The length replace_text() would give, without making it.
uint64_t replace_size(std::string_view s, std::string_view old, std::string_view with, int64_t count);

// The code point starting at byte i of a UTF-8 text, and its length.
uint32_t decode_at(std::string_view s, size_t i, size_t& len);
// Python's str.isspace() for one code point.
bool is_py_space(uint32_t cp);

// Python str.strip() family on whitespace or on a set of characters.
std::string_view strip_text(std::string_view s, bool left, bool right, const std::string* chars = nullptr);

}  // namespace tk::tpl
