/*
 * Clicks buttons of the command menu and reads the fields of the version dialog, comparing both
 * with fixed keys and texts. The menu test gives the menu an owner window whose procedure records
 * the key messages it gets, so a click travels from button to owner to g_keys. The version dialog
 * is checked by a script that must be set before the dialog is shown, because the show call
 * returns only once the dialog has ended.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/dialogs/menu_dialogs.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "platform/dialog.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "view/mouse_view.h"
#include "workmodel/work_grid.h"

namespace {

struct Key {
  uint64_t key;
  int32_t from_menu;
};
std::vector<Key> g_keys;

LResult owner_proc(WindowHandle w, uint32_t message, WParam wparam, LParam lparam) {
  if (message == WM_KEYDOWN) {
    g_keys.push_back({wparam, g_key_from_command_menu});
    g_key_from_command_menu = 0;  // the key handler clears it
    return 0;
  }
  return def_window_proc(w, message, wparam, lparam);
}

TEST(MenuDialogs, CommandMenuSendsKeysToItsOwner) {
  register_class({"DialogsTestOwner", owner_proc});
  WindowHandle owner = create_window("DialogsTestOwner", "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                     nullptr);
  ASSERT_NE(owner, nullptr);
  g_command_menu_labels[0] = "Menu";
  g_command_menu_labels[19] = "Clear";
  WindowHandle menu = create_command_menu(owner);
  ASSERT_NE(menu, nullptr);
  EXPECT_EQ(get_window_text(menu), "Menu");
  EXPECT_EQ(get_dlg_item_text(menu, 221), "Clear");
  g_keys.clear();
  g_key_from_command_menu = 0;
  DialogDriver d(menu);
  d.click(165);
  d.click(221);
  d.click(224);
  ASSERT_EQ(g_keys.size(), 3u);
  EXPECT_EQ(g_keys[0].key, static_cast<uint64_t>('R'));
  // The flag is 1 with 'R' but 0 with key 67 ('C'): owner_proc cleared it after the first key, and
  // the click on 221 did not set it again.
  EXPECT_EQ(g_keys[0].from_menu, 1);
  EXPECT_EQ(g_keys[1].key, 67u);
  EXPECT_EQ(g_keys[1].from_menu, 0);
  EXPECT_EQ(g_keys[2].key, static_cast<uint64_t>('0'));
  send_message(menu, WM_MOVE, 0, 0);
  EXPECT_EQ(get_focus(), owner);
  destroy_window(menu);
  destroy_window(owner);
  g_command_menu_labels[0].clear();
  g_command_menu_labels[19].clear();
}

TEST(MenuDialogs, VersionDialog) {
  EXPECT_EQ(format_kb(4000000 / 1024), "3,906");
  // The fraction is cut off, not rounded; rounding would give "1,000".
  EXPECT_EQ(format_kb(999.9), "999");
  reset_work_grid();
  g_wheel_support = 2;
  set_dialog_script(IDD_VERSION, [](DialogDriver& d) {
    EXPECT_EQ(d.text(1279), "undefined ");
    EXPECT_EQ(d.text(1087), "(Wheel Type/NT)");
    // rfind with start position 0 can match at the very beginning alone, so this is a prefix test.
    EXPECT_EQ(d.text(1089).rfind("OS: ", 0), 0u);
    EXPECT_EQ(d.text(1088), std::string("VOXMILNC ") + kProgramEdition);
    EXPECT_FALSE(d.text(1274).empty());
    d.press_cancel();
  });
  EXPECT_EQ(show_version_dialog(nullptr), IDCANCEL);
  clear_dialog_scripts();
  g_wheel_support = 0;
}

}  // namespace
