// The English message file and the language choice.
#pragma once

#include "platform/window.h"

extern int g_language_english;  // 1 when the message file was found: English texts

// Picks the text of the user's language.
inline const char* lang_text(const char* english, const char* japanese) {
  return g_language_english ? english : japanese;
}

// Looks for "voxmil.mes" in the current folder, then in the program's
// folder; found, the texts are English from then on. Returns 1 when found.
int load_message_file(MenuHandle menu);
