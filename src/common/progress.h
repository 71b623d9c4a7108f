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
  Point place;            // screen point of the dialog's top-left corner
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

// What the indicator reads from other subsystems. Each owner installs its
// hook when it lands; the defaults describe "nothing there".
struct ProgressHooks {
  // The view rectangle's top-left corner in the owner's client coordinates.
  Point (*view_origin)() = nullptr;
  // Frame width and desktop composition of the main window (placement).
  int (*frame_width)() = nullptr;
  int (*dwm_composition)() = nullptr;
  // [Define] PROGRESS NAME (empty: none).
  std::string (*progress_name)() = nullptr;
  // Bytes of the NC program held in memory (kind 1000).
  uint32_t (*memory_program_bytes)() = nullptr;
  // The built-in reader runs the program from memory (RUN TYPE MEMORY with
  // at least one program indexed).
  int (*run_from_memory)() = nullptr;
  // The reader slot of the selected NC program, -1 for the built-in one.
  int (*nc_reader_kind)() = nullptr;
};
extern ProgressHooks g_progress_hooks;
