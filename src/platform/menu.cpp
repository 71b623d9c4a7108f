/*
 * Holds menus as trees of items and lists the live ones in a set that is consulted before a handle
 * is followed. Items are addressed by id or position through a shared lookup, which also reports
 * the menu that directly holds the item. Freeing a menu frees the popups below it. Tracking a
 * popup tells the owner window, asks the installed responder for a choice, checks it, and then
 * returns or posts the command. Accelerators reach a window as the same command message, and whole
 * menus can be built from a flat table of rows.
 */
#include "platform/menu.h"

#include <algorithm>
#include <unordered_set>

#include "platform/window_internal.h"

namespace {

std::unordered_set<Menu*>& menus() {
  static std::unordered_set<Menu*> m;
  return m;
}

PopupMenuResponder& popup_responder() {
  static PopupMenuResponder r;
  return r;
}

// Compares the pointer value only, so a handle that was already freed can be tested without
// touching its memory.
bool valid(MenuHandle m) { return m && menus().count(m) != 0; }

MenuHandle new_menu(bool popup) {
  auto* m = new Menu;
  m->is_popup = popup;
  menus().insert(m);
  return m;
}

// The item addressed by id (searching popups) or by position.
MenuItem* locate(MenuHandle menu, uint32_t item, uint32_t flags, MenuHandle* owner, size_t* index) {
  if (!valid(menu)) return nullptr;
  // A position counts within this menu alone; popups are not searched.
  if (flags & MF_BYPOSITION) {
    if (item >= menu->items.size()) return nullptr;
    if (owner) *owner = menu;
    if (index) *index = item;
    return &menu->items[item];
  }
  // The menu's own items come before its popups, so an id used in both is found here first. Popups
  // and separators are passed over because they carry no command id.
  for (size_t i = 0; i < menu->items.size(); ++i) {
    MenuItem& it = menu->items[i];
    if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
      if (owner) *owner = menu;
      if (index) *index = i;
      return &it;
    }
  }
  for (MenuItem& it : menu->items) {
    if (it.flags & MF_POPUP) {
      if (MenuItem* found = locate(it.popup, item, flags, owner, index)) return found;
    }
  }
  return nullptr;
}

MenuItem make_item(uint32_t flags, uintptr_t id_or_popup, const char* text) {
  MenuItem it;
  // MF_BYPOSITION only says how an item was addressed, so it is not stored with the item's state.
  it.flags = flags & ~MF_BYPOSITION;
  if (flags & MF_POPUP) it.popup = reinterpret_cast<MenuHandle>(id_or_popup);
  else if (flags & MF_BITMAP) it.bitmap = static_cast<int>(id_or_popup), it.id = static_cast<uint32_t>(id_or_popup);
  else it.id = static_cast<uint32_t>(id_or_popup);
  if (text && !(flags & MF_SEPARATOR)) it.text = text;
  return it;
}

void free_tree(MenuHandle m) {
  if (!valid(m)) return;
  // Leaves the set before its popups are visited, so a menu reached twice, even through a cycle,
  // is freed once.
  menus().erase(m);
  for (MenuItem& it : m->items)
    if (it.flags & MF_POPUP) free_tree(it.popup);
  delete m;
}

}  // namespace

void free_window_menu(MenuHandle menu) { free_tree(menu); }

void reset_menus_internal() {
  std::vector<Menu*> all(menus().begin(), menus().end());
  // Popups are in the set themselves, so a flat pass frees each menu once; following the items as
  // well would free popups twice.
  for (Menu* m : all) delete m;
  menus().clear();
  popup_responder() = nullptr;
}

MenuHandle create_menu() { return new_menu(false); }
MenuHandle create_popup_menu() { return new_menu(true); }

int destroy_menu(MenuHandle menu) {
  if (!valid(menu)) return 0;
  free_tree(menu);
  return 1;
}

int append_menu(MenuHandle menu, uint32_t flags, uintptr_t id_or_popup, const char* text) {
  if (!valid(menu)) return 0;
  // The item takes over the popup and frees it with its tree, so only a live menu is accepted.
  if ((flags & MF_POPUP) && !valid(reinterpret_cast<MenuHandle>(id_or_popup))) return 0;
  menu->items.push_back(make_item(flags, id_or_popup, text));
  return 1;
}

int insert_menu(MenuHandle menu, uint32_t item, uint32_t flags, uintptr_t id_or_popup, const char* text) {
  if (!valid(menu)) return 0;
  if ((flags & MF_POPUP) && !valid(reinterpret_cast<MenuHandle>(id_or_popup))) return 0;
  MenuHandle owner = menu;
  size_t index = menu->items.size();
  if (flags & MF_BYPOSITION) {
    // A position past the end appends: 10 in a menu of three items becomes 3. An id instead
    // inserts before the item found, possibly inside a popup, and an unknown id inserts nothing.
    index = std::min<size_t>(item, menu->items.size());
  } else if (!locate(menu, item, flags, &owner, &index)) {
    return 0;
  }
  owner->items.insert(owner->items.begin() + static_cast<ptrdiff_t>(index), make_item(flags, id_or_popup, text));
  return 1;
}

int modify_menu(MenuHandle menu, uint32_t item, uint32_t flags, uintptr_t id_or_popup, const char* text) {
  MenuItem* it = locate(menu, item, flags, nullptr, nullptr);
  if (!it) return 0;
  MenuHandle old_popup = (it->flags & MF_POPUP) ? it->popup : nullptr;
  if (old_popup && !(flags & MF_POPUP)) {
    // A new text for a popup's title: the popup stays (the message file
    // renames the menu-bar titles this way).
    it->flags = (flags & ~(MF_BYPOSITION | MF_SEPARATOR | MF_BITMAP)) | MF_POPUP;
    it->text = text ? text : "";
    return 1;
  }
  *it = make_item(flags, id_or_popup, text);
  // The old popup was noted before the item was overwritten. It is freed unless the new item holds
  // the same handle.
  if (old_popup && old_popup != it->popup) free_tree(old_popup);
  return 1;
}

namespace {
int remove_item(MenuHandle menu, uint32_t item, uint32_t flags, bool free_popup) {
  MenuHandle owner = nullptr;
  size_t index = 0;
  MenuItem* it = locate(menu, item, flags, &owner, &index);
  if (!it) return 0;
  // Read before the erase, which invalidates it. delete_menu then frees the popup, while
  // remove_menu leaves it alive for the caller to attach again or destroy.
  MenuHandle popup = (it->flags & MF_POPUP) ? it->popup : nullptr;
  owner->items.erase(owner->items.begin() + static_cast<ptrdiff_t>(index));
  if (free_popup && popup) free_tree(popup);
  return 1;
}
}  // namespace

int set_menu_item_text(MenuHandle menu, uint32_t item, uint32_t flags, const char* text) {
  MenuItem* it = locate(menu, item, flags, nullptr, nullptr);
  if (!it) return 0;
  it->text = text ? text : "";
  return 1;
}

int delete_menu(MenuHandle menu, uint32_t item, uint32_t flags) { return remove_item(menu, item, flags, true); }
int remove_menu(MenuHandle menu, uint32_t item, uint32_t flags) { return remove_item(menu, item, flags, false); }

int check_menu_item(MenuHandle menu, uint32_t item, uint32_t check) {
  // The check argument carries both the addressing mode and the new state. The result is the
  // previous check bit, or -1 when there is no such item.
  MenuItem* it = locate(menu, item, check, nullptr, nullptr);
  if (!it) return -1;
  int old = static_cast<int>(it->flags & MF_CHECKED);
  if (check & MF_CHECKED) it->flags |= MF_CHECKED;
  else it->flags &= ~MF_CHECKED;
  return old;
}

int enable_menu_item(MenuHandle menu, uint32_t item, uint32_t enable) {
  MenuItem* it = locate(menu, item, enable, nullptr, nullptr);
  if (!it) return -1;
  int old = static_cast<int>(it->flags & (MF_GRAYED | MF_DISABLED));
  // Both bits are replaced together, so passing neither enables the item.
  it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
  return old;
}

// Checks item and clears the others from first to last, both included. An item outside the range
// leaves the whole range clear and gives 0. Ids without an item are skipped, and ids are looked up
// in popups too.
int check_menu_radio_item(MenuHandle menu, uint32_t first, uint32_t last, uint32_t item, uint32_t flags) {
  if (!valid(menu)) return 0;
  bool found = false;
  if (flags & MF_BYPOSITION) {
    for (uint32_t p = first; p <= last && p < menu->items.size(); ++p) {
      if (p == item) menu->items[p].flags |= MF_CHECKED, found = true;
      else menu->items[p].flags &= ~MF_CHECKED;
    }
  } else {
    for (uint32_t id = first; id <= last; ++id) {
      MenuItem* it = locate(menu, id, MF_BYCOMMAND, nullptr, nullptr);
      if (!it) continue;
      if (id == item) it->flags |= MF_CHECKED, found = true;
      else it->flags &= ~MF_CHECKED;
    }
  }
  return found ? 1 : 0;
}

uint32_t get_menu_state(MenuHandle menu, uint32_t item, uint32_t flags) {
  MenuItem* it = locate(menu, item, flags, nullptr, nullptr);
  // A missing item gives all ones, because 0 is the state of an ordinary enabled, unchecked item.
  return it ? it->flags : 0xFFFFFFFFu;
}

int get_menu_item_count(MenuHandle menu) { return valid(menu) ? static_cast<int>(menu->items.size()) : -1; }

int get_menu_item_id(MenuHandle menu, int position) {
  if (!valid(menu) || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return -1;
  const MenuItem& it = menu->items[static_cast<size_t>(position)];
  // A popup's item holds a menu handle and no command id.
  if (it.flags & MF_POPUP) return -1;
  return static_cast<int>(it.id);
}

MenuHandle get_sub_menu(MenuHandle menu, int position) {
  if (!valid(menu) || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return nullptr;
  const MenuItem& it = menu->items[static_cast<size_t>(position)];
  return (it.flags & MF_POPUP) ? it.popup : nullptr;
}

std::string get_menu_string(MenuHandle menu, uint32_t item, uint32_t flags) {
  MenuItem* it = locate(menu, item, flags, nullptr, nullptr);
  return it ? it->text : std::string();
}

MenuItem* find_menu_item(MenuHandle menu, uint32_t item, uint32_t flags, MenuHandle* owner) {
  return locate(menu, item, flags, owner, nullptr);
}

MenuHandle get_menu(WindowHandle window) { return is_window(window) ? window->menu : nullptr; }

int set_menu(WindowHandle window, MenuHandle menu) {
  // Child windows are refused. The menu set before is not freed, so it remains the caller's to
  // destroy.
  if (!is_window(window) || window->parent) return 0;
  window->menu = menu;
  notify_backend_changed(window);
  return 1;
}

int draw_menu_bar(WindowHandle window) {
  if (!is_window(window)) return 0;
  notify_backend_changed(window);
  return 1;
}

int track_popup_menu(MenuHandle menu, uint32_t flags, int x, int y, WindowHandle owner) {
  if (!valid(menu)) return 0;
  ModalScope scope(nullptr);
  if (is_window(owner)) {
    send_message(owner, WM_ENTERMENULOOP, 1, 0);
    send_message(owner, WM_INITMENUPOPUP, reinterpret_cast<WParam>(menu), 0);
  }
  run_modal_pass(nullptr);
  uint32_t chosen = popup_responder() ? popup_responder()(menu, x, y) : 0;
  // Only an enabled command of this menu can be chosen.
  if (chosen) {
    uint32_t state = get_menu_state(menu, chosen, MF_BYCOMMAND);
    if (state == 0xFFFFFFFFu || (state & (MF_GRAYED | MF_DISABLED))) chosen = 0;
  }
  // The owner is tested again at each step, since handling the earlier messages may have destroyed
  // it.
  if (is_window(owner)) send_message(owner, WM_EXITMENULOOP, 1, 0);
  if (flags & TPM_RETURNCMD) return static_cast<int>(chosen);
  // Posted, not sent, so the owner handles the command after the exit message and after this call
  // has returned. With TPM_RETURNCMD the id is returned and nothing is posted.
  if (chosen && is_window(owner)) post_message(owner, WM_COMMAND, make_wparam(chosen, 0), 0);
  return chosen ? 1 : 0;
}

void set_popup_menu_responder(PopupMenuResponder responder) { popup_responder() = std::move(responder); }

bool translate_accelerator(WindowHandle window, const AccelTable* table, const Msg* msg) {
  if (!table || !msg || !is_window(window)) return false;
  if (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) return false;
  int key = static_cast<int>(msg->wparam);
  bool shift = get_key_state(VK_SHIFT) < 0;
  bool ctrl = get_key_state(VK_CONTROL) < 0;
  bool alt = get_key_state(VK_MENU) < 0;
  for (const Accel& a : table->entries) {
    if (!(a.flags & FVIRTKEY) || a.key != key) continue;
    // Modifiers must match exactly: with Ctrl and Shift down, an entry for Ctrl alone does not
    // fire. The first matching entry wins.
    if (((a.flags & FSHIFT) != 0) != shift || ((a.flags & FCONTROL) != 0) != ctrl || ((a.flags & FALT) != 0) != alt)
      continue;
    // The 1 in the high word marks an accelerator; a menu choice carries 0.
    send_message(window, WM_COMMAND, make_wparam(a.command, 1), 0);
    return true;
  }
  return false;
}

MenuHandle build_menu(const MenuRow* rows, size_t count, bool english, bool popup) {
  MenuHandle root = popup ? create_popup_menu() : create_menu();
  // The top of the stack is the menu being filled. For the rows popup, item, end, item, the first
  // item goes into the popup and the second into the root.
  std::vector<MenuHandle> stack{root};
  for (size_t i = 0; i < count; ++i) {
    const MenuRow& r = rows[i];
    const char* text = (english && r.text_en) ? r.text_en : r.text_ja;
    MenuHandle cur = stack.back();
    switch (r.kind) {
      case MENU_ITEM:
        // MF_POPUP is masked out so that the row's id is not taken for a menu handle.
        append_menu(cur, r.flags & ~MF_POPUP, r.id, text);
        break;
      case MENU_SEPARATOR:
        append_menu(cur, MF_SEPARATOR, 0, nullptr);
        break;
      case MENU_POPUP: {
        MenuHandle sub = create_popup_menu();
        append_menu(cur, MF_POPUP | (r.flags & ~MF_POPUP), reinterpret_cast<uintptr_t>(sub), text);
        stack.push_back(sub);
        break;
      }
      case MENU_END:
        // The root is never popped, so a surplus end row changes nothing.
        if (stack.size() > 1) stack.pop_back();
        break;
    }
  }
  return root;
}
