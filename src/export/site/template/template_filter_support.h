// What the families of standard filters share: reading their arguments,
// turning values into text and reading an attribute path of an item.
#pragma once

#include "export/site/template/template_env.h"

namespace tk::tpl {

// Reads a filter's arguments by position or name; returns the engine's
// message from the filter when they do not fit.
#define TK_ARGS(reader_name, ...)               \
    ArgReader reader_name(args, {__VA_ARGS__}); \
    if (auto e_ = reader_name.check()) return fail(*e_)

// The text of a value as `str()` gives it, keeping trusted HTML trusted.
Value soft_text(const Value& v);
Result<int64_t> int_arg(const Value* v, int64_t dflt, std::string_view what);
bool truthy_arg(const Value* v, bool dflt);
// The items a filter walks: undefined walks none.
Result<ValueList> items_of(const Value& v);
// An attribute path ("a.b" or "0") of an item, as the reference engine's
// attribute filters read it.
Value attribute_of(const Value& item, std::string_view path);
// The order of sort(): texts without case unless asked, numbers by value.
Result<int> sort_compare(const Value& a, const Value& b, bool case_sensitive);

// Filters that lay text or lists out: indent, center, wordwrap, slice,
// groupby, dictsort, xmlattr, urlize, format, filesizeformat, pprint,
// forceescape, random.
void add_layout_filters(FunctionTables& tables);

}  // namespace tk::tpl
