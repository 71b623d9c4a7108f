// Registers the templates of every shell dialog at start-up (each entry
// function also registers its own, so this is only needed by code that
// calls dialog_box with a procedure directly).
#pragma once

void register_shell_dialog_templates();
