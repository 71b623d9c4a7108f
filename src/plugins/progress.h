// The one process-wide progress indicator: a small modeless dialog over the
// view's top-left corner, or in batch mode a per-mille text in the owner's
// title, paced to change about every 0.7 s.
#pragma once

#include <cstdint>
#include <string>

#include "platform/window.h"

struct ProgressState {
  uint32_t counter = 0;   // work done, in the unit of the total
  uint32_t total = 1;     // at least 1
  double scale = 1000.0;  // 1000 / total
  int per_mille = 0;      // last computed value
  int shown = 0;          // per mille of the last refresh
  int shown_once = 0;     // 1 after 0.0 % was shown
  WindowHandle window = nullptr;  // the dialog, or the owner in batch mode
  std::string title;      // batch-mode title, at most 24 bytes
  std::string text;       // the formatted text
  Point place{0, 0};      // screen point of the dialog's top-left corner
  int steps = 0;          // batch mode: updates since the last refresh
  int batch = 1;          // batch mode: updates between two refreshes
  int32_t last_clock = 0; // batch mode: clock at the last refresh
  bool active = false;    // between begin and end
};
extern ProgressState g_progress;

// Kinds of progress_begin.
enum : int { PROGRESS_COUNT = 1, PROGRESS_READER_BLOCKS = 2, PROGRESS_MEMORY_PROGRAM = 1000 };

void progress_begin(WindowHandle owner, int kind, uint32_t count, const char* path, const char* title_ja,
                    const char* title_en);
uint32_t progress_add(uint32_t n);
void progress_increment();
uint32_t progress_get();
void progress_update();
void progress_end();
void progress_reposition(WindowHandle owner);

void progress_begin_for_run(WindowHandle owner, const char* nc_path, const char* title_ja, const char* title_en);
void progress_update_for_run();
void progress_end_for_run();

int64_t progress_dialog_proc(WindowHandle dialog, uint32_t message, WParam wparam, LParam lparam);

void reset_progress();

// The dialog template and its controls.
enum : int { IDD_PROGRESS = 222, IDC_PROGRESS_BAR = 1037, IDC_PROGRESS_TEXT = 1053 };

// What the indicator reads from subsystems that have not landed yet; each
// owner installs its hook. Without them the view origin is the owner's
// client origin, there is no frame correction, and the built-in reader runs
// from memory when the in-memory program index holds a program.
struct ProgressHooks {
  Point (*view_origin)() = nullptr;   // top-left of the view area, owner client coordinates
  int (*frame_width)() = nullptr;     // g_frame_width
  int (*dwm_composition)() = nullptr; // g_dwm_composition
  int (*run_from_memory)() = nullptr; // RUN TYPE MEMORY with a program indexed
};
extern ProgressHooks g_progress_hooks;
