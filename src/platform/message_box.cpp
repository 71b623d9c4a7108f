#include "platform/message_box.h"

#include <cstdio>

namespace {
MessageBoxResponder g_responder;
MessageBoxPresenter g_presenter = nullptr;
std::vector<MessageBoxRecord> g_log;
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
  if (g_presenter) {
    rec.answer = g_presenter(rec);
  } else if (g_responder) {
    rec.answer = g_responder(rec);
  } else {
    rec.answer = message_box_default_answer(style);
  }
  g_log.push_back(rec);
  return rec.answer;
}

void set_message_box_responder(MessageBoxResponder responder) { g_responder = std::move(responder); }
void set_message_box_presenter(MessageBoxPresenter presenter) { g_presenter = presenter; }
const std::vector<MessageBoxRecord>& message_box_log() { return g_log; }
void clear_message_box_log() { g_log.clear(); }
