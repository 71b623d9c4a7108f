// The main window's dialogs and status cells on a real X server (run under
// xvfb-run), worked with Qt input events: what the dialog procedures get of
// the mouse and of the screen's paints, and what the screen shows after a
// click with nothing else happening.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFontDatabase>
#include <QGroupBox>
#include <QLabel>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "qt_backend_suite.h"
#include "app/dialogs/run_dialogs.h"
#include "app/dialogs/setting_dialogs.h"
#include "app/dialogs/work_definition_dialogs.h"
#include "app/dialogs/work_dialogs.h"
#include "app/wiring.h"
#include "app/main_window_fixture.h"
#include "platform/backend.h"
#include "plugins/progress.h"
#include "platform/clock.h"
#include "platform/gdi_window.h"
#include "platform/qt/qt_backend.h"
#include "platform/qt/qt_text_fit.h"
#include "records/commands.h"
#include "view/mouse_view.h"
#include "view/render.h"
#include "view/status_panels.h"

// The desktop's DPI for this run (desktop_dpi.cpp).
void set_desktop_dpi_from_environment();

namespace {

class DesktopDialogTest : public qt_backend_suite::Test<app_fixture::MainWindowTest> {
 protected:
  static void SetUpTestSuite() {
    set_desktop_dpi_from_environment();
    Test::SetUpTestSuite();
  }

  // One turn of the main loop: Qt's events, then the model work they asked for.
  void turn(int wait_ms) {
    pump();
    if (WindowBackend* b = get_window_backend()) b->wait_for_input(wait_ms);
    pump();
  }

  // Runs the loop until `done` holds; false when it did not within 15 s.
  bool settle_until(const std::function<bool()>& done) {
    const int32_t end = platform_clock_ms() + 15000;
    while (!done()) {
      if (static_cast<int32_t>(end - platform_clock_ms()) <= 0) return false;
      turn(10);
    }
    return true;
  }

  // The main window's picture widget (the one that takes the mouse and keys).
  QWidget* main_view() {
    QWidget* top = qt_widget_of(window_);
    if (!top) return nullptr;
    for (QWidget* w : top->findChildren<QWidget*>())
      if (!qobject_cast<QMenuBar*>(w) && w->parentWidget() == top) return w;
    return nullptr;
  }

  static WindowHandle open_dialog(int template_id) {
    for (WindowHandle w : top_level_windows())
      if (is_dialog(w) && dialog_template_of(w) == template_id) return w;
    return nullptr;
  }

  // Runs `script` on a Qt timer while the model's modal loop of a command
  // runs; the script returns false when it is done (the dialog closed).
  void during_command(uint32_t command, const std::function<bool()>& script) {
    during([&] { post_message(window_, WM_COMMAND, command, 0); }, script);
  }
  void during(const std::function<void()>& start, const std::function<bool()>& script) {
    QTimer timer;
    bool running = true;
    const int32_t end = platform_clock_ms() + 30000;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      if (!running) return;
      if (static_cast<int32_t>(end - platform_clock_ms()) <= 0) {
        ADD_FAILURE() << "the script did not finish";
        running = false;
        for (WindowHandle w : top_level_windows())
          if (is_dialog(w)) post_message(w, WM_COMMAND, IDCANCEL, 0);
        return;
      }
      running = script();
    });
    timer.start(20);
    start();
    settle_until([&] { return !running; });
    timer.stop();
  }
};

void send_mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button) {
  const QPointF local(at), global(w->mapToGlobal(at));
  const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
  QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

void click_widget(QWidget* w) {
  const QPoint c = w->rect().center();
  send_mouse(w, QEvent::MouseButtonPress, c, Qt::LeftButton);
  send_mouse(w, QEvent::MouseButtonRelease, c, Qt::LeftButton);
}

void type_text(QWidget* w, const QString& text) {
  for (QChar ch : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
    QApplication::sendEvent(w, &press);
    QApplication::sendEvent(w, &release);
  }
}

// A limit typed into the XYZ cut dialog snaps onto the lattice when the
// mouse moves over the dialog's face and when the screen paints it, not
// only at the spin buttons and OK.
TEST_F(DesktopDialogTest, XyzCutLimitSnapsOnMouseMoveAndPaint) {
  make_work();
  const WorkGrid& g = g_work_grid;
  auto snapped = [&](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%9.3f", g.origin_x + g.pitch * std::trunc((v - g.origin_x) / g.pitch + 0.5));
    return std::string(text);
  };
  const struct {
    const char* what;
    const char* typed;
    std::function<void(QDialog*)> nudge;
  } cases[] = {
      {"a move over the face", "12.3",
       [](QDialog* d) { send_mouse(d, QEvent::MouseMove, QPoint(3, d->height() - 3), Qt::NoButton); }},
      {"a paint of the face", "17.6", [](QDialog* d) { d->repaint(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int step = 0;
    std::string typed_shown, after;
    during_command(CMD_XYZ_CUT, [&] {
      WindowHandle dialog = open_dialog(IDD_XYZ_CUT);
      auto* face = dialog ? qobject_cast<QDialog*>(qt_widget_of(dialog)) : nullptr;
      if (!face || !face->isVisible()) {
        if (step == 0) return true;  // not open yet
        EXPECT_EQ(step, 4) << "the dialog closed before the script ended";
        return false;
      }
      auto* box = qobject_cast<QCheckBox*>(qt_control_widget(dialog, 1255));
      auto* edit = qobject_cast<QLineEdit*>(qt_control_widget(dialog, 1016));
      if (!box || !edit) return true;
      switch (step) {
        case 0:  // XMAX on
          click_widget(box);
          step = 1;
          return true;
        case 1:  // the user types a value that is off the lattice
          if (!edit->isEnabled()) return true;
          edit->setFocus();
          edit->selectAll();
          type_text(edit, c.typed);
          step = 2;
          return true;
        case 2:
          if (get_window_text(get_dlg_item(dialog, 1016)) != c.typed) return true;
          typed_shown = edit->text().toStdString();
          c.nudge(face);
          step = 3;
          return true;
        case 3:
          if (edit->text().toStdString() != snapped(std::atof(c.typed))) return true;
          after = edit->text().toStdString();
          click_widget(qobject_cast<QPushButton*>(qt_control_widget(dialog, IDCANCEL)));
          step = 4;
          return true;
        default:
          return true;
      }
    });
    EXPECT_EQ(typed_shown, c.typed);
    EXPECT_EQ(after, snapped(std::atof(c.typed)));
  }
}

// A measuring click shows its point in the status panel at once, with no
// further input to wake the window.
TEST_F(DesktopDialogTest, MeasureClickShowsItsPointWithoutAMove) {
  wire_program();
  make_work();
  send_message(window_, WM_COMMAND, make_wparam(MOUSE_CMD_MEASURE, 0), 0);
  QWidget* view = nullptr;
  ASSERT_TRUE(settle_until([&] { return (view = main_view()) && view->isVisible(); }));
  const Surface* s = get_window_surface(window_);
  ASSERT_NE(s, nullptr);
  const StatusRect cell = g_status_layout.measure_value[1];  // the point count
  auto cell_pixels = [&](bool screen) {
    const QImage shown = qt_shown_image(window_);
    std::vector<uint32_t> px;
    for (int y = cell.top; y < cell.bottom; ++y)
      for (int x = cell.left; x < cell.right; ++x)
        px.push_back(screen ? (shown.isNull() ? 0u : shown.pixel(x, y) & 0xFFFFFF) : s->row(y)[x] & 0xFFFFFF);
    return px;
  };
  ASSERT_TRUE(settle_until([&] { return cell_pixels(true) == cell_pixels(false); }));
  const std::vector<uint32_t> before = cell_pixels(false);
  const WorkGrid& g = g_work_grid;
  const size_t middle = static_cast<size_t>(g.ny / 2) * g.nx + g.nx / 2;
  const QPoint at(g_screen_grid[middle], g_screen_grid[g.cell_count + middle]);
  send_mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton);
  send_mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton);
  // The click's own turn of the loop, then the wait for more input.
  pump();
  ASSERT_EQ(g_hand_stroke.count, 1);
  ASSERT_NE(cell_pixels(false), before);
  if (WindowBackend* b = get_window_backend()) b->wait_for_input(0);
  EXPECT_EQ(cell_pixels(true), cell_pixels(false));
}

// A first start on the desktop takes three quarters of the screen, as the
// desktop's own default; on a screen of 1920 x 1080 that leaves the status
// panel, the tool display and the command menu side by side, none over
// another (the suite's second run has such a screen).
class DesktopCompanionsShownTest : public DesktopDialogTest {
 protected:
  void before_window() override {
    // The screen as the backend's start gave it (the fixture's reset of the
    // window system put back the model's own).
    const QRect s = QGuiApplication::primaryScreen()->geometry();
    set_screen_rect_for_test(Rect{s.left(), s.top(), s.right() + 1, s.bottom() + 1});
    g_settings.save.view_p = 1;
    g_settings.save.view_t = 1;
  }
};

TEST_F(DesktopCompanionsShownTest, DefaultSizeHoldsThePanelAndBothCompanionsSideBySide) {
  // A window of a class of its own: one of the main window's would take
  // the companions with it.
  WindowClass wc;
  wc.name = "VoxmilDefaultSizeProbe";
  wc.proc = def_window_proc;
  ASSERT_EQ(register_class(wc), 1);
  WindowHandle probe = create_window(wc.name.c_str(), "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT,
                                     CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr, 0);
  ASSERT_NE(probe, nullptr);
  const Rect d = get_window_rect(probe), screen = get_screen_rect();
  destroy_window(probe);
  EXPECT_EQ(d.width(), std::max(800, screen.width() * 3 / 4));
  EXPECT_EQ(d.height(), std::max(600, screen.height() * 3 / 4));
  if (screen.width() < 1920) return;  // the room asked for is a wide screen's
  set_window_pos(window_, nullptr, d.left, d.top, d.width(), d.height(), SWP_NOZORDER);
  QWidget *menu = nullptr, *tool = nullptr;
  ASSERT_TRUE(settle_until([&] {
    menu = qt_widget_of(g_command_menu_window);
    tool = qt_widget_of(g_tool_dialog);
    return menu && tool && menu->isVisible() && tool->isVisible() &&
           tool->geometry().topLeft() == QPoint(client_to_screen(g_tool_dialog, Point{0, 0}).x,
                                                client_to_screen(g_tool_dialog, Point{0, 0}).y);
  }));
  const QRect m = menu->frameGeometry(), t = tool->frameGeometry();
  const int panel_right = client_to_screen(window_, Point{g_status_layout.left_panel.right, 0}).x;
  EXPECT_FALSE(m.intersects(t)) << "the tool display covers the command menu";
  EXPECT_GE(t.left(), panel_right) << "the tool display covers the status panel";
}

// The same in English: the message file beside the program switches it.
class DesktopDialogLanguageTest : public DesktopDialogTest, public ::testing::WithParamInterface<bool> {
 protected:
  void before_window() override {
    if (GetParam()) {
      ASSERT_EQ(std::system("cp lang/voxmil.mes ."), 0);
    }
  }
};

// The run, work and setting dialogs shown whole at the desktop's font size
// (the suite runs at 96 and at 144 DPI): every text fits its control, every
// control lies inside the dialog, and the controls that start in a group end
// in it. Each dialog's picture is kept in the build folder.
TEST_P(DesktopDialogLanguageTest, DialogsShowEveryControlWhole) {
  ASSERT_EQ(g_language_english, GetParam() ? 1 : 0);
  make_work();
  double point[3] = {0, 0, 0};
  const struct {
    const char* name;
    std::function<void()> show;
  } dialogs[] = {
      {"optimize", [&] { show_optimize_nc_dialog(window_); }},
      {"block_skip", [&] { show_optional_block_skip_dialog(window_); }},
      {"volume", [&] { show_cutting_volume_dialog(window_); }},
      {"pitch", [&] { show_pitch_dialog(window_); }},
      {"control_point", [&] { show_control_point_dialog(window_, point); }},
      {"resize_work", [&] { show_resize_work_dialog(window_); }},
      {"expand_rate", [&] { show_expand_rate_dialog(window_); }},
      {"tool_parameter", [&] { show_tool_parameter_dialog(window_); }},
      {"initial_condition", [&] { show_initial_condition_dialog(window_); }},
      {"xyz_cut", [&] { show_xyz_cut_dialog(window_); }},
      {"work_offset", [&] { show_work_offset_dialog(window_); }},
      {"thin", [&] { show_thin_dialog(window_); }},
      {"work_by_2points", [&] { show_work_by_2points_dialog(window_); }},
      {"work_by_origin", [&] { show_work_by_origin_dialog(window_); }},
  };
  for (const auto& k : dialogs) {
    SCOPED_TRACE(k.name);
    bool seen = false;
    during([&] { k.show(); }, [&] {
      WindowHandle dialog = nullptr;
      for (WindowHandle w : top_level_windows())
        if (is_dialog(w) && w != g_tool_dialog && w != g_command_menu_window && is_window_visible(w)) dialog = w;
      auto* face = dialog ? qobject_cast<QDialog*>(qt_widget_of(dialog)) : nullptr;
      if (!face || !face->isVisible()) return !seen;
      seen = true;
      face->grab().save(QString::fromStdString(std::string(VOXMIL_BINARY_DIR) + "/dialog_" + k.name + "_" +
                                               (GetParam() ? "en" : "ja") + "_" +
                                               std::to_string(std::lround(face->logicalDpiY() * face->devicePixelRatioF())) +
                                               ".png"));
      const QRect whole = face->rect();
      std::vector<QWidget*> groups, controls;
      for (QWidget* w : face->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!w->isVisible()) continue;
        (qobject_cast<QGroupBox*>(w) ? groups : controls).push_back(w);
      }
      for (QWidget* w : controls) {
        QString text;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) text = b->text();
        if (auto* l = qobject_cast<QLabel*>(w)) text = l->text();
        SCOPED_TRACE(text.toStdString());
        EXPECT_TRUE(whole.contains(w->geometry())) << "outside the dialog";
        const TextNeed n = qt_text_need(w, text, w->width());
        EXPECT_LE(n.width, w->width()) << "cut on the right";
        EXPECT_LE(n.height, w->height()) << "cut at the bottom";
        for (QWidget* g : groups) {
          const QRect gr = g->geometry();
          const std::string title = qobject_cast<QGroupBox*>(g)->title().toStdString();
          if (!gr.contains(w->geometry().topLeft())) continue;
          EXPECT_LE(w->geometry().bottom(), gr.bottom() - 2) << "through the bottom of " << title;
          EXPECT_LE(w->geometry().right(), gr.right()) << "through the side of " << title;
        }
      }
      for (QWidget* g : groups) {
        const TextNeed n = qt_text_need(g, qobject_cast<QGroupBox*>(g)->title(), g->width());
        EXPECT_LE(n.width, g->width()) << qobject_cast<QGroupBox*>(g)->title().toStdString();
      }
      post_message(dialog, WM_COMMAND, IDCANCEL, 0);
      return false;
    });
    EXPECT_TRUE(seen);
  }
  // Qt takes a desktop DPI above 96 as a scale of the whole window.
  if (const char* dpi = std::getenv("VOXMIL_TEST_DPI")) {
    QWidget* top = qt_widget_of(window_);
    EXPECT_EQ(std::lround(top->logicalDpiY() * top->devicePixelRatioF()), std::atol(dpi));
  }
}

// The run's progress window, in each of its titles: wide enough for the
// whole title in the font window managers draw titles with (bold, as most
// draw it), with room beside it for the frame's buttons, each about as wide
// as the title is high.
TEST_P(DesktopDialogLanguageTest, TheProgressWindowHoldsItsWholeTitle) {
  ASSERT_EQ(g_language_english, GetParam() ? 1 : 0);
  const struct {
    const char* japanese;
    const char* english;
  } titles[] = {{"工具先端パス表示", "Drawing Path"}, {"指令点パス表示", "Drawing Path"}, {"実加工", "Real Cutting"}};
  QFont font = QFontDatabase::systemFont(QFontDatabase::TitleFont);
  font.setBold(true);
  const QFontMetrics fm(font);
  for (const auto& t : titles) {
    const QString title = QString::fromUtf8(GetParam() ? t.english : t.japanese);
    SCOPED_TRACE(title.toStdString());
    progress_begin(window_, PROGRESS_COUNT, 1000, nullptr, t.japanese, t.english);
    ASSERT_NE(g_progress.window, nullptr);
    QWidget* box = nullptr;
    ASSERT_TRUE(settle_until([&] {
      box = qt_widget_of(g_progress.window);
      return box && box->isVisible() && box->windowTitle() == title;
    }));
    EXPECT_GE(box->width(), fm.horizontalAdvance(title) + 4 * fm.height());
    QWidget* bar = qt_control_widget(g_progress.window, IDC_PROGRESS_BAR);
    QWidget* number = qt_control_widget(g_progress.window, IDC_PROGRESS_TEXT);
    ASSERT_TRUE(bar && number);
    // The bar takes the room; the number stays whole at the right end.
    EXPECT_TRUE(box->rect().contains(number->geometry()));
    EXPECT_LE(bar->geometry().right(), number->x());
    EXPECT_GT(number->x(), box->width() / 2);
    progress_end();
  }
}

INSTANTIATE_TEST_SUITE_P(BothLanguages, DesktopDialogLanguageTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "English" : "Japanese"; });

// The desktop's own file dialog speaks the program's language: in Japanese
// (no message file) its buttons read in Japanese.
TEST_F(DesktopDialogTest, FileDialogOfAJapaneseSessionIsJapanese) {
  ASSERT_EQ(g_language_english, 0);
  QStringList buttons;
  bool seen = false;
  during_command(CMD_LOAD_WORK, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* files = qobject_cast<QFileDialog*>(w);
      if (!files || !files->isVisible()) continue;
      seen = true;
      for (QPushButton* b : files->findChildren<QPushButton*>())
        if (b->isVisible()) buttons << b->text();
      files->reject();
      return false;
    }
    return true;
  });
  ASSERT_TRUE(seen);
  ASSERT_FALSE(buttons.isEmpty());
  for (const QString& text : buttons) {
    SCOPED_TRACE(text.toStdString());
    bool japanese = false;
    for (QChar ch : text) japanese |= ch.unicode() >= 0x3000;
    EXPECT_TRUE(japanese);
  }
}

// The Japanese two-point work dialog: each label of its rows shows whole,
// its colon too, left of the edit box it names, at this desktop's DPI.
TEST_F(DesktopDialogTest, TwoPointWorkLabelsShowBesideTheirEditBoxes) {
  bool looked = false;
  std::vector<std::string> hidden;
  during_command(CMD_DEFINE_WORK_2POINTS, [&] {
    WindowHandle dialog = open_dialog(IDD_WORK_BY_2POINTS);
    auto* face = dialog ? qobject_cast<QDialog*>(qt_widget_of(dialog)) : nullptr;
    if (!face || !face->isVisible()) return !looked;
    if (!looked) {
      looked = true;
      std::vector<QRect> edits;
      for (QLineEdit* e : face->findChildren<QLineEdit*>())
        if (e->isVisible()) edits.push_back(QRect(e->mapTo(face, QPoint(0, 0)), e->size()));
      for (QLabel* l : face->findChildren<QLabel*>()) {
        if (!l->isVisible() || !l->text().trimmed().endsWith(':')) continue;
        // Where the text's last character ends, in the dialog.
        const QRect box(l->mapTo(face, QPoint(0, 0)), l->size());
        const int text_end = box.left() + l->contentsRect().left() + l->fontMetrics().horizontalAdvance(l->text());
        const QRect text(box.left(), box.top(), text_end - box.left(), box.height());
        bool covered = text_end > box.right() + 1;
        for (const QRect& e : edits) covered = covered || e.intersects(text);
        if (covered) hidden.push_back(l->text().toStdString());
      }
      click_widget(qobject_cast<QPushButton*>(qt_control_widget(dialog, IDCANCEL)));
    }
    return true;
  });
  EXPECT_TRUE(looked) << "the dialog never showed";
  for (const std::string& h : hidden) ADD_FAILURE() << "label not shown whole: " << h;
}

}  // namespace

// fontconfig and the X and desktop libraries under the Qt platform plugin keep
// caches alive until the process ends; the sanitizer build's leak checker is
// told so.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libxcb\nleak:libX11\nleak:libQt6XcbQpa\nleak:libdbus\nleak:libglib\n"
         "leak:libQt6Gui\nleak:libxkbcommon\n";
}

