// What the NC and work commands reach in the run loop's and the view's
// modules. Kept in a file of its own: those headers name the run commands
// and the mouse modes their own way, apart from records/commands.h.
#pragma once

#include <cstdint>

#include "common/geometry.h"

void link_repaint_tool_display();            // the tool display window, when shown
void link_move_tool_image(const Vector& p);  // the tool image to a control point
void link_draw_block_status();
void link_set_stop_position(const Vector& p);
void link_clear_hand_stroke();
void link_clear_picked_line();
