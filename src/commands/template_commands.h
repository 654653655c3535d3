// The template manager's commands: list, export, import, copy and delete of
// site templates, and the page preview of one taxon.
#pragma once

#include "commands/handler.h"

namespace tk {

CommandResult cmd_templates_list(AppState& st, const Args& a);
CommandResult cmd_template_export(AppState& st, const Args& a);
CommandResult cmd_template_import(AppState& st, const Args& a);
CommandResult cmd_template_duplicate(AppState& st, const Args& a);
CommandResult cmd_template_delete(AppState& st, const Args& a);
CommandResult cmd_preview_sheet(AppState& st, const Args& a);
CommandResult cmd_preview_cancel(AppState& st, const Args& a);

}  // namespace tk
