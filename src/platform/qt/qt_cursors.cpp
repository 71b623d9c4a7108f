// The cursor resources as Qt cursors, and the popup menus of the model shown
// as QMenus. The window model keeps which cursor is wanted (the one set, or
// the class cursor while that is replaced, as during a continuous rotation);
// the backend applies it to the view widget when it syncs. The popup runs
// our own message loop while it is open, like the other modal loops.
#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <cmath>
#include <map>

#include "platform/menu.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"

namespace {

constexpr int kSize = 32;

// Every glyph is drawn twice: a wide white stroke under a narrow black one,
// so that it shows on the dark background and on the light model alike.
template <typename Draw>
QPixmap glyph(Draw draw) {
  QPixmap pm(kSize, kSize);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::white, 4.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  draw(p, false);
  p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  draw(p, true);
  return pm;
}

void crosshair(QPainter& p) {
  p.drawLine(QPointF(16, 4), QPointF(16, 13));
  p.drawLine(QPointF(16, 19), QPointF(16, 28));
  p.drawLine(QPointF(4, 16), QPointF(13, 16));
  p.drawLine(QPointF(19, 16), QPointF(28, 16));
}

void arrow_head(QPainter& p, QPointF tip, double angle_deg, bool filled) {
  const double a = angle_deg * M_PI / 180.0;
  const QPointF l = tip + QPointF(std::cos(a + 2.6) * 6, std::sin(a + 2.6) * 6);
  const QPointF r = tip + QPointF(std::cos(a - 2.6) * 6, std::sin(a - 2.6) * 6);
  QPainterPath path;
  path.moveTo(l);
  path.lineTo(tip);
  path.lineTo(r);
  if (filled) {
    path.closeSubpath();
    p.fillPath(path, p.pen().color());
  }
  p.drawPath(path);
}

// Two arrows around a circle: turning the view.
void turning_arrows(QPainter& p, bool top, QRectF box) {
  p.drawArc(box, 30 * 16, 120 * 16);
  p.drawArc(box, 210 * 16, 120 * 16);
  const QPointF c = box.center();
  const double r = box.width() / 2;
  arrow_head(p, c + QPointF(std::cos(150 * M_PI / 180) * r, -std::sin(150 * M_PI / 180) * r), 240, top);
  arrow_head(p, c + QPointF(std::cos(330 * M_PI / 180) * r, -std::sin(330 * M_PI / 180) * r), 60, top);
}

void sun(QPainter& p, QPointF c, double r) {
  p.drawEllipse(c, r, r);
  for (int k = 0; k < 8; ++k) {
    const double a = k * M_PI / 4;
    p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * (r + 2), c + QPointF(std::cos(a), std::sin(a)) * (r + 5));
  }
}

QCursor make_cursor(int id) {
  switch (id) {
    case 0: return QCursor(Qt::ArrowCursor);
    case 1: return QCursor(Qt::WaitCursor);
    case 245: return QCursor(Qt::SizeAllCursor);         // pan
    case 250: return QCursor(Qt::CrossCursor);           // zoom box before its first corner
    case 251:                                            // box towards the upper left
    case 252: return QCursor(Qt::SizeFDiagCursor);       // box towards the lower right
    case 253:                                            // box towards the upper right
    case 254: return QCursor(Qt::SizeBDiagCursor);       // box towards the lower left
    case 247:                                            // rotate
      return QCursor(glyph([](QPainter& p, bool top) { turning_arrows(p, top, QRectF(6, 6, 20, 20)); }), 16, 16);
    case 238:  // the view keeps turning
      return QCursor(glyph([](QPainter& p, bool top) {
                       turning_arrows(p, top, QRectF(4, 4, 24, 24));
                       p.drawEllipse(QPointF(16, 16), 3, 3);
                     }),
                     16, 16);
    case 243:  // zoom: a magnifier
      return QCursor(glyph([](QPainter& p, bool) {
                       p.drawEllipse(QPointF(13, 13), 8, 8);
                       p.drawLine(QPointF(19, 19), QPointF(28, 28));
                       p.drawLine(QPointF(9, 13), QPointF(17, 13));
                       p.drawLine(QPointF(13, 9), QPointF(13, 17));
                     }),
                     13, 13);
    case 257:  // light direction
      return QCursor(glyph([](QPainter& p, bool) { sun(p, QPointF(16, 16), 5); }), 16, 16);
    case 258:  // the light keeps turning
      return QCursor(glyph([](QPainter& p, bool top) {
                       sun(p, QPointF(16, 16), 4);
                       p.drawArc(QRectF(2, 2, 28, 28), 200 * 16, 140 * 16);
                       arrow_head(p, QPointF(26.5, 24), 30, top);
                     }),
                     16, 16);
    case 240:  // pick (NC search, watch modes)
      return QCursor(glyph([](QPainter& p, bool) {
                       crosshair(p);
                       p.drawEllipse(QPointF(16, 16), 6, 6);
                     }),
                     16, 16);
    case 248:  // measure: a crosshair with ruler ticks
      return QCursor(glyph([](QPainter& p, bool) {
                       crosshair(p);
                       for (int k = 0; k < 4; ++k) p.drawLine(QPointF(20 + 2.5 * k, 29), QPointF(20 + 2.5 * k, 26));
                       p.drawLine(QPointF(19, 29), QPointF(29, 29));
                     }),
                     16, 16);
    case 265:  // watch the level
    case 266:  // watch the cell
      return QCursor(glyph([id](QPainter& p, bool) {
                       crosshair(p);
                       p.drawEllipse(QRectF(18, 20, 12, 7));
                       if (id == 265) p.drawLine(QPointF(17, 30), QPointF(31, 30));
                       else p.drawEllipse(QPointF(24, 23.5), 1.5, 1.5);
                     }),
                     16, 16);
    case 249:  // welding: a torch with its flame
      return QCursor(glyph([](QPainter& p, bool) {
                       p.drawLine(QPointF(28, 28), QPointF(12, 12));
                       QPainterPath flame;
                       flame.moveTo(10, 10);
                       flame.quadTo(2, 8, 4, 2);
                       flame.quadTo(8, 6, 10, 10);
                       p.drawPath(flame);
                     }),
                     4, 4);
    case 241:  // grinder: a disc on a handle
      return QCursor(glyph([](QPainter& p, bool) {
                       p.drawEllipse(QPointF(10, 10), 7, 7);
                       p.drawLine(QPointF(15, 15), QPointF(29, 29));
                     }),
                     10, 10);
    case 246:  // sanding paper
      return QCursor(glyph([](QPainter& p, bool) {
                       p.drawRect(QRectF(4, 4, 14, 10));
                       for (int k = 0; k < 3; ++k) p.drawPoint(QPointF(8 + 3 * k, 9));
                       p.drawLine(QPointF(18, 14), QPointF(28, 28));
                     }),
                     4, 4);
    case 255:  // brush held
      return QCursor(glyph([](QPainter& p, bool) {
                       p.drawLine(QPointF(28, 28), QPointF(11, 11));
                       QPainterPath tip;
                       tip.moveTo(11, 11);
                       tip.quadTo(2, 8, 3, 3);
                       tip.quadTo(8, 2, 11, 11);
                       p.drawPath(tip);
                     }),
                     3, 3);
    case 244:  // spatula held
      return QCursor(glyph([](QPainter& p, bool) {
                       p.drawLine(QPointF(28, 28), QPointF(13, 13));
                       QPainterPath blade;
                       blade.moveTo(13, 13);
                       blade.lineTo(3, 7);
                       blade.lineTo(7, 3);
                       blade.closeSubpath();
                       p.drawPath(blade);
                     }),
                     4, 4);
    default: return QCursor(Qt::ArrowCursor);
  }
}

const QCursor& cursor_for(int id) {
  static std::map<int, QCursor> made;
  auto it = made.find(id);
  if (it == made.end()) it = made.emplace(id, make_cursor(id)).first;
  return it->second;
}

// The mouse-tool popup's items carry pictures; without a name given by the
// program they are named here.
QString popup_label(uint32_t id) {
  struct Label {
    uint32_t id;
    const char* text;
  };
  static const Label labels[] = {
      {257, "View"},    {250, "Measure"},      {248, "Watch Level"}, {251, "Welding"}, {252, "Grinder"},
      {261, "Light"},   {254, "NC Search"},    {249, "Watch Cell"},  {255, "Brush"},   {256, "Spatula"},
      {253, "Paper"},
  };
  for (const Label& l : labels)
    if (l.id == id) return QString::fromLatin1(l.text);
  return QString::number(id);
}

int popup_cursor(uint32_t id) {
  switch (id) {
    case 257: return 247;
    case 250: return 248;
    case 251: return 249;
    case 252: return 241;
    case 253: return 246;
    case 261: return 257;
    case 255: return 255;
    case 256: return 244;
    case 248: return 265;
    case 249: return 266;
    default: return 240;
  }
}

uint32_t show_popup(MenuHandle menu, int x, int y) {
  QMenu qm;
  bool chosen_any = false;
  uint32_t chosen = 0;
  for (const MenuItem& it : menu->items) {
    if (it.flags & MF_SEPARATOR) {
      qm.addSeparator();
      continue;
    }
    if (it.flags & MF_POPUP) continue;
    QAction* a = qm.addAction(it.text.empty() ? popup_label(it.id) : QString::fromStdString(it.text));
    if (it.flags & MF_BITMAP) a->setIcon(QIcon(cursor_for(popup_cursor(it.id)).pixmap()));
    a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
    if (it.flags & MF_CHECKED) {
      a->setCheckable(true);
      a->setChecked(true);
    }
    const uint32_t id = it.id;
    QObject::connect(a, &QAction::triggered, [&chosen, &chosen_any, id] {
      chosen = id;
      chosen_any = true;
    });
  }
  bool closed = false;
  QObject::connect(&qm, &QMenu::aboutToHide, [&closed] {
    closed = true;
    post_message(nullptr, WM_NULL, 0, 0);
  });
  // Just beside the cursor: the release of the button that opened the menu
  // must not fall on an item and choose it.
  qm.popup(QPoint(x + 2, y + 2));
  // The triggered signal comes after aboutToHide: one more round of events
  // lets it arrive before the choice is read.
  Msg m;
  while (!closed) {
    const int r = get_message(&m, nullptr, 0, 0);
    if (r == 0) {
      post_quit_message(static_cast<int>(static_cast<int64_t>(m.wparam)));
      qm.hide();
      break;
    }
    if (r < 0) break;
    translate_message(&m);
    dispatch_message(&m);
  }
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return chosen_any ? chosen : 0;
}

}  // namespace

void qt_apply_cursor(QWidget* view, WindowHandle window) {
  if (!view || !is_window(window)) return;
  const int klass = get_class_cursor(window);
  const int id = klass != 0 ? klass : get_cursor();
  const QVariant applied = view->property("voxmil_cursor");
  if (applied.isValid() && applied.toInt() == id) return;
  view->setProperty("voxmil_cursor", id);
  view->setCursor(cursor_for(id));
}

QCursor qt_cursor_of(int cursor_id) { return cursor_for(cursor_id); }

void qt_install_popup_presenter() { set_popup_menu_responder(show_popup); }
void qt_remove_popup_presenter() { set_popup_menu_responder(nullptr); }
