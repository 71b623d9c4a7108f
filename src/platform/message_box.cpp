#include "platform/message_box.h"

#include <cstdio>

#include "platform/program_state.h"
#include "platform/window.h"

namespace {
MessageBoxResponder g_responder;
MessageBoxPresenter g_presenter = nullptr;
BatchMessageSink g_batch_sink = nullptr;
std::vector<MessageBoxRecord> g_log;
bool g_unattended = false;
}  // namespace

int message_box_default_answer(unsigned style) {
  bool second = (style & MB_DEFBUTTON2) != 0;
  switch (style & MB_BUTTONS_MASK) {
    case MB_OKCANCEL: return second ? IDCANCEL : IDOK;
    case MB_YESNO:
    case MB_YESNOCANCEL: return second ? IDNO : IDYES;
    case MB_RETRYCANCEL: return second ? IDCANCEL : IDRETRY;
    default: return IDOK;
  }
}

int message_box(WindowHandle owner, const char* text, const char* caption, unsigned style) {
  MessageBoxRecord rec{owner, text ? text : "", caption ? caption : "", style, 0};
  if (g_batch_mode) {
    // Batch mode shows nothing and runs no loop: a posted command must not
    // start inside a box that nobody sees.
    rec.answer = g_responder ? g_responder(rec) : message_box_default_answer(style);
    g_log.push_back(rec);
    if (g_batch_sink) g_batch_sink(rec);
    return rec.answer;
  }
  if (g_unattended && g_batch_sink && (style & MB_BUTTONS_MASK) == MB_OK) {
    // Nobody would close it: said, never raised.
    rec.answer = IDOK;
    g_batch_sink(rec);
    return rec.answer;
  }
  {
    ModalScope modal(is_window(owner) ? owner : nullptr);
    if (g_presenter) {
      rec.answer = g_presenter(rec);
    } else {
      // While the box is open the thread's messages (timers included) are
      // dispatched; a quit request stays queued for the outer loop.
      run_modal_pass(nullptr);
      rec.answer = g_responder ? g_responder(rec) : message_box_default_answer(style);
    }
  }
  g_log.push_back(rec);
  return rec.answer;
}

void set_message_box_responder(MessageBoxResponder responder) { g_responder = std::move(responder); }
void set_batch_message_sink(BatchMessageSink sink) { g_batch_sink = sink; }
void send_to_batch_sink(const char* text, const char* caption, unsigned style) {
  if (!g_batch_sink) return;
  MessageBoxRecord rec{nullptr, text ? text : "", caption ? caption : "", style, message_box_default_answer(style)};
  g_batch_sink(rec);
}
void set_reports_unattended(bool on) { g_unattended = on; }
bool reports_unattended() { return g_unattended; }
void set_message_box_presenter(MessageBoxPresenter presenter) { g_presenter = presenter; }
const std::vector<MessageBoxRecord>& message_box_log() { return g_log; }
void clear_message_box_log() { g_log.clear(); }
