/*
 * Forwards one call to the registration functions of the eight dialog groups and adds nothing of
 * its own. A new group of dialogs needs its call added here to be covered by the start-up
 * registration.
 */
#include "app/dialogs/shell_dialogs.h"

#include "app/dialogs/menu_dialogs.h"
#include "app/dialogs/offset_dialogs.h"
#include "app/dialogs/paint_dialogs.h"
#include "app/dialogs/run_dialogs.h"
#include "app/dialogs/setting_dialogs.h"
#include "app/dialogs/tool_display_dialog.h"
#include "app/dialogs/work_definition_dialogs.h"
#include "app/dialogs/work_dialogs.h"

void register_shell_dialog_templates() {
  register_offset_dialog_templates();
  register_run_dialog_templates();
  register_work_dialog_templates();
  register_work_definition_dialog_templates();
  register_setting_dialog_templates();
  register_paint_dialog_templates();
  register_menu_dialog_templates();
  register_tool_display_template();
}
