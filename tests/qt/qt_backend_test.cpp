// The desktop backend on Qt's offscreen platform: what a window shows, how
// input reaches the queue, menus, message boxes and dialogs.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QColorDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabBar>
#include <QTimer>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/dialog_common.h"
#include "platform/gdi_window.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"

namespace {

// Messages that reached recording_proc, in the order they were dispatched. A test clears the list,
// feeds input to Qt widgets and reads the list again after settle(). An entry therefore shows that
// the input went through the model's queue to the window procedure, and an empty list before
// settle() shows that nothing was called directly.
std::vector<Msg> g_seen;
// Read by recording_proc when it paints, not when a window is invalidated. SetUp does not reset
// it, so a test that changes it must put it back for the tests after it.
ColorRef g_square = rgb_color(200, 20, 40);

// The square starts at (10, 10) on white, so the tests can read (15, 15) as inside and (50, 50) as
// outside. WM_PAINT returns before the recording step; what is recorded still goes on to the
// default handling.
LResult recording_proc(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  if (message == WM_PAINT) {
    PaintInfo pi = begin_paint(w);
    DeviceContext dc = get_window_dc(w);
    fill_rect(dc, get_client_rect(w), create_solid_brush(rgb_color(255, 255, 255)));
    fill_rect(dc, Rect{10, 10, 30, 30}, create_solid_brush(g_square));
    end_paint(w, pi);
    return 0;
  }
  // Mouse moves stay out of the list because one test compares the whole order of messages, and a
  // stray move would break that comparison.
  if (message != WM_NCMOUSEMOVE && message != WM_MOUSEMOVE) g_seen.push_back(Msg{w, message, wp, lp, 0});
  return def_window_proc(w, message, wp, lp);
}

// Dispatches what the model has now, then lets Qt show it.
void settle() {
  // One round is not enough: a dispatched message can give Qt something new to show, and pumping
  // Qt can post new messages to the model. What the last pump posts stays queued until the next
  // settle().
  for (int round = 0; round < 3; ++round) {
    Msg m;
    while (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
      translate_message(&m);
      dispatch_message(&m);
    }
    qt_backend_pump();
  }
}

// Calls `f` from Qt's event loop every few milliseconds until it returns true.
void when(std::function<bool()> f) {
  // The timer belongs to qApp, so it lives on after when() returns. Call when() before the
  // blocking call (message_box, dialog_box), whose loop then lets the timer fire. Locals that `f`
  // captures by reference must live until that call returns.
  auto* t = new QTimer(qApp);
  QObject::connect(t, &QTimer::timeout, [t, f] {
    // The timer is still emitting its signal here, so it is deleted later from the event loop; a
    // plain delete would destroy the sender and this lambda while they run.
    if (f()) t->deleteLater();
  });
  t->start(5);
}

// The default ~0ull matches any wparam. Otherwise just the low word is compared, since WM_COMMAND
// keeps the id there and the notification code in the high word.
bool seen(uint32_t message, WParam wp_low = ~0ull) {
  for (const Msg& m : g_seen)
    if (m.message == message && (wp_low == ~0ull || loword(m.wparam) == wp_low)) return true;
  return false;
}

// Qt is started once for the suite, because a process can have one QApplication at a time, while
// the window model, the logs and the test window are made anew for each test.
class QtBackendTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Must be set before the application object is created, since Qt picks its platform then. The
    // last argument replaces a value already in the environment, so the tests need no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ASSERT_TRUE(qt_backend_start(0, nullptr));
  }
  void SetUp() override {
    reset_window_system();
    // Cleared before the window is created, so the messages of creating and showing it are in the
    // list when a test begins. A test that looks at exact contents clears the list again.
    g_seen.clear();
    clear_message_box_log();
    register_class(WindowClass{"QtTest", recording_proc});
    window_ = create_window("QtTest", "Test window", WS_OVERLAPPEDWINDOW, 40, 40, 240, 180, nullptr, nullptr, nullptr);
    show_window(window_, SW_SHOW);
    settle();
    // Looked up after settle(), once Qt has had the chance to follow the model. It stays null if
    // the window has no widget.
    view_ = qt_widget_of(window_) ? qt_widget_of(window_)->findChild<QWidget*>() : nullptr;
    while (view_ && qobject_cast<QMenuBar*>(view_)) view_ = nullptr;
  }
  void TearDown() override {
    reset_window_system();
    // Lets Qt work off what the reset left pending, so that it does not run into the next test's
    // SetUp.
    settle();
  }
  WindowHandle window_ = nullptr;
  // The child widget that input events are sent to. It is null when none was found or when the
  // child found is a menu bar, so a test asserts it before use.
  QWidget* view_ = nullptr;
};

TEST_F(QtBackendTest, ShownWindowDisplaysItsSurfacePixels) {
  QWidget* top = qt_widget_of(window_);
  ASSERT_NE(top, nullptr);
  EXPECT_TRUE(top->isVisible());
  EXPECT_EQ(top->windowTitle(), "Test window");
  Rect cr = get_client_rect(window_);
  QImage shown = qt_shown_image(window_);
  // Fatal on a mismatch, because the pixel reads below need an image that covers (50, 50).
  ASSERT_EQ(shown.size(), QSize(cr.width(), cr.height()));
  // What the widget paints on screen, not only what it keeps.
  QImage grabbed = top->grab().toImage();
  for (const QImage& img : {shown, grabbed}) {
    // The same points serve for both images: the window has no menu bar here, so the client area
    // starts at the widget's own corner. Red alone tells the outside from the square, 255 against
    // 200.
    QRgb inside = img.pixel(15, 15), outside = img.pixel(50, 50);
    EXPECT_EQ(qRed(inside), 200);
    EXPECT_EQ(qGreen(inside), 20);
    EXPECT_EQ(qBlue(inside), 40);
    EXPECT_EQ(qRed(outside), 255);
  }
  // An invalidated window paints again and the new pixels reach the screen.
  g_square = rgb_color(0, 0, 255);
  invalidate_rect(window_, nullptr, false);
  settle();
  // Restored after settle(), which dispatches the WM_PAINT that reads the colour. Restoring it
  // right after invalidate_rect would paint the old square again, with blue 40 and red 200 instead
  // of 255 and 0.
  g_square = rgb_color(200, 20, 40);
  EXPECT_EQ(qBlue(qt_shown_image(window_).pixel(15, 15)), 255);
  EXPECT_EQ(qRed(qt_shown_image(window_).pixel(15, 15)), 0);
  // Hiding in the model hides the widget.
  show_window(window_, SW_HIDE);
  settle();
  EXPECT_FALSE(top->isVisible());
}

// Input has two ways into the model, and both are checked: the polled key state changes as soon as
// the Qt event is delivered, while the messages wait in the queue until settle() dispatches them.
TEST_F(QtBackendTest, MouseAndKeysBecomeQueuedMessagesAndKeyState) {
  ASSERT_NE(view_, nullptr);
  g_seen.clear();
  // Shift is given with the press and not with the release, so MK_SHIFT in the first message's
  // wparam must come from this event's own modifiers.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(12, 34), view_->mapToGlobal(QPointF(12, 34)), Qt::LeftButton,
                    Qt::LeftButton, Qt::ShiftModifier);
  QCoreApplication::sendEvent(view_, &press);
  // Bit 0x8000 means that the key is down now.
  EXPECT_TRUE(get_async_key_state(VK_LBUTTON) & 0x8000);
  QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, "a");
  QCoreApplication::sendEvent(view_, &key);
  EXPECT_TRUE(get_async_key_state('A') & 0x8000);
  // Nothing was called yet: the events wait in the queue.
  EXPECT_TRUE(g_seen.empty());
  // A lower bound, since the queue may hold other messages besides the button and the key.
  EXPECT_GE(queued_message_count(), 2u);

  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(12, 34), view_->mapToGlobal(QPointF(12, 34)),
                      Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(view_, &release);
  QKeyEvent key_up(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
  QCoreApplication::sendEvent(view_, &key_up);
  EXPECT_FALSE(get_async_key_state(VK_LBUTTON) & 0x8000);
  EXPECT_FALSE(get_async_key_state('A') & 0x8000);
  settle();

  // WM_CHAR is left out of the order because translate_message makes it from WM_KEYDOWN rather
  // than a Qt event of its own; it is checked by itself below.
  std::vector<uint32_t> order;
  for (const Msg& m : g_seen)
    if (m.message != WM_CHAR) order.push_back(m.message);
  std::vector<uint32_t> want{WM_LBUTTONDOWN, WM_KEYDOWN, WM_LBUTTONUP, WM_KEYUP};
  EXPECT_TRUE(seen(WM_CHAR, 'a'));
  EXPECT_EQ(order, want);
  ASSERT_FALSE(g_seen.empty());
  // The position sent to the widget, (12, 34), must arrive unchanged as client coordinates in the
  // low and high words of lparam.
  EXPECT_EQ(get_x_lparam(g_seen[0].lparam), 12);
  EXPECT_EQ(get_y_lparam(g_seen[0].lparam), 34);
  EXPECT_EQ(g_seen[0].wparam, MK_LBUTTON | MK_SHIFT);
  // The virtual-key code of a letter is its upper-case ASCII code, so the key message carries 'A'
  // although the text typed, and the WM_CHAR, is 'a'.
  EXPECT_EQ(g_seen[1].wparam, static_cast<WParam>('A'));
}

TEST_F(QtBackendTest, MenuBarCommandArrivesAsWmCommand) {
  MenuHandle bar = create_menu();
  MenuHandle file = create_popup_menu();
  append_menu(file, MF_STRING, 501, "&Open");
  append_menu(file, MF_SEPARATOR, 0, nullptr);
  append_menu(file, MF_STRING | MF_GRAYED, 502, "&Save");
  append_menu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(file), "&File");
  set_menu(window_, bar);
  // Item 501 sits in the popup, not in the bar itself: a lookup by command id goes down into the
  // submenus. The enable_menu_item call below relies on the same search.
  check_menu_item(bar, 501, MF_CHECKED);
  settle();

  QMenuBar* qbar = qt_widget_of(window_)->findChild<QMenuBar*>();
  ASSERT_NE(qbar, nullptr);
  ASSERT_EQ(qbar->actions().size(), 1);
  QMenu* qfile = qbar->actions()[0]->menu();
  ASSERT_NE(qfile, nullptr);
  EXPECT_EQ(qbar->actions()[0]->text(), "&File");
  QList<QAction*> items = qfile->actions();
  // The separator takes a place of its own, so the indexes below are Open 0, separator 1 and Save
  // 2.
  ASSERT_EQ(items.size(), 3);
  EXPECT_TRUE(items[0]->isChecked());
  EXPECT_TRUE(items[1]->isSeparator());
  EXPECT_FALSE(items[2]->isEnabled());
  // A state changed in the model reaches the existing action.
  enable_menu_item(bar, 502, MF_ENABLED);
  settle();
  // Reads through the QMenu pointer fetched before the change, so the backend has to keep that
  // menu object when an item's state changes.
  EXPECT_TRUE(qfile->actions()[2]->isEnabled());

  g_seen.clear();
  // Triggering the action must only queue the command; the window procedure sees it in the
  // settle() below.
  qfile->actions()[0]->trigger();
  EXPECT_TRUE(g_seen.empty());
  settle();
  EXPECT_TRUE(seen(WM_COMMAND, 501));
}

TEST_F(QtBackendTest, MessageBoxAnswersWithTheClickedButtonWhileTheLoopRuns) {
  struct Case {
    unsigned style;
    QMessageBox::StandardButton click;
    int answer;
  };
  const Case cases[] = {
      {MB_YESNOCANCEL | MB_ICONQUESTION, QMessageBox::No, IDNO},
      {MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL},
      {MB_RETRYCANCEL | MB_ICONWARNING, QMessageBox::Retry, IDRETRY},
      {MB_OK, QMessageBox::Ok, IDOK},
  };
  for (const Case& c : cases) {
    // Without this a WM_TIMER left from the case before would count as a tick, and the box could
    // be answered before its own loop had run the timer.
    g_seen.clear();
    set_timer(window_, 7, 10, nullptr);
    // The answer comes only once the program's own timer has ticked: the
    // box runs the message loop as the model's modal loops do.
    when([c] {
      if (!seen(WM_TIMER)) return false;
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(w);
        // A box without the wanted button does not match, so a wrong set of buttons is never
        // answered by a click on some other one.
        if (box && box->isVisible() && box->button(c.click)) {
          box->button(c.click)->click();
          return true;
        }
      }
      return false;
    });
    EXPECT_EQ(message_box(window_, "Save the work?", "Caption", c.style), c.answer) << c.style;
    kill_timer(window_, 7);
  }
  // One entry for each of the four cases; SetUp emptied the log. Entry 0 is the Yes/No/Cancel box,
  // hence IDNO.
  ASSERT_EQ(message_box_log().size(), 4u);
  EXPECT_EQ(message_box_log()[0].text, "Save the work?");
  EXPECT_EQ(message_box_log()[0].answer, IDNO);
}

// A dialog with an edit, a check box and the two buttons.
const DialogControlTemplate kControls[] = {
    {ControlKind::Static, -1, 5, 5, 40, 10, "Name", nullptr, SS_LEFT},
    {ControlKind::Edit, 101, 50, 5, 80, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::CheckBox, 102, 5, 22, 80, 10, "Keep", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::PushButton, IDOK, 30, 40, 40, 14, "OK", nullptr, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {ControlKind::PushButton, IDCANCEL, 80, 40, 40, 14, "Cancel", nullptr, WS_TABSTOP},
};
// Positions and sizes are in dialog units, not pixels. The id 9101 is what dialog_box and
// create_dialog use to find the template once it has been registered.
const DialogTemplate kDialog = {9101, 10, 10, 140, 60, "Name dialog", nullptr, DS_MODALFRAME, 0, kControls,
                                sizeof(kControls) / sizeof(kControls[0])};

// What name_dialog_proc read when OK was pressed. The procedure is a plain function with no object
// of its own, so its results go out through globals.
std::string g_name;
bool g_keep = false;
int g_changes = 0;

int64_t name_dialog_proc(WindowHandle d, uint32_t message, WParam wp, LParam lp) {
  if (message == WM_INITDIALOG) {
    set_dlg_item_text(d, 101, "start");
    // Set to zero after the first text is put in, so that a change notified during that call does
    // not count as typing.
    g_changes = 0;
    return 1;
  }
  if (message == WM_COMMAND) {
    if (loword(wp) == 101 && hiword(wp) == EN_CHANGE) ++g_changes;
    if (loword(wp) == IDOK) {
      // The controls are read before end_dialog, while the dialog still has them. The Cancel
      // branch leaves g_name and g_keep as they were.
      g_name = get_dlg_item_text(d, 101);
      g_keep = is_dlg_button_checked(d, 102) == BST_CHECKED;
      end_dialog(d, IDOK);
      return 1;
    }
    if (loword(wp) == IDCANCEL) {
      end_dialog(d, IDCANCEL);
      return 1;
    }
  }
  return 0;
}

// dialog_box blocks until the dialog ends, so the user's part is played by the callback from
// inside its loop. The callback also copies the size and the text out, because the widgets cannot
// be relied on after the dialog has closed.
TEST_F(QtBackendTest, DialogTemplateOpensAsQDialogAndEditsFlowBack) {
  register_dialog_template(&kDialog);
  g_name.clear();
  g_keep = false;
  QSize dialog_size;
  QString shown_text;
  when([&] {
    WindowHandle d = nullptr;
    for (WindowHandle w : top_level_windows())
      if (is_dialog(w)) d = w;
    auto* edit = d ? qobject_cast<QLineEdit*>(qt_control_widget(d, 101)) : nullptr;
    // The dialog can exist before its widget is shown; returning false tries again at the next
    // tick.
    if (!edit || !qt_widget_of(d)->isVisible()) return false;
    dialog_size = qt_widget_of(d)->size();
    shown_text = edit->text();
    edit->setFocus();
    // Puts the caret behind "start" without selecting it. With the text selected, typing "ed"
    // would replace it and give "ed" instead of "started".
    edit->end(false);
    for (char ch : std::string("ed")) {
      // The key code is counted from Key_A: 'e' is 4 further on, Key_E, and 'd' is 3 further on,
      // Key_D. The text inserted comes from the event's string.
      QKeyEvent k(QEvent::KeyPress, Qt::Key_A + (ch - 'a'), Qt::NoModifier, QString(QChar(ch)));
      QCoreApplication::sendEvent(edit, &k);
    }
    // Ticked before OK, since the procedure reads the box's state as it handles OK.
    qobject_cast<QCheckBox*>(qt_control_widget(d, 102))->click();
    qobject_cast<QPushButton*>(qt_control_widget(d, IDOK))->click();
    return true;
  });
  EXPECT_EQ(dialog_box(9101, window_, name_dialog_proc, 0), IDOK);
  Rect px = dialog_units_to_pixels(0, 0, 140, 60);
  EXPECT_EQ(dialog_size, QSize(px.width(), px.height()));
  EXPECT_EQ(shown_text, "start");  // the model's text reached the widget
  EXPECT_EQ(g_name, "started");    // the typed text reached the model
  EXPECT_TRUE(g_keep);
  // Two letters typed one by one give at least one EN_CHANGE each.
  EXPECT_GE(g_changes, 2);
}

TEST_F(QtBackendTest, EscapeInADialogIsTheProceduresCancel) {
  register_dialog_template(&kDialog);
  when([] {
    for (WindowHandle w : top_level_windows())
      if (is_dialog(w) && qt_widget_of(w) && qt_widget_of(w)->isVisible()) {
        // Sent to the dialog's own widget, with no button clicked, so the IDCANCEL below can come
        // from the key alone.
        QKeyEvent k(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(qt_widget_of(w), &k);
        return true;
      }
    return false;
  });
  EXPECT_EQ(dialog_box(9101, window_, name_dialog_proc, 0), IDCANCEL);
}

TEST_F(QtBackendTest, AClickThatEndsTheDialogEndsItsLoop) {
  register_dialog_template(&kDialog);
  // The dialog is ended from within the check box's command, with neither OK nor Cancel involved.
  // The value 7 differs from both of their ids, so the result must be the one given to end_dialog.
  DialogProc ends_on_check = [](WindowHandle d, uint32_t message, WParam wp, LParam) -> int64_t {
    if (message == WM_COMMAND && loword(wp) == 102) return end_dialog(d, 7), 1;
    return message == WM_INITDIALOG;
  };
  when([] {
    for (WindowHandle w : top_level_windows())
      if (auto* box = is_dialog(w) ? qobject_cast<QCheckBox*>(qt_control_widget(w, 102)) : nullptr) {
        box->click();
        return true;
      }
    return false;
  });
  EXPECT_EQ(dialog_box(9101, window_, ends_on_check, 0), 7);
}

// A tab control whose tabs do not fit: the tab row stays at the top of the
// control's rectangle, the page under it shows the controls laid on it, and
// a tab clicked selects that page in the model.
const DialogControlTemplate kTabControls[] = {
    {ControlKind::TabControl, 201, 4, 4, 132, 44, "", nullptr, WS_TABSTOP},
    {ControlKind::Edit, 202, 90, 30, 44, 12, "", nullptr, WS_TABSTOP},
};
// The edit spans 90 to 134 across and 30 to 42 down, wholly inside the tab control's 4 to 136 and
// 4 to 48, so it lies on the page and must be drawn over it.
const DialogTemplate kTabDialog = {9102, 10, 10, 140, 52, "Tab dialog", nullptr, DS_MODALFRAME, 0, kTabControls,
                                   sizeof(kTabControls) / sizeof(kTabControls[0])};

TEST_F(QtBackendTest, TabRowSitsOnTopOfItsPageAndPicksThePage) {
  register_dialog_template(&kTabDialog);
  DialogProc proc = [](WindowHandle d, uint32_t message, WParam, LParam lp) -> int64_t {
    if (message == WM_INITDIALOG) {
      static const char* const kNames[] = {"01", "21", "41", "61", "81", "101", "121", "141", "161", "181", "201"};
      // Eleven tabs are more than a control 132 units wide can show, which is the case under test.
      for (int i = 0; i < 11; ++i)
        send_dlg_item_message(d, 201, TCM_INSERTITEM, static_cast<WParam>(i), reinterpret_cast<LParam>(kNames[i]));
      return 1;
    }
    // The result carries the model's selected index plus 100: a click on the second tab, index 1,
    // gives 101. That cannot be mistaken for the -1 of the time limit below.
    if (message == WM_NOTIFY && reinterpret_cast<const NotifyHeader*>(lp)->code == TCN_SELCHANGE)
      return end_dialog(d, 100 + static_cast<int>(send_dlg_item_message(d, 201, TCM_GETCURSEL, 0, 0))), 1;
    return 0;
  };
  int row_height = -1, control_height = -1;
  bool edit_on_top = false;
  // A tab row that is missing or misses the click fails the test, not hangs it.
  QTimer::singleShot(3000, [] {
    for (WindowHandle w : top_level_windows())
      if (is_dialog(w)) end_dialog(w, -1);
  });
  when([&] {
    WindowHandle d = nullptr;
    for (WindowHandle w : top_level_windows())
      if (is_dialog(w)) d = w;
    QWidget* box = d ? qt_control_widget(d, 201) : nullptr;
    QWidget* edit = d ? qt_control_widget(d, 202) : nullptr;
    // The control's widget may be the tab bar itself or a container with the bar inside; both are
    // accepted.
    QTabBar* tabs = !box ? nullptr : qobject_cast<QTabBar*>(box) ? qobject_cast<QTabBar*>(box) : box->findChild<QTabBar*>();
    if (!tabs || !edit || !qt_widget_of(d)->isVisible() || tabs->count() < 11) return false;
    // -1 marks a row whose bottom edge falls outside the control, and it fails the check for a
    // positive height below.
    row_height = tabs->geometry().bottom() < box->height() ? tabs->height() : -1;
    control_height = box->height();
    QWidget* dialog = qt_widget_of(d);
    // childAt returns the topmost visible widget at a point. If the page covered the edit, it
    // would return the page; a hit on a part inside the edit also counts.
    edit_on_top = dialog->childAt(edit->geometry().center()) == edit ||
                  edit->isAncestorOf(dialog->childAt(edit->geometry().center()));
    // No release follows the press, so the press by itself has to select the tab.
    QPointF at = tabs->tabRect(1).center();
    QMouseEvent press(QEvent::MouseButtonPress, at, tabs->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tabs, &press);
    return true;
  });
  EXPECT_EQ(dialog_box(9102, window_, proc, 0), 101);
  EXPECT_GT(row_height, 0);
  // A row lower than half the control leaves room for the page and shows that the bar was not
  // stretched over the whole rectangle.
  EXPECT_LT(row_height, control_height / 2);
  EXPECT_TRUE(edit_on_top);
}

// A label's "&" marks the key of the control after it and is not shown; a
// label with nothing after it shows its text without the mark.
const DialogControlTemplate kLabelControls[] = {
    {ControlKind::Static, 301, 4, 4, 60, 10, "Width (&W):", nullptr, SS_LEFT},
    {ControlKind::Edit, 302, 70, 4, 40, 12, "", nullptr, WS_TABSTOP},
    {ControlKind::PushButton, IDCANCEL, 70, 20, 40, 14, "Cancel", nullptr, WS_TABSTOP},
    {ControlKind::Static, 303, 4, 40, 60, 10, "R&&D &x", nullptr, SS_LEFT},
};
// The order of the controls matters: label 301 is directly followed by edit 302, which should get
// its key, while label 303 is the last entry and has nothing to pass a key to.
const DialogTemplate kLabelDialog = {9103, 10, 10, 120, 56, "Label dialog", nullptr, DS_MODALFRAME, 0, kLabelControls,
                                     sizeof(kLabelControls) / sizeof(kLabelControls[0])};

TEST_F(QtBackendTest, LabelMnemonicsGoToTheNextControl) {
  register_dialog_template(&kLabelDialog);
  DialogProc proc = [](WindowHandle d, uint32_t message, WParam wp, LParam) -> int64_t {
    if (message == WM_COMMAND && loword(wp) == IDCANCEL) return end_dialog(d, IDCANCEL), 1;
    return message == WM_INITDIALOG;
  };
  bool buddy_is_edit = false;
  QString last_text;
  when([&] {
    WindowHandle d = nullptr;
    for (WindowHandle w : top_level_windows())
      if (is_dialog(w)) d = w;
    auto* width = d ? qobject_cast<QLabel*>(qt_control_widget(d, 301)) : nullptr;
    auto* last = d ? qobject_cast<QLabel*>(qt_control_widget(d, 303)) : nullptr;
    if (!width || !last || !qt_widget_of(d)->isVisible()) return false;
    // Read before Cancel is clicked, since the labels belong to the dialog and go with it.
    buddy_is_edit = width->buddy() == qt_control_widget(d, 302);
    last_text = last->text();
    qobject_cast<QPushButton*>(qt_control_widget(d, IDCANCEL))->click();
    return true;
  });
  EXPECT_EQ(dialog_box(9103, window_, proc, 0), IDCANCEL);
  EXPECT_TRUE(buddy_is_edit);
  // From "R&&D &x" the doubled mark gives one "&" and the single mark before x disappears.
  EXPECT_EQ(last_text, "R&D x");
}

// The key state the run loop polls is the keyboard's: a key typed while a
// dialog has the focus is down for the loop too, and up after its release.
TEST_F(QtBackendTest, KeysTypedInADialogReachTheKeyState) {
  register_dialog_template(&kDialog);
  bool down_seen = false, up_seen = false;
  when([&] {
    WindowHandle d = nullptr;
    for (WindowHandle w : top_level_windows())
      if (is_dialog(w)) d = w;
    QWidget* edit = d ? qt_control_widget(d, 101) : nullptr;
    if (!edit || !qt_widget_of(d)->isVisible()) return false;
    // Control is used because it types nothing into the edit. The event goes to the edit, not to
    // the main window's view, so the key state must also follow keys that a dialog's control
    // receives.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier);
    QCoreApplication::sendEvent(edit, &press);
    // Polled straight after the event, before any message is dispatched, so the state has to
    // change on delivery.
    down_seen = (get_async_key_state(VK_CONTROL) & 0x8000) != 0;
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier);
    QCoreApplication::sendEvent(edit, &release);
    // True when the key is up. It would also hold if the press had never been noticed, so it means
    // something only together with down_seen.
    up_seen = (get_async_key_state(VK_CONTROL) & 0x8000) == 0;
    qobject_cast<QPushButton*>(qt_control_widget(d, IDCANCEL))->click();
    return true;
  });
  EXPECT_EQ(dialog_box(9101, window_, name_dialog_proc, 0), IDCANCEL);
  EXPECT_TRUE(down_seen);
  EXPECT_TRUE(up_seen);
}

// A dialog the model shows without activating it (the run's progress
// window) leaves the keyboard with the window that has it.
TEST_F(QtBackendTest, ADialogShownWithoutActivationLeavesTheKeyboard) {
  register_dialog_template(&kDialog);
  set_active_window(window_);
  qt_widget_of(window_)->activateWindow();
  settle();
  DialogProc proc = [](WindowHandle, uint32_t message, WParam, LParam) -> int64_t { return message == WM_INITDIALOG; };
  WindowHandle d = create_dialog(9101, window_, proc, 0);
  ASSERT_TRUE(d);
  // Creating the dialog may have moved the focus or the activation, so the model is put back to
  // the main window first. What the checks below find is then due to SW_SHOWNA alone.
  set_focus(nullptr);
  set_active_window(window_);
  show_window(d, SW_SHOWNA);
  // Activation can arrive late through Qt's event loop; the repeated rounds give an unwanted one
  // time to show itself.
  for (int i = 0; i < 20; ++i) settle();
  ASSERT_TRUE(qt_widget_of(d) && qt_widget_of(d)->isVisible());
  // Qt and the model each keep an active window of their own, and both must still name the main
  // one.
  EXPECT_EQ(QApplication::activeWindow(), qt_widget_of(window_));
  EXPECT_EQ(get_active_window(), window_);
  // This dialog has no modal loop and its procedure never ends it, so the test destroys it.
  destroy_window(d);
}

// A group box's frame runs through the middle of its title line, where the
// templates expect it, not under the title across the first row of controls.
const DialogControlTemplate kGroupControls[] = {
    {ControlKind::GroupBox, 401, 4, 4, 100, 40, "Group", nullptr, 0},
    {ControlKind::PushButton, IDCANCEL, 20, 48, 40, 14, "Cancel", nullptr, WS_TABSTOP},
};
const DialogTemplate kGroupDialog = {9104, 10, 10, 110, 66, "Group dialog", nullptr, DS_MODALFRAME, 0, kGroupControls,
                                     sizeof(kGroupControls) / sizeof(kGroupControls[0])};

TEST_F(QtBackendTest, GroupBoxFrameRunsThroughItsTitleLine) {
  register_dialog_template(&kGroupDialog);
  DialogProc proc = [](WindowHandle d, uint32_t message, WParam wp, LParam) -> int64_t {
    if (message == WM_COMMAND && loword(wp) == IDCANCEL) return end_dialog(d, IDCANCEL), 1;
    return message == WM_INITDIALOG;
  };
  QColor at_middle, background;
  when([&] {
    WindowHandle d = nullptr;
    for (WindowHandle w : top_level_windows())
      if (is_dialog(w)) d = w;
    QWidget* box = d ? qt_control_widget(d, 401) : nullptr;
    if (!box || !qt_widget_of(d)->isVisible()) return false;
    QImage shown = box->grab().toImage();
    // Half the font's height is the middle of the title line. The samples are taken at half the
    // box's width, away from the short title at its left, so the upper one meets the frame and the
    // one 6 pixels lower the empty inside. The Cancel button starts at 48 units, below the box's
    // end at 44, and is not in the picture.
    const int row = QFontMetrics(box->font()).height() / 2;
    at_middle = shown.pixelColor(shown.width() / 2, row);
    background = shown.pixelColor(shown.width() / 2, row + 6);
    qobject_cast<QPushButton*>(qt_control_widget(d, IDCANCEL))->click();
    return true;
  });
  EXPECT_EQ(dialog_box(9104, window_, proc, 0), IDCANCEL);
  EXPECT_NE(at_middle, background);
}

TEST_F(QtBackendTest, CommonDialogsAnswerThroughQt) {
  std::string dir = ::testing::TempDir() + "qt_dialogs";
  std::string cmd = "mkdir -p '" + dir + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // Save: the chosen filter and the name come back; the model adds the
  // default extension.
  when([dir] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* fd = qobject_cast<QFileDialog*>(w);
      if (!fd || !fd->isVisible()) continue;
      // Index 1 in Qt's list is the second filter, "Work files". The request counts filters from
      // 1, so filter_index comes back as 2.
      fd->selectNameFilter(fd->nameFilters().at(1));
      fd->selectFile(QString::fromStdString(dir + "/part"));
      // accept() is protected in QFileDialog, so it is called by name through the meta-object
      // system.
      QMetaObject::invokeMethod(fd, "accept");
      return true;
    }
    return false;
  });
  FileDialogRequest save;
  save.owner = window_;
  save.save = true;
  save.filters = {{"NC programs", "*.nc;*.txt"}, {"Work files", "*.dmf"}};
  save.default_ext = "dmf";
  ASSERT_EQ(get_save_file_name(save), 1);
  EXPECT_EQ(save.file_name, dir + "/part.dmf");
  EXPECT_EQ(save.filter_index, 2);

  // Colour: a choice comes back as 0x00BBGGRR; cancelling keeps the colour.
  for (bool accept : {true, false}) {
    when([accept] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* cd = qobject_cast<QColorDialog*>(w);
        if (!cd || !cd->isVisible()) continue;
        // Set in both rounds, so the cancelled one shows that a colour picked but not accepted is
        // dropped and (1, 2, 3) stays.
        cd->setCurrentColor(QColor(10, 20, 30));
        accept ? cd->accept() : cd->reject();
        return true;
      }
      return false;
    });
    ColourRequest colour;
    colour.owner = window_;
    colour.colour = rgb_color(1, 2, 3);
    EXPECT_EQ(choose_colour(colour), accept ? 1 : 0);
    // Red is in the low byte: (10, 20, 30) is 0x001E140A.
    EXPECT_EQ(colour.colour, accept ? rgb_color(10, 20, 30) : rgb_color(1, 2, 3));
  }
}

TEST(BackendChoice, DisplayBatchAndRequests) {
  struct Case {
    std::vector<const char*> args;
    bool batch;
    bool available;
    int want;
  };
  // The first two rows are the defaults: desktop for a normal start, headless for a batch job. The
  // next two show that an explicit request overrides the default in either direction, and the last
  // that a request for Qt still gives headless when no desktop is available.
  const Case cases[] = {
      {{"voxmil"}, false, true, BACKEND_DESKTOP},
      {{"voxmil"}, true, true, BACKEND_HEADLESS},
      {{"voxmil", "--backend=qt"}, true, true, BACKEND_DESKTOP},
      {{"voxmil", "--backend=headless"}, false, true, BACKEND_HEADLESS},
      {{"voxmil", "--backend=qt"}, false, false, BACKEND_HEADLESS},
  };
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Removed so that a value set where the tests are run cannot sway the choice; the cases depend
  // on the arguments alone.
  unsetenv("VOXMIL_BACKEND");
  for (const Case& c : cases) {
    std::vector<char*> argv;
    // argv has to be char**, hence the cast. The pointers lead to string literals, so
    // backend_choose must not write through them.
    for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(backend_choose(static_cast<int>(argv.size()), argv.data(), c.batch, c.available), c.want)
        << c.args.back() << " batch " << c.batch;
  }
  EXPECT_TRUE(desktop_backend_registered());
}

}  // namespace

// fontconfig, loaded by Qt's font database, keeps a small cache alive until
// the process ends; the leak checker of the sanitizer build is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
