#include "platform/modules.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <mutex>
#include <vector>

namespace {

bool owner_ok(const struct stat& st) { return st.st_uid == geteuid() || st.st_uid == 0; }
bool writable_by_others(const struct stat& st) { return (st.st_mode & (S_IWGRP | S_IWOTH)) != 0; }

// A folder on the way to the module. One above the module's own folder may be
// a shared sticky folder (such as /tmp): there nobody can rename or remove
// what another owns, so the folders below it stay ours.
bool folder_ok(const struct stat& st, bool module_folder) {
  if (!S_ISDIR(st.st_mode) || !owner_ok(st)) return false;
  if (!writable_by_others(st)) return true;
  return !module_folder && (st.st_mode & S_ISVTX) != 0;
}

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Walks from "/" to `folder` one name at a time, never through a link, and
// checks each folder as it is opened: what is checked is what the next step
// opens from. Returns the module folder's descriptor, or -1.
int open_checked_folder(const std::string& folder, ModuleFileCheck& why, std::string* detail) {
  if (detail) *detail = folder;
  if (folder.empty() || folder[0] != '/') {
    why = MODULE_FILE_UNSAFE_FOLDER;
    return -1;
  }
  // Links in the configured path are the installer's choice: resolved once,
  // then every step of the resolved path is checked.
  char real[PATH_MAX];
  if (!realpath(folder.c_str(), real)) {
    why = MODULE_FILE_MISSING;
    return -1;
  }
  const std::string path = real;
  std::vector<std::string> names;
  for (size_t pos = 1; pos < path.size();) {
    size_t end = path.find('/', pos);
    if (end == std::string::npos) end = path.size();
    names.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  Descriptor dir(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  std::string walked = "/";
  for (size_t i = 0;; ++i) {
    struct stat st {};
    if (dir.get() < 0 || fstat(dir.get(), &st) != 0) {
      why = MODULE_FILE_MISSING;
      return -1;
    }
    if (!folder_ok(st, i == names.size())) {
      if (detail) *detail = walked;
      why = MODULE_FILE_UNSAFE_FOLDER;
      return -1;
    }
    if (i == names.size()) return dir.release();
    walked += (walked.size() > 1 ? "/" : "") + names[i];
    int next = openat(dir.get(), names[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    dir.reset(next);
    if (next < 0 && error != ENOENT) {
      // A link or a file where realpath saw a folder: changed under us.
      if (detail) *detail = walked;
      why = MODULE_FILE_UNSAFE_FOLDER;
      return -1;
    }
  }
}

// Modules loaded here and the descriptors they were loaded through. The
// loader knows a module by the name "/proc/self/fd/N" it was opened under, and
// takes a later open of that name for the same module: a descriptor stays
// open while its module is loaded, so its number is not handed out again.
struct LoadedModule {
  int references = 0;
  std::vector<int> descriptors;
};
std::mutex g_modules_mutex;
std::map<void*, LoadedModule> g_loaded_modules;

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

CheckedModuleFile& CheckedModuleFile::operator=(CheckedModuleFile&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

CheckedModuleFile::~CheckedModuleFile() { reset(-1); }

void CheckedModuleFile::reset(int fd) {
  if (fd_ >= 0) close(fd_);
  fd_ = fd;
}

std::string program_folder() {
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  std::string path(exe, static_cast<size_t>(n));
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  return path.substr(0, slash + 1);
}

ModuleFileCheck open_checked_module_file(const std::string& folder, const std::string& file_name,
                                         CheckedModuleFile& file, std::string* detail) {
  file.reset(-1);
  if (file_name.empty() || file_name == "." || file_name == ".." || file_name.find('/') != std::string::npos) {
    if (detail) *detail = file_name;
    return MODULE_FILE_MISSING;
  }
  ModuleFileCheck why = MODULE_FILE_OK;
  Descriptor dir(open_checked_folder(folder, why, detail));
  if (dir.get() < 0) return why;
  std::string shown = folder + (folder.back() == '/' ? "" : "/") + file_name;
  if (detail) *detail = shown;
  // Not through a link, and never waiting on a pipe put in its place.
  int fd = openat(dir.get(), file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? MODULE_FILE_MISSING : MODULE_FILE_UNSAFE_FILE;
  CheckedModuleFile opened;
  opened.reset(fd);
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !owner_ok(st) || writable_by_others(st))
    return MODULE_FILE_UNSAFE_FILE;
  file = std::move(opened);
  return MODULE_FILE_OK;
}

void* load_checked_module(CheckedModuleFile& file) {
  if (!file.is_open()) return nullptr;
  std::lock_guard<std::mutex> lock(g_modules_mutex);
  void* module = dlopen(descriptor_path(file.descriptor()).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    file.reset(-1);
    return nullptr;
  }
  LoadedModule& loaded = g_loaded_modules[module];
  ++loaded.references;
  loaded.descriptors.push_back(file.release());
  return module;
}

void* open_module_checked(const std::string& folder, const std::string& file_name, ModuleFileCheck* why,
                          std::string* detail) {
  ModuleFileCheck local = MODULE_FILE_OK;
  ModuleFileCheck& reason = why ? *why : local;
  CheckedModuleFile file;
  reason = open_checked_module_file(folder, file_name, file, detail);
  if (reason != MODULE_FILE_OK) return nullptr;
  void* module = load_checked_module(file);
  if (!module) reason = MODULE_FILE_NOT_LOADABLE;
  return module;
}

void* module_entry(void* module, const char* name) { return module && name ? dlsym(module, name) : nullptr; }

void close_module(void* module) {
  if (!module) return;
  std::lock_guard<std::mutex> lock(g_modules_mutex);
  dlclose(module);
  auto it = g_loaded_modules.find(module);
  if (it == g_loaded_modules.end()) return;
  if (--it->second.references > 0) return;
  // A module the system keeps loaded after its last close (one that asked
  // never to be unloaded, or one opened elsewhere too) still answers to its
  // names: their descriptors then stay open for good.
  const std::string name = descriptor_path(it->second.descriptors.front());
  void* still = dlopen(name.c_str(), RTLD_LAZY | RTLD_NOLOAD);
  if (still) {
    dlclose(still);
  } else {
    for (int fd : it->second.descriptors) close(fd);
  }
  g_loaded_modules.erase(it);
}
