// Text for the drawing layer: FreeType faces found through fontconfig, a
// glyph cache, extents, aligned text and the status-cell look.
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <iconv.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "platform/gdi.h"
#include "platform/gdi_internal.h"

namespace {

// left is the offset from the pen to the first column, and top is the distance from the baseline
// up to the first row. A default Glyph has no rows and no advance, so it draws nothing and takes
// no space.
struct Glyph {
  int32_t width = 0, rows = 0, left = 0, top = 0, advance = 0;
  std::vector<uint8_t> bits;  // 1 = ink, width*rows
};

// Guards the library and the creation, loading and freeing of faces across all fonts. Drawing
// takes a font's own mutex first and this one inside it; keep that order, or two threads can
// deadlock.
std::mutex g_ft_mutex;
FT_Library g_ft_library = nullptr;

std::string find_font_file(const std::string& face_name) {
  FcConfig* config = FcInitLoadConfigAndFonts();
  if (!config) return {};
  const std::string want = face_name.empty() ? "IPAGothic" : face_name;
  FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(want.c_str()));
  std::string path;
  if (pat) {
    // The language hint steers the match towards fonts that cover Japanese. The match is the
    // closest font, not an exact one, so an unknown name can still yield a file.
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    FcConfigSubstitute(config, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result;
    FcPattern* match = FcFontMatch(config, pat, &result);
    if (match) {
      FcChar8* file = nullptr;
      // The string belongs to the match pattern, so it is copied into path before the pattern is
      // destroyed.
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file)
        path = reinterpret_cast<const char*>(file);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
  }
  FcConfigDestroy(config);
  return path;
}

}  // namespace

struct Font {
  FT_Face face = nullptr;
  int32_t height = 0;  // cell height in pixels
  int32_t em = 0;      // the size asked for; the rest of the cell is internal leading
  int32_t ascent = 0;
  std::mutex mutex;
  std::unordered_map<char32_t, Glyph> cache;

  ~Font() {
    std::lock_guard<std::mutex> lock(g_ft_mutex);
    if (face) FT_Done_Face(face);
  }

  // The caller holds this font's mutex, which protects the cache. The reference stays valid while
  // more glyphs are added, because unordered_map does not move its elements. A failed load is
  // cached as an empty glyph and not tried again.
  const Glyph& glyph(char32_t cp) {
    auto it = cache.find(cp);
    if (it != cache.end()) return it->second;
    Glyph g;
    {
      std::lock_guard<std::mutex> lock(g_ft_mutex);
      if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0) {
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g.width = static_cast<int32_t>(bm.width);
        g.rows = static_cast<int32_t>(bm.rows);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        // The advance comes in 1/64 pixels, and adding 32 rounds it to the nearest pixel: 480 (7.5
        // pixels) gives 512 >> 6 = 8.
        g.advance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
        g.bits.assign(static_cast<size_t>(g.width) * g.rows, 0);
        for (int32_t y = 0; y < g.rows; ++y) {
          // Rows are pitch bytes apart, which can differ from the width. Mono bitmaps pack eight
          // pixels to a byte, highest bit first: x = 10 reads bit 5 of byte 1.
          const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
          for (int32_t x = 0; x < g.width; ++x) {
            const bool on = bm.pixel_mode == FT_PIXEL_MODE_MONO ? (src[x >> 3] >> (7 - (x & 7))) & 1
                                                                : src[x] >= 128;
            g.bits[static_cast<size_t>(y) * g.width + x] = on ? 1 : 0;
          }
        }
      }
    }
    return cache.emplace(cp, std::move(g)).first->second;
  }
};

FontHandle create_font(int32_t height, const std::string& face_name) {
  if (height < 1) height = 13;
  const std::string file = find_font_file(face_name);
  if (file.empty()) return nullptr;
  // Declared before the lock so that on an early return the lock is released first; ~Font takes
  // the same mutex and would otherwise deadlock.
  auto f = std::make_shared<Font>();
  std::lock_guard<std::mutex> lock(g_ft_mutex);
  if (!g_ft_library && FT_Init_FreeType(&g_ft_library) != 0) return nullptr;
  if (FT_New_Face(g_ft_library, file.c_str(), 0, &f->face) != 0) {
    // Leaves the destructor no face to free.
    f->face = nullptr;
    return nullptr;
  }
  FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(height));
  f->em = height;
  const FT_Size_Metrics& m = f->face->size->metrics;
  // Ascent and descent are rounded up from 1/64 pixels so that no part row is lost; the descender
  // is negative, hence the sign change. With height 13, an ascender of 704 and a descender of -180
  // give 11 + 3 = 14, so the cell is 14 high with an internal leading of 1.
  f->ascent = static_cast<int32_t>((m.ascender + 63) >> 6);
  const int32_t descent = static_cast<int32_t>((-m.descender + 63) >> 6);
  f->height = std::max(height, f->ascent + descent);
  return f;
}

// Made once, on the first call. A null result is kept as well, so a failed search is not repeated.
FontHandle default_font() {
  static FontHandle f = create_font(13);
  return f;
}

int32_t font_height(const FontHandle& f) { return f ? f->height : 0; }
int32_t font_ascent(const FontHandle& f) { return f ? f->ascent : 0; }
int32_t font_internal_leading(const FontHandle& f) { return f ? std::max(0, f->height - f->em) : 0; }

// ---------------------------------------------------------------------------

static bool decode_utf8(std::string_view s, std::u32string& out) {
  // Decoding stops at the first malformed sequence and can leave a decoded prefix in out, so the
  // result counts only when true is returned.
  out.clear();
  size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    int len;
    char32_t cp;
    if (c < 0x80) {
      len = 1;
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (i + len > s.size()) return false;
    for (int k = 1; k < len; ++k) {
      const unsigned char t = static_cast<unsigned char>(s[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      // Each continuation byte adds six bits: E3 81 82 goes from 0x3 through 0xC1 to U+3042.
      cp = (cp << 6) | (t & 0x3F);
    }
    // Refuses overlong forms, values past U+10FFFF and surrogates. C0 80, for example, decodes to
    // 0 in two bytes and fails the first test.
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    out.push_back(cp);
    i += static_cast<size_t>(len);
  }
  return true;
}

// Tries strict UTF-8 first and reads the text as CP932 only when that fails. The bytes 82 A0 fall
// through because 82 cannot start a UTF-8 sequence. Text valid in both encodings is taken as
// UTF-8.
std::u32string decode_display_text(std::string_view text) {
  std::u32string out;
  if (decode_utf8(text, out)) return out;
  out.clear();
  iconv_t cd = iconv_open("UTF-32LE", "CP932");
  // Without a converter the ASCII bytes survive and each other byte becomes a question mark.
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    for (char c : text) out.push_back(static_cast<unsigned char>(c) < 0x80 ? static_cast<char32_t>(c) : U'?');
    return out;
  }
  std::string in(text);
  char* inp = in.data();
  size_t inleft = in.size();
  std::vector<char> buf(in.size() * 4 + 8);
  while (inleft > 0) {
    char* outp = buf.data();
    size_t outleft = buf.size();
    // iconv advances inp and inleft itself, so after an error the characters already converted are
    // kept and the loop resumes at the byte that stopped it.
    const size_t r = iconv(cd, &inp, &inleft, &outp, &outleft);
    const size_t made = (buf.size() - outleft) / 4;
    for (size_t k = 0; k < made; ++k) {
      const unsigned char* b = reinterpret_cast<const unsigned char*>(buf.data()) + k * 4;
      out.push_back(static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24));
    }
    if (r == static_cast<size_t>(-1) && inleft > 0) {
      // An invalid or cut byte: show a replacement and go on.
      out.push_back(U'?');
      ++inp;
      --inleft;
    }
  }
  iconv_close(cd);
  return out;
}

// ---------------------------------------------------------------------------

static Font* font_of(const DeviceContext& dc) {
  // The raw pointer is kept alive by the DC or by the static handle. It is null when the DC has no
  // font and the default one could not be loaded.
  if (dc.font) return dc.font.get();
  static FontHandle f = default_font();
  return f.get();
}

// Locks the font's mutex, which is not recursive, so it must not be called with that mutex held.
static int32_t text_width(Font* f, const std::u32string& t) {
  if (!f) return 0;
  std::lock_guard<std::mutex> lock(f->mutex);
  int32_t w = 0;
  for (char32_t c : t) w += f->glyph(c).advance;
  return w;
}

Size get_text_extent(const DeviceContext& dc, std::string_view text) {
  Font* f = font_of(dc);
  if (!f) return {0, 0};
  return {text_width(f, decode_display_text(text)), f->height};
}

// Draws without recording; clip is in device pixels.
static void render_text(DeviceContext& dc, const Rect& clip, int32_t x, int32_t y, const std::u32string& t,
                        bool opaque) {
  Font* f = font_of(dc);
  if (!f || !dc.surface) return;
  Surface& s = *dc.surface;
  if (opaque) {
    // The background is measured and filled before the lock below is taken, since text_width locks
    // the same mutex.
    const Rect cell = intersect_rects(clip, {x, y, x + text_width(f, t), y + f->height});
    const uint32_t bk = color_to_pixel(dc.bk_color);
    for (int32_t yy = cell.top; yy < cell.bottom; ++yy) std::fill(s.row(yy) + cell.left, s.row(yy) + cell.right, bk);
  }
  const uint32_t ink = color_to_pixel(dc.text_color);
  std::lock_guard<std::mutex> lock(f->mutex);
  int32_t pen_x = x;
  const int32_t base = y + f->ascent;
  for (char32_t c : t) {
    const Glyph& g = f->glyph(c);
    for (int32_t gy = 0; gy < g.rows; ++gy) {
      // top counts upwards from the baseline: with y = 20, ascent 11 and top 9, the first glyph
      // row lands on 22.
      const int32_t py = base - g.top + gy;
      if (py < clip.top || py >= clip.bottom) continue;
      uint32_t* row = s.row(py);
      for (int32_t gx = 0; gx < g.width; ++gx) {
        const int32_t px = pen_x + g.left + gx;
        if (px >= clip.left && px < clip.right && g.bits[static_cast<size_t>(gy) * g.width + gx]) row[px] = ink;
      }
    }
    pen_x += g.advance;
  }
}

void text_out(DeviceContext& dc, int32_t x, int32_t y, std::string_view text) {
  if (DrawRecord* rec = gdi_add_record(dc, DrawKind::text)) {
    // There is no box to record, so both corners hold the starting point. The text is stored as
    // passed in, before decoding.
    rec->rect = {x, y, x, y};
    rec->text = std::string(text);
  }
  render_text(dc, effective_clip(dc), x, y, decode_display_text(text), dc.bk_mode == OPAQUE_MODE);
}

static void aligned_text(DeviceContext& dc, const std::u32string& t, const Rect& r, int32_t flags,
                         const Rect& clip, bool opaque) {
  Font* f = font_of(dc);
  if (!f) return;
  const int32_t w = text_width(f, t), h = f->height;
  // Left and top apply when no flag says otherwise, and centring wins over right or bottom. Text
  // wider than the rectangle gets a negative offset: width 50 in 40 starts 5 pixels to the left,
  // and the clip decides what shows.
  int32_t x = r.left, y = r.top;
  if (flags & DT_CENTER)
    x = r.left + (r.width() - w) / 2;
  else if (flags & DT_RIGHT)
    x = r.right - w;
  if (flags & DT_VCENTER)
    y = r.top + (r.height() - h) / 2;
  else if (flags & DT_BOTTOM)
    y = r.bottom - h;
  render_text(dc, clip, x, y, t, opaque);
}

void draw_text(DeviceContext& dc, std::string_view text, const Rect& r, int32_t flags) {
  if (DrawRecord* rec = gdi_add_record(dc, DrawKind::draw_text)) {
    rec->rect = r;
    rec->text = std::string(text);
    rec->style = flags;
  }
  Rect clip = effective_clip(dc);
  if (!(flags & DT_NOCLIP)) clip = intersect_rects(clip, r);
  aligned_text(dc, decode_display_text(text), r, flags, clip, dc.bk_mode == OPAQUE_MODE);
}

void draw_status_text(DeviceContext& dc, const Rect& r, std::string_view text, int32_t style) {
  if (DrawRecord* rec = gdi_add_record(dc, DrawKind::status_text)) {
    rec->rect = r;
    rec->text = std::string(text);
    rec->style = style;
  }
  // Comes after the recording, so a DC without a surface still logs the call.
  if (!dc.surface) return;
  const Rect clip = intersect_rects(effective_clip(dc), r);
  if (clip.empty()) return;
  Surface& s = *dc.surface;
  for (int32_t y = clip.top; y < clip.bottom; ++y)
    std::fill(s.row(y) + clip.left, s.row(y) + clip.right, color_to_pixel(kButtonFaceColor));
  // The right-to-left style only mirrors reading order; it looks sunken.
  if (style != SBT_NOBORDERS && r.width() > 1 && r.height() > 1) {
    const bool raised = style == SBT_POPOUT;
    const uint32_t light = color_to_pixel(kButtonHighlightColor), dark = color_to_pixel(kButtonShadowColor);
    const uint32_t top_left = raised ? light : dark, bottom_right = raised ? dark : light;
    // The border follows r, not the clip, so each pixel is tested; a partly clipped cell shows
    // only its real edges.
    auto put = [&](int32_t x, int32_t y, uint32_t p) {
      if (x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom) s.row(y)[x] = p;
    };
    for (int32_t x = r.left; x < r.right; ++x) {
      put(x, r.top, top_left);
      put(x, r.bottom - 1, bottom_right);
    }
    // Runs after the horizontal pass, so the bottom left corner takes the top_left colour and the
    // top right corner the bottom_right one.
    for (int32_t y = r.top; y < r.bottom; ++y) {
      put(r.left, y, top_left);
      put(r.right - 1, y, bottom_right);
    }
  }
  // Split at tabs: left, centred, right.
  const std::u32string all = decode_display_text(text);
  std::u32string parts[3];
  int k = 0;
  for (char32_t c : all) {
    // Only the first two tabs split; a later one stays in the right-hand part as a character.
    if (c == U'\t' && k < 2) {
      ++k;
      continue;
    }
    parts[k].push_back(c);
  }
  const Rect inner{r.left + 3, r.top, r.right - 3, r.bottom};
  // Keeps the text off the one-pixel border. The parts are drawn without a background, whatever
  // the DC's mode, so the face fill stays visible.
  const Rect text_clip = intersect_rects(clip, {r.left + 1, r.top + 1, r.right - 1, r.bottom - 1});
  static const int32_t align[3] = {DT_LEFT, DT_CENTER, DT_RIGHT};
  for (int i = 0; i < 3; ++i)
    if (!parts[i].empty()) aligned_text(dc, parts[i], inner, align[i] | DT_VCENTER, text_clip, false);
}
