/*
 * Builds two dialogs from control tables and answers their messages. The command menu turns a
 * button click into a WM_KEYDOWN sent to its owner window, so the owner's key handling does the
 * work and the focus keeps going back there. One button table drives the layout, the labels and
 * the lookup of a clicked id, so its order matters in all three places. The version dialog fills
 * its fixed figures when it opens and refreshes the free memory and the window count from a
 * one-second timer. Both entry points register the templates before they create a dialog.
 */
#include "app/dialogs/menu_dialogs.h"

#include <vector>

#include "app/dialogs/dialog_fields.h"
#include "app/environment.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/message_file.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/window_enum.h"
#include "settings/settings.h"
#include "view/mouse_view.h"
#include "workmodel/work_grid.h"

const char* const kProgramEdition = "0.1 Linux Edition";

namespace {

// The key is sent as a virtual-key code. For digits and capital letters that code equals the
// character, so the char can go into the message unchanged; a lower-case letter here would name a
// different key.
struct MenuButton {
  int id;
  char key;
};
// In label-slot order (slot 1 first).
const MenuButton kButtons[20] = {{165, 'R'}, {184, 'F'}, {223, 'Z'}, {218, 'W'}, {222, 'S'}, {175, '1'}, {176, '2'},
                                 {177, '3'}, {178, '4'}, {217, '5'}, {214, '6'}, {215, '7'}, {216, '8'}, {219, '9'},
                                 {224, '0'}, {182, 'U'}, {183, 'D'}, {185, 'P'}, {221, 'C'}, {220, 'B'}};
// The last two (C and B) are not marked as coming from the menu.
constexpr int kMarkedButtons = 18;

// Rows are 12 units apart, and the last two are set 4 lower to make room for the etched line. Row
// 17 starts at 206 and ends at 218, the line lies at 219 and row 18 starts at 222. Row 19 ends at
// 246, inside the template height of 250, so a further row needs a taller template.
std::vector<DialogControlTemplate> menu_controls() {
  std::vector<DialogControlTemplate> c;
  for (int i = 0; i < 20; ++i) {
    const int y = 2 + i * 12 + (i >= kMarkedButtons ? 4 : 0);
    if (i == kMarkedButtons) c.push_back({ControlKind::Etched, -1, 0, y - 3, 32, 1, "", nullptr, 0});
    c.push_back({ControlKind::PushButton, kButtons[i].id, 0, y, 32, 12, "", nullptr, 0});
  }
  return c;
}

constexpr uint64_t kVersionTimer = 1;

// The result can still be null when neither window exists, so the callers test it before they use
// it.
WindowHandle menu_owner(WindowHandle dialog) {
  WindowHandle owner = get_owner(dialog);
  return owner ? owner : get_parent(dialog);
}

// Used for the first display and for each timer tick. The totals come back from the same call but
// are dropped here, because WM_INITDIALOG has already shown them.
void show_free_figures(WindowHandle dialog) {
  double total_phys = 0, avail_phys = 0, total_page = 0, avail_page = 0, total_virtual = 0, avail_virtual = 0;
  get_memory_status_kb(total_phys, avail_phys, total_page, avail_page, total_virtual, avail_virtual);
  set_dlg_item_text(dialog, 1275, format_kb(avail_phys).c_str());
  set_dlg_item_text(dialog, 1277, format_kb(avail_page).c_str());
  set_dlg_item_int(dialog, 1278, list_other_windows(dialog), true);
}

const DialogControlTemplate kVersionControls[] = {
    {ControlKind::Static, 1088, 8, 8, 200, 10, "", nullptr, SS_LEFT},
    {ControlKind::Static, 1087, 8, 20, 200, 10, "（No Wheel）", nullptr, SS_LEFT},
    {ControlKind::Static, 1089, 8, 32, 200, 10, "", nullptr, SS_LEFT},
    {ControlKind::GroupBox, -1, 4, 46, 210, 54, "Memory", nullptr, 0},
    {ControlKind::Static, -1, 70, 56, 60, 10, "Total(KB)", nullptr, SS_RIGHT},
    {ControlKind::Static, -1, 140, 56, 60, 10, "Free(KB)", nullptr, SS_RIGHT},
    {ControlKind::Static, -1, 10, 68, 50, 10, "Physical", nullptr, SS_LEFT},
    {ControlKind::Static, 1274, 70, 68, 60, 10, "", nullptr, SS_RIGHT},
    {ControlKind::Static, 1275, 140, 68, 60, 10, "", nullptr, SS_RIGHT},
    {ControlKind::Static, -1, 10, 82, 50, 10, "Virtual", nullptr, SS_LEFT},
    {ControlKind::Static, 1276, 70, 82, 60, 10, "", nullptr, SS_RIGHT},
    {ControlKind::Static, 1277, 140, 82, 60, 10, "", nullptr, SS_RIGHT},
    {ControlKind::Static, -1, 8, 106, 80, 10, "Top Level Windows", nullptr, SS_LEFT},
    {ControlKind::Static, 1278, 140, 106, 60, 10, "", nullptr, SS_RIGHT},
    {ControlKind::Static, -1, 8, 120, 80, 10, "Work Size", nullptr, SS_LEFT},
    {ControlKind::Static, 1279, 100, 120, 80, 10, "", nullptr, SS_RIGHT},
    {ControlKind::Static, -1, 182, 120, 20, 10, "(KB)", nullptr, SS_LEFT},
    {ControlKind::PushButton, IDOK, 164, 136, 50, 14, "OK", nullptr, BS_DEFPUSHBUTTON | WS_TABSTOP},
};

}  // namespace

// Negative figures become 0 and the fraction is cut, not rounded: 1234567.9 turns into 1234567
// before the separators go in.
std::string format_kb(double kb) {
  std::string s = std::to_string(static_cast<int64_t>(kb < 0 ? 0 : kb));
  insert_thousands_separators(s);
  return s;
}

// The templates hold bare pointers to their control arrays, so the vector and both templates are
// static and outlive the call. Later calls pass the same addresses again.
void register_menu_dialog_templates() {
  static const std::vector<DialogControlTemplate> menu = menu_controls();
  static const DialogTemplate menu_template = {IDD_COMMAND_MENU, 0, 0, 32, 250, "", "",
                                               WS_POPUP | WS_CAPTION, WS_EX_TOOLWINDOW, menu.data(), menu.size()};
  static const DialogTemplate version_template = {IDD_VERSION, 0, 0, 220, 156, "バージョン/環境情報",
                                                  "Version/Environment",
                                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, WS_EX_TOPMOST,
                                                  kVersionControls,
                                                  sizeof kVersionControls / sizeof kVersionControls[0]};
  register_dialog_template(&menu_template);
  register_dialog_template(&version_template);
}

int64_t command_menu_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  switch (message) {
    case WM_INITDIALOG:
      set_window_text(dialog, g_command_menu_labels[0].c_str());
      // Slot 0 is the caption, so button i takes slot i + 1: the first button, id 165, gets slot 1
      // and the last, id 220, gets slot 20. The label array therefore needs at least 21 entries.
      for (int i = 0; i < 20; ++i) set_dlg_item_text(dialog, kButtons[i].id, g_command_menu_labels[i + 1].c_str());
      return 0;  // the focus stays with the main window
    case WM_COMMAND: {
      const int id = static_cast<int>(loword(wparam));
      WindowHandle owner = menu_owner(dialog);
      // No button of the column carries this id; in Win32 dialogs Enter can raise it. It is
      // answered by returning the focus, and the menu stays open.
      if (id == IDOK) {
        if (owner) set_focus(owner);
        return 1;
      }
      if (id == IDCANCEL) {  // the frame's close box: hidden as by its menu entry
        show_window(dialog, SW_HIDE);
        // The setting is cleared before the menu checks are updated, so that a check derived from
        // it is drawn in its new state.
        g_settings.save.view_p = 0;
        update_menu_checks(g_main_menu);
        if (owner) set_focus(owner);
        return 1;
      }
      for (int i = 0; i < 20; ++i)
        if (kButtons[i].id == id) {
          // Set before the send, because send_message runs the owner's handler before it returns
          // and the handler must find the mark already there. Rows 18 and 19 skip it.
          if (i < kMarkedButtons) g_key_from_command_menu = 1;
          if (owner) send_message(owner, WM_KEYDOWN, static_cast<WParam>(kButtons[i].key), 0);
          return 1;
        }
      return 0;
    }
    case WM_MOVE:
    case WM_NCMOUSEMOVE:
      // Dragging the menu or passing the mouse over its frame gives the focus back to the main
      // window, so typed keys keep going there.
      if (WindowHandle owner = menu_owner(dialog)) set_focus(owner);
      return 0;
    default:
      return 0;
  }
}

int64_t version_dialog_proc(WindowHandle dialog, uint32_t message, uint64_t wparam, int64_t) {
  switch (message) {
    case WM_INITDIALOG: {
      set_window_pos(dialog, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
      set_dlg_item_text(dialog, 1088, (std::string("VOXMILNC ") + kProgramEdition).c_str());
      // Other values of g_wheel_support leave the template's "No Wheel" text in place.
      if (g_wheel_support == 1) set_dlg_item_text(dialog, 1087, "(Wheel Type/98)");
      if (g_wheel_support == 2) set_dlg_item_text(dialog, 1087, "(Wheel Type/NT)");
      const uint64_t work = estimate_work_memory();
      // The division is in whole numbers, so 5000 shows as 4 and an estimate from 1 to 1023 shows
      // as 0. An estimate of exactly 0 is shown as undefined instead.
      set_dlg_item_text(dialog, 1279, work == 0 ? "undefined " : format_kb(static_cast<double>(work / 1024)).c_str());
      // The system this copy runs on, as the environment report names it.
      set_dlg_item_text(dialog, 1089, ("OS: " + (g_os_name.empty() ? std::string("Linux") : g_os_name)).c_str());
      double total_phys = 0, avail_phys = 0, total_page = 0, avail_page = 0, total_virtual = 0, avail_virtual = 0;
      get_memory_status_kb(total_phys, avail_phys, total_page, avail_page, total_virtual, avail_virtual);
      set_dlg_item_text(dialog, 1274, format_kb(total_phys).c_str());
      set_dlg_item_text(dialog, 1276, format_kb(total_page).c_str());
      // Called directly once, since the first tick arrives a second later and the free figures
      // would be blank until then.
      show_free_figures(dialog);
      set_timer(dialog, kVersionTimer, 1000, nullptr);
      return 1;
    }
    case WM_TIMER:
      if (wparam == kVersionTimer) show_free_figures(dialog);
      return 1;
    case WM_COMMAND: {
      const int id = static_cast<int>(loword(wparam));
      if (id != IDOK && id != IDCANCEL) return 0;
      // Stopped before the dialog ends, so that no tick tries to write into controls that are
      // going away.
      kill_timer(dialog, kVersionTimer);
      end_dialog(dialog, id);
      return 1;
    }
    default:
      return 0;
  }
}

WindowHandle create_command_menu(WindowHandle owner) {
  // Registration comes first because create_dialog is given just the id and needs a template known
  // under it.
  register_menu_dialog_templates();
  return create_dialog(IDD_COMMAND_MENU, owner, command_menu_dialog_proc, 0);
}

int64_t show_version_dialog(WindowHandle owner) {
  register_menu_dialog_templates();
  return dialog_box(IDD_VERSION, owner, version_dialog_proc, 0);
}
