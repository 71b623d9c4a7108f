/*
 * Reads a Windows shortcut file and finds the file it points to on this system. The whole file is
 * loaded under a size limit, then parsed front to back with one running offset, as each optional
 * part begins where the one before it ends. The parse yields a local path, a relative path or
 * both, still in Windows spelling. Resolving turns these into paths with forward slashes and
 * accepts the first that exists, the relative one before the local one. Failures return 0 and
 * leave a clause in the program's language that says why.
 */
#include "platform/shell_link.h"

#include "platform/files.h"
#include "platform/program_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// A shortcut is a few hundred bytes; anything far larger is no shortcut.
constexpr size_t kMaxLinkBytes = 1 << 20;

// Bits of the flags word at offset 0x14. The first four each announce an optional part, stored in
// this order; the last tells how the strings are encoded.
constexpr uint32_t kHasTargetIdList = 0x1, kHasLinkInfo = 0x2, kHasName = 0x4, kHasRelativePath = 0x8,
                   kIsUnicode = 0x80;
constexpr uint32_t kVolumeIdAndLocalBasePath = 0x1;
constexpr uint8_t kLinkClsid[16] = {0x01, 0x14, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};

struct Bytes {
  std::vector<uint8_t> b;
  // Subtracting instead of adding keeps huge offsets from wrapping round: with 100 bytes, 2 at 98
  // fit and 3 do not. u16 and u32 do no check of their own, so a has call must cover their bytes
  // first.
  bool has(size_t at, size_t n) const { return at <= b.size() && n <= b.size() - at; }
  uint16_t u16(size_t at) const { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
  uint32_t u32(size_t at) const {
    return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
           (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
  }
};

// Why a shortcut is not used, as a clause about it, in the program's language.
const char* cannot_open() { return lang_text("it cannot be opened", "開けません"); }
const char* no_shortcut() { return lang_text("it is no shortcut file", "ショートカットファイルではありません"); }
const char* damaged() { return lang_text("it is damaged", "壊れています"); }

bool read_bounded(const std::string& path, Bytes* out, std::string* why) {
  // O_NONBLOCK keeps the open from waiting on a named pipe without a writer; the check for a
  // regular file then refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = cannot_open();
    return false;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > static_cast<off_t>(kMaxLinkBytes)) {
    close(fd);
    *why = no_shortcut();
    return false;
  }
  out->b.resize(static_cast<size_t>(st.st_size));
  size_t got = 0;
  // A read may return fewer bytes than asked, so it is repeated. An error or an early end stops
  // the loop, and the buffer shrinks to what arrived, leaving the parser's bounds checks to judge
  // it.
  while (got < out->b.size()) {
    const ssize_t n = read(fd, out->b.data() + got, out->b.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out->b.resize(got);
  return true;
}

// The lead byte tells the length and each following byte carries six bits: 0xE9 becomes C3 A9, and
// 0x3042 becomes E3 81 82.
void append_utf8(std::string& s, uint32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// `count` UTF-16LE units at `at` (or up to a NUL when count is -1); false
// when they run past the end.
bool utf16_text(const Bytes& d, size_t at, long count, std::string* out) {
  out->clear();
  for (long i = 0; count < 0 || i < count; ++i) {
    if (!d.has(at, 2)) return false;
    uint32_t u = d.u16(at);
    at += 2;
    if (count < 0 && u == 0) return true;
    // A high half is joined only with a low half that lies inside both the count and the data.
    if (u >= 0xD800 && u < 0xDC00 && (count < 0 || i + 1 < count) && d.has(at, 2) && d.u16(at) >= 0xDC00 &&
        d.u16(at) < 0xE000) {
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (d.u16(at) - 0xDC00);
      at += 2;
      // A pair uses up two of the counted units, not one.
      if (count >= 0) ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      // Half a pair is no character: UTF-8 has no form for it.
      u = 0xFFFD;
    }
    append_utf8(*out, u);
  }
  return true;
}

// A NUL-terminated code-page string at `at`, not beyond `end`.
bool ansi_text(const Bytes& d, size_t at, size_t end, std::string* out) {
  // Bytes are gathered raw and converted once the NUL is found, since a character of the code page
  // may span several bytes. Without a NUL before the end the result is false.
  out->clear();
  for (; at < end && at < d.b.size(); ++at) {
    if (d.b[at] == 0) {
      *out = text_as_utf8(*out);
      return true;
    }
    *out += static_cast<char>(d.b[at]);
  }
  return false;
}

// stat follows symbolic links, so a link to nothing counts as missing, while a folder counts as
// existing.
bool exists(const std::string& p) {
  struct stat st {};
  return !p.empty() && stat(p.c_str(), &st) == 0;
}

std::string slashes(std::string p) {
  for (char& c : p)
    if (c == '\\') c = '/';
  return p;
}

}  // namespace

// Use target only when this returns 1: a file that cannot be read leaves it untouched, and a
// damaged one may leave it partly filled.
int read_shell_link(const std::string& lnk_path, ShellLinkTarget* target, std::string* why) {
  Bytes d;
  if (!read_bounded(lnk_path, &d, why)) return 0;
  *target = ShellLinkTarget{};
  if (!d.has(0, 0x4C) || d.u32(0) != 0x4C || std::memcmp(d.b.data() + 4, kLinkClsid, 16) != 0) {
    *why = no_shortcut();
    return 0;
  }
  const uint32_t flags = d.u32(0x14);
  size_t at = 0x4C;
  if (flags & kHasTargetIdList) {
    if (!d.has(at, 2)) return *why = damaged(), 0;
    // The list is skipped unread by its own length: a length of 0x50 moves the offset from 0x4C to
    // 0x9E.
    at += 2 + d.u16(at);
  }
  if (flags & kHasLinkInfo) {
    if (!d.has(at, 0x1C)) return *why = damaged(), 0;
    const size_t info = at;
    const uint32_t size = d.u32(info), header = d.u32(info + 4), info_flags = d.u32(info + 8);
    // The block's own size and header size come from the file, so both are checked before the
    // offsets inside are read. The least header, 0x1C bytes, covers the offsets at 0x10 and 0x18.
    if (size < 0x1C || !d.has(info, size) || header < 0x1C || header > size) return *why = damaged(), 0;
    const size_t end = info + size;
    // Without this bit the block holds no local path, and only the relative path can still name
    // the target.
    if (info_flags & kVolumeIdAndLocalBasePath) {
      std::string base, suffix;
      bool ok;
      // Only a header of 0x24 bytes or more has room for the offsets of the UTF-16 forms at 0x1C
      // and 0x20, which are then preferred to the code-page ones.
      if (header >= 0x24) {
        ok = utf16_text(d, info + d.u32(info + 0x1C), -1, &base) &&
             utf16_text(d, info + d.u32(info + 0x20), -1, &suffix);
      } else {
        ok = ansi_text(d, info + d.u32(info + 0x10), end, &base) &&
             ansi_text(d, info + d.u32(info + 0x18), end, &suffix);
      }
      if (!ok) return *why = damaged(), 0;
      // "C:\Data" and "a.txt" need a separator between them; "C:\" already ends in one, and an
      // empty suffix must not add one.
      if (!base.empty() && !suffix.empty() && base.back() != '\\') base += '\\';
      target->local_path = base + suffix;
    }
    // Moves on by the stated size, whatever was read inside the block.
    at = end;
  }
  const bool unicode = (flags & kIsUnicode) != 0;
  // Reads one counted string at the running offset and moves past it, so the calls must follow the
  // order in the file. The count is in characters: 5 means 10 bytes in UTF-16 but 5 in the code
  // page.
  auto string_data = [&](std::string* out) {
    if (!d.has(at, 2)) return false;
    const uint16_t n = d.u16(at);
    at += 2;
    if (unicode) {
      if (!utf16_text(d, at, n, out)) return false;
      at += 2u * n;
    } else {
      if (!d.has(at, n)) return false;
      *out = text_as_utf8(std::string(reinterpret_cast<const char*>(d.b.data() + at), n));
      at += n;
    }
    return true;
  };
  // The name is not used; it is read only to bring the offset to the relative path behind it.
  std::string name;
  if ((flags & kHasName) && !string_data(&name)) return *why = damaged(), 0;
  if ((flags & kHasRelativePath) && !string_data(&target->relative_path)) return *why = damaged(), 0;
  if (target->local_path.empty() && target->relative_path.empty()) {
    *why = lang_text("it names no file on a local disk", "ローカルディスク上のファイルを指していません");
    return 0;
  }
  return 1;
}

int resolve_shell_link(const std::string& lnk_path, std::string* resolved, std::string* why) {
  ShellLinkTarget t;
  if (!read_shell_link(lnk_path, &t, why)) return 0;
  // Tried first, so a target that was moved together with its shortcut is still found.
  // "..\bin\a.exe" in "/x/y/s.lnk" becomes "/x/y/../bin/a.exe"; a shortcut path without a slash is
  // taken from the current folder.
  if (!t.relative_path.empty()) {
    const size_t slash = lnk_path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : lnk_path.substr(0, slash + 1);
    const std::string p = folder + slashes(t.relative_path);
    if (exists(p)) {
      *resolved = p;
      return 1;
    }
  }
  std::string local = t.local_path;
  // The drive letter has no meaning here: "C:\Data\a.txt" is looked up as "/Data/a.txt".
  if (local.size() >= 2 && local[1] == ':' && std::isalpha(static_cast<unsigned char>(local[0]))) local.erase(0, 2);
  local = slashes(local);
  // Only an absolute path counts. One that starts with two slashes names a network share and is
  // not looked up.
  if (!local.empty() && local[0] == '/' && local.compare(0, 2, "//") != 0 && exists(local)) {
    *resolved = local;
    return 1;
  }
  // The message shows the path as the shortcut spells it, with drive and backslashes, so the user
  // can recognise it.
  const std::string named = t.local_path.empty() ? t.relative_path : t.local_path;
  *why = g_language_english ? "its target \"" + named + "\" is not on this system"
                            : "リンク先 \"" + named + "\" がこのシステムにありません";
  return 0;
}
