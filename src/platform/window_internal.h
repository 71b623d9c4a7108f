// The window object behind a WindowHandle; shared by the window model, the
// menu code and the dialog manager only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dialog.h"
#include "platform/window.h"

struct DialogData;

struct Window {
  std::string class_name;
  WindowProc proc = nullptr;
  std::string text;
  uint32_t style = 0;
  uint32_t ex_style = 0;
  Window* parent = nullptr;  // children only
  Window* owner = nullptr;   // top-level windows only
  std::vector<Window*> children;
  Rect rect{0, 0, 0, 0};  // screen coordinates, or the parent's client coordinates for a child
  Rect restore_rect{0, 0, 0, 0};  // the rectangle before minimizing or maximizing
  bool visible = false;
  bool enabled = true;
  bool minimized = false;
  bool maximized = false;
  bool topmost = false;
  uint32_t raised = 0;  // bring_window_to_top calls
  bool alive = true;
  bool destroying = false;
  bool has_update = false;
  bool update_erase = false;
  bool painting = false;
  Rect update{0, 0, 0, 0};  // bounding box of the update region, client coordinates
  MenuHandle menu = nullptr;
  intptr_t user_data = 0;
  std::map<std::string, void*> props;
  int id = 0;          // control id of a child
  std::unique_ptr<DialogData> dialog;
  std::unique_ptr<ControlState> control;
  ~Window();
};

// The dialog part of a dialog window.
struct DialogData {
  int template_id = 0;
  DialogProc proc = nullptr;
  bool modal = false;
  bool ended = false;
  int64_t result = 0;
};

// The client rectangle's offset inside the window rectangle.
Point client_origin_offset(const Window* w);
// Marks a window changed for the backend.
void notify_backend_changed(WindowHandle w);
// Window-system reset helpers of the menu and dialog code.
void reset_menus_internal();
void reset_dialogs_internal();
// Frees a menu tree without checking that it is registered.
void free_window_menu(MenuHandle menu);
