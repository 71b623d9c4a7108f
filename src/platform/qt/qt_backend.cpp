#include "platform/qt/qt_backend.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDialog>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QMoveEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <deque>
#include <string>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/backend.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "platform/gdi_window.h"
#include "platform/menu.h"
#include "platform/qt/qt_text_fit.h"
#include "platform/message_box.h"
#include "platform/window.h"

void qt_install_dialog_presenters();  // qt_dialogs.cpp
void qt_remove_dialog_presenters();
void qt_install_popup_presenter();  // qt_cursors.cpp
void qt_remove_popup_presenter();
void qt_apply_cursor(QWidget* view, WindowHandle window);
void qt_install_print_service();  // qt_print.cpp
void qt_remove_print_service();

namespace {

// Work that changes the model on behalf of a Qt event (an edit's text, a
// check box click, a resize). It runs from the message loop's wait, where
// dispatching is expected, and never from inside a Qt event handler.
std::vector<std::function<void()>> g_deferred;

void defer(std::function<void()> f) { g_deferred.push_back(std::move(f)); }

// Top-level windows whose state the desktop changed (minimised, maximised,
// restored) and whose model has not been told yet: until it is, the widget
// keeps the state the desktop gave it rather than the model's old one.
std::multiset<WindowHandle> g_state_from_desktop_pending;

void run_deferred() {
  if (g_deferred.empty()) return;
  while (!g_deferred.empty()) {
    std::vector<std::function<void()>> batch;
    batch.swap(g_deferred);
    for (auto& f : batch) f();
  }
  // The work may have ended a modal loop (a click that ends a dialog);
  // get_message returns only for a message, so the loop gets one to look
  // at its state again.
  post_message(nullptr, WM_NULL, 0, 0);
}

// ---------------------------------------------------------------- keys
int vk_of(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return '0' + (key - Qt::Key_0);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return VK_F1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Backspace: return VK_BACK;
    case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
    case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
    case Qt::Key_Shift: return VK_SHIFT;
    case Qt::Key_Control: return VK_CONTROL;
    case Qt::Key_Alt: return VK_MENU;
    case Qt::Key_Pause: return VK_PAUSE;
    case Qt::Key_Escape: return VK_ESCAPE;
    case Qt::Key_Space: return VK_SPACE;
    case Qt::Key_PageUp: return VK_PRIOR;
    case Qt::Key_PageDown: return VK_NEXT;
    case Qt::Key_End: return VK_END;
    case Qt::Key_Home: return VK_HOME;
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Insert: return VK_INSERT;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_Asterisk: return VK_MULTIPLY;
    case Qt::Key_Plus: return VK_ADD;
    case Qt::Key_Minus: return VK_SUBTRACT;
    case Qt::Key_Period: return VK_DECIMAL;
    case Qt::Key_Slash: return VK_DIVIDE;
    case Qt::Key_At: return 0xC0;     // the '@' key of the view's perspective toggle
    case Qt::Key_Equal: return 0xBB;  // '=' shares its key with '+'
    case Qt::Key_Question: return 0xBF;  // the shifted '/' of the main keys
    default: return 0;
  }
}

uint32_t mouse_flags(Qt::MouseButtons buttons, Qt::KeyboardModifiers mods) {
  uint32_t f = 0;
  if (buttons & Qt::LeftButton) f |= MK_LBUTTON;
  if (buttons & Qt::RightButton) f |= MK_RBUTTON;
  if (buttons & Qt::MiddleButton) f |= MK_MBUTTON;
  if (mods & Qt::ShiftModifier) f |= MK_SHIFT;
  if (mods & Qt::ControlModifier) f |= MK_CONTROL;
  return f;
}

// The client offset of a child inside its parent's client area.
Point child_offset(WindowHandle child) {
  WindowHandle parent = get_parent(child);
  Point a = client_to_screen(child, Point{0, 0});
  Point b = client_to_screen(parent, Point{0, 0});
  return Point{a.x - b.x, a.y - b.y};
}

// The deepest visible child of `w` under a client point (w itself when none);
// dialogs have their own widgets and are not looked into.
WindowHandle window_at(WindowHandle w, Point p, Point* local) {
  for (;;) {
    WindowHandle hit = nullptr;
    std::vector<WindowHandle> kids = get_children(w);
    for (auto it = kids.rbegin(); it != kids.rend(); ++it) {
      WindowHandle c = *it;
      if (!is_window_visible(c)) continue;
      Point o = child_offset(c);
      Rect r = get_client_rect(c);
      if (p.x >= o.x && p.y >= o.y && p.x < o.x + r.width() && p.y < o.y + r.height()) {
        hit = c;
        p = Point{p.x - o.x, p.y - o.y};
        break;
      }
    }
    if (!hit) break;
    w = hit;
  }
  *local = p;
  return w;
}

// Drop lists must outlive the posted WM_DROPFILES until it is handled.
std::deque<std::unique_ptr<DropFiles>> g_drops;

// ---------------------------------------------------------------- surface view
// Shows a window's surface (with its child windows' surfaces on top) and
// turns the input it receives into queued messages and key state.
class SurfaceView : public QWidget {
 public:
  SurfaceView(WindowHandle w, QWidget* parent) : QWidget(parent), window_(w) {
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAcceptDrops((get_window_ex_style(w) & WS_EX_ACCEPTFILES) != 0);
  }

  WindowHandle window() const { return window_; }
  const QImage& shown() const { return shown_; }

  // Composes the surfaces again; repaints when the pixels changed.
  void refresh() {
    Rect cr = get_client_rect(window_);
    QImage img(std::max(cr.width(), 1), std::max(cr.height(), 1), QImage::Format_RGB32);
    img.fill(Qt::white);
    {
      QPainter p(&img);
      compose(p, window_, QPoint(0, 0));
    }
    if (img != shown_) {
      shown_ = img;
      update();
    }
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    p.drawImage(0, 0, shown_);
  }

  void mousePressEvent(QMouseEvent* e) override { mouse_button(e, true, false); }
  void mouseReleaseEvent(QMouseEvent* e) override { mouse_button(e, false, false); }
  void mouseDoubleClickEvent(QMouseEvent* e) override { mouse_button(e, true, true); }
  void mouseMoveEvent(QMouseEvent* e) override {
    Point local;
    WindowHandle target = target_of(e->position().toPoint(), &local);
    if (!target) return;
    set_cursor_pos(client_to_screen(target, local));
    post_message(target, WM_MOUSEMOVE, mouse_flags(e->buttons(), e->modifiers()), make_lparam(local.x, local.y));
  }
  void wheelEvent(QWheelEvent* e) override {
    Point local;
    WindowHandle target = target_of(e->position().toPoint(), &local);
    if (!target) return;
    WindowHandle focus = get_focus();
    if (focus && get_top_level(focus) == get_top_level(window_)) target = focus;
    Point screen = client_to_screen(window_, Point{e->position().toPoint().x(), e->position().toPoint().y()});
    int delta = e->angleDelta().y();
    post_message(target, WM_MOUSEWHEEL,
                 mouse_flags(e->buttons(), e->modifiers()) | (static_cast<uint64_t>(static_cast<uint16_t>(delta)) << 16),
                 make_lparam(screen.x, screen.y));
  }
  void keyPressEvent(QKeyEvent* e) override { key(e, true); }
  void keyReleaseEvent(QKeyEvent* e) override { key(e, false); }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
  }
  void dropEvent(QDropEvent* e) override {
    auto drop = std::make_unique<DropFiles>();
    for (const QUrl& u : e->mimeData()->urls())
      if (u.isLocalFile()) drop->paths.push_back(u.toLocalFile().toStdString());
    if (drop->paths.empty()) return;
    drop->point = Point{e->position().toPoint().x(), e->position().toPoint().y()};
    post_message(window_, WM_DROPFILES, reinterpret_cast<WParam>(drop.get()), 0);
    g_drops.push_back(std::move(drop));
    while (g_drops.size() > 16) g_drops.pop_front();
    e->acceptProposedAction();
  }
  void focusOutEvent(QFocusEvent*) override {
    // Keys released while another program has the focus never reach us.
    for (int vk : {VK_SHIFT, VK_CONTROL, VK_MENU, VK_LBUTTON, VK_RBUTTON, VK_MBUTTON})
      if (get_key_state(vk) & 0x8000) set_key_down(vk, false);
  }

 private:
  void compose(QPainter& p, WindowHandle w, QPoint at) {
    if (Surface* s = get_window_surface(w); s && s->width > 0 && s->height > 0) {
      QImage view(reinterpret_cast<const uchar*>(s->pixels.data()), s->width, s->height, s->width * 4,
                  QImage::Format_RGB32);
      p.drawImage(at, view);
    }
    for (WindowHandle c : get_children(w)) {
      if (!is_window_visible(c) || is_dialog(c) || control_state(c)) continue;
      Point o = child_offset(c);
      compose(p, c, at + QPoint(o.x, o.y));
    }
  }

  // Where input goes; null while the window (or its top level) is disabled,
  // as under a modal loop.
  WindowHandle target_of(QPoint pos, Point* local) {
    if (!is_window(window_) || !is_window_enabled(get_top_level(window_)) || !is_window_enabled(window_)) return nullptr;
    WindowHandle capture = get_capture();
    if (capture && is_window(capture)) {
      Point screen = client_to_screen(window_, Point{pos.x(), pos.y()});
      *local = screen_to_client(capture, screen);
      return capture;
    }
    return window_at(window_, Point{pos.x(), pos.y()}, local);
  }

  void mouse_button(QMouseEvent* e, bool down, bool dbl) {
    int vk = 0;
    uint32_t msg = 0;
    switch (e->button()) {
      case Qt::LeftButton: vk = VK_LBUTTON; msg = dbl ? WM_LBUTTONDBLCLK : down ? WM_LBUTTONDOWN : WM_LBUTTONUP; break;
      case Qt::RightButton: vk = VK_RBUTTON; msg = dbl ? WM_RBUTTONDBLCLK : down ? WM_RBUTTONDOWN : WM_RBUTTONUP; break;
      case Qt::MiddleButton: vk = VK_MBUTTON; msg = down ? WM_MBUTTONDOWN : WM_MBUTTONUP; break;
      default: return;
    }
    set_key_down(vk, down);
    Point local;
    WindowHandle target = target_of(e->position().toPoint(), &local);
    if (!target) return;
    set_cursor_pos(client_to_screen(target, local));
    post_message(target, msg, mouse_flags(e->buttons(), e->modifiers()), make_lparam(local.x, local.y));
    if (msg == WM_RBUTTONUP) {
      Point screen = client_to_screen(target, local);
      post_message(target, WM_CONTEXTMENU, reinterpret_cast<WParam>(target), make_lparam(screen.x, screen.y));
    }
  }

  void key(QKeyEvent* e, bool down) {
    int vk = vk_of(e->key());
    if (!vk || !is_window(window_) || !is_window_enabled(get_top_level(window_))) {
      e->ignore();
      return;
    }
    set_key_down(vk, down);
    WindowHandle target = get_focus();
    if (!target || !is_window(target)) target = window_;
    bool alt = (e->modifiers() & Qt::AltModifier) && vk != VK_MENU;
    uint32_t msg = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
    LParam lp = 1;
    if (!down) lp |= static_cast<LParam>(0xC0000000u);
    else if (e->isAutoRepeat()) lp |= static_cast<LParam>(0x40000000u);
    post_message(target, msg, static_cast<WParam>(vk), lp);
  }

  WindowHandle window_;
  QImage shown_;
};

// ---------------------------------------------------------------- menus
// The structure of a menu tree (what needs a rebuild when it changes).
void menu_signature(MenuHandle m, std::string& out) {
  if (!m) return;
  out += '{';
  for (const MenuItem& it : m->items) {
    out += std::to_string(it.id) + ':' + std::to_string(it.flags & (MF_POPUP | MF_SEPARATOR)) + ':' + it.text + ';';
    if (it.popup) menu_signature(it.popup, out);
  }
  out += '}';
}

struct MenuMirror {
  MenuHandle menu = nullptr;
  std::string signature;
  std::vector<std::pair<QAction*, std::pair<MenuHandle, size_t>>> actions;  // action -> model item
};

void fill_menu(QMenu* qm, MenuHandle m, WindowHandle owner, MenuMirror& mirror);

QAction* add_item(QWidget* into, MenuHandle m, size_t index, WindowHandle owner, MenuMirror& mirror) {
  const MenuItem& it = m->items[index];
  QString text = QString::fromStdString(it.text);
  if (it.flags & MF_SEPARATOR) {
    QAction* sep = new QAction(into);
    sep->setSeparator(true);
    into->addAction(sep);
    return sep;
  }
  if (it.popup) {
    QMenu* sub = new QMenu(text, into);
    fill_menu(sub, it.popup, owner, mirror);
    MenuHandle popup = it.popup;
    int pos = static_cast<int>(index);
    // The owner may update the popup's states; they reach the open menu on
    // the next pass of the loop.
    QObject::connect(sub, &QMenu::aboutToShow, [owner, popup, pos] {
      post_message(owner, WM_INITMENUPOPUP, reinterpret_cast<WParam>(popup), pos);
    });
    into->addAction(sub->menuAction());
    mirror.actions.push_back({sub->menuAction(), {m, index}});
    return sub->menuAction();
  }
  QAction* a = new QAction(text, into);
  uint32_t id = it.id;
  QObject::connect(a, &QAction::triggered, [owner, id] { post_message(owner, WM_COMMAND, make_wparam(id, 0), 0); });
  into->addAction(a);
  mirror.actions.push_back({a, {m, index}});
  return a;
}

void fill_menu(QMenu* qm, MenuHandle m, WindowHandle owner, MenuMirror& mirror) {
  for (size_t i = 0; i < m->items.size(); ++i) add_item(qm, m, i, owner, mirror);
}

void apply_menu_states(MenuMirror& mirror) {
  for (auto& [action, where] : mirror.actions) {
    const MenuItem& it = where.first->items[where.second];
    action->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
    bool checked = (it.flags & MF_CHECKED) != 0;
    if (!it.popup) {
      action->setCheckable(checked || action->isCheckable());
      action->setChecked(checked);
    }
  }
}

// ---------------------------------------------------------------- top-level windows
class TopWindow : public QWidget {
 public:
  explicit TopWindow(WindowHandle w) : window_(w) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    view_ = new SurfaceView(w, this);
    layout->addWidget(view_, 1);
    setAttribute(Qt::WA_DeleteOnClose, false);
  }

  SurfaceView* view() const { return view_; }

  void sync(bool repaint) {
    setWindowTitle(QString::fromStdString(get_window_text(window_)));
    // Not setEnabled on the window: Qt would disable the boxes it owns too.
    // A disabled window's view drops its input instead.
    sync_menu();
    if (bar_) bar_->setEnabled(is_window_enabled(window_));
    Rect cr = get_client_rect(window_);
    Point origin = client_to_screen(window_, Point{0, 0});
    int menu_h = bar_ ? bar_->sizeHint().height() : 0;
    QRect want(origin.x, origin.y - menu_h, std::max(cr.width(), 1), std::max(cr.height(), 1) + menu_h);
    if (want != applied_) {
      applied_ = want;
      view_->setMinimumSize(0, 0);
      setGeometry(want);
    }
    if (repaint || !isVisible()) view_->refresh();
    show_cursor(get_cursor());
    // A minimised window stays mapped, so that the desktop can restore it.
    if (!is_window_visible(window_)) {
      if (isVisible()) hide();
    } else if (g_state_from_desktop_pending.count(window_)) {
      if (!isVisible()) show();
    } else if (is_iconic(window_)) {
      if (!isVisible()) show();
      if (!isMinimized()) showMinimized();
    } else {
      if (!isVisible()) show();
      if (isMinimized()) showNormal();
    }
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    // The window procedure decides; the model destroys the widget with it.
    e->ignore();
    post_message(window_, WM_CLOSE, 0, 0);
  }
  // The window manager moved the window: the model's window moves as far,
  // so that WM_MOVE follows and the saved position is where the user put it.
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    if (!is_window(window_) || !isVisible() || isMinimized() || applied_.isNull()) return;
    const QPoint p = geometry().topLeft();
    if (p == applied_.topLeft()) return;
    const int dx = p.x() - applied_.x(), dy = p.y() - applied_.y();
    applied_.moveTopLeft(p);
    WindowHandle w = window_;
    defer([w, dx, dy] {
      if (!is_window(w) || is_iconic(w)) return;
      Rect wr = get_window_rect(w);
      set_window_pos(w, nullptr, wr.left + dx, wr.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
  }
  // Maximise, minimise and restore by the window manager.
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::ActivationChange && is_window(window_) && isActiveWindow()) {
      // The desktop gave the window the focus (a click, the task switcher,
      // the end of another program's box): it is activated as the model
      // activates a window, so its procedure sees WM_ACTIVATE. The model may
      // think it active still (it learns nothing when another program takes
      // the focus): then the message alone is sent again.
      WindowHandle w = window_;
      defer([w] {
        if (!is_window(w) || !is_window_enabled(w)) return;
        if (get_active_window() != w || get_foreground_window() != w) set_foreground_window(w);
        else send_message(w, WM_ACTIVATE, WA_ACTIVE, 0);
      });
      return;
    }
    if (e->type() != QEvent::WindowStateChange || !is_window(window_)) return;
    WindowHandle w = window_;
    const bool maximized = isMaximized(), minimized = isMinimized();
    g_state_from_desktop_pending.insert(w);
    defer([w, maximized, minimized] {
      if (auto it = g_state_from_desktop_pending.find(w); it != g_state_from_desktop_pending.end())
        g_state_from_desktop_pending.erase(it);
      set_window_state_from_desktop(w, maximized, minimized);
    });
  }
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    if (!is_window(window_) || size() == applied_.size()) return;
    QSize view = view_->size();
    WindowHandle w = window_;
    applied_.setSize(size());
    defer([w, view] {
      if (!is_window(w)) return;
      Rect wr = get_window_rect(w), cr = get_client_rect(w);
      if (cr.width() == view.width() && cr.height() == view.height()) return;
      set_window_pos(w, nullptr, 0, 0, view.width() + wr.width() - cr.width(), view.height() + wr.height() - cr.height(),
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    });
  }

 private:
  void sync_menu() {
    MenuHandle m = get_menu(window_);
    std::string sig;
    menu_signature(m, sig);
    if (m != mirror_.menu || sig != mirror_.signature) {
      mirror_ = MenuMirror{};
      mirror_.menu = m;
      mirror_.signature = sig;
      delete bar_;
      bar_ = nullptr;
      if (m) {
        bar_ = new QMenuBar(this);
        bar_->setNativeMenuBar(false);
        for (size_t i = 0; i < m->items.size(); ++i) add_item(bar_, m, i, window_, mirror_);
        static_cast<QVBoxLayout*>(layout())->setMenuBar(bar_);
      } else {
        static_cast<QVBoxLayout*>(layout())->setMenuBar(nullptr);
      }
      applied_ = QRect();
    }
    apply_menu_states(mirror_);
  }

  // The model's cursor over the view: the arrow, the hourglass, the view
  // rotation and repeat cursors, and a cross for the hand tools.
  void show_cursor(int id) {
    if (id == cursor_) return;
    cursor_ = id;
    Qt::CursorShape shape = id == 0 ? Qt::ArrowCursor
                            : id == 1 ? Qt::WaitCursor
                            : id == 238 ? Qt::OpenHandCursor
                            : id == 258 ? Qt::SizeAllCursor
                                        : Qt::CrossCursor;
    view_->setCursor(shape);
  }

  WindowHandle window_;
  int cursor_ = -1;
  SurfaceView* view_ = nullptr;
  QMenuBar* bar_ = nullptr;
  MenuMirror mirror_;
  QRect applied_;
};

// ---------------------------------------------------------------- dialogs

// The frame of a group box runs through the middle of its title, as the
// templates' coordinates expect: Qt's own box starts the frame under the
// title and so cuts through the first row of controls placed in it.
class GroupFrame : public QGroupBox {
 public:
  GroupFrame(const QString& title, QWidget* parent) : QGroupBox(title, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QFontMetrics fm(font());
    const int top = fm.height() / 2;
    const QRect frame = rect().adjusted(0, top, -1, -1);
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(frame.adjusted(0, 0, -1, -1));
    p.setPen(palette().color(QPalette::Light));
    p.drawRect(frame.adjusted(1, 1, 0, 0));
    const QString text = qt_without_mnemonic(title());
    if (text.isEmpty()) return;
    QRect label(6, 0, fm.horizontalAdvance(text) + 4, fm.height());
    p.fillRect(label, palette().color(QPalette::Window));
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    p.drawText(label, Qt::AlignCenter, text);
  }
};

class ClickLabel : public QLabel {
 public:
  explicit ClickLabel(QWidget* parent, std::function<void()> on_click) : QLabel(parent), on_click_(std::move(on_click)) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && on_click_) on_click_();
  }

 private:
  std::function<void()> on_click_;
};

class DialogWidget : public QDialog {
 public:
  explicit DialogWidget(WindowHandle w) : QDialog(nullptr), dialog_(w) {
    setModal(false);  // the model's modal loop disables the owner
    // Moves over the dialog's own face are the procedure's (some check
    // their fields on every one), as are the paints of that face.
    setMouseTracking(true);
    if (get_window_ex_style(w) & WS_EX_TOPMOST) setWindowFlag(Qt::WindowStaysOnTopHint);
    // A tool window (the command menu) is clicked, never typed into: the
    // keyboard stays with the window that owns it.
    if (get_window_ex_style(w) & WS_EX_TOOLWINDOW) {
      setWindowFlag(Qt::WindowDoesNotAcceptFocus);
      setAttribute(Qt::WA_ShowWithoutActivating);
    }
    for (WindowHandle c : get_children(w)) build_control(c);
    for (auto& [c, widget] : controls_)
      if (qobject_cast<QGroupBox*>(widget)) widget->lower();
    // A tab control's page lies under everything on it, group boxes too.
    for (auto& [c, widget] : controls_)
      if (widget->findChild<QTabBar*>()) widget->lower();
    // A label's "&" marks the key of the control after it, as the model's
    // templates are written; without a buddy Qt would show the "&" itself.
    for (size_t i = 0; i < controls_.size(); ++i) {
      auto* label = qobject_cast<QLabel*>(controls_[i].second);
      if (!label) continue;
      for (size_t j = i + 1; j < controls_.size() && !label->buddy(); ++j) {
        QWidget* next = controls_[j].second;
        if (!qobject_cast<QLabel*>(next) && !qobject_cast<QGroupBox*>(next) && next->focusPolicy() != Qt::NoFocus)
          label->setBuddy(next);
      }
    }
  }

  QWidget* control(int id) const {
    for (auto& [c, widget] : controls_)
      if (is_window(c) && get_dlg_ctrl_id(c) == id) return widget;
    return nullptr;
  }

  void sync() {
    setWindowTitle(QString::fromStdString(get_window_text(dialog_)));
    Rect cr = get_client_rect(dialog_);
    Point origin = client_to_screen(dialog_, Point{0, 0});
    fit_to_text(cr);
    QRect want(origin.x, origin.y, std::max(scaled_x(cr.width()), 1), std::max(scaled_y(cr.height()), 1));
    if (want != applied_) {
      applied_ = want;
      setGeometry(want);
    }
    for (auto& [c, widget] : controls_) sync_control(c, widget);
    if (is_window_visible(dialog_)) {
      if (!isVisible()) {
        // A window the model shows without activating it (the run's progress
        // window) leaves the keyboard with the window that has it, or the
        // run's keys (G, ESC, TAB) would land in it.
        WindowHandle active = get_active_window();
        const bool keep = active && active != dialog_ && !(get_window_ex_style(dialog_) & WS_EX_TOOLWINDOW);
        if (keep) setAttribute(Qt::WA_ShowWithoutActivating, true);
        show();
        if (QWidget* owner = keep ? qt_widget_of(active) : nullptr; owner && owner->isVisible()) owner->activateWindow();
        // A dialog the model made active takes the keyboard, also where no
        // window manager gives a new window the focus by itself.
        if (!keep && get_active_window() == dialog_) activateWindow();
      }
    } else if (isVisible()) {
      hide();
    }
  }

  // Raised after every window of the pass is shown: one shown later would
  // come up over it.
  void raise_when_asked() {
    const uint32_t asked = window_raise_count(dialog_);
    if (asked == raised_ || !isVisible()) return;
    raised_ = asked;
    raise();
  }

  // Custom controls show their surface like a window.
  void refresh_views() {
    for (SurfaceView* v : views_) v->refresh();
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    e->ignore();
    post_message(dialog_, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), 0);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!is_window(dialog_) || !is_window_enabled(dialog_)) return;
    const QPoint at = e->position().toPoint();
    const Point local{static_cast<int32_t>(std::lround(at.x() / sx_)), static_cast<int32_t>(std::lround(at.y() / sy_))};
    set_cursor_pos(client_to_screen(dialog_, local));
    post_message(dialog_, WM_MOUSEMOVE, mouse_flags(e->buttons(), e->modifiers()), make_lparam(local.x, local.y));
  }
  // The screen showed the face again: the model's dialog gets its WM_PAINT.
  // A control's own repaint (a typed character) shows none of the face, as
  // on the desktop the dialog was made for.
  void paintEvent(QPaintEvent* e) override {
    QDialog::paintEvent(e);
    QRegion face = e->region();
    for (auto& [c, widget] : controls_)
      if (widget->isVisible()) face -= widget->geometry();
    if (face.isEmpty()) return;
    WindowHandle d = dialog_;
    defer([d] {
      if (is_window(d)) invalidate_rect(d, nullptr, false);
    });
  }
  // Escape and Enter are the dialog procedure's to answer.
  void reject() override { post_message(dialog_, WM_COMMAND, make_wparam(IDCANCEL, BN_CLICKED), 0); }
  void accept() override {}

 private:
  void click_later(WindowHandle c) {
    defer([c] {
      if (is_window(c)) send_message(c, BM_CLICK, 0, 0);
    });
  }

  void build_control(WindowHandle c) {
    ControlState* s = control_state(c);
    if (!s) return;
    QString text = QString::fromStdString(s->text);
    QWidget* widget = nullptr;
    switch (s->kind) {
      case ControlKind::Static:
      case ControlKind::ColourSwatch: {
        bool notify = (s->style & SS_NOTIFY) != 0;
        auto* label = new ClickLabel(this, notify ? std::function<void()>([this, c] { click_later(c); }) : nullptr);
        label->setAlignment((s->style & SS_CENTER)  ? Qt::AlignHCenter | Qt::AlignTop
                            : (s->style & SS_RIGHT) ? Qt::AlignRight | Qt::AlignTop
                                                    : Qt::AlignLeft | Qt::AlignTop);
        label->setAutoFillBackground(true);
        widget = label;
        break;
      }
      case ControlKind::Edit: {
        auto* edit = new QLineEdit(this);
        edit->setReadOnly((s->style & ES_READONLY) != 0);
        QObject::connect(edit, &QLineEdit::textEdited, [c](const QString& t) {
          std::string value = t.toStdString();
          defer([c, value] {
            if (is_window(c) && get_window_text(c) != value) set_window_text(c, value.c_str());
          });
        });
        edit->installEventFilter(this);
        widget = edit;
        break;
      }
      case ControlKind::PushButton: {
        auto* button = new QPushButton(text, this);
        button->setAutoDefault(false);
        button->setDefault((s->style & BS_DEFPUSHBUTTON) != 0);
        if (get_window_ex_style(dialog_) & WS_EX_TOOLWINDOW) button->setFocusPolicy(Qt::NoFocus);
        WindowHandle dlg = dialog_;
        int id = s->id;
        QObject::connect(button, &QPushButton::clicked, [dlg, c, id] {
          post_message(dlg, WM_COMMAND, make_wparam(static_cast<uint32_t>(id), BN_CLICKED), reinterpret_cast<LParam>(c));
        });
        widget = button;
        break;
      }
      case ControlKind::RadioButton:
      case ControlKind::CheckBox: {
        QAbstractButton* button = s->kind == ControlKind::CheckBox ? static_cast<QAbstractButton*>(new QCheckBox(text, this))
                                                                   : new QRadioButton(text, this);
        button->setAutoExclusive(false);
        // The model owns the check state: the widget shows it back after the click.
        QObject::connect(button, &QAbstractButton::clicked, [this, c] { click_later(c); });
        widget = button;
        break;
      }
      case ControlKind::GroupBox:
        widget = new GroupFrame(text, this);
        break;
      case ControlKind::TabControl: {
        // The control's rectangle holds the tab row and the page under it;
        // a bare tab bar stretched over it would centre its scroll arrows
        // on the page and cover the page's right edge.
        auto* box = new QWidget(this);
        auto* page = new QFrame(box);
        page->setFrameShape(QFrame::StyledPanel);
        auto* tabs = new QTabBar(box);
        tabs->setExpanding(false);
        tabs->setUsesScrollButtons(true);
        tabs->setDrawBase(false);
        WindowHandle dlg = dialog_;
        int id = s->id;
        QObject::connect(tabs, &QTabBar::tabBarClicked, [dlg, id](int index) {
          defer([dlg, id, index] {
            if (!is_window(dlg)) return;
            DialogDriver d(dlg);
            d.select_tab(id, index);
          });
        });
        widget = box;
        break;
      }
      case ControlKind::UpDown: {
        auto* box = new QWidget(this);
        auto* lay = new QVBoxLayout(box);
        lay->setContentsMargins(0, 0, 0, 0);
        lay->setSpacing(0);
        WindowHandle dlg = dialog_;
        int id = s->id;
        for (int delta : {+1, -1}) {
          auto* b = new QToolButton(box);
          b->setArrowType(delta > 0 ? Qt::UpArrow : Qt::DownArrow);
          b->setAutoRepeat(true);
          b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
          QObject::connect(b, &QToolButton::clicked, [dlg, id, delta] {
            defer([dlg, id, delta] {
              if (!is_window(dlg)) return;
              DialogDriver d(dlg);
              d.spin(id, delta);
            });
          });
          lay->addWidget(b);
        }
        widget = box;
        break;
      }
      case ControlKind::ProgressBar: {
        auto* bar = new QProgressBar(this);
        bar->setTextVisible(false);
        widget = bar;
        break;
      }
      case ControlKind::Etched: {
        auto* line = new QFrame(this);
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        widget = line;
        break;
      }
      case ControlKind::Custom: {
        auto* view = new SurfaceView(c, this);
        views_.push_back(view);
        widget = view;
        break;
      }
    }
    if (widget) controls_.push_back({c, widget});
  }

  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::FocusIn) {
      for (auto& [c, widget] : controls_)
        if (widget == obj) {
          WindowHandle control = c;
          defer([control] {
            if (is_window(control) && get_focus() != control) set_focus(control);
          });
        }
    }
    return QDialog::eventFilter(obj, e);
  }

  void sync_control(WindowHandle c, QWidget* widget) {
    const ControlState* s = control_state(c);
    if (!s) {
      widget->hide();
      return;
    }
    Point o = child_offset(c);
    Rect r = get_client_rect(c);
    // A custom control shows its surface pixel for pixel: it moves with the
    // layout but keeps its size.
    const bool custom = s->kind == ControlKind::Custom;
    QRect geo(scaled_x(o.x), scaled_y(o.y), custom ? r.width() : scaled_x(r.width()),
              custom ? r.height() : scaled_y(r.height()));
    if (widget->geometry() != geo) widget->setGeometry(geo);
    widget->setEnabled(is_window_enabled(c) && is_window_enabled(dialog_));
    widget->setVisible(is_window_visible(c));
    QString text = QString::fromStdString(s->text);
    QSignalBlocker block(widget);
    switch (s->kind) {
      case ControlKind::Static:
      case ControlKind::ColourSwatch: {
        auto* label = static_cast<QLabel*>(widget);
        if (!label->buddy()) text = qt_without_mnemonic(text);
        if (label->text() != text) label->setText(text);
        uint32_t colour = 0;
        QPalette pal = label->palette();
        if (static_colour(c, &colour)) {
          pal.setColor(QPalette::Window, QColor(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF));
        } else {
          pal.setColor(QPalette::Window, palette().color(QPalette::Window));
        }
        label->setPalette(pal);
        break;
      }
      case ControlKind::Edit: {
        auto* edit = static_cast<QLineEdit*>(widget);
        if (edit->text() != text) edit->setText(text);
        edit->setReadOnly((s->style & ES_READONLY) != 0);
        if (s->text_limit) edit->setMaxLength(static_cast<int>(s->text_limit));
        break;
      }
      case ControlKind::PushButton:
      case ControlKind::GroupBox:
        if (auto* b = qobject_cast<QAbstractButton*>(widget); b && b->text() != text) b->setText(text);
        if (auto* g = qobject_cast<QGroupBox*>(widget); g && g->title() != text) g->setTitle(text);
        break;
      case ControlKind::RadioButton:
      case ControlKind::CheckBox: {
        auto* b = static_cast<QAbstractButton*>(widget);
        if (b->text() != text) b->setText(text);
        b->setChecked(s->check == BST_CHECKED);
        break;
      }
      case ControlKind::TabControl: {
        auto* tabs = widget->findChild<QTabBar*>();
        while (tabs->count() > static_cast<int>(s->tabs.size())) tabs->removeTab(tabs->count() - 1);
        for (size_t i = 0; i < s->tabs.size(); ++i) {
          QString t = QString::fromStdString(s->tabs[i]);
          if (static_cast<int>(i) >= tabs->count()) tabs->addTab(t);
          else if (tabs->tabText(static_cast<int>(i)) != t) tabs->setTabText(static_cast<int>(i), t);
        }
        if (s->current_tab >= 0 && s->current_tab < tabs->count()) tabs->setCurrentIndex(s->current_tab);
        const int row = std::min(tabs->sizeHint().height(), widget->height());
        QRect bar(0, 0, widget->width(), row), rest(0, row, widget->width(), widget->height() - row);
        if (tabs->geometry() != bar) tabs->setGeometry(bar);
        if (auto* page = widget->findChild<QFrame*>(); page && page->geometry() != rest) page->setGeometry(rest);
        break;
      }
      case ControlKind::ProgressBar: {
        auto* bar = static_cast<QProgressBar*>(widget);
        bar->setRange(s->range_low, std::max(s->range_low, s->range_high));
        bar->setValue(s->pos);
        break;
      }
      default:
        break;
    }
  }

  int scaled_x(int v) const { return static_cast<int>(std::lround(v * sx_)); }
  int scaled_y(int v) const { return static_cast<int>(std::lround(v * sy_)); }

  // The template's units were sized for a narrower font than Qt draws with:
  // the dialog grows, every control with it in proportion, until each text
  // and the title show whole. It never shrinks back, so a number that counts
  // up does not make it jump; the screen bounds the growth.
  void fit_to_text(const Rect& client) {
    if (client.width() <= 0 || client.height() <= 0) return;
    // A tool window stands where its owner placed it by its size (the command
    // menu in the main window's corner): its texts take a smaller font instead.
    if (get_window_ex_style(dialog_) & WS_EX_TOOLWINDOW) {
      shrink_fonts_to_fit();
      return;
    }
    double sx = sx_, sy = sy_;
    for (auto& [c, widget] : controls_) {
      const ControlState* s = control_state(c);
      if (!s || s->kind == ControlKind::Custom || s->kind == ControlKind::Edit) continue;
      const Rect r = get_client_rect(c);
      if (r.width() <= 0 || r.height() <= 0) continue;
      if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap()) {
        // A static with room for two lines wraps its words, as the templates expect.
        if (r.height() >= 2 * QFontMetrics(label->font()).height() && !(s->style & (SS_CENTER | SS_RIGHT)))
          label->setWordWrap(true);
      }
      const QString text = QString::fromStdString(s->text);
      const TextNeed n = qt_text_need(widget, text, scaled_x(r.width()));
      sx = std::max(sx, static_cast<double>(n.width) / r.width());
      sy = std::max(sy, static_cast<double>(n.height) / r.height());
    }
    if (get_window_style(dialog_) & WS_CAPTION)
      sx = std::max(sx, static_cast<double>(qt_caption_need(this, QString::fromStdString(get_window_text(dialog_)))) /
                            client.width());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
      const QRect room = screen->availableGeometry();
      sx = std::min(sx, std::max(sx_, 0.95 * room.width() / client.width()));
      sy = std::min(sy, std::max(sy_, 0.9 * room.height() / client.height()));
    }
    sx_ = sx;
    sy_ = sy;
  }

  void shrink_fonts_to_fit() {
    for (auto& [c, widget] : controls_) {
      const ControlState* s = control_state(c);
      if (!s || s->kind == ControlKind::Custom || s->kind == ControlKind::Edit) continue;
      const Rect r = get_client_rect(c);
      const QString text = QString::fromStdString(s->text);
      QFont f = widget->font();
      for (int tries = 0; tries < 8; ++tries) {
        const TextNeed n = qt_text_need(widget, text, r.width());
        if (n.width <= r.width() && n.height <= r.height()) break;
        if (f.pointSizeF() > 5.0) f.setPointSizeF(f.pointSizeF() * 0.92);
        else if (f.pixelSize() > 7) f.setPixelSize(f.pixelSize() - 1);
        else break;
        widget->setFont(f);
      }
    }
  }

  WindowHandle dialog_;
  std::vector<std::pair<WindowHandle, QWidget*>> controls_;
  std::vector<SurfaceView*> views_;
  QRect applied_;
  double sx_ = 1.0, sy_ = 1.0;
  uint32_t raised_ = 0;  // the model's raise count last followed
};

// ---------------------------------------------------------------- the backend
class QtBackend : public WindowBackend {
 public:
  ~QtBackend() override { clear(); }

  void window_destroyed(WindowHandle w) override {
    auto top = tops_.find(w);
    if (top != tops_.end()) {
      delete top->second;
      tops_.erase(top);
    }
    auto dlg = dialogs_.find(w);
    if (dlg != dialogs_.end()) {
      delete dlg->second;
      dialogs_.erase(dlg);
    }
  }
  void window_changed(WindowHandle) override { dirty_ = true; }
  void window_invalidated(WindowHandle) override { dirty_ = true; }
  // Only the idle wait takes it: a run draws outside WM_PAINT all the time
  // and keeps its own frame pace.
  void window_drawn(WindowHandle) override { drawn_ = true; }

  bool wait_for_input(int timeout_ms) override {
    if (drawn_) dirty_ = true;
    sync();
    if (!g_deferred.empty()) {
      run_deferred();
      return true;
    }
    QTimer wake;
    wake.setSingleShot(true);
    if (timeout_ms >= 0) wake.start(timeout_ms);
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    wake.stop();
    run_deferred();
    return true;
  }

  int caption_width(const std::string& title) override { return qt_title_bar_need(QString::fromStdString(title)); }

  void pump() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    sync();
  }

  // Makes, updates and hides the widgets after the model.
  // Surfaces are composed again after the model invalidated or changed
  // something, and every few frames for drawing outside WM_PAINT.
  // Whether the next sync composes the surfaces again; a few milliseconds
  // early, as the caller draws before that sync reads the clock.
  bool frame_due() const {
    return dirty_ || static_cast<int32_t>(platform_clock_ms() - last_repaint_) >= kRepaintMs - 5;
  }

  void sync() {
    int32_t now = platform_clock_ms();
    bool repaint = dirty_ || static_cast<int32_t>(now - last_repaint_) >= kRepaintMs;
    if (repaint) {
      last_repaint_ = now;
      drawn_ = false;
    }
    dirty_ = false;
    // A reset of the model (tests) drops windows without telling us.
    for (auto it = tops_.begin(); it != tops_.end();) {
      if (is_window(it->first)) { ++it; continue; }
      delete it->second;
      it = tops_.erase(it);
    }
    for (auto it = dialogs_.begin(); it != dialogs_.end();) {
      if (is_window(it->first)) { ++it; continue; }
      delete it->second;
      it = dialogs_.erase(it);
    }
    for (WindowHandle w : top_level_windows()) {
      if (!is_window(w)) continue;
      bool shown = is_window_visible(w);
      if (is_dialog(w)) {
        auto it = dialogs_.find(w);
        if (it == dialogs_.end()) {
          if (!shown) continue;
          it = dialogs_.emplace(w, new DialogWidget(w)).first;
          // An owned window stays above its owner, as the companions of the
          // main window must when the main window is clicked.
          if (QWidget* owner = widget_of(get_owner(w))) {
            it->second->winId();
            owner->winId();
            if (it->second->windowHandle() && owner->windowHandle())
              it->second->windowHandle()->setTransientParent(owner->windowHandle());
          }
        }
        it->second->sync();
        if (repaint) it->second->refresh_views();
      } else {
        auto it = tops_.find(w);
        if (it == tops_.end()) {
          if (!shown) continue;
          it = tops_.emplace(w, new TopWindow(w)).first;
        }
        it->second->sync(repaint);
        qt_apply_cursor(it->second->view(), w);
      }
    }
    for (auto& [w, dialog] : dialogs_) dialog->raise_when_asked();
  }

  void clear() {
    for (auto& [w, widget] : tops_) delete widget;
    for (auto& [w, widget] : dialogs_) delete widget;
    tops_.clear();
    dialogs_.clear();
  }

  QWidget* widget_of(WindowHandle w) const {
    if (auto it = tops_.find(w); it != tops_.end()) return it->second;
    if (auto it = dialogs_.find(w); it != dialogs_.end()) return it->second;
    return nullptr;
  }
  DialogWidget* dialog_of(WindowHandle w) const {
    auto it = dialogs_.find(w);
    return it == dialogs_.end() ? nullptr : it->second;
  }
  TopWindow* top_of(WindowHandle w) const {
    auto it = tops_.find(w);
    return it == tops_.end() ? nullptr : it->second;
  }

 private:
  std::map<WindowHandle, TopWindow*> tops_;
  std::map<WindowHandle, DialogWidget*> dialogs_;
  static constexpr int32_t kRepaintMs = 30;
  bool dirty_ = true;
  bool drawn_ = false;
  int32_t last_repaint_ = 0;
};

QtBackend* g_backend = nullptr;
QApplication* g_own_app = nullptr;
int g_argc = 1;
char g_arg0[] = "voxmil";
char* g_argv[] = {g_arg0, nullptr};

void clipboard_set_text(const std::string& text) { QGuiApplication::clipboard()->setText(QString::fromStdString(text)); }
std::string clipboard_text() { return QGuiApplication::clipboard()->text().toStdString(); }
void clipboard_set_image(const Surface& s) {
  if (s.width <= 0 || s.height <= 0) return;
  QImage img(reinterpret_cast<const uchar*>(s.pixels.data()), s.width, s.height, s.width * 4, QImage::Format_RGB32);
  QGuiApplication::clipboard()->setImage(img.copy());
}

bool start_from_backend_init(int argc, char** argv) { return qt_backend_start(argc, argv); }

// backend_init finds the desktop backend through this registration, made as
// the program loads (the library is linked whole).
const bool g_registered = [] {
  DesktopBackendOps ops;
  ops.start = start_from_backend_init;
  ops.pump = qt_backend_pump;
  ops.frame_due = [] { return !g_backend || g_backend->frame_due(); };
  ops.stop = qt_backend_stop;
  ops.set_clipboard_text = clipboard_set_text;
  ops.clipboard_text = clipboard_text;
  ops.set_clipboard_image = clipboard_set_image;
  register_desktop_backend(ops);
  return true;
}();

// Qt ends the process when its platform finds no display, so a display
// that cannot be there is refused first: no platform asked for, no X or
// Wayland name, or a local X display whose socket is missing.
bool display_usable() {
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  if (platform && *platform) return true;
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if (wayland && *wayland) return true;
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  if (display[0] != ':') return true;  // a remote display: Qt will tell
  std::string number(display + 1);
  number = number.substr(0, number.find('.'));
  struct stat st {};
  return stat(("/tmp/.X11-unix/X" + number).c_str(), &st) == 0;
}

}  // namespace

namespace {
// The key state is the keyboard's, as the run loop polls it, whichever of our
// windows has the focus: a key typed while a dialog or the run's progress
// indicator holds the focus is down for the loop all the same.
class KeyStateFilter : public QObject {
 protected:
  bool eventFilter(QObject* obj, QEvent* e) override {
    if (e->type() == QEvent::KeyPress || e->type() == QEvent::KeyRelease) {
      auto* k = static_cast<QKeyEvent*>(e);
      const bool down = e->type() == QEvent::KeyPress;
      if (int vk = vk_of(k->key()); vk && (down || !k->isAutoRepeat())) set_key_down(vk, down);
    }
    return QObject::eventFilter(obj, e);
  }
};
KeyStateFilter* g_key_state_filter = nullptr;
}  // namespace

bool qt_backend_start(int argc, char** argv) {
  (void)g_registered;
  if (g_backend) return true;
  if (!QApplication::instance()) {
    if (!display_usable()) return false;
    // Qt keeps argc by reference for the application's life; our own copy
    // of the program name is enough (options are ours, not Qt's).
    if (argc > 0 && argv && argv[0]) g_argv[0] = argv[0];
    g_own_app = new QApplication(g_argc, g_argv);
    QApplication::setQuitOnLastWindowClosed(false);
  }
  if (!QGuiApplication::primaryScreen()) {
    delete g_own_app;
    g_own_app = nullptr;
    return false;
  }
  // The screen as windows may use it: without the desktop's panels.
  // The screen as windows may use it: without the desktop's panels.
  QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  set_screen_rect_for_test(Rect{screen.left(), screen.top(), screen.right() + 1, screen.bottom() + 1});
  g_backend = new QtBackend;
  set_window_backend(g_backend);
  qt_install_dialog_presenters();
  qt_install_popup_presenter();
  qt_install_print_service();
  g_key_state_filter = new KeyStateFilter;
  qApp->installEventFilter(g_key_state_filter);
  return true;
}

void qt_backend_stop() {
  if (!g_backend) return;
  if (get_window_backend() == g_backend) set_window_backend(nullptr);
  delete g_key_state_filter;  // leaves the application's filters with it
  g_key_state_filter = nullptr;
  qt_remove_dialog_presenters();
  qt_remove_popup_presenter();
  qt_remove_print_service();
  g_deferred.clear();
  g_state_from_desktop_pending.clear();
  delete g_backend;
  g_backend = nullptr;
}

bool qt_backend_running() { return g_backend != nullptr; }

void qt_backend_pump() {
  if (g_backend) g_backend->pump();
}

QWidget* qt_widget_of(WindowHandle window) { return g_backend ? g_backend->widget_of(window) : nullptr; }

QWidget* qt_control_widget(WindowHandle dialog, int id) {
  DialogWidget* d = g_backend ? g_backend->dialog_of(dialog) : nullptr;
  return d ? d->control(id) : nullptr;
}

QImage qt_shown_image(WindowHandle window) {
  TopWindow* t = g_backend ? g_backend->top_of(window) : nullptr;
  return t ? t->view()->shown() : QImage();
}
