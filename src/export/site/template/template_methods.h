// The global functions of the engine (range, dict, namespace, cycler,
// joiner) and the methods of its values that template authors copy from
// Python: "a".title(), ", ".join(xs), d.items(), xs.index(x), c.next().
// Methods that change a list or map in place are not among them: values a
// page computes with are shared, so such a method is refused when a pack is
// installed instead of changing them behind other names' backs.
#pragma once

#include <optional>

#include "export/site/template/template_ast.h"

namespace tk::tpl {

// Whether a name is a global function of the engine.
bool global_known(std::string_view name);
// A global of the reference engine this engine does not have (lipsum).
bool global_unbuilt(std::string_view name);
// Whether some value of the engine has a method of this name.
bool method_known(std::string_view name);
// A method of Python's texts, lists or maps this engine does not have
// (append, update, encode, ...), so a call of it can be refused by name.
bool method_unbuilt(std::string_view name);

// Python's str.splitlines(keepends), and str.center().
MeteredVector<std::string_view> text_lines(std::string_view s, bool keepends = false);
std::string text_center(std::string_view s, int64_t width, std::string_view fill);

// A global function called by name; none when the name is no global.
Result<std::optional<Value>> call_global(std::string_view name, const CallArgs& args);
// A helper called as a function (a joiner).
Result<std::optional<Value>> call_object(const Value& obj, const CallArgs& args);
// A method of a value; none when the value has no such method.
Result<std::optional<Value>> call_method(const Value& obj, std::string_view name, const CallArgs& args);

}  // namespace tk::tpl
