/*
 * Runs dialogs, menus, accelerators and the common dialogs with no user present: a script or
 * responder gives the answers a person would give. For a modal dialog the script must be set
 * before dialog_box, since that call returns only once the dialog has ended. Meanwhile
 * test_dialog_proc records what reaches it in g_seen, which the tests compare afterwards. Tests of
 * modeless dialogs create the window, send it messages directly and destroy it themselves. The
 * menu and common dialog tests do not use the DialogTest fixture, so they reset the window system
 * on their own.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/message_file.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/dialog_common.h"
#include "platform/menu.h"
#include "platform/message_box.h"

namespace {

// The three radio ids must stay consecutive, because check_radio_button and the loop under IDOK
// treat them as a range from A to C.
enum : int {
  IDD_TEST = 9001,
  IDC_NAME = 100,
  IDC_RADIO_A = 101,
  IDC_RADIO_B = 102,
  IDC_RADIO_C = 103,
  IDC_CHECK = 104,
  IDC_TABS = 105,
  IDC_SPIN = 106,
  IDC_LABEL = 107,
  IDC_SWATCH = 108,
};

// The order of the rows is also the keyboard order: the edit is the first tab stop and radio A the
// next. WS_GROUP on radio A and again on the check box bounds the radio group. The two texts are
// Japanese and English, and a null English text falls back to the Japanese one.
const DialogControlTemplate kControls[] = {
    {ControlKind::Static, IDC_LABEL, 4, 4, 40, 8, "名前", "Name", 0},
    {ControlKind::Edit, IDC_NAME, 50, 4, 60, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::RadioButton, IDC_RADIO_A, 4, 20, 30, 10, "A", nullptr, BS_AUTO | WS_GROUP | WS_TABSTOP},
    {ControlKind::RadioButton, IDC_RADIO_B, 40, 20, 30, 10, "B", nullptr, BS_AUTO},
    {ControlKind::RadioButton, IDC_RADIO_C, 80, 20, 30, 10, "C", nullptr, BS_AUTO},
    {ControlKind::CheckBox, IDC_CHECK, 4, 34, 60, 10, "確認", "Check", BS_AUTO | WS_GROUP},
    {ControlKind::TabControl, IDC_TABS, 4, 48, 120, 14, "", nullptr, 0},
    {ControlKind::UpDown, IDC_SPIN, 130, 4, 10, 14, "", nullptr, 0},
    {ControlKind::ColourSwatch, IDC_SWATCH, 130, 20, 10, 10, "", nullptr, SS_NOTIFY},
    {ControlKind::PushButton, IDOK, 20, 70, 40, 14, "OK", nullptr, BS_DEFPUSHBUTTON},
    {ControlKind::PushButton, IDCANCEL, 70, 70, 40, 14, "キャンセル", "Cancel", 0},
};
// WS_VISIBLE is left out and WS_EX_TOPMOST is set; a test below checks both effects.
const DialogTemplate kTemplate = {IDD_TEST, 0, 0, 160, 90, "テスト", "Test", WS_POPUP | WS_CAPTION, WS_EX_TOPMOST,
                                  kControls, sizeof(kControls) / sizeof(kControls[0])};

// What the procedure saw, as a shell dialog would store it on OK.
struct Seen {
  // name, radio and check are filled on OK alone, so after a Cancel they still have these start
  // values.
  std::string name;
  int radio = 0;
  bool check = false;
  std::vector<std::string> events;
  // Stays -1 unless the swatch is clicked, so it cannot be mistaken for a real depth.
  int depth_inside = -1;
} g_seen;

// Returns 1 for a message it has dealt with and 0 for the rest. The 1 from WM_INITDIALOG leaves
// the first focus to the dialog, which gives it to the edit.
int64_t test_dialog_proc(WindowHandle d, uint32_t msg, WParam wp, LParam lp) {
  switch (msg) {
    case WM_INITDIALOG:
      // Setting the text sends EN_CHANGE at once, while this case is still running, so "change
      // start" is logged ahead of "init".
      set_dlg_item_text(d, IDC_NAME, "start");
      check_radio_button(d, IDC_RADIO_A, IDC_RADIO_C, IDC_RADIO_B);
      send_dlg_item_message(d, IDC_TABS, TCM_INSERTITEM, 0, reinterpret_cast<LParam>("one"));
      send_dlg_item_message(d, IDC_TABS, TCM_INSERTITEM, 1, reinterpret_cast<LParam>("two"));
      // The range is 0 to 5; the spin test relies on the upper end.
      send_dlg_item_message(d, IDC_SPIN, UDM_SETRANGE32, 0, 5);
      g_seen.events.push_back("init");
      return 1;
    case WM_COMMAND:
      // The low word of wp is the control or command id and the high word is the notification
      // code.
      switch (loword(wp)) {
        case IDC_NAME:
          if (hiword(wp) == EN_CHANGE) g_seen.events.push_back("change " + get_dlg_item_text(d, IDC_NAME));
          if (hiword(wp) == EN_KILLFOCUS) g_seen.events.push_back("leave");
          return 1;
        case IDC_SWATCH:
          // Read before the box opens, so it counts this dialog alone and gives 1.
          g_seen.depth_inside = modal_depth();
          // The box runs its own modal loop inside this handler. With no responder set it returns
          // 1, logged as "swatch 1".
          g_seen.events.push_back("swatch " + std::to_string(message_box(d, "colour?", "c", MB_OK)));
          return 1;
        case IDOK:
          // The fields are read before the dialog ends, since its window is gone by the time
          // dialog_box returns.
          g_seen.name = get_dlg_item_text(d, IDC_NAME);
          for (int id = IDC_RADIO_A; id <= IDC_RADIO_C; ++id)
            if (is_dlg_button_checked(d, id)) g_seen.radio = id;
          g_seen.check = is_dlg_button_checked(d, IDC_CHECK) == BST_CHECKED;
          end_dialog(d, 1);
          return 1;
        case IDCANCEL:
          end_dialog(d, 0);
          return 1;
      }
      return 0;
    case WM_NOTIFY: {
      // lp points to a header that starts every notification; the code in it tells whether the
      // larger NotifyUpDown may be read.
      auto* h = reinterpret_cast<NotifyHeader*>(lp);
      // The header does not carry the new page, so the tab control is asked for its selection.
      if (h->code == TCN_SELCHANGE)
        g_seen.events.push_back("tab " + std::to_string(send_dlg_item_message(d, IDC_TABS, TCM_GETCURSEL, 0, 0)));
      if (h->code == UDN_DELTAPOS) g_seen.events.push_back("delta " + std::to_string(reinterpret_cast<NotifyUpDown*>(lp)->delta));
      return 0;
    }
    case WM_TIMER:
      g_seen.events.push_back("timer");
      return 1;
  }
  return 0;
}

// Answers nothing: the default answer must still end the loop.
int64_t deaf_dialog_proc(WindowHandle, uint32_t msg, WParam, LParam) { return msg == WM_INITDIALOG ? 1 : 0; }

// Time stands still unless a test moves this value, so timers fire without real waiting. SetUp
// does not set it back, so tests add to it.
int32_t g_now = 0;
int32_t fake_clock() { return g_now; }

// Window system, language, responder and clock are global, so they are set before each test;
// TearDown then resets the windows, language and clock.
class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_window_system();
    register_dialog_template(&kTemplate);
    g_seen = Seen{};
    g_language_english = 0;
    set_message_box_responder(nullptr);
    set_clock_source_for_test(fake_clock);
  }
  void TearDown() override {
    reset_window_system();
    g_language_english = 0;
    set_clock_source_for_test(nullptr);
  }
};

TEST_F(DialogTest, ScriptFillsFieldsPressesOkAndReadsTheResult) {
  // The script runs inside dialog_box after WM_INITDIALOG, so it already finds the text and the
  // radio button set there.
  set_dialog_script(IDD_TEST, [](DialogDriver& d) {
    EXPECT_EQ(d.text(IDC_NAME), "start");
    EXPECT_TRUE(d.checked(IDC_RADIO_B));
    d.set_text(IDC_NAME, "work 1");
    d.leave(IDC_NAME);
    d.click(IDC_RADIO_C);  // an auto radio unchecks its group
    EXPECT_FALSE(d.checked(IDC_RADIO_B));
    d.click(IDC_CHECK);
    d.select_tab(IDC_TABS, 1);
    d.press_ok();
    EXPECT_TRUE(d.ended());
  });
  EXPECT_EQ(dialog_box(IDD_TEST, nullptr, test_dialog_proc, 0), 1);
  EXPECT_EQ(g_seen.name, "work 1");
  EXPECT_EQ(g_seen.radio, IDC_RADIO_C);
  EXPECT_TRUE(g_seen.check);
  // The radio and check box clicks reach the procedure as well, but it logs nothing for them, so
  // the tab follows directly on "leave".
  EXPECT_EQ(g_seen.events, (std::vector<std::string>{"change start", "init", "change work 1", "leave", "tab 1"}));
  ASSERT_EQ(dialog_log().size(), 1u);
  EXPECT_EQ(dialog_log()[0].result, 1);
}

TEST_F(DialogTest, WithoutAScriptTheDefaultAnswerEndsTheLoop) {
  EXPECT_EQ(dialog_box(IDD_TEST, nullptr, test_dialog_proc, 0), 1);  // Enter: the default push button
  // This procedure ignores the default button too, so the loop has to give up by itself, with
  // result 0.
  EXPECT_EQ(dialog_box(IDD_TEST, nullptr, deaf_dialog_proc, 0), 0);
  // No template has this id, which gives -1 and so differs from a dialog ended with 0.
  EXPECT_EQ(dialog_box(4711, nullptr, test_dialog_proc, 0), -1);
  EXPECT_EQ(modal_depth(), 0);
}

TEST_F(DialogTest, ModalLoopDispatchesTimersAndNestsBoxes) {
  WindowHandle seen = nullptr;
  set_dialog_script(IDD_TEST, [&](DialogDriver& d) {
    seen = d.dialog();
    // The timer is due after 1000 ms. The clock is moved by exactly that much, and pump then
    // delivers one WM_TIMER.
    set_timer(d.dialog(), 1, 1000, nullptr);
    g_now += 1000;
    d.pump();
    d.click(IDC_SWATCH);
    d.press_cancel();
  });
  EXPECT_EQ(dialog_box(IDD_TEST, nullptr, test_dialog_proc, 0), 0);
  // The box takes the focus from the edit, as a shown box would.
  EXPECT_EQ(g_seen.events, (std::vector<std::string>{"change start", "init", "timer", "leave", "swatch 1"}));
  EXPECT_EQ(g_seen.depth_inside, 1);
  // The handle was copied out of the script to show that the modal dialog's window does not
  // outlive the call.
  EXPECT_FALSE(is_window(seen));
}

TEST_F(DialogTest, TextsFollowTheLanguageAndControlsKeepTheirState) {
  // Set before the dialog is created, so that its title and labels come out in English.
  g_language_english = 1;
  WindowHandle owner = nullptr;
  WindowHandle d = create_dialog(IDD_TEST, owner, test_dialog_proc, 0);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(get_window_text(d), "Test");
  EXPECT_EQ(get_dlg_item_text(d, IDC_LABEL), "Name");
  EXPECT_EQ(get_dlg_item_text(d, IDC_RADIO_A), "A");  // no English text: the Japanese one
  EXPECT_FALSE(is_window_visible(d));                  // the template is not WS_VISIBLE
  EXPECT_TRUE(is_topmost(d));
  EXPECT_EQ(get_focus(), get_dlg_item(d, IDC_NAME));   // INITDIALOG returned 1

  enable_window(get_dlg_item(d, IDC_CHECK), false);
  DialogDriver drv(d);
  drv.click(IDC_CHECK);  // a disabled control ignores the click
  EXPECT_FALSE(drv.checked(IDC_CHECK));
  EXPECT_FALSE(drv.enabled(IDC_CHECK));

  // The second step would lead to 11, but the range set in WM_INITDIALOG ends at 5.
  drv.spin(IDC_SPIN, 1);
  drv.spin(IDC_SPIN, 10);
  EXPECT_EQ(send_dlg_item_message(d, IDC_SPIN, UDM_GETPOS32, 0, 0), 5);  // clamped to the range

  set_dlg_item_int(d, IDC_NAME, -42, true);
  bool ok = false;
  EXPECT_EQ(get_dlg_item_int(d, IDC_NAME, &ok, true), -42);
  EXPECT_TRUE(ok);
  // Digits followed by other characters are no number: ok turns false, and the returned value is
  // not looked at.
  set_dlg_item_text(d, IDC_NAME, "12x");
  get_dlg_item_int(d, IDC_NAME, &ok, true);
  EXPECT_FALSE(ok);
  EXPECT_EQ(dialog_template_of(d), IDD_TEST);
  destroy_window(d);
  // After destroy_window the old handle may still be passed to a lookup, which finds nothing.
  EXPECT_EQ(get_dlg_item(d, IDC_NAME), nullptr);
}

TEST_F(DialogTest, KeyboardOfAModelessDialog) {
  WindowHandle d = create_dialog(IDD_TEST, nullptr, test_dialog_proc, 0);
  ASSERT_NE(d, nullptr);
  WindowHandle edit = get_dlg_item(d, IDC_NAME);
  EXPECT_EQ(get_focus(), edit);
  Msg tab{edit, WM_KEYDOWN, VK_TAB, 0, 0};
  // Focus skips to radio A, the next control with WS_TABSTOP.
  EXPECT_TRUE(is_dialog_message(d, &tab));
  EXPECT_EQ(get_focus(), get_dlg_item(d, IDC_RADIO_A));
  // The same message now moves backwards, because Shift is taken from the key state and not from
  // the message.
  set_key_down(VK_SHIFT, true);
  EXPECT_TRUE(is_dialog_message(d, &tab));
  EXPECT_EQ(get_focus(), edit);
  // Without this Shift would still count as held for the keys that follow.
  reset_key_state();
  Msg enter{edit, WM_KEYDOWN, VK_RETURN, 0, 0};
  // Enter becomes the default push button, so the procedure gets IDOK although the edit has the
  // focus.
  EXPECT_TRUE(is_dialog_message(d, &enter));
  EXPECT_EQ(g_seen.name, "start");  // OK stored the fields
  // A plain letter is not a dialog key; false tells the caller to dispatch it as usual.
  Msg letter{edit, WM_KEYDOWN, 'A', 0, 0};
  EXPECT_FALSE(is_dialog_message(d, &letter));
  // The main loop hands a modeless dialog its keys.
  g_seen.name.clear();
  // OK has already called end_dialog, yet a modeless dialog still exists and takes text and focus
  // until destroy_window.
  set_dlg_item_text(d, IDC_NAME, "from loop");
  set_focus(edit);
  inject_key(VK_RETURN, true);
  // The quit is posted after the key, so the loop handles Enter first and then returns.
  post_quit_message(0);
  run_message_loop(nullptr, nullptr);
  EXPECT_EQ(g_seen.name, "from loop");
  destroy_window(d);
}

TEST_F(DialogTest, SwatchColourComesFromTheDialogBrushOrItsOwnState) {
  WindowHandle d = create_dialog(IDD_TEST, nullptr, test_dialog_proc, 0);
  WindowHandle swatch = get_dlg_item(d, IDC_SWATCH);
  // A colour stored in the swatch itself is found without any answer from the dialog; the label
  // has none, so its query fails.
  send_message(swatch, STM_SETCOLOUR, 0x00123456, 0);
  uint32_t c = 0;
  EXPECT_TRUE(static_colour(swatch, &c));
  EXPECT_EQ(c, 0x00123456u);
  EXPECT_FALSE(static_colour(get_dlg_item(d, IDC_LABEL), &c));
  // The replaced procedure answers with the colour plus one, here 0x100, and static_colour takes
  // the one off again to give 0xFF.
  set_window_proc(d, [](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
    return m == WM_CTLCOLORSTATIC ? 0x0000FF + 1 : def_window_proc(w, m, wp, lp);
  });
  EXPECT_TRUE(static_colour(get_dlg_item(d, IDC_LABEL), &c));
  EXPECT_EQ(c, 0x0000FFu);
}

TEST(CommonDialogTest, FileDialogsAnsweredByTheResponder) {
  reset_window_system();
  clear_common_dialogs();
  // Labels and patterns alternate, each ended by a zero byte. The length must come from sizeof, as
  // strlen would stop after the first label.
  const char filters[] = "NC(*.nc)\0*.nc;*.tap\0All(*.*)\0*.*\0";
  FileDialogRequest r;
  r.filters = parse_filter_list(filters, sizeof filters);
  ASSERT_EQ(r.filters.size(), 2u);
  EXPECT_EQ(r.filters[0].patterns, "*.nc;*.tap");
  // Letter case does not matter, but the whole name has to match: .tap1 is not accepted for *.tap.
  EXPECT_TRUE(matches_file_patterns("PART.TAP", r.filters[0].patterns));
  EXPECT_FALSE(matches_file_patterns("part.tap1", r.filters[0].patterns));
  EXPECT_TRUE(matches_file_patterns("x", "*"));

  EXPECT_EQ(get_open_file_name(r), 0);  // no responder: Cancel
  // One responder serves both dialogs: the save flag chooses a bare name, the open case a path
  // that does not exist.
  set_file_dialog_responder([](const FileDialogRequest& q) {
    return FileDialogAnswer{true, q.save ? "out" : "/nonexistent/in.nc", 2};
  });
  r.flags = OFN_FILEMUSTEXIST;
  EXPECT_EQ(get_open_file_name(r), 0);  // the file must exist: the dialog stays open
  r.flags = 0;
  EXPECT_EQ(get_open_file_name(r), 1);
  EXPECT_EQ(r.file_name, "/nonexistent/in.nc");
  EXPECT_EQ(r.filter_index, 2);
  FileDialogRequest s;
  s.initial_dir = "/tmp";
  s.default_ext = "dmf";
  EXPECT_EQ(get_save_file_name(s), 1);
  // The bare name "out" gets the initial folder in front and the default extension behind.
  EXPECT_EQ(s.file_name, "/tmp/out.dmf");
  // Cancelled and refused dialogs are logged too: three opens and one save.
  ASSERT_EQ(common_dialog_log().size(), 4u);
  EXPECT_EQ(common_dialog_log()[3].kind, CommonDialogRecord::SAVE);

  ColourRequest c;
  c.colour = 0x112233;
  set_colour_responder([](ColourRequest& q) {
    q.custom[0] = 0xABCDEF;
    return false;
  });
  EXPECT_EQ(choose_colour(c), 0);
  EXPECT_EQ(c.colour, 0x112233u);
  EXPECT_EQ(c.custom[0], 0xABCDEFu);  // custom colours survive a Cancel
  PrintSetup p;
  set_print_responder([](PrintSetup& q) {
    // Zero copies is not a usable count; the dialog raises it to 1.
    q.copies = 0;
    q.printer = "lab";
    return true;
  });
  EXPECT_EQ(print_setup_dialog(p), 1);
  EXPECT_EQ(p.copies, 1);
  EXPECT_EQ(p.printer, "lab");
  clear_common_dialogs();
}

TEST(MenuTest, BuildCheckGrayInsertAndFind) {
  reset_window_system();
  // The tree is written as a flat list: a popup row opens a level and MENU_END closes it, so these
  // rows give two top entries.
  const MenuRow rows[] = {
      {MENU_POPUP, 0, "ファイル", "File", 0},
      {MENU_ITEM, 10, "開く", "Open", 0},
      {MENU_SEPARATOR, 0, nullptr, nullptr, 0},
      {MENU_ITEM, 11, "終了", "Exit", MF_GRAYED},
      {MENU_END, 0, nullptr, nullptr, 0},
      {MENU_POPUP, 0, "表示", "View", 0},
      {MENU_ITEM, 20, "拡大", nullptr, MF_CHECKED},
      {MENU_END, 0, nullptr, nullptr, 0},
  };
  MenuHandle bar = build_menu(rows, sizeof(rows) / sizeof(rows[0]), true, false);
  ASSERT_EQ(get_menu_item_count(bar), 2);
  EXPECT_EQ(get_menu_string(bar, 0, MF_BYPOSITION), "File");
  // Lookup by command also searches the popups. This row has no English text, so the Japanese one
  // is used.
  EXPECT_EQ(get_menu_string(bar, 20, MF_BYCOMMAND), "拡大");
  // The return value is the state before the call, so the same call gives MF_CHECKED first and 0
  // the second time.
  EXPECT_EQ(check_menu_item(bar, 20, MF_BYCOMMAND | MF_UNCHECKED), static_cast<int>(MF_CHECKED));
  EXPECT_EQ(check_menu_item(bar, 20, MF_BYCOMMAND | MF_UNCHECKED), 0);
  EXPECT_EQ(enable_menu_item(bar, 11, MF_BYCOMMAND | MF_ENABLED), static_cast<int>(MF_GRAYED));
  // An unknown id gives -1, which differs from 0 for an item that was not checked.
  EXPECT_EQ(check_menu_item(bar, 99, MF_CHECKED), -1);

  MenuHandle file = get_sub_menu(bar, 0);
  EXPECT_EQ(get_menu_item_id(file, 1), 0);  // the separator
  // The new item takes position 1 and pushes the separator down.
  insert_menu(file, 1, MF_BYPOSITION | MF_GRAYED, 12, "Save");
  insert_menu(file, 99, MF_BYPOSITION, 13, "Last");  // past the end appends
  EXPECT_EQ(get_menu_item_id(file, 1), 12);
  EXPECT_EQ(get_menu_item_id(file, get_menu_item_count(file) - 1), 13);
  MenuHandle owner = nullptr;
  // owner receives the menu that holds the item directly, here the popup and not the bar the
  // search began at.
  ASSERT_NE(find_menu_item(bar, 12, MF_BYCOMMAND, &owner), nullptr);
  EXPECT_EQ(owner, file);

  // Renaming keeps popups, ids and states.
  modify_menu(bar, 0, MF_BYPOSITION | MF_STRING, 0, "Datei");
  EXPECT_EQ(get_sub_menu(bar, 0), file);
  EXPECT_EQ(get_menu_string(bar, 0, MF_BYPOSITION), "Datei");
  // The flags replace the old state, so MF_GRAYED has to be given again for the item to stay
  // grayed.
  modify_menu(bar, 12, MF_BYCOMMAND | MF_STRING | MF_GRAYED, 12, "Sichern");
  EXPECT_EQ(get_menu_state(bar, 12, MF_BYCOMMAND) & MF_GRAYED, static_cast<uint32_t>(MF_GRAYED));
  set_menu_item_text(bar, 13, MF_BYCOMMAND, "Ende");
  EXPECT_EQ(get_menu_string(file, 13, MF_BYCOMMAND), "Ende");

  // A popup chooses only enabled commands.
  WindowHandle none = nullptr;
  set_popup_menu_responder([](MenuHandle, int, int) { return 12u; });  // grayed
  // The responder picks a grayed item, and the result is 0, as if nothing had been chosen.
  EXPECT_EQ(track_popup_menu(file, TPM_RETURNCMD, 0, 0, none), 0);
  set_popup_menu_responder([](MenuHandle, int, int) { return 13u; });
  EXPECT_EQ(track_popup_menu(file, TPM_RETURNCMD, 0, 0, none), 13);
  destroy_menu(bar);
  reset_window_system();
}

TEST(MenuTest, AcceleratorsMatchModifiersExactly) {
  reset_window_system();
  // Static, because the window procedure below is a lambda without captures. It outlives the test
  // body, so it is cleared for a repeated run.
  static std::vector<uint32_t> commands;
  commands.clear();
  register_class(WindowClass{"AccelTarget", [](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
                               if (m == WM_COMMAND) commands.push_back(loword(wp));
                               return def_window_proc(w, m, wp, lp);
                             }, 0, 0});
  WindowHandle w = create_window("AccelTarget", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr);
  AccelTable table{{{FVIRTKEY, 'O', 100}, {FVIRTKEY | FCONTROL, 'O', 101}, {FVIRTKEY, VK_F5, 102}}};
  // The message holds the key alone; the modifiers are read from the key state, so one message
  // serves the three cases.
  Msg key{w, WM_KEYDOWN, 'O', 0, 0};
  EXPECT_TRUE(translate_accelerator(w, &table, &key));
  set_key_down(VK_CONTROL, true);
  EXPECT_TRUE(translate_accelerator(w, &table, &key));
  set_key_down(VK_SHIFT, true);
  EXPECT_FALSE(translate_accelerator(w, &table, &key));  // Ctrl+Shift+O is not listed
  reset_key_state();
  // A release must not run the command a second time, so only the two matched key presses are in
  // the list.
  Msg up{w, WM_KEYUP, 'O', 0, 0};
  EXPECT_FALSE(translate_accelerator(w, &table, &up));
  EXPECT_EQ(commands, (std::vector<uint32_t>{100, 101}));
  reset_window_system();
}

}  // namespace
