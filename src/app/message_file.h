// The English message file "voxmil.mes" and the language choice.
//
// The file lists the menu texts in menu order ("[title]" for a menu-bar
// title, one blank before an entry, two before an entry of a nested menu;
// other lines are comments), then 21 command-menu labels ("#" lines and
// empty lines are comments there).
#pragma once

#include "platform/program_state.h"  // g_language_english, lang_text
#include "platform/window.h"


// The labels of the command-menu buttons: a word and its accelerator part
// ("初期(&R)"); the first label is a word alone.
#include <string>
extern std::string g_command_menu_labels[21];


// Looks for "voxmil.mes" in the current folder, then in the program's
// folder; found, the texts are English from then on and the menu's texts
// and the command-menu labels are replaced. Returns 1 when found.
int load_message_file(MenuHandle menu);

// The built-in labels again (tests).
void reset_message_file();
