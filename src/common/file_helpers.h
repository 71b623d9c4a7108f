// File opening and path helpers shared by every reader and writer.
//
// Paths may use "\" or "/" as separators; a separator we add is "/".
#pragma once

#include <cstdio>
#include <string>

#include "platform/files.h"
#include "platform/handles.h"

// Every reader and writer opens its files through this (text mode unless
// the mode holds "b"). For reading only a regular file opens (platform_fopen).
FILE* open_file(const char* path, const char* mode);

// open_file for a text reader: a file of more than TEXT_FILE_MAX_BYTES fails
// with ERROR_FILE_TOO_LARGE.
FILE* open_text_file(const char* path, const char* mode);

// Opens path for appending (append != 0) or writing. When a folder of the
// path is missing and folder is not empty, creates folder (one level) and
// tries again. When it still fails and report != 0, shows "Write protect".
FILE* open_output_file(int append, const char* path, const char* folder, int report);

// An output that replaces its file as a whole. The stream writes a temporary
// beside the file (open_atomic_output: a link is followed and kept, a device
// is refused, the mode of a replaced file is kept), so that nothing the user
// had is lost until the new file is complete. Folder creation and the "Write
// protect" message as for open_output_file; mode is "w" (text) or "wb".
FILE* open_replacing_output(const char* path, const char* folder, const char* mode, int report);
// Puts the file written since open_replacing_output in place. A write that
// failed on the way (a full disk, a device) keeps the old file and, with
// report, shows "Write protect". 1 when the new file is in place.
int close_replacing_output(FILE* file, const char* path, int report);
// The message of the output writers for a failed write, captioned with the
// path: what platform_last_error says happened where it names a cause of its
// own (write_failure_text), else "Write protect".
void report_write_protect(const char* path);
// What happened to a write that failed with a platform_last_error code, in
// the user's language, one row per cause: a refused access ("Write protect"),
// a full disk, a loop of links, a name that is no file. Null for a failure
// with no cause of its own.
const char* write_failure_text(int error);

// dir + separator + name; name alone when dir is empty; no second separator
// when dir already ends in one.
std::string join_path(const std::string& dir, const std::string& name);

// Drive and folder of a path, with the trailing separator ("" when none).
std::string get_drive_dir_part(const std::string& path);

// The file name of a path, with its extension when with_extension is 1.
std::string get_file_name_part(const std::string& path, int with_extension);

// Last occurrence of the single-byte ch, never inside a multi-byte character
// (UTF-8 or CP932); when ch is a separator, either separator counts.
const char* find_last_char_dbcs(const char* text, char ch);

// The path with each component as the file system spells it. Returns 0 when
// the file does not exist or the result does not fit size bytes.
int get_long_path_name(const char* path, std::string& out, size_t size);

// snprintf into a bounded buffer in the "C" locale.
int format_text(char* buffer, size_t size, const char* format, ...) __attribute__((format(printf, 3, 4)));

// True when the file opens for reading (the open is closed again).
bool can_open_for_reading(const std::string& path);
