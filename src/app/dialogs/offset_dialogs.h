// The tool-offset (D or H codes with wear) and work-coordinate dialogs:
// tabbed pages over a private copy of the controller's memories, stored on
// OK and, with "Modify CTL-File" on and a value really changed, written
// back into the controller table's MEMORY lines.
#pragma once

#include <cstdint>

#include "platform/handles.h"

constexpr int IDD_DH_CODES = 234;
constexpr int IDD_WORK_COORDINATES = 263;

extern int32_t g_dh_dialog_kind;   // 0 D codes, 1 H codes
extern int32_t g_modify_ctl_file;  // the "Modify CTL-File" box of both dialogs, 1 at start

// The write-back the dialogs call; tests replace them.
struct CtlRewriteHooks {
  int32_t (*tool_offsets)(int32_t kind);
  int32_t (*work_offsets)();
};
extern CtlRewriteHooks g_ctl_rewrite_hooks;

void register_offset_dialog_templates();
int64_t dh_code_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t workpiece_coordinate_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);

// Entry points of the commands: kind 0 D codes, 1 H codes. 1 OK, 0 CANCEL.
int64_t show_dh_code_dialog(WindowHandle owner, int32_t kind);
int64_t show_work_coordinate_dialog(WindowHandle owner);

void reset_offset_dialogs();  // tests
