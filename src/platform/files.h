// File services with the behaviour of the Windows C runtime and file system
// that the rest of the system is written against:
// - "\" and "/" are both path separators;
// - a name that does not exist exactly is looked up without regard to case,
//   component by component (tables named "ATC.TTL" find "atc.ttl");
// - a stream opened without "b" is a text stream: LF is written as CR LF,
//   CR before LF is dropped on reading, and Ctrl-Z ends a read.
#pragma once

#include <sys/types.h>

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
  ERROR_BAD_FILE_TYPE = 222,           // a folder, device or pipe where a regular file is wanted
  ERROR_FILE_TOO_LARGE = 223,          // larger than the reader takes
  ERROR_FILENAME_EXCED_RANGE = 206,    // a name longer than the file system allows
  ERROR_UNSAFE_LINK = 224,             // another user's link in a shared sticky folder
  ERROR_CANT_RESOLVE_FILENAME = 1921,  // a loop of symbolic links
};

// The error of the calling thread's last failed file call.
int platform_last_error();
void platform_set_last_error(int code);

bool is_path_separator(char c);

// Path scanning. Names reach us as UTF-8 or as CP932 bytes, and a CP932
// trail byte may be 0x5C ("\"), as in "ソ" (83 5C) or "表" (95 5C). A path
// that is valid UTF-8 throughout is stepped by its UTF-8 sequences; any other
// path by CP932 characters (a lead byte with its trail byte). Every helper
// that converts or looks for separators steps through these characters, so
// a trail byte is never taken for a separator.
bool is_valid_utf8(std::string_view text);
// The text as UTF-8: unchanged when it is valid UTF-8, else converted from
// CP932 (a byte that is neither becomes U+FFFD).
std::string text_as_utf8(std::string_view text);
// The text as CP932 bytes for a CP932 file: converted when it is valid UTF-8
// (a character CP932 lacks becomes "?"), else taken as CP932 already.
std::string text_as_cp932(std::string_view text);
// Bytes of the character at i (1 to 4); utf8 is is_valid_utf8 of the path.
size_t path_char_length(std::string_view path, size_t i, bool utf8);
// Index of the last character of its own equal to ch (either separator when
// ch is one); npos when there is none.
size_t find_last_path_char(std::string_view path, char ch);
// True when the path holds a separator or ends in one, as characters.
bool path_has_separator(std::string_view path);
bool path_ends_with_separator(std::string_view path);
// Every "\" that is a character of its own becomes "/".
std::string to_slash_separators(std::string_view path);

// The path as the file system spells it: separators become "/", and a
// component that does not exist is replaced by one that matches it without
// regard to case, when there is one. The rest is left as given.
std::string to_native_path(std::string_view path);

// fopen with text-mode translation unless the mode holds "b".
// Opened for reading ("r", "r+"), only a regular file is taken: the name is
// opened without waiting (a FIFO with no writer, a terminal) and the open file
// is looked at, so a device, pipe or folder fails with ERROR_BAD_FILE_TYPE
// before any read could block or never end. Opened for writing, a FIFO
// without a reader fails with ERROR_BAD_FILE_TYPE instead of waiting, and a
// name that resolve_write_target does not follow (another user's link in a
// shared sticky folder) fails with ERROR_UNSAFE_LINK.
FILE* platform_fopen(const char* path, const char* mode);

// Limits of the text readers (tables, settings, the report form): far above
// any real file of theirs, so that only something that is no such file (a
// log, an image, a runaway generator) meets them.
constexpr int64_t TEXT_FILE_MAX_BYTES = int64_t{64} << 20;
constexpr size_t TEXT_LINE_MAX_BYTES = size_t{1} << 20;

// Why a reader refuses its file, in the language of the messages: a file too
// large (ERROR_FILE_TOO_LARGE) or, with line_number above 0, that line longer
// than TEXT_LINE_MAX_BYTES.
std::string input_refusal_text(int line_number);

// Shows that text (in batch mode, where no box appears, the batch message
// sink makes it a line of the batch log and of standard error).
void report_refused_input(const char* path, int line_number);

// platform_fopen for reading, refusing a file of more than max_size bytes
// with ERROR_FILE_TOO_LARGE.
FILE* platform_fopen_bounded(const char* path, const char* mode, int64_t max_size);

// Reads one line with its "\n" (when it has one) into line, at most max_bytes
// of it. LINE_READ_TOO_LONG leaves the rest of that line unread.
enum LineReadResult : int { LINE_READ_END = 0, LINE_READ_OK = 1, LINE_READ_TOO_LONG = -1 };
LineReadResult read_bounded_line(FILE* file, std::string& line, size_t max_bytes);

bool file_exists(const char* path);       // any kind of entry
bool is_regular_file(const char* path);
bool is_directory(const char* path);
int64_t get_file_size(const char* path);  // -1 when missing

// Modification time in nanoseconds since the epoch; 0 when missing.
int64_t get_file_time_ns(const char* path);

// The number of the line "key: number ..." of a /proc text such as
// /proc/meminfo or /proc/self/status; -1 when there is no such line.
int64_t read_proc_number(const char* path, const char* key);

// Renames, replacing an existing target (like MoveFileEx with replace).
bool platform_rename(const char* from, const char* to);
bool platform_remove(const char* path);
// Creates one folder level; true when it exists afterwards.
bool platform_mkdir(const char* path);

// The full path of a name relative to the current folder (_fullpath),
// normalised ("." and ".." folded), whether or not it exists.
std::string get_full_path(const char* path);

std::string get_current_dir();

// Writing a file so that a failure never replaces a good one. The data goes
// to a temporary in the folder of the final target (a symbolic link is
// followed to the file it names, and stays a link), is flushed and synced,
// and is renamed over the target. A target that exists and is not a regular
// file (a device, a folder, a pipe) is refused before anything is written.
// A replaced file keeps its mode; a new one gets 0666 less the umask.
//
// open_atomic_output returns a stream (text mode unless the mode, "w" or
// "wb", holds "b"), or null with platform_last_error set.
// commit_atomic_output closes the stream and puts the file in place; false
// when any step failed, and then the target is as it was.
// discard_atomic_output closes the stream and removes the temporary.
FILE* open_atomic_output(const char* path, const char* mode);
bool commit_atomic_output(FILE* stream);
void discard_atomic_output(FILE* stream);

// The file a write to path lands in: links followed, "" when the chain of
// links does not end (a loop, ERROR_CANT_RESOLVE_FILENAME) or passes a link
// that is not followed (ERROR_UNSAFE_LINK): in a sticky folder that others
// may write in, a link that belongs neither to this user nor to the folder's
// owner could have been planted there to aim our output at a file of ours.
// Folders in it need not exist.
std::string resolve_write_target(const char* path);

// A whole buffer through the routine above.
bool write_file_atomically(const char* path, const void* data, size_t size);

// Test seam: the system calls that put written bytes into a file and sync
// it. Tests install failing ones to see that a failure is reported and never
// replaces a good file; a null member is the system's own call. Text streams
// and the atomic writer write through it (binary atomic streams too, while a
// write is installed); the atomic writer syncs through it.
struct FileWriteSeam {
  ssize_t (*write)(int fd, const void* data, size_t size) = nullptr;
  int (*sync)(int fd) = nullptr;
};
void set_file_write_seam_for_test(const FileWriteSeam& seam);
