// The English message file and the language choice.
#pragma once

extern int g_language_english;  // 1 when the message file was found: English texts

// Picks the text of the user's language.
inline const char* lang_text(const char* english, const char* japanese) {
  return g_language_english ? english : japanese;
}
