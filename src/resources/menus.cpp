// Menu and accelerator resources. The tables themselves belong to the
// modules that define the commands; they register them at start-up.
#include <map>

#include "platform/menu.h"

namespace {
std::map<int, const MenuResource*>& menu_table() {
  static std::map<int, const MenuResource*> m;
  return m;
}
std::map<int, const AccelTable*>& accel_table() {
  static std::map<int, const AccelTable*> m;
  return m;
}
}  // namespace

void register_menu_resource(const MenuResource* resource) {
  if (resource) menu_table()[resource->id] = resource;
}

void register_accelerators(int resource_id, const AccelTable* table) {
  if (table) accel_table()[resource_id] = table;
}

MenuHandle load_menu(int resource_id, bool english) {
  auto it = menu_table().find(resource_id);
  if (it == menu_table().end()) return nullptr;
  return build_menu(it->second->rows, it->second->count, english, false);
}

const AccelTable* load_accelerators(int resource_id) {
  auto it = accel_table().find(resource_id);
  return it == accel_table().end() ? nullptr : it->second;
}
