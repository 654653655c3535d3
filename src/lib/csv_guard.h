// The guard a CSV cell gets against spreadsheets that run it as a formula,
// and its undoing when the program reads its own CSV back.
#pragma once

#include <string>
#include <string_view>

namespace tk {

// Whether a spreadsheet opening the cell would take it for a formula: it
// begins with "=", "+", "@", a tab or a carriage return, or with "-", and
// is not a number or a list of numbers (a coordinate pair). Such a cell is
// written with a leading apostrophe, which spreadsheets read as "text".
bool csv_cell_is_formula(std::string_view cell);
// The cell as a text column writes it: with the apostrophe when it needs one.
std::string csv_cell_safe(std::string_view cell);
// The cell as it was before `csv_cell_safe`: one leading apostrophe goes
// where it guards a cell beginning with "=", "+", "-" or "@" that the guard
// would have been put before; every other cell stays as it is.
std::string_view csv_cell_unguard(std::string_view cell);

}  // namespace tk
