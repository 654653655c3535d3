// Python's two ways of formatting a text, as template authors copy them
// from Jinja's documentation: `"%s: %d" % (a, b)` and the `format` filter,
// and the `.format()` method with its format specifications. Trusted HTML
// stays trusted and the plain values put into it are escaped, as Markup
// does. Failures carry only what went wrong; the renderer adds the file
// and line.
#pragma once

#include "export/site/template/template_ast.h"

namespace tk::tpl {

// `fmt % arg`: a tuple gives the positional values, a map the `%(name)s`
// ones, anything else is the one value.
Result<Value> percent_format(const Value& fmt, const Value& arg);

// `fmt.format(*args, **kwargs)`.
Result<Value> str_format(const Value& fmt, const CallArgs& args);

// Python's `format(value, spec)` for one value.
Result<std::string> format_spec_apply(const Value& v, std::string_view spec);

}  // namespace tk::tpl
