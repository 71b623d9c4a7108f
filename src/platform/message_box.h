// Message boxes. Headless, a box is logged and answered by the responder a
// test installs, or by its default answer (the first button). The desktop
// backend shows a real box through the same call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/handles.h"

// Style bits: buttons, icon, default button and placement.
enum : unsigned {
  MB_OK = 0x0,
  MB_OKCANCEL = 0x1,
  MB_YESNOCANCEL = 0x2,
  MB_YESNO = 0x3,
  MB_RETRYCANCEL = 0x4,
  MB_BUTTONS_MASK = 0xF,
  MB_ICONERROR = 0x10,
  MB_ICONQUESTION = 0x20,
  MB_ICONWARNING = 0x30,
  MB_ICONINFORMATION = 0x40,
  MB_ICON_MASK = 0xF0,
  MB_DEFBUTTON2 = 0x100,
  MB_SYSTEMMODAL = 0x1000,
  MB_SETFOREGROUND = 0x10000,
  MB_TOPMOST = 0x40000,
};
// Aliases used by the callers.
constexpr unsigned MB_ICONSTOP = MB_ICONERROR, MB_ICONHAND = MB_ICONERROR, MB_ICONEXCLAMATION = MB_ICONWARNING,
                   MB_ICONASTERISK = MB_ICONINFORMATION;

// Answers.
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 3, IDNO = 4, IDRETRY = 5 };

struct MessageBoxRecord {
  WindowHandle owner;
  std::string text;
  std::string caption;
  unsigned style;
  int answer;
};

int message_box(WindowHandle owner, const char* text, const char* caption, unsigned style);

// The default answer of a style: the first button, or the second with
// MB_DEFBUTTON2.
int message_box_default_answer(unsigned style);

// Headless responder; null restores the default answers.
using MessageBoxResponder = std::function<int(const MessageBoxRecord&)>;
void set_message_box_responder(MessageBoxResponder responder);

// Every box shown since the last clear, with its answer.
const std::vector<MessageBoxRecord>& message_box_log();
void clear_message_box_log();

// In batch mode no box is shown; the shell's batch log takes each one (with
// its answer) through this sink, so that a job's problems are never lost.
using BatchMessageSink = void (*)(const MessageBoxRecord&);
void set_batch_message_sink(BatchMessageSink sink);
// Hands a report to the sink without recording a box: the work model's
// reports, which in batch mode are log lines and never boxes. Nothing happens
// while no sink is set.
void send_to_batch_sink(const char* text, const char* caption, unsigned style);
// A job that ends by itself with the window shown (a run-and-quit job, the
// silent verify report) has no one to close a box: while this is set, a box
// that only reports (OK alone) is not raised but goes to the batch sink, as
// in batch mode, and is answered with OK. Questions are still asked.
void set_reports_unattended(bool on);
bool reports_unattended();

// The desktop backend installs its presenter here; null means headless.
using MessageBoxPresenter = int (*)(const MessageBoxRecord&);
void set_message_box_presenter(MessageBoxPresenter presenter);
