// File services with the behaviour of the Windows C runtime and file system
// that the rest of the system is written against:
// - "\" and "/" are both path separators;
// - a name that does not exist exactly is looked up without regard to case,
//   component by component (tables named "ATC.TTL" find "atc.ttl");
// - a stream opened without "b" is a text stream: LF is written as CR LF,
//   CR before LF is dropped on reading, and Ctrl-Z ends a read.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// Error codes kept by the file functions for platform_last_error().
enum : int {
  ERROR_SUCCESS = 0,
  ERROR_FILE_NOT_FOUND = 2,
  ERROR_PATH_NOT_FOUND = 3,
  ERROR_ACCESS_DENIED = 5,
  ERROR_WRITE_FAULT = 29,
  ERROR_DISK_FULL = 112,
  ERROR_GEN_FAILURE = 31,
};

// The error of the calling thread's last failed file call.
int platform_last_error();
void platform_set_last_error(int code);

bool is_path_separator(char c);

// The path as the file system spells it: separators become "/", and a
// component that does not exist is replaced by one that matches it without
// regard to case, when there is one. The rest is left as given.
std::string to_native_path(std::string_view path);

// fopen with text-mode translation unless the mode holds "b".
FILE* platform_fopen(const char* path, const char* mode);

bool file_exists(const char* path);       // any kind of entry
bool is_regular_file(const char* path);
bool is_directory(const char* path);
int64_t get_file_size(const char* path);  // -1 when missing

// Modification time in nanoseconds since the epoch; 0 when missing.
int64_t get_file_time_ns(const char* path);

// Renames, replacing an existing target (like MoveFileEx with replace).
bool platform_rename(const char* from, const char* to);
bool platform_remove(const char* path);
// Creates one folder level; true when it exists afterwards.
bool platform_mkdir(const char* path);

// The full path of a name relative to the current folder (_fullpath),
// normalised ("." and ".." folded), whether or not it exists.
std::string get_full_path(const char* path);

std::string get_current_dir();

// Writes a whole file through a temporary beside it and renames it into
// place, so that a failed write never replaces a good file. Returns false
// (and leaves the target untouched) when anything fails.
bool write_file_atomically(const char* path, const void* data, size_t size);
