#include "platform/files.h"

#include "platform/atomic_temps.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/c_locale.h"
#include "platform/message_box.h"
#include "platform/program_state.h"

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
    case EDQUOT:
    case EFBIG: return ERROR_DISK_FULL;
    case ELOOP: return ERROR_CANT_RESOLVE_FILENAME;
    case EIO: return ERROR_WRITE_FAULT;
    case ENAMETOOLONG: return ERROR_FILENAME_EXCED_RANGE;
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
  bool binary = false;  // written as is (an atomic output under a test's write seam)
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

std::atomic<ssize_t (*)(int, const void*, size_t)> s_seam_write{nullptr};
std::atomic<int (*)(int)> s_seam_sync{nullptr};

ssize_t write_some(int fd, const void* p, size_t n) {
  auto seam = s_seam_write.load();
  return seam ? seam(fd, p, n) : ::write(fd, p, n);
}

int sync_fd(int fd) {
  auto seam = s_seam_sync.load();
  return seam ? seam(fd) : fsync(fd);
}

bool write_all(int fd, const char* p, size_t n) {
  while (n) {
    ssize_t w = write_some(fd, p, n);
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
  if (s->binary) return write_all(s->fd, data, size) ? static_cast<ssize_t>(size) : -1;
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

namespace {

int utf8_length_at(std::string_view s, size_t i) {
  auto b = [&](size_t k) { return i + k < s.size() ? static_cast<unsigned char>(s[i + k]) : 0u; };
  unsigned c = b(0);
  if (c < 0x80) return 1;
  int n;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3;
  else if (c >= 0xF0 && c <= 0xF4) n = 4;
  else return 0;
  for (int k = 1; k < n; ++k)
    if ((b(k) & 0xC0) != 0x80) return 0;
  // Overlong and surrogate forms are not UTF-8.
  if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F) || (c == 0xF0 && b(1) < 0x90) ||
      (c == 0xF4 && b(1) > 0x8F))
    return 0;
  return n;
}

bool is_cp932_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }
bool is_cp932_trail(unsigned char c) { return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC); }

}  // namespace

bool is_valid_utf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    int n = utf8_length_at(text, i);
    if (n == 0) return false;
    i += static_cast<size_t>(n);
  }
  return true;
}

namespace {

// text from one character set to another through iconv. A sequence it
// cannot convert becomes `bad`; `skip` tells how many bytes it takes. Where
// iconv has no such conversion, every byte above ASCII becomes `bad`.
std::string converted_text(std::string_view text, const char* to, const char* from, const char* bad,
                           size_t (*skip)(const std::string& in, size_t at)) {
  std::string out;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (char c : text) {
      if (static_cast<unsigned char>(c) < 0x80) out += c;
      else out += bad;
    }
    return out;
  }
  std::string in(text);
  char* inp = in.data();
  size_t inleft = in.size();
  std::vector<char> buf(in.size() * 4 + 16);
  while (inleft > 0) {
    char* outp = buf.data();
    size_t outleft = buf.size();
    size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    out.append(buf.data(), buf.size() - outleft);
    if (r == static_cast<size_t>(-1) && inleft > 0 && errno != E2BIG) {
      out += bad;
      const size_t n = std::min(inleft, std::max<size_t>(1, skip(in, static_cast<size_t>(inp - in.data()))));
      inp += n;
      inleft -= n;
    }
  }
  iconv_close(cd);
  return out;
}

}  // namespace

std::string text_as_utf8(std::string_view text) {
  if (is_valid_utf8(text)) return std::string(text);
  // A byte that is no CP932 character.
  return converted_text(text, "UTF-8", "CP932", "\xEF\xBF\xBD", [](const std::string&, size_t) { return size_t{1}; });
}

std::string text_as_cp932(std::string_view text) {
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii || !is_valid_utf8(text)) return std::string(text);
  // One UTF-8 character CP932 has no code for.
  return converted_text(text, "CP932", "UTF-8", "?", [](const std::string& in, size_t at) {
    return static_cast<size_t>(utf8_length_at(in, at));
  });
}

size_t path_char_length(std::string_view path, size_t i, bool utf8) {
  if (i >= path.size()) return 1;
  unsigned char c = static_cast<unsigned char>(path[i]);
  if (c < 0x80) return 1;
  if (utf8) {
    int n = utf8_length_at(path, i);
    return n > 0 ? static_cast<size_t>(n) : 1;
  }
  // A lead byte right before the end stands alone.
  if (is_cp932_lead(c) && i + 1 < path.size() && is_cp932_trail(static_cast<unsigned char>(path[i + 1]))) return 2;
  return 1;
}

size_t find_last_path_char(std::string_view path, char ch) {
  bool utf8 = is_valid_utf8(path);
  bool sep = is_path_separator(ch);
  size_t found = std::string_view::npos;
  for (size_t i = 0; i < path.size();) {
    size_t n = path_char_length(path, i, utf8);
    if (n == 1 && (path[i] == ch || (sep && is_path_separator(path[i])))) found = i;
    i += n;
  }
  return found;
}

bool path_has_separator(std::string_view path) { return find_last_path_char(path, '/') != std::string_view::npos; }

bool path_ends_with_separator(std::string_view path) {
  return !path.empty() && find_last_path_char(path, '/') == path.size() - 1;
}

std::string to_slash_separators(std::string_view path) {
  std::string p(path);
  bool utf8 = is_valid_utf8(path);
  for (size_t i = 0; i < p.size();) {
    size_t n = path_char_length(path, i, utf8);
    if (n == 1 && p[i] == '\\') p[i] = '/';
    i += n;
  }
  return p;
}

std::string to_native_path(std::string_view path) {
  std::string p = to_slash_separators(path);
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

namespace {

// A stdio stream over fd: binary when the mode holds "b", else a text stream.
// Null (fd left open) when it cannot be made.
// A write-only stream may be asked to be ours in binary mode too, so that a
// test's write seam sees its bytes.
FILE* stream_on_fd(int fd, const char* mode, bool seam_binary = false) {
  bool binary = strchr(mode, 'b') != nullptr;
  bool plus = strchr(mode, '+') != nullptr;
  std::string m;
  m += mode[0];
  if (plus) m += '+';
  if (binary && !(seam_binary && !plus && mode[0] != 'r' && s_seam_write.load())) return fdopen(fd, m.c_str());
  auto* s = new TextStream;
  s->fd = fd;
  s->binary = binary;
  s->buf.resize(64 * 1024);
  cookie_io_functions_t io{text_read, text_write, text_seek, text_close};
  FILE* f = fopencookie(s, m.c_str(), io);
  if (!f) delete s;
  return f;
}

}  // namespace

FILE* platform_fopen(const char* path, const char* mode) { return platform_fopen_bounded(path, mode, -1); }

FILE* platform_fopen_bounded(const char* path, const char* mode, int64_t max_size) {
  if (!path || !mode || !*path) {
    t_last_error = ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  std::string native = to_native_path(path);
  bool plus = strchr(mode, '+') != nullptr;
  int flags = 0;
  bool creating = false;
  switch (mode[0]) {
    case 'r': flags = plus ? O_RDWR : O_RDONLY; break;
    case 'w': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_TRUNC; creating = true; break;
    case 'a': flags = (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND; creating = true; break;
    default: t_last_error = ERROR_GEN_FAILURE; return nullptr;
  }
  const bool reading = mode[0] == 'r';
  // A file written or appended to in place (a log, a list) keeps the rule of
  // the outputs: another user's link in a shared sticky folder is not followed.
  if (creating && resolve_write_target(native.c_str()).empty() && t_last_error == ERROR_UNSAFE_LINK) return nullptr;
  struct stat st;
  if (reading && stat(native.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    // Not even opened: opening some devices already does something.
    t_last_error = ERROR_BAD_FILE_TYPE;
    return nullptr;
  }
  // Nothing waits in open: a FIFO without a writer opens at once for
  // reading this way (its type is then taken from what was opened), and one
  // without a reader fails for writing instead of holding a job forever.
  int fd = ::open(native.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
  if (fd < 0) {
    t_last_error = errno == ENXIO ? ERROR_BAD_FILE_TYPE : error_from_errno(errno, creating);
    return nullptr;
  }
  if (fstat(fd, &st) != 0) {
    ::close(fd);
    t_last_error = ERROR_GEN_FAILURE;
    return nullptr;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    t_last_error = reading ? ERROR_BAD_FILE_TYPE : ERROR_ACCESS_DENIED;
    return nullptr;
  }
  if (reading) {
    if (!S_ISREG(st.st_mode)) {
      ::close(fd);
      t_last_error = ERROR_BAD_FILE_TYPE;
      return nullptr;
    }
    if (max_size >= 0 && static_cast<int64_t>(st.st_size) > max_size) {
      ::close(fd);
      t_last_error = ERROR_FILE_TOO_LARGE;
      return nullptr;
    }
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  FILE* f = stream_on_fd(fd, mode);
  if (!f) {
    ::close(fd);
    t_last_error = ERROR_GEN_FAILURE;
    return nullptr;
  }
  t_last_error = ERROR_SUCCESS;
  return f;
}

std::string input_refusal_text(int line_number) {
  char text[256];
  if (line_number > 0)
    c_snprintf(text, sizeof text, lang_text("Line %d is longer than %zu bytes: the file was not read.",
                                            "%d 行目が %zu バイトを超えています。ファイルは読み込まれませんでした。"),
               line_number, TEXT_LINE_MAX_BYTES);
  else
    c_snprintf(text, sizeof text, lang_text("The file is larger than %lld bytes: it was not read.",
                                            "ファイルが %lld バイトを超えています。読み込まれませんでした。"),
               static_cast<long long>(TEXT_FILE_MAX_BYTES));
  return text;
}

void report_refused_input(const char* path, int line_number) {
  const std::string text = input_refusal_text(line_number);
  // In batch mode the box is a line of the batch log and of standard error.
  message_box(g_main_window, text.c_str(), path, MB_OK | MB_ICONWARNING | MB_TOPMOST);
}

LineReadResult read_bounded_line(FILE* file, std::string& line, size_t max_bytes) {
  line.clear();
  int c;
  while ((c = getc_unlocked(file)) != EOF) {
    if (line.size() >= max_bytes) {
      ungetc(c, file);
      return LINE_READ_TOO_LONG;
    }
    line.push_back(static_cast<char>(c));
    if (c == '\n') break;
  }
  return line.empty() ? LINE_READ_END : LINE_READ_OK;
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

int64_t read_proc_number(const char* path, const char* key) {
  FILE* f = std::fopen(path, "r");
  if (!f) return -1;
  char line[256];
  int64_t value = -1;
  const size_t n = std::strlen(key);
  while (std::fgets(line, sizeof line, f)) {
    long long v = 0;
    if (std::strncmp(line, key, n) == 0 && line[n] == ':' && std::sscanf(line + n + 1, "%lld", &v) == 1) {
      value = static_cast<int64_t>(v);
      break;
    }
  }
  std::fclose(f);
  return value;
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
  std::string p = to_slash_separators(path ? path : "");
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

// ---- atomic output ----------------------------------------------------

namespace {

// The folder of a path, "" for the current one.
std::string folder_of(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The kernel's rule for protected links, which a chain followed by hand
// would pass by: in a sticky folder that everyone may write in, only a link
// of this user or of the folder's owner is followed.
bool link_may_be_followed(const std::string& link, const struct stat& link_stat) {
  const uid_t user = geteuid();
  if (link_stat.st_uid == user) return true;
  const std::string dir = folder_of(link);
  struct stat folder;
  if (stat(dir.empty() ? "." : dir.c_str(), &folder) != 0) return false;
  const bool shared = (folder.st_mode & S_ISVTX) && (folder.st_mode & S_IWOTH);
  return !shared || link_stat.st_uid == folder.st_uid;
}

}  // namespace

std::string resolve_write_target(const char* path) {
  std::string target = to_native_path(path ? path : "");
  // Follow the chain of links by hand: a dangling link still names the file
  // that a write creates.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return target;
    if (!link_may_be_followed(target, st)) {
      t_last_error = ERROR_UNSAFE_LINK;
      errno = EACCES;
      return "";
    }
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 2);
    ssize_t n = readlink(target.c_str(), buf.data(), buf.size() - 1);
    if (n < 0) return target;
    std::string link(buf.data(), static_cast<size_t>(n));
    if (!link.empty() && link[0] != '/') {
      size_t slash = target.rfind('/');
      link = (slash == std::string::npos ? std::string() : target.substr(0, slash + 1)) + link;
    }
    target = link;
  }
  t_last_error = ERROR_CANT_RESOLVE_FILENAME;
  errno = ELOOP;
  return "";
}

namespace {

struct AtomicState {
  std::string target;
  std::string temp;
  int fd = -1;
  bool replaces = false;  // the target existed
  struct stat old{};
};

std::mutex s_atomic_mutex;
std::map<FILE*, AtomicState> s_atomic;

// A name for the temporary, unique in the folder of the target.
std::string temp_name_for(const std::string& target, unsigned attempt) {
  static std::atomic<unsigned> counter{0};
  size_t slash = target.rfind('/');
  std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  return dir + atomic_temp_name(base, getpid(), counter.fetch_add(1), attempt);
}

}  // namespace

FILE* open_atomic_output(const char* path, const char* mode) {
  if (!path || !*path || !mode || mode[0] != 'w') {
    t_last_error = ERROR_GEN_FAILURE;
    errno = EINVAL;
    return nullptr;
  }
  AtomicState a;
  a.target = resolve_write_target(path);
  if (a.target.empty()) return nullptr;  // the reason is set
  const std::string folder = folder_of(a.target);
  // A save killed midway leaves its temporary in the target's folder, which
  // need not be one the start-up swept.
  remove_stale_atomic_temps_once(folder);
  // A name the file system cannot hold is told before anything is written.
  const long name_max = pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  const size_t slash = a.target.rfind('/');
  const size_t base_length = slash == std::string::npos ? a.target.size() : a.target.size() - slash - 1;
  if (base_length > static_cast<size_t>(name_max > 0 ? name_max : 255)) {
    t_last_error = ERROR_FILENAME_EXCED_RANGE;
    errno = ENAMETOOLONG;
    return nullptr;
  }
  if (stat(a.target.c_str(), &a.old) == 0) {
    // A device, folder or pipe is never replaced by a file.
    if (!S_ISREG(a.old.st_mode)) {
      t_last_error = ERROR_BAD_FILE_TYPE;
      errno = S_ISDIR(a.old.st_mode) ? EISDIR : EACCES;
      return nullptr;
    }
    a.replaces = true;
  }
  // O_EXCL with 0666: the kernel applies the umask to the new file.
  for (unsigned attempt = 0; attempt < 100 && a.fd < 0; ++attempt) {
    a.temp = temp_name_for(a.target, attempt);
    a.fd = ::open(a.temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (a.fd < 0 && errno != EEXIST) break;
  }
  if (a.fd < 0) {
    int err = errno;
    t_last_error = error_from_errno(err, true);
    errno = err;
    return nullptr;
  }
  if (a.replaces) {
    // The replacement keeps the old file's mode (and owner, where allowed).
    if (fchown(a.fd, a.old.st_uid, a.old.st_gid) != 0) {
      // Not the owner: the file becomes ours, as any rewrite would make it.
    }
    fchmod(a.fd, a.old.st_mode & 07777);
  }
  FILE* f = stream_on_fd(a.fd, mode, true);
  if (!f) {
    ::close(a.fd);
    ::unlink(a.temp.c_str());
    t_last_error = ERROR_GEN_FAILURE;
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(s_atomic_mutex);
  s_atomic[f] = std::move(a);
  return f;
}

namespace {

bool take_atomic(FILE* stream, AtomicState& a) {
  std::lock_guard<std::mutex> lock(s_atomic_mutex);
  auto it = s_atomic.find(stream);
  if (it == s_atomic.end()) return false;
  a = std::move(it->second);
  s_atomic.erase(it);
  return true;
}

}  // namespace

bool commit_atomic_output(FILE* stream) {
  AtomicState a;
  if (!stream || !take_atomic(stream, a)) {
    t_last_error = ERROR_GEN_FAILURE;
    return false;
  }
  errno = 0;
  bool ok = !std::ferror(stream) && std::fflush(stream) == 0;
  int err = errno;
  if (ok && sync_fd(a.fd) != 0) {
    ok = false;
    err = errno;
  }
  if (std::fclose(stream) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok) {
    // The target may have become something else while we wrote.
    struct stat st;
    if (stat(a.target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      ok = false;
      err = EISDIR;
    }
  }
  if (ok && ::rename(a.temp.c_str(), a.target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(a.temp.c_str());
    t_last_error = error_from_errno(err ? err : EIO, true);
    errno = err ? err : EIO;
    return false;
  }
  // The rename itself is made durable with the folder.
  size_t slash = a.target.rfind('/');
  std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : a.target.substr(0, slash));
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    fsync(dfd);
    ::close(dfd);
  }
  t_last_error = ERROR_SUCCESS;
  return true;
}

void discard_atomic_output(FILE* stream) {
  AtomicState a;
  if (!stream || !take_atomic(stream, a)) return;
  std::fclose(stream);
  ::unlink(a.temp.c_str());
}

void set_file_write_seam_for_test(const FileWriteSeam& seam) {
  s_seam_write = seam.write;
  s_seam_sync = seam.sync;
}

bool write_file_atomically(const char* path, const void* data, size_t size) {
  FILE* f = open_atomic_output(path, "wb");
  if (!f) return false;
  if (size && std::fwrite(data, 1, size, f) != size) {
    int err = errno;
    discard_atomic_output(f);
    t_last_error = error_from_errno(err ? err : EIO, true);
    return false;
  }
  return commit_atomic_output(f);
}
