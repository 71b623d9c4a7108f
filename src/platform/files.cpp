#include "platform/files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>

namespace {

thread_local int t_last_error = 0;

int error_from_errno(int e, bool creating) {
  switch (e) {
    case 0: return ERROR_SUCCESS;
    case ENOENT: return creating ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR: return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return ERROR_ACCESS_DENIED;
    case ENOSPC:
    case EDQUOT: return ERROR_DISK_FULL;
    case EIO: return ERROR_WRITE_FAULT;
    default: return ERROR_GEN_FAILURE;
  }
}

// Finds an entry of dir whose name equals name without regard to ASCII case.
bool find_case_insensitive(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  bool ok = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      *found = e->d_name;
      ok = true;
      break;
    }
  }
  closedir(d);
  return ok;
}

// ---- text-mode streams -------------------------------------------------

struct TextStream {
  int fd = -1;
  std::vector<char> buf;  // raw bytes read ahead
  size_t pos = 0;
  size_t len = 0;
  bool eof = false;  // Ctrl-Z or end of file seen
};

ssize_t text_read(void* cookie, char* out, size_t size) {
  auto* s = static_cast<TextStream*>(cookie);
  size_t n = 0;
  while (n < size && !s->eof) {
    if (s->pos >= s->len || (s->buf[s->pos] == '\r' && s->pos + 1 >= s->len)) {
      // Refill, keeping a lone CR at the end of the buffer for lookahead.
      size_t keep = s->len - s->pos;
      if (keep) memmove(s->buf.data(), s->buf.data() + s->pos, keep);
      s->pos = 0;
      s->len = keep;
      ssize_t r;
      do {
        r = ::read(s->fd, s->buf.data() + s->len, s->buf.size() - s->len);
      } while (r < 0 && errno == EINTR);
      if (r < 0) return n ? static_cast<ssize_t>(n) : -1;
      if (r == 0) {
        if (s->len == 0) {
          s->eof = true;
          break;
        }
        // A final lone CR is kept as data.
        char c = s->buf[s->pos++];
        if (c == 0x1A) {
          s->eof = true;
          break;
        }
        out[n++] = c;
        continue;
      }
      s->len += static_cast<size_t>(r);
      continue;
    }
    char c = s->buf[s->pos];
    if (c == 0x1A) {
      s->eof = true;
      break;
    }
    if (c == '\r' && s->buf[s->pos + 1] == '\n') {
      s->pos++;
      continue;
    }
    out[n++] = c;
    s->pos++;
  }
  return static_cast<ssize_t>(n);
}

bool write_all(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

ssize_t text_write(void* cookie, const char* data, size_t size) {
  auto* s = static_cast<TextStream*>(cookie);
  char chunk[8192];
  size_t used = 0;
  for (size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof chunk) {
      if (!write_all(s->fd, chunk, used)) return -1;
      used = 0;
    }
    if (data[i] == '\n') chunk[used++] = '\r';
    chunk[used++] = data[i];
  }
  if (used && !write_all(s->fd, chunk, used)) return -1;
  return static_cast<ssize_t>(size);
}

int text_seek(void* cookie, off64_t* offset, int whence) {
  auto* s = static_cast<TextStream*>(cookie);
  off64_t target;
  if (whence == SEEK_CUR) {
    off64_t here = lseek64(s->fd, 0, SEEK_CUR);
    if (here < 0) return -1;
    here -= static_cast<off64_t>(s->len - s->pos);
    if (*offset == 0) {
      *offset = here;
      return 0;
    }
    target = lseek64(s->fd, here + *offset, SEEK_SET);
  } else {
    target = lseek64(s->fd, *offset, whence);
  }
  if (target < 0) return -1;
  s->pos = s->len = 0;
  s->eof = false;
  *offset = target;
  return 0;
}

int text_close(void* cookie) {
  auto* s = static_cast<TextStream*>(cookie);
  int r = ::close(s->fd);
  delete s;
  return r;
}

}  // namespace

int platform_last_error() { return t_last_error; }
void platform_set_last_error(int code) { t_last_error = code; }

bool is_path_separator(char c) { return c == '\\' || c == '/'; }

std::string to_native_path(std::string_view path) {
  std::string p(path);
  for (char& c : p)
    if (c == '\\') c = '/';
  struct stat st;
  if (p.empty() || lstat(p.c_str(), &st) == 0) return p;

  // Walk the components, fixing the case of those that do not exist.
  std::string out;
  size_t i = 0;
  if (p[0] == '/') {
    out = "/";
    i = 1;
  }
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    if (!comp.empty()) {
      std::string trial = out.empty() || out.back() == '/' ? out + comp : out + "/" + comp;
      if (lstat(trial.c_str(), &st) != 0) {
        std::string found;
        std::string dir = out.empty() ? "." : out;
        if (comp != "." && comp != ".." && find_case_insensitive(dir, comp, &found)) {
          trial = out.empty() || out.back() == '/' ? out + found : out + "/" + found;
        } else {
          // Nothing matches: keep the rest as given.
          std::string rest = p.substr(j);
          return trial + rest;
        }
      }
      out = trial;
    }
    if (j == p.size()) break;
    i = j + 1;
  }
  if (!p.empty() && p.back() == '/' && (out.empty() || out.back() != '/')) out += '/';
  return out;
}

FILE* platform_fopen(const char* path, const char* mode) {
  if (!path || !mode || !*path) {
    t_last_error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  std::string native = to_native_path(path);
  bool binary = strchr(mode, 'b') != nullptr;
  bool plus = strchr(mode, '+') != nullptr;
  int flags = 0;
  bool creating = false;
  switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; creating = true; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; creating = true; break;
    default: t_last_error = ERROR_GEN_FAILURE; return nullptr;
  }
  int fd = ::open(native.c_str(), flags | O_CLOEXEC, 0644);
  if (fd < 0) {
    t_last_error = error_from_errno(errno, creating);
    return nullptr;
  }
  struct stat st;
  if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    t_last_error = ERROR_ACCESS_DENIED;
    return nullptr;
  }
  FILE* f = nullptr;
  if (binary) {
    std::string m;
    m += mode[0];
    if (plus) m += '+';
    f = fdopen(fd, m.c_str());
  } else {
    auto* s = new TextStream;
    s->fd = fd;
    s->buf.resize(64 * 1024);
    cookie_io_functions_t io{text_read, text_write, text_seek, text_close};
    std::string m;
    m += mode[0];
    if (plus) m += '+';
    f = fopencookie(s, m.c_str(), io);
    if (!f) delete s;
  }
  if (!f) {
    ::close(fd);
    t_last_error = ERROR_GEN_FAILURE;
    return nullptr;
  }
  t_last_error = ERROR_SUCCESS;
  return f;
}

bool file_exists(const char* path) {
  struct stat st;
  return path && *path && stat(to_native_path(path).c_str(), &st) == 0;
}

bool is_regular_file(const char* path) {
  struct stat st;
  return path && *path && stat(to_native_path(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const char* path) {
  struct stat st;
  return path && *path && stat(to_native_path(path).c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int64_t get_file_size(const char* path) {
  struct stat st;
  if (!path || !*path || stat(to_native_path(path).c_str(), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

int64_t get_file_time_ns(const char* path) {
  struct stat st;
  if (!path || !*path || stat(to_native_path(path).c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

bool platform_rename(const char* from, const char* to) {
  std::string a = to_native_path(from), b = to_native_path(to);
  if (::rename(a.c_str(), b.c_str()) == 0) return true;
  t_last_error = error_from_errno(errno, true);
  return false;
}

bool platform_remove(const char* path) {
  if (::unlink(to_native_path(path).c_str()) == 0) return true;
  t_last_error = error_from_errno(errno, false);
  return false;
}

bool platform_mkdir(const char* path) {
  std::string p = to_native_path(path);
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  if (::mkdir(p.c_str(), 0755) == 0) return true;
  if (errno == EEXIST && is_directory(p.c_str())) return true;
  t_last_error = error_from_errno(errno, true);
  return false;
}

std::string get_current_dir() {
  std::vector<char> buf(4096);
  if (!getcwd(buf.data(), buf.size())) return ".";
  return buf.data();
}

std::string get_full_path(const char* path) {
  std::string p(path ? path : "");
  for (char& c : p)
    if (c == '\\') c = '/';
  if (p.empty() || p[0] != '/') p = get_current_dir() + "/" + p;
  // Fold "." and ".." textually.
  std::vector<std::string> parts;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string::npos) j = p.size();
    std::string comp = p.substr(i, j - i);
    if (comp == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!comp.empty() && comp != ".") {
      parts.push_back(comp);
    }
    i = j + 1;
  }
  std::string out;
  for (auto& c : parts) out += "/" + c;
  if (out.empty()) out = "/";
  return out;
}

bool write_file_atomically(const char* path, const void* data, size_t size) {
  std::string target = to_native_path(path);
  std::string tmp = target + ".tmp-XXXXXX";
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    t_last_error = error_from_errno(errno, true);
    return false;
  }
  bool ok = write_all(fd, static_cast<const char*>(data), size) && fsync(fd) == 0;
  int saved = errno;
  // Keep the permissions an existing file had, else the usual ones.
  struct stat st;
  fchmod(fd, stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644);
  if (::close(fd) != 0) ok = false;
  if (ok && ::rename(name.data(), target.c_str()) == 0) return true;
  t_last_error = error_from_errno(ok ? errno : saved, true);
  ::unlink(name.data());
  return false;
}
