/*
 * Number parsing passes one shared "C" locale object to the strtol_l family, while formatting
 * switches the calling thread's locale for the length of the call.
 */
#include "platform/c_locale.h"

#include <cstdlib>

locale_t c_numeric_locale() {
  // Created once, on first use, and kept for the life of the process.
  static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return loc;
}

double c_strtod(const char* text, char** end) { return strtod_l(text, end, c_numeric_locale()); }

double c_atof(const char* text) { return strtod_l(text, nullptr, c_numeric_locale()); }

long c_strtol(const char* text, char** end, int base) {
  return strtol_l(text, end, base, c_numeric_locale());
}

int c_atoi(const char* text) { return static_cast<int>(strtol_l(text, nullptr, 10, c_numeric_locale())); }

int c_vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
  CLocaleScope scope;
  return vsnprintf(buffer, size, format, args);
}

int c_snprintf(char* buffer, size_t size, const char* format, ...) {
  va_list args;
  // The arguments go on as a va_list, because a variadic list cannot be forwarded directly.
  va_start(args, format);
  int n = c_vsnprintf(buffer, size, format, args);
  va_end(args);
  return n;
}

int c_fprintf(FILE* stream, const char* format, ...) {
  CLocaleScope scope;
  va_list args;
  va_start(args, format);
  int n = vfprintf(stream, format, args);
  va_end(args);
  return n;
}
