#include "commands/export_commands.h"

namespace tk {

CommandResult cmd_export_run(AppState&, const Args&) { return fail(command_not_built("export_run")); }

CommandResult cmd_preview_sheet(AppState&, const Args&) { return fail(command_not_built("preview_sheet")); }

CommandResult cmd_templates_list(AppState&, const Args&) { return fail(command_not_built("templates_list")); }

CommandResult cmd_template_export(AppState&, const Args&) { return fail(command_not_built("template_export")); }

CommandResult cmd_template_import(AppState&, const Args&) { return fail(command_not_built("template_import")); }

CommandResult cmd_template_duplicate(AppState&, const Args&) { return fail(command_not_built("template_duplicate")); }

CommandResult cmd_template_delete(AppState&, const Args&) { return fail(command_not_built("template_delete")); }

}  // namespace tk
