// Private-profile (INI) files with the behaviour the settings rely on:
// - sections and keys match without regard to (ASCII) case; the first
//   matching section, and the first matching key in it, wins;
// - lines whose first non-blank is ";" are comments; blanks around keys and
//   values are trimmed and one pair of matching surrounding quotes removed;
// - a value reads at most 255 bytes; a missing file or key gives the default;
// - a write replaces the key's value in place or adds the key at the end of
//   its section (the section at the end of the file), keeps every other byte
//   as it was, and replaces the file through a temporary, so a failed write
//   never leaves a half-written file.
// Bytes pass through unchanged (CP932 or UTF-8 alike).
#pragma once

#include <cstdint>
#include <string>

constexpr int PROFILE_VALUE_LIMIT = 255;

// The value (or default_value), cut to 255 bytes; returns its length.
int get_private_profile_string(const char* section, const char* key, const char* default_value,
                               std::string& out, const char* path);

// Decimal with an optional sign; default_value when the key is missing,
// 0 when the value does not start with a number.
int32_t get_private_profile_int(const char* section, const char* key, int32_t default_value,
                                const char* path);

// Sets key=value in section, creating the file or section when missing.
// Returns false when the file could not be written (it is then unchanged).
bool write_private_profile_string(const char* section, const char* key, const char* value,
                                  const char* path);
