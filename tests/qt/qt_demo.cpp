// A small window through the desktop backend: a menu, shapes and text drawn
// by our rasterizer, a timer and a message box on a menu command.
//   qt_demo [--screenshot FILE.png] [--dialog]
// With --screenshot the whole screen is saved after the first paints and the
// program ends (for a look under Xvfb).
#include <QApplication>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/backend.h"
#include "platform/dialog.h"
#include "platform/gdi_window.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"

namespace {

// Starts the platform layer on its desktop backend and runs one window, with an optional dialog
// beside it. main registers the window class, builds the menu, creates the window and starts a
// timer, then hands control to the message loop, which calls demo_proc for paints, ticks and menu
// commands. The tick count is the state they share: WM_TIMER raises it and marks the window for
// repaint, and WM_PAINT prints it. WM_DESTROY posts the quit message that ends the loop, and the
// backend is shut down only after that.
int g_ticks = 0;

LResult demo_proc(WindowHandle w, uint32_t message, WParam wp, LParam lp) {
  switch (message) {
    case WM_PAINT: {
      PaintInfo pi = begin_paint(w);
      DeviceContext dc = get_window_dc(w);
      Rect cr = get_client_rect(w);
      // The whole client area is filled first, because the timer asks for repaints without erasing
      // and the old tick text would otherwise show through the new.
      fill_rect(dc, cr, create_solid_brush(rgb_color(236, 240, 246)));
      select_pen(dc, create_pen(PS_SOLID, 1, rgb_color(20, 20, 20)));
      select_brush(dc, create_solid_brush(rgb_color(220, 60, 50)));
      Point tri[3] = {{40, 160}, {140, 40}, {240, 160}};
      polygon(dc, tri, 3);
      select_brush(dc, create_solid_brush(rgb_color(60, 120, 220)));
      Point quad[4] = {{260, 60}, {380, 60}, {380, 160}, {260, 160}};
      polygon(dc, quad, 4);
      select_pen(dc, create_pen(PS_DOT, 1, rgb_color(0, 120, 0)));
      move_to(dc, 20, 190);
      line_to(dc, cr.right - 20, 190);
      set_bk_mode(dc, 1);
      set_text_color(dc, rgb_color(0, 0, 0));
      std::string text = "Drawn by the model, shown by Qt  ticks " + std::to_string(g_ticks);
      text_out(dc, 20, 200, text);
      // The status strip hangs from the bottom edge: in a client area 240 high it runs from 218 to
      // 240.
      draw_status_text(dc, Rect{0, cr.bottom - 22, cr.right, cr.bottom}, "Status: ready", 0);
      end_paint(w, pi);
      return 0;
    }
    case WM_TIMER:
      ++g_ticks;
      invalidate_rect(w, nullptr, false);
      return 0;
    case WM_COMMAND:
      if (loword(wp) == 1) message_box(w, "Hello from the model.", "Demo", MB_OK | MB_ICONINFORMATION);
      // Posted, not sent, so this command returns before the window starts to close.
      if (loword(wp) == 2) post_message(w, WM_CLOSE, 0, 0);
      return 0;
    case WM_DESTROY:
      post_quit_message(0);
      return 0;
  }
  return def_window_proc(w, message, wp, lp);
}

// Controls given -1 are not addressed later; the others carry the ids that demo_dialog_proc uses.
// WS_GROUP on 103 starts a radio group that 104 continues, so choosing one clears the other.
const DialogControlTemplate kDemoControls[] = {
    {ControlKind::GroupBox, -1, 4, 4, 152, 62, "Cutting", nullptr, 0},
    {ControlKind::Static, -1, 10, 18, 50, 10, "Feed", nullptr, SS_LEFT},
    {ControlKind::Edit, 101, 64, 16, 60, 12, "1200", nullptr, WS_TABSTOP},
    {ControlKind::CheckBox, 102, 10, 34, 90, 10, "Check interference", nullptr, BS_AUTO | WS_TABSTOP},
    {ControlKind::RadioButton, 103, 10, 48, 40, 10, "Fast", nullptr, BS_AUTO | WS_GROUP},
    {ControlKind::RadioButton, 104, 60, 48, 40, 10, "Exact", nullptr, BS_AUTO},
    {ControlKind::ProgressBar, 105, 4, 72, 152, 10, "", nullptr, 0},
    {ControlKind::PushButton, IDOK, 50, 88, 50, 14, "OK", nullptr, BS_DEFPUSHBUTTON | WS_TABSTOP},
    {ControlKind::PushButton, IDCANCEL, 106, 88, 50, 14, "Cancel", nullptr, WS_TABSTOP},
};
const DialogTemplate kDemoDialog = {9901, 0, 0, 160, 106, "Demo dialog", nullptr, DS_MODALFRAME | WS_VISIBLE, 0,
                                    kDemoControls, sizeof(kDemoControls) / sizeof(kDemoControls[0])};

// Returns 1 for messages it has dealt with and 0 to leave them to the default handling. The dialog
// is modeless, so OK and Cancel both destroy it directly.
int64_t demo_dialog_proc(WindowHandle d, uint32_t message, WParam wp, LParam) {
  if (message == WM_INITDIALOG) {
    check_dlg_button(d, 102, BST_CHECKED);
    check_dlg_button(d, 104, BST_CHECKED);
    send_dlg_item_message(d, 105, PBM_SETPOS, 60, 0);
    return 1;
  }
  if (message == WM_COMMAND && (loword(wp) == IDOK || loword(wp) == IDCANCEL)) {
    destroy_window(d);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* shot = nullptr;
  // Stops one short of the end so that argv[i + 1] exists; a trailing --screenshot without a file
  // name is ignored.
  for (int i = 1; i + 1 < argc; ++i)
    if (!std::strcmp(argv[i], "--screenshot")) shot = argv[i + 1];
  char arg_qt[] = "--backend=qt";
  char* args[] = {argv[0], arg_qt, nullptr};
  if (backend_init(2, args, false) != BACKEND_DESKTOP) {
    std::fprintf(stderr, "qt_demo: no display\n");
    return 1;
  }
  register_class(WindowClass{"Demo", demo_proc});
  MenuHandle bar = create_menu();
  MenuHandle file = create_popup_menu();
  append_menu(file, MF_STRING, 1, "&Hello...");
  append_menu(file, MF_SEPARATOR, 0, nullptr);
  append_menu(file, MF_STRING, 2, "E&xit");
  append_menu(bar, MF_POPUP, reinterpret_cast<uintptr_t>(file), "&File");
  WindowHandle w = create_window("Demo", "VOXMIL backend demo", WS_OVERLAPPEDWINDOW, 60, 40, 440, 300, nullptr, bar,
                                 nullptr);
  show_window(w, SW_SHOW);
  update_window(w);
  set_timer(w, 1, 200, nullptr);
  for (int i = 1; i < argc; ++i)
    if (!std::strcmp(argv[i], "--dialog")) {
      // Must come before create_dialog, which asks for the template by its number, 9901.
      register_dialog_template(&kDemoDialog);
      WindowHandle d = create_dialog(9901, w, demo_dialog_proc, 0);
      if (d) set_window_pos(d, nullptr, 480, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
  if (shot) {
    // The 1200 ms wait leaves room for about six ticks of the 200 ms timer. The callback runs
    // inside the message loop below, so it captures its values by copy.
    QTimer::singleShot(1200, [shot, w] {
      QPixmap pix = QGuiApplication::primaryScreen()->grabWindow(0);
      pix.save(shot);
      std::printf("saved %s (%dx%d)\n", shot, pix.width(), pix.height());
      post_message(w, WM_CLOSE, 0, 0);
    });
  }
  int code = run_message_loop(nullptr, nullptr);
  backend_shutdown();
  return code;
}
