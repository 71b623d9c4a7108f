// The parameter dialogs of the work commands. Each only edits parameter
// globals; the command that opened it runs the operation when the dialog
// ends with 1 (OK), while 0 (CANCEL) changes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"

constexpr int IDD_WORK_OFFSET = 201;
constexpr int IDD_XYZ_CUT = 216;
constexpr int IDD_ROTATION_MIRROR = 223;
constexpr int IDD_MOVE_WORK = 224;
constexpr int IDD_MERGE_WORK = 273;
constexpr int IDD_THIN = 274;
constexpr int IDD_REVERSE_SETTING = 159;
constexpr int IDD_ROTARY_METHOD = 235;

void register_work_dialog_templates();
int64_t rotation_mirror_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t move_work_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t merge_work_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t offset_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t xyz_cut_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t thin_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
// lparam of WM_INITDIALOG: the kind of the file being loaded (the chosen
// filter index: 1 DMF, 2 STL, above 5 a loader plug-in's file).
int64_t reverse_setting_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t rotary_method_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);

// Entry points of the commands: 1 OK, 0 CANCEL.
int64_t show_rotation_mirror_dialog(WindowHandle owner);
int64_t show_move_work_dialog(WindowHandle owner);
int64_t show_merge_work_dialog(WindowHandle owner);
int64_t show_work_offset_dialog(WindowHandle owner);
int64_t show_xyz_cut_dialog(WindowHandle owner);
int64_t show_thin_dialog(WindowHandle owner);
// For a load: the turn-over mode and keep flags, and the rotary transform
// (axis, centre, angle; the command sets the cosine and sine).
int64_t show_reverse_setting_dialog(WindowHandle owner, int32_t file_kind);
int64_t show_rotary_method_dialog(WindowHandle owner, int32_t file_kind);

// "It cannot enlarge." of the XYZ-cut spin buttons.
void show_cannot_enlarge(WindowHandle owner);

// The file sizes the thin dialog shows for a count and the edge modes
// (1 add, else cut), from the lattice in force.
int64_t thinned_dmf_size(int32_t count, int32_t x_edge, int32_t y_edge, int32_t save_level);
int64_t thinned_dme_size(int32_t count, int32_t x_edge, int32_t y_edge);
