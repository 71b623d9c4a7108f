// Dialogs around a run: the optional block skip switches, the choices of
// the cut-and-optimize run and the removed volume. Block skip and optimize
// edit private copies and store them on OK; nothing reaches the INI here.
#pragma once

#include <cstdint>
#include <string>

#include "platform/handles.h"

constexpr int IDD_CUTTING_VOLUME = 220;
constexpr int IDD_OPTIMIZE_NC = 227;
constexpr int IDD_OPTIONAL_BLOCK_SKIP = 236;

void register_run_dialog_templates();
int64_t optional_block_skip_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t optimize_nc_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t cutting_volume_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);

// Entry points: 1 OK (the optimize run goes on), 0 CANCEL. The volume
// dialog shows g_cutting_volume as it stands (the caller computes it).
int64_t show_optional_block_skip_dialog(WindowHandle owner);
int64_t show_optimize_nc_dialog(WindowHandle owner);
int64_t show_cutting_volume_dialog(WindowHandle owner);

// The text the volume dialog shows for a volume in mm³.
std::string format_cutting_volume(double volume_mm3, int32_t unit_m3, int32_t english);
