// Shortcut files (".lnk", the shell link binary format) made on the other
// system: their target read from the file, and mapped to a file here.
#pragma once

#include <string>

struct ShellLinkTarget {
  std::string local_path;     // LinkInfo's local base path and common suffix, as UTF-8 ("C:\work\a.nc")
  std::string relative_path;  // the relative path string, as UTF-8 ("..\nc\a.nc"), empty when absent
};

// Reads the link file. 0 with a reason (a clause about the shortcut, "it is
// damaged", in the program's language) when the file is no shell link, is
// damaged, or names no local target.
int read_shell_link(const std::string& lnk_path, ShellLinkTarget* target, std::string* why);

// The link's target as an existing file here: the relative path taken from the
// link's own folder first, then the local path without its drive letter as an
// absolute path, each with "\" read as "/". 0 with a reason when neither exists.
int resolve_shell_link(const std::string& lnk_path, std::string* resolved, std::string* why);
