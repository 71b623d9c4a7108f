// A drag through the desktop backend: Qt mouse events on the shown window
// become queued messages, the mouse handling turns the view, and the
// picture on the screen follows.
#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QMenu>
#include <QTimer>
#include <QMouseEvent>
#include <QWidget>
#include <cstdlib>

#include "app/mouse_fixture.h"
#include "platform/qt/qt_backend.h"
#include "view/render.h"

void qt_install_popup_presenter();  // of the backend; a model reset drops it

namespace {

using mousetest::MouseTest;
using mousetest::g_now;

class DesktopMouseTest : public MouseTest {
 protected:
  QWidget* view_ = nullptr;

  void SetUp() override {
    static char arg0[] = "test_desktop";
    static char* argv[] = {arg0, nullptr};
    if (!qt_backend_start(1, argv)) GTEST_SKIP() << "no display for the desktop backend";
    MouseTest::SetUp();
    qt_install_popup_presenter();
    settle();
    QWidget* top = qt_widget_of(w_);
    ASSERT_NE(top, nullptr);
    for (QWidget* child : top->findChildren<QWidget*>())
      if (child->parentWidget() == top) view_ = child;
    ASSERT_NE(view_, nullptr);
  }
  void TearDown() override {
    if (!qt_backend_running()) return;
    stop_repeat_timer(w_, g_repeat_timer_id);
    MouseTest::TearDown();
    qt_backend_pump();
  }

  // Qt's pending events, then our queue, then the screen.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      qt_backend_pump();
      pump();
    }
    qt_backend_pump();
  }

  void mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
    const QPointF local(x, y);
    QMouseEvent e(type, local, view_->mapToGlobal(local), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(view_, &e);
    settle();
  }

  // How many pixels of the view area differ between two pictures.
  int differing(const QImage& a, const QImage& b) const {
    const Rect& v = g_view_target.view_rect;
    int n = 0;
    for (int y = v.top; y < std::min(v.bottom, std::min(a.height(), b.height())); y += 2)
      for (int x = v.left; x < std::min(v.right, std::min(a.width(), b.width())); x += 2)
        n += a.pixel(x, y) != b.pixel(x, y);
    return n;
  }
};

TEST_F(DesktopMouseTest, DragThroughQtTurnsThePicture) {
  const QImage before = qt_shown_image(w_);
  ASSERT_FALSE(before.isNull());
  const float angle = g_view.angle_a;
  const int x = cx(), y = cy();
  mouse(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(g_mouse_drag.view, 1);
  EXPECT_EQ(get_capture(), w_);
  EXPECT_EQ(view_->cursor().shape(), Qt::BitmapCursor);  // the rotate cursor
  for (int k = 1; k <= 6; ++k) mouse(QEvent::MouseMove, x + 12 * k, y, Qt::NoButton, Qt::LeftButton);
  // Leaving the window keeps the drag: the release outside ends it.
  mouse(QEvent::MouseMove, -50, y, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, x + 72, y, Qt::NoButton, Qt::LeftButton);
  g_now += 500;  // no flick
  mouse(QEvent::MouseButtonRelease, x + 72, y, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(g_mouse_drag.view, 0);
  EXPECT_EQ(get_capture(), nullptr);
  EXPECT_NE(g_view.angle_a, angle);

  const QImage after = qt_shown_image(w_);
  EXPECT_GT(differing(before, after), 100);
  // For a look by eye: VOXMIL_SHOT_DIR=/some/folder keeps both pictures.
  if (const char* dir = std::getenv("VOXMIL_SHOT_DIR")) {
    before.save(QString::fromUtf8(dir) + "/drag_before.png");
    after.save(QString::fromUtf8(dir) + "/drag_after.png");
  }
  // What the screen shows is a full render of the view the drag left.
  g_render_request = 1;
  render_offscreen_image();
  const Rect& v = g_view_target.view_rect;
  int off = 0;
  for (int yy = v.top; yy < std::min(v.bottom, after.height()); yy += 3)
    for (int xx = v.left; xx < std::min(v.right, after.width()); xx += 3)
      off += (after.pixel(xx, yy) & 0xFFFFFF) != (g_view_target.surface.row(yy)[xx] & 0xFFFFFF);
  EXPECT_EQ(off, 0);
}

TEST_F(DesktopMouseTest, FlickShowsTheTurningCursorAndWheelZooms) {
  const int x = cx(), y = cy();
  mouse(QEvent::MouseButtonPress, x, y, Qt::LeftButton, Qt::LeftButton);
  mouse(QEvent::MouseMove, x + 40, y, Qt::NoButton, Qt::LeftButton);
  mouse(QEvent::MouseButtonRelease, x + 40, y, Qt::LeftButton, Qt::NoButton);
  EXPECT_EQ(get_class_cursor(w_), 238);
  EXPECT_EQ(view_->cursor().shape(), Qt::BitmapCursor);
  stop_repeat_timer(w_, g_repeat_timer_id);
  settle();
  EXPECT_EQ(view_->cursor().shape() == Qt::BitmapCursor, get_cursor() != 0);

  const double zoom = g_view.zoom;
  const QPointF at(x, y);
  QWheelEvent wheel(at, view_->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(view_, &wheel);
  settle();
  EXPECT_NEAR(g_view.zoom, zoom * 1.1, 1e-9 * zoom);
  EXPECT_EQ(g_mouse_drag.wheel_pending, 1);
  advance(300);
  settle();
  EXPECT_EQ(g_mouse_drag.wheel_pending, 0);
}

TEST_F(DesktopMouseTest, RightClickShowsThePopupOfTheMouseTools) {
  g_mouse_popup_menu = create_popup_menu();
  for (uint32_t id : {MOUSE_CMD_VIEW, MOUSE_CMD_MEASURE, MOUSE_CMD_WELDING}) {
    if (id != MOUSE_CMD_VIEW) append_menu(g_mouse_popup_menu, MF_SEPARATOR, 0, nullptr);
    append_menu(g_mouse_popup_menu, MF_BITMAP, id, nullptr);
  }
  static QStringList s_seen;
  s_seen.clear();
  // Choose the second tool as a user would once the menu is up; a second timer
  // closes any menu left open, so the test cannot hang.
  QTimer::singleShot(100, [] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) s_seen << a->text();
    for (QAction* a : menu->actions())
      if (a->text() == QString::fromUtf8("計測")) a->trigger();
    menu->hide();
  });
  QTimer::singleShot(3000, [] {
    if (QWidget* p = QApplication::activePopupWidget()) p->hide();
  });
  mouse(QEvent::MouseButtonPress, cx(), cy(), Qt::RightButton, Qt::RightButton);
  mouse(QEvent::MouseButtonRelease, cx(), cy(), Qt::RightButton, Qt::NoButton);
  settle();
  // The pictures are named in the user's language (Japanese without the message file).
  EXPECT_EQ(s_seen, QStringList({QString::fromUtf8("視点"), QString::fromUtf8("計測"), QString::fromUtf8("溶接")}));
  EXPECT_EQ(g_mouse_mode, MOUSE_MEASURE);
  EXPECT_EQ(g_mouse_drag.swallow_next_click, 0);
}

}  // namespace

// Libraries the X platform loads keep process-long caches (fontconfig, the
// D-Bus connection): not leaks of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }
