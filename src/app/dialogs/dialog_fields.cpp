/*
 * Numbers pass between edit fields and doubles here. Reading goes from item_text, which cuts the
 * text to a fixed length, to c_atof or to the one-operator parser; writing formats into a local
 * buffer and then sets the item. The c_ calls keep the decimal point independent of the user's
 * locale.
 */
#include "app/dialogs/dialog_fields.h"

#include <cstring>

#include "app/message_file.h"
#include "platform/c_locale.h"
#include "platform/dialog.h"

namespace {
constexpr size_t kFieldChars = 25;

std::string item_text(WindowHandle dialog, int item) {
  std::string t = get_dlg_item_text(dialog, item);
  if (t.size() > kFieldChars) t.resize(kFieldChars);
  return t;
}
}  // namespace

int32_t parse_number_with_operator(const char* text, double* value) {
  *value = c_atof(text);
  const char* start = std::strpbrk(text, "1234567890-.\n");
  if (!start) return 0;
  // The search starts one character after the number's first, so a leading minus counts as a sign:
  // "-5-2" reads -5, then subtracts 2 and gives -7.
  const char* op = std::strpbrk(start + 1, "-+*/");
  if (!op) return 0;
  const double r = c_atof(op + 1);
  switch (*op) {
    case '+': *value += r; break;
    case '-': *value -= r; break;
    case '*': *value *= r; break;
    default:
      if (r != 0.0) *value /= r;
      break;
  }
  return 1;
}

int32_t insert_thousands_separators(std::string& text) {
  std::string out;
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    out.push_back(text[i]);
    const size_t left = n - 1 - i;  // characters after this one
    // A comma goes in wherever a multiple of three characters is still to come: "1234567" has six
    // left after the 1 and becomes "1,234,567".
    if (left > 0 && left % 3 == 0) out.push_back(',');
  }
  text = out;
  return static_cast<int32_t>(text.size());
}

std::string copy_directory_part(const std::string& path) {
  const size_t p = path.find_last_of("\\/");
  return p == std::string::npos ? std::string() : path.substr(0, p);
}

double get_item_double(WindowHandle dialog, int item) { return c_atof(item_text(dialog, item).c_str()); }

double get_item_double_expr(WindowHandle dialog, int item) {
  double v = 0.0;
  parse_number_with_operator(item_text(dialog, item).c_str(), &v);
  return v;
}

void set_item_text_format(WindowHandle dialog, int item, const char* format, double value) {
  char buffer[64];
  c_snprintf(buffer, sizeof buffer, format, value);
  set_dlg_item_text(dialog, item, buffer);
}

void set_item_double(WindowHandle dialog, int item, const char* format, double value) {
  set_item_text_format(dialog, item, format, value);
}

void set_item_lang(WindowHandle dialog, int item, const char* en, const char* ja) {
  set_dlg_item_text(dialog, item, g_language_english == 1 ? en : ja);
}
