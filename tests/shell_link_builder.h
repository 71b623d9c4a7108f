// Shortcut files (".lnk") as the other system writes them, built byte by
// byte for the tests that read them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace shell_link_builder {

struct Link {
  std::vector<uint8_t> b;
  void u16(uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
  }
  void u32(uint32_t v) {
    u16(v & 0xFFFF);
    u16(v >> 16);
  }
};

inline void put_u32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

inline std::vector<uint8_t> utf16(const std::u16string& s, bool nul) {
  std::vector<uint8_t> out;
  for (char16_t c : s) {
    out.push_back(c & 0xFF);
    out.push_back(c >> 8);
  }
  if (nul) out.insert(out.end(), {0, 0});
  return out;
}

// A link with an optional ID list, LinkInfo (ANSI or Unicode local base path),
// description and relative path string.
struct LinkParts {
  std::string ansi_base;     // LinkInfo with a code-page base path ("C:\...")
  std::u16string wide_base;  // LinkInfo with the Unicode offsets too
  std::u16string relative;   // the relative path string (Unicode)
  std::u16string name = {};  // the description, stored before the relative path
};

inline std::vector<uint8_t> make_link(const LinkParts& s) {
  Link l;
  const bool info = !s.ansi_base.empty() || !s.wide_base.empty();
  const uint32_t flags = 0x1 | (info ? 0x2 : 0) | (s.name.empty() ? 0 : 0x4) | (s.relative.empty() ? 0 : 0x8) | 0x80;
  l.u32(0x4C);
  const uint8_t clsid[16] = {0x01, 0x14, 0x02, 0, 0, 0, 0, 0, 0xC0, 0, 0, 0, 0, 0, 0, 0x46};
  l.b.insert(l.b.end(), clsid, clsid + 16);
  l.u32(flags);
  l.b.resize(0x4C, 0);
  l.u16(4);  // an ID list of one empty item and its terminator
  l.u32(0);
  if (info) {
    const bool wide = !s.wide_base.empty();
    const uint32_t header = wide ? 0x24 : 0x1C;
    std::vector<uint8_t> body(header, 0);
    // A volume ID of its own size only.
    const uint32_t volume = header;
    body.insert(body.end(), {0x10, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0});
    const uint32_t base = static_cast<uint32_t>(body.size());
    std::string ansi = wide ? std::string("X") : s.ansi_base;
    body.insert(body.end(), ansi.begin(), ansi.end());
    body.push_back(0);
    const uint32_t suffix = static_cast<uint32_t>(body.size());
    body.push_back(0);
    put_u32(body, 4, header);
    put_u32(body, 8, 1);
    put_u32(body, 12, volume);
    put_u32(body, 16, base);
    put_u32(body, 24, suffix);
    if (wide) {
      const uint32_t wbase = static_cast<uint32_t>(body.size());
      auto w = utf16(s.wide_base, true);
      body.insert(body.end(), w.begin(), w.end());
      const uint32_t wsuffix = static_cast<uint32_t>(body.size());
      body.insert(body.end(), {0, 0});
      put_u32(body, 0x1C, wbase);
      put_u32(body, 0x20, wsuffix);
    }
    put_u32(body, 0, static_cast<uint32_t>(body.size()));
    l.b.insert(l.b.end(), body.begin(), body.end());
  }
  if (!s.name.empty()) {
    l.u16(static_cast<uint32_t>(s.name.size()));
    auto w = utf16(s.name, false);
    l.b.insert(l.b.end(), w.begin(), w.end());
  }
  if (!s.relative.empty()) {
    l.u16(static_cast<uint32_t>(s.relative.size()));
    auto w = utf16(s.relative, false);
    l.b.insert(l.b.end(), w.begin(), w.end());
  }
  l.u32(0);  // no extra data blocks
  return l.b;
}

}  // namespace shell_link_builder
