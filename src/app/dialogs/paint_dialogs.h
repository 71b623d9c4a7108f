// Dialogs choosing how marks on the work are changed or shown: the pen to
// peel off, the pen or paint mark to widen, the discoloration band and the
// difference paint against the basic model.
#pragma once

#include <cstdint>

#include "platform/handles.h"

constexpr int IDD_DISCOLORATION = 217;
constexpr int IDD_CLEAR_PENKI = 219;
constexpr int IDD_DIFFERENCE_PENKI = 271;
constexpr int IDD_EMPHASIS_PEN = 272;

// The commands' parameters these dialogs set.
extern int32_t g_pen_to_clear;     // 1-7 a pen, 8 all pens; 0 none chosen
extern int32_t g_emphasis_pen;     // 1-7 a pen, 99 the paint mark
extern double g_emphasis_width;

void register_paint_dialog_templates();
int64_t clear_penki_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t emphasis_pen_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t discoloration_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);
int64_t difference_penki_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t lparam);

// 1 OK (or a pen chosen), 0 CANCEL.
int64_t show_clear_penki_dialog(WindowHandle owner);
int64_t show_emphasis_pen_dialog(WindowHandle owner);
int64_t show_discoloration_dialog(WindowHandle owner);
int64_t show_difference_penki_dialog(WindowHandle owner);
