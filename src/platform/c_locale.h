// Numbers are read and written in the "C" locale whatever the user's locale
// is (a desktop toolkit may switch LC_NUMERIC to the user's setting).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <locale.h>

locale_t c_numeric_locale();

// atof/strtod/atoi/strtol of the C runtime, always with "." as decimal point.
double c_atof(const char* text);
double c_strtod(const char* text, char** end);
int c_atoi(const char* text);
long c_strtol(const char* text, char** end, int base);

// printf family formatting in the "C" locale.
int c_snprintf(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int c_vsnprintf(char* buffer, size_t size, const char* format, va_list args);
int c_fprintf(FILE* stream, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Switches the calling thread to the "C" locale for the scope's lifetime.
class CLocaleScope {
 public:
  CLocaleScope() : previous_(uselocale(c_numeric_locale())) {}
  ~CLocaleScope() { uselocale(previous_); }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t previous_;
};
