// Every dialog template of the program laid out whole: each control inside
// its dialog, and each control that starts inside a group box ending inside
// it too (a group's frame through its last radio cuts that radio off). The
// desktop scales a dialog as one piece, so what holds in dialog units holds
// on the screen at any font size.
#include <gtest/gtest.h>

#include <string>

#include "app/dialogs/menu_dialogs.h"
#include "app/dialogs/offset_dialogs.h"
#include "app/dialogs/paint_dialogs.h"
#include "app/dialogs/run_dialogs.h"
#include "app/dialogs/setting_dialogs.h"
#include "app/dialogs/shell_dialogs.h"
#include "app/dialogs/tool_display_dialog.h"
#include "app/dialogs/work_definition_dialogs.h"
#include "app/dialogs/work_dialogs.h"
#include "platform/dialog.h"

namespace {

struct Box {
  int left, top, right, bottom;
  bool holds_corner(const Box& o) const { return o.left >= left && o.left < right && o.top >= top && o.top < bottom; }
};

Box box_of(const DialogControlTemplate& c) { return Box{c.x, c.y, c.x + c.width, c.y + c.height}; }

std::string name_of(const DialogControlTemplate& c) {
  return std::to_string(c.id) + " \"" + (c.text_en ? c.text_en : c.text_ja ? c.text_ja : "") + "\"";
}

TEST(DialogLayout, EveryControlFitsItsDialogAndItsGroup) {
  register_menu_dialog_templates();
  register_offset_dialog_templates();
  register_paint_dialog_templates();
  register_run_dialog_templates();
  register_setting_dialog_templates();
  register_shell_dialog_templates();
  register_tool_display_template();
  register_work_definition_dialog_templates();
  register_work_dialog_templates();
  int seen = 0;
  for (int id = 1; id < 1000; ++id) {
    const DialogTemplate* t = find_dialog_template(id);
    if (!t) continue;
    ++seen;
    SCOPED_TRACE("dialog " + std::to_string(id) + " " + (t->title_en ? t->title_en : ""));
    const Box dialog{0, 0, t->width, t->height};
    for (size_t i = 0; i < t->control_count; ++i) {
      const DialogControlTemplate& c = t->controls[i];
      const Box b = box_of(c);
      EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= dialog.right && b.bottom <= dialog.bottom)
          << name_of(c) << " lies outside the dialog";
      if (c.kind != ControlKind::GroupBox) continue;
      for (size_t j = 0; j < t->control_count; ++j) {
        const DialogControlTemplate& inner = t->controls[j];
        if (j == i || inner.kind == ControlKind::GroupBox) continue;
        const Box ib = box_of(inner);
        if (!b.holds_corner(ib)) continue;
        EXPECT_LE(ib.bottom, b.bottom - 2) << name_of(inner) << " runs through the bottom of group " << name_of(c);
        EXPECT_LE(ib.right, b.right) << name_of(inner) << " runs through the side of group " << name_of(c);
      }
    }
  }
  EXPECT_GT(seen, 10);
}

}  // namespace
