#include "app/message_file.h"
#include "view/tool_window.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/menu.h"
#include "settings/settings.h"

std::string g_command_menu_labels[21];

namespace {

const char* const kBuiltInLabels[21] = {
    "メニュー", "初期(&R)", "最大(&F)", "ｽﾞｰﾑ(&Z)", "拡大(&W)", "縮小(&S)", "第１(&1)",
    "第２(&2)", "第３(&3)", "第４(&4)", "-15 (&5)", "+15 (&6)", "後ろ(&7)", " XZ (&8)",
    " YZ (&9)", " XY (&0)", "上側(&U)", "下側(&D)", "描画(&P)", "戻す(&C)", "保存(&B)"};

struct LabelInit {
  LabelInit() { reset_message_file(); }
} g_label_init;

struct Reader {
  FILE* file;
  std::string buffer;  // keeps the last text at the end of the file

  // One menu text; 0 at the end of the file (the buffer stays).
  int read_menu_text() {
    char line[80];
    while (std::fgets(line, sizeof line, file)) {
      size_t n = std::strlen(line);
      if (line[0] == '[') {
        buffer.assign(line + 1, n >= 3 ? n - 3 : 0);
        return 1;
      }
      if (line[0] == ' ' && line[1] == ' ') {
        buffer.assign(line + 2, n >= 3 ? n - 3 : 0);
        return 3;
      }
      if (line[0] == ' ') {
        buffer.assign(line + 1, n >= 2 ? n - 2 : 0);
        return 2;
      }
    }
    return 0;
  }
  // One label line, skipping comments; at the end the buffer stays.
  void read_line() {
    char line[80];
    while (std::fgets(line, sizeof line, file)) {
      if (line[0] == '#' || line[0] == '\r' || line[0] == '\n') continue;
      buffer = line;
      return;
    }
  }
};

void set_text_by_position(Reader& r, MenuHandle menu, int position) {
  r.read_menu_text();
  set_menu_item_text(menu, static_cast<uint32_t>(position), MF_BYPOSITION, r.buffer.c_str());
}

void set_text_by_command(Reader& r, MenuHandle menu, uint32_t id) {
  if (id == 0) return;
  r.read_menu_text();
  // The grayed state stays; check marks are set again afterwards.
  set_menu_item_text(menu, id, MF_BYCOMMAND, r.buffer.c_str());
}

void replace_menu_texts(Reader& r, MenuHandle menu) {
  int bar = get_menu_item_count(menu);
  for (int p = 0; p < bar; ++p) {
    set_text_by_position(r, menu, p);
    MenuHandle popup = get_sub_menu(menu, p);
    if (!popup) continue;
    int entries = get_menu_item_count(popup);
    for (int j = 0; j < entries; ++j) {
      MenuHandle nested = get_sub_menu(popup, j);
      if (nested) {
        set_text_by_position(r, popup, j);
        int k_count = get_menu_item_count(nested);
        for (int k = 0; k < k_count; ++k) {
          int id = get_menu_item_id(nested, k);
          if (id > 0) set_text_by_command(r, menu, static_cast<uint32_t>(id));
        }
        continue;
      }
      int id = get_menu_item_id(popup, j);
      if (id > 0) set_text_by_command(r, menu, static_cast<uint32_t>(id));
    }
  }
}

void replace_labels(Reader& r) {
  r.buffer.clear();
  r.read_line();
  // The first label whole, without its line end.
  g_command_menu_labels[0] = r.buffer.empty() ? std::string() : r.buffer.substr(0, r.buffer.size() - 1);
  for (int i = 1; i < 21; ++i) {
    r.read_line();
    // The line's first four bytes replace the word and the accelerator part
    // stays; a line shorter than that ends the label at its line end.
    const std::string& line = r.buffer;
    size_t end = line.find_first_of("\r\n");
    if (end != std::string::npos && end < 4) {
      g_command_menu_labels[i] = line.substr(0, end);
      continue;
    }
    std::string label = kBuiltInLabels[i];
    size_t amp = label.find("(&");
    g_command_menu_labels[i] = line.substr(0, 4) + (amp == std::string::npos ? "" : label.substr(amp));
  }
}

}  // namespace

void reset_message_file() {
  for (int i = 0; i < 21; ++i) g_command_menu_labels[i] = kBuiltInLabels[i];
}

int load_message_file(MenuHandle menu) {
  const std::string name = find_message_file();
  FILE* f = name.empty() ? nullptr : platform_fopen(name.c_str(), "r");
  if (!f) return 0;
  g_language_english = 1;
  Reader r{f, {}};
  if (menu) replace_menu_texts(r, menu);
  replace_labels(r);
  std::fclose(f);
  return 1;
}
