// Stands for a file of the database layer that calls into the command
// layer above it. Its link check must fail on exactly that call.
#include "commands/args.h"

namespace tk {

bool planted_upward_call() { return Args::parse("planted", "{}").has_value(); }

}  // namespace tk
