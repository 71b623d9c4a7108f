// Dialog templates built into the program. Templates of the shell's dialogs
// are registered by their modules (register_dialog_template).
#include "plugins/progress.h"
#include "platform/dialog.h"

namespace {

// 222: the progress indicator, a caption-only popup without a title of its
// own: a smooth bar at the left and the per-mille text at the right.
const DialogControlTemplate kProgressControls[] = {
    {ControlKind::ProgressBar, IDC_PROGRESS_BAR, 0, 0, 53, 17, "", nullptr, PBS_SMOOTH},
    {ControlKind::Static, IDC_PROGRESS_TEXT, 55, 4, 21, 13, "", nullptr, SS_RIGHT},
};
const DialogTemplate kProgressDialog = {
    IDD_PROGRESS, 0, 0, 78, 17, "", "", WS_POPUP | WS_CAPTION, 0, kProgressControls,
    sizeof(kProgressControls) / sizeof(kProgressControls[0])};

const DialogTemplate* const kBuiltin[] = {&kProgressDialog};

}  // namespace

const DialogTemplate* find_builtin_dialog_template(int id) {
  for (const DialogTemplate* t : kBuiltin)
    if (t->id == id) return t;
  return nullptr;
}
