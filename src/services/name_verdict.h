// The system's verdict on a successful name look-up: whether the project's
// name is fine as it stands, needs an update, is a synonym, or was not found,
// with one message per finding for the person reviewing the results.
#pragma once

#include "repo/name_check.h"

namespace tk {

// Sets `verdict` and appends the findings to `differences`. Names and
// authorships are compared by name_compare_key, so case, blanks and the
// space after an abbreviating full stop make no difference.
NameCheck name_check_verdict(NameCheck c);

}  // namespace tk
