#include "commands/import_commands.h"

namespace tk {

CommandResult cmd_import_preview(AppState&, const Args&) { return fail(command_not_built("import_preview")); }

CommandResult cmd_import_run(AppState&, const Args&) { return fail(command_not_built("import_run")); }

CommandResult cmd_import_dwca(AppState&, const Args&) { return fail(command_not_built("import_dwca")); }

CommandResult cmd_import_xml(AppState&, const Args&) { return fail(command_not_built("import_xml")); }

}  // namespace tk
