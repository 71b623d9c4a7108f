// Menus and accelerators of the window model. Menus are built from the
// tables in resources/ (or by code) and live in the model; the desktop
// backend mirrors them. Items are addressed by command id (searching
// popups too) or by position.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/window.h"

enum : uint32_t {
  MF_STRING = 0x0,
  MF_BYCOMMAND = 0x0,
  MF_ENABLED = 0x0,
  MF_UNCHECKED = 0x0,
  MF_GRAYED = 0x1,
  MF_DISABLED = 0x2,
  MF_CHECKED = 0x8,
  MF_POPUP = 0x10,
  MF_MENUBARBREAK = 0x20,
  MF_MENUBREAK = 0x40,
  MF_SEPARATOR = 0x800,
  MF_BITMAP = 0x4,
  MF_BYPOSITION = 0x400,
};

struct MenuItem {
  uint32_t flags = 0;     // MF_GRAYED, MF_CHECKED, MF_POPUP, MF_SEPARATOR, MF_MENUBREAK, MF_BITMAP
  uint32_t id = 0;        // command id (0 for separators and popups)
  std::string text;       // "&" marks the mnemonic
  MenuHandle popup = nullptr;
  int bitmap = 0;         // bitmap resource id of a bitmap item
};

struct Menu {
  bool is_popup = false;
  std::vector<MenuItem> items;
};

MenuHandle create_menu();        // a menu bar
MenuHandle create_popup_menu();
// Frees the menu and its popups; 0 for null.
int destroy_menu(MenuHandle menu);

// `item` is a command id (MF_BYCOMMAND) or a position (MF_BYPOSITION). For
// MF_POPUP `id_or_popup` is the popup's handle.
int append_menu(MenuHandle menu, uint32_t flags, uintptr_t id_or_popup, const char* text);
// Inserts before `item`; a position at or past the end appends.
int insert_menu(MenuHandle menu, uint32_t item, uint32_t flags, uintptr_t id_or_popup, const char* text);
// Replaces an item. A popup entry modified without MF_POPUP keeps its
// popup and takes only the new text and states.
int modify_menu(MenuHandle menu, uint32_t item, uint32_t flags, uintptr_t id_or_popup, const char* text);
// Only the text; id, states and popup stay.
int set_menu_item_text(MenuHandle menu, uint32_t item, uint32_t flags, const char* text);
int delete_menu(MenuHandle menu, uint32_t item, uint32_t flags);  // frees a popup
int remove_menu(MenuHandle menu, uint32_t item, uint32_t flags);  // keeps a popup

// Both return the previous state (MF_CHECKED / MF_GRAYED bits), or -1 when
// the item does not exist. `check` is MF_CHECKED or MF_UNCHECKED, `enable`
// MF_ENABLED, MF_GRAYED or MF_DISABLED, each with MF_BYCOMMAND or MF_BYPOSITION.
int check_menu_item(MenuHandle menu, uint32_t item, uint32_t check);
int enable_menu_item(MenuHandle menu, uint32_t item, uint32_t enable);
// Checks `item` and unchecks the others from `first` to `last` (by command
// or by position, in one menu).
int check_menu_radio_item(MenuHandle menu, uint32_t first, uint32_t last, uint32_t item, uint32_t flags);
// The item's flags, or -1 (0xFFFFFFFF) when it does not exist.
uint32_t get_menu_state(MenuHandle menu, uint32_t item, uint32_t flags);
int get_menu_item_count(MenuHandle menu);
// The command id at a position; -1 for a popup or a missing position.
int get_menu_item_id(MenuHandle menu, int position);
MenuHandle get_sub_menu(MenuHandle menu, int position);
std::string get_menu_string(MenuHandle menu, uint32_t item, uint32_t flags);
// Finds a command anywhere in the tree; null when absent.
MenuItem* find_menu_item(MenuHandle menu, uint32_t item, uint32_t flags, MenuHandle* owner = nullptr);

MenuHandle get_menu(WindowHandle window);
int set_menu(WindowHandle window, MenuHandle menu);  // the old menu is not freed
int draw_menu_bar(WindowHandle window);              // tells the backend

// Popup menus. TrackPopupMenu flags.
enum : uint32_t { TPM_LEFTALIGN = 0x0, TPM_RIGHTBUTTON = 0x2, TPM_RETURNCMD = 0x100, TPM_NONOTIFY = 0x80 };
// Runs a modal menu loop (dispatching the thread's messages). The chosen
// command is returned with TPM_RETURNCMD, else sent as WM_COMMAND to the
// owner and 1 returned; 0 when nothing was chosen. Headless the choice
// comes from the popup responder (none: nothing chosen).
int track_popup_menu(MenuHandle menu, uint32_t flags, int x, int y, WindowHandle owner);
using PopupMenuResponder = std::function<uint32_t(MenuHandle menu, int x, int y)>;
void set_popup_menu_responder(PopupMenuResponder responder);

// ---------------------------------------------------------------- accelerators
enum : uint8_t { FVIRTKEY = 0x1, FSHIFT = 0x4, FCONTROL = 0x8, FALT = 0x10 };
struct Accel {
  uint8_t flags;   // FVIRTKEY and the modifiers that must be down
  uint16_t key;    // virtual key (FVIRTKEY) or character
  uint16_t command;
};
struct AccelTable {
  std::vector<Accel> entries;
};
// WM_KEYDOWN / WM_SYSKEYDOWN of an entry whose modifiers match the key
// state exactly: sends WM_COMMAND (command | 1 << 16) to `window`; true.
bool translate_accelerator(WindowHandle window, const AccelTable* table, const Msg* msg);

// Resource forms (resources/): a menu template is a flat list; a popup
// opens with a MENU_POPUP row and closes with MENU_END.
enum MenuRowKind : uint8_t { MENU_ITEM, MENU_SEPARATOR, MENU_POPUP, MENU_END };
struct MenuRow {
  MenuRowKind kind;
  uint32_t id;
  const char* text_ja;
  const char* text_en;  // null: the Japanese text
  uint32_t flags;       // MF_GRAYED, MF_CHECKED, MF_MENUBREAK, MF_BITMAP (id then names the bitmap)
};
struct MenuResource {
  int id;
  const MenuRow* rows;
  size_t count;
};
// Builds a menu (bar, or a popup when `popup`) from rows, in the language
// chosen by `english`.
MenuHandle build_menu(const MenuRow* rows, size_t count, bool english, bool popup);
// Looks a template up by id (registered ones first, then resources/);
// null when unknown.
void register_menu_resource(const MenuResource* resource);
void register_accelerators(int resource_id, const AccelTable* table);
MenuHandle load_menu(int resource_id, bool english);
const AccelTable* load_accelerators(int resource_id);
