// Helpers shared by the INI reader, the writer and the colour file.
#pragma once

#include <cstddef>
#include <string>

#include "records/colors.h"

namespace settings_detail {

// The INI key of colour i (0..23) in key order, and its default value.
extern const char* const kColorKeys[COLOR_COUNT];
extern const char* const kColorDefaults[COLOR_COUNT];

// True when text begins with word over count characters (the word's own
// length when count is 0), ignoring ASCII case.
bool value_is(const std::string& text, const char* word, size_t count = 0);

}  // namespace settings_detail
