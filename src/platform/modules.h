// Dynamic modules and the program's own folder.
//
// A module is loaded only from a folder that nobody but its owner (the user
// or root) can change, all the way up to "/", and only as the very file that
// was checked: the file is opened once, the open file is checked, and the
// loader is handed that open file, so nothing can be put in its place between
// the check and the load.
#pragma once

#include <string>

// The folder of the running program's executable, ending in "/"; empty when
// the system does not say where the executable is.
std::string program_folder();

// Why a module file was not loaded.
enum ModuleFileCheck : int {
  MODULE_FILE_OK = 0,
  MODULE_FILE_MISSING,
  MODULE_FILE_UNSAFE_FOLDER,  // the folder or one above it: foreign owner, writable by group or others, relative
  MODULE_FILE_UNSAFE_FILE,    // foreign owner, writable by group or others, a link, not a regular file
  MODULE_FILE_NOT_LOADABLE,   // the system loader refused it
};

// A module file opened and checked, not yet loaded. Owns the descriptor.
class CheckedModuleFile {
 public:
  CheckedModuleFile() = default;
  CheckedModuleFile(const CheckedModuleFile&) = delete;
  CheckedModuleFile& operator=(const CheckedModuleFile&) = delete;
  CheckedModuleFile(CheckedModuleFile&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  CheckedModuleFile& operator=(CheckedModuleFile&& other) noexcept;
  ~CheckedModuleFile();
  bool is_open() const { return fd_ >= 0; }
  int descriptor() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  void reset(int fd);

 private:
  int fd_ = -1;
};

// Opens `file_name` (a plain name, no folder part) in the absolute `folder`
// and checks the folder chain and the open file. On refusal `file` stays
// closed and `detail`, when given, names the folder or file at fault.
ModuleFileCheck open_checked_module_file(const std::string& folder, const std::string& file_name,
                                         CheckedModuleFile& file, std::string* detail = nullptr);

// Loads the checked file through its descriptor (symbols resolved now, kept
// local). Takes the file; null when the system loader refuses it.
void* load_checked_module(CheckedModuleFile& file);

// Both steps: null on refusal with the reason in `why`.
void* open_module_checked(const std::string& folder, const std::string& file_name, ModuleFileCheck* why,
                          std::string* detail = nullptr);

// The address of an exported name, null when the module lacks it.
void* module_entry(void* module, const char* name);

// Unloads a module loaded here.
void close_module(void* module);
