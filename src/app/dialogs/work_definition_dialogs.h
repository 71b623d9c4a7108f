// Defining a new work: by two corner points (the work box) or by a size
// aligned to the program origin (INITIAL SIZE2), each with the work pitch
// and the choice of the new control point.
#pragma once

#include <cstdint>

#include "platform/handles.h"

constexpr int IDD_WORK_BY_2POINTS = 148;
constexpr int IDD_WORK_BY_ORIGIN = 275;

// Called after the pitch dialog was confirmed from "Detail", so that the
// shell can take the new pitch when there is no work yet and redraw its
// pitch status cell. Null: nothing beyond the dialog's own field.
extern void (*g_work_pitch_changed_hook)();

void register_work_definition_dialog_templates();
int64_t work_by_2points_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t work_by_origin_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);

// 1 OK (the command builds the new work), 0 CANCEL.
int64_t show_work_by_2points_dialog(WindowHandle owner);
int64_t show_work_by_origin_dialog(WindowHandle owner);
