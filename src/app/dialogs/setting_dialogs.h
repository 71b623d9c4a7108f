// Small dialogs that edit one group of settings in memory (pitches, the
// control point, fitting on resize, expand rate, hand-tool sizes, what is
// saved at exit) and the modeless box about the control basis point. None
// writes the INI file.
#pragma once

#include <cstdint>

#include "platform/handles.h"

constexpr int IDD_RESIZE_WORK = 127;
constexpr int IDD_TOOL_PARAMETER = 137;
constexpr int IDD_PITCH = 139;
constexpr int IDD_CONTROL_POINT = 155;
constexpr int IDD_EXPAND_RATE = 162;
constexpr int IDD_INITIAL_CONDITION = 207;
constexpr int IDD_CONTROL_BASIS_POINT = 225;

void register_setting_dialog_templates();
int64_t pitch_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
// lparam of WM_INITDIALOG: the double[3] point edited in place on OK.
int64_t control_point_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t resize_work_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t expand_rate_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t tool_parameter_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t initial_condition_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t control_basis_point_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);

// Entry points: 1 OK, 0 CANCEL. The pitch dialog's two automatic flags
// change as they are clicked, also when it is cancelled.
int64_t show_pitch_dialog(WindowHandle owner);
int64_t show_control_point_dialog(WindowHandle owner, double point[3]);
int64_t show_resize_work_dialog(WindowHandle owner);
int64_t show_expand_rate_dialog(WindowHandle owner);
int64_t show_tool_parameter_dialog(WindowHandle owner);
int64_t show_initial_condition_dialog(WindowHandle owner);
// Modeless; the owner destroys it (the box only hides itself).
WindowHandle create_control_basis_point_dialog(WindowHandle owner);
