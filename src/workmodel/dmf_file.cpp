// DMF and DMFZ work files: writer, readers, lattice check, resampling.
#include "workmodel/dmf_file.h"
#include "workmodel/stl_import.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#if defined(__SSE2__)
#include <immintrin.h>
#endif
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/program_state.h"
#include "common/file_helpers.h"
#include "plugins/progress.h"
#include "common/geometry.h"
#include "platform/compression.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

static_assert(std::endian::native == std::endian::little,
              "the work file layers are written straight from memory");

FILE* g_dmf_file = nullptr;
float g_dmf_z_unit = 0.001f;
int g_dmf_int_heights = 0;
double g_dmf_transform[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
int g_compression_api = -1;
std::string g_dmf_read_path;
int g_dmf_was_compressed = 0;

namespace {

// The decompressed image g_dmf_file reads from, when it is a memory stream.
std::string s_memory_image;

const char kSignature[16] = {'V', 'O', 'X', 'M', 'I', 'L', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};

// ---- little-endian fields ---------------------------------------------------

void put_i32(uint8_t* p, int32_t v) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
void put_f32(uint8_t* p, float v) { put_i32(p, std::bit_cast<int32_t>(v)); }
void put_f64(uint8_t* p, double v) {
  uint64_t u = std::bit_cast<uint64_t>(v);
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
}
int32_t get_i32(const uint8_t* p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                              static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}
float get_f32(const uint8_t* p) { return std::bit_cast<float>(get_i32(p)); }
double get_f64(const uint8_t* p) {
  uint64_t u = 0;
  for (int i = 7; i >= 0; --i) u = u << 8 | p[i];
  return std::bit_cast<double>(u);
}

bool read_bytes(void* out, size_t n) { return std::fread(out, 1, n, g_dmf_file) == n; }

// The largest of n floats; a NaN never wins (maxps returns its second
// operand when either is unordered).
float max_of(const float* v, size_t n, float start) {
  size_t i = 0;
  float m = start;
#if defined(__SSE2__)
  __m128 a0 = _mm_set1_ps(start), a1 = a0, a2 = a0, a3 = a0;
  for (; i + 16 <= n; i += 16) {
    a0 = _mm_max_ps(_mm_loadu_ps(v + i), a0);
    a1 = _mm_max_ps(_mm_loadu_ps(v + i + 4), a1);
    a2 = _mm_max_ps(_mm_loadu_ps(v + i + 8), a2);
    a3 = _mm_max_ps(_mm_loadu_ps(v + i + 12), a3);
  }
  float lane[16];
  _mm_storeu_ps(lane, a0);
  _mm_storeu_ps(lane + 4, a1);
  _mm_storeu_ps(lane + 8, a2);
  _mm_storeu_ps(lane + 12, a3);
  for (float l : lane) m = l > m ? l : m;
#endif
  for (; i < n; ++i) m = v[i] > m ? v[i] : m;
  return m;
}

// Reads n heights into z in slices, taking the largest while each slice is
// still in the cache.
bool read_heights(float* z, size_t n, float& top) {
  constexpr size_t kSlice = 1 << 18;  // 1 MiB of floats
  for (size_t done = 0; done < n;) {
    size_t k = std::min(kSlice, n - done);
    if (!read_bytes(z + done, k * sizeof(float))) return false;
    top = max_of(z + done, k, top);
    done += k;
  }
  return true;
}

bool skip_bytes(uint64_t n) {
  if (n == 0) return true;
  if (n <= static_cast<uint64_t>(std::numeric_limits<long>::max()) &&
      std::fseek(g_dmf_file, static_cast<long>(n), SEEK_CUR) == 0)
    return true;
  return false;
}

// Count of the Z unit, rounded half away from zero and kept within int32.
int32_t height_to_count(float h, float unit) {
  int64_t c = round_to_integer(h / unit);
  return static_cast<int32_t>(std::clamp<int64_t>(c, INT32_MIN, INT32_MAX));
}
float count_to_height(int32_t c, float unit) { return static_cast<float>(c) * unit; }

// Origin X, Y and the provisional bottom from the transform block (two forms).
void transform_origin(const double t[12], double origin[3]) {
  static const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  bool written_form = true;
  for (int i = 0; i < 9; ++i)
    if (t[i] != identity[i]) written_form = false;
  if (written_form) {
    origin[0] = t[9];
    origin[1] = t[10];
  } else {
    origin[0] = t[3];
    origin[1] = t[7];
  }
  origin[2] = t[11];
}

void parse_header_bytes(const uint8_t* b, DmfHeader& h) {
  for (int i = 0; i < 12; ++i) h.transform[i] = get_f64(b + 16 + 8 * i);
  transform_origin(h.transform, h.origin);
  h.nx = get_i32(b + 112);
  h.ny = get_i32(b + 116);
  h.pitch = get_f64(b + 124);
  h.pitch2 = get_f64(b + 132);
  h.z_unit = get_f64(b + 140);
  h.layout = get_i32(b + 148);
  h.uniform = get_i32(b + 152);
}

// Body bytes per cell after the heights, as the readers interpret the layout.
uint64_t extra_bytes(int32_t layout) { return (layout >= 1 ? 1 : 0) + (layout >= 2 ? 4 : 0); }

// Checks the header against the file length and memory.
int check_header(const DmfHeader& h, uint64_t length) {
  if (h.nx < 2 || h.ny < 2 || !(h.pitch > 0) || !std::isfinite(h.pitch) || !(h.pitch2 > 0) ||
      !std::isfinite(h.pitch2) || !std::isfinite(h.z_unit) || !std::isfinite(h.origin[0]) ||
      !std::isfinite(h.origin[1]) || !std::isfinite(h.origin[2]))
    return DMF_BAD_SIZES;
  if (h.layout < 0 || (h.uniform != 0 && h.uniform != 1)) return DMF_BAD_LAYOUT;
  int64_t cells = checked_cell_count(h.nx, h.ny);
  if (cells < 0) return DMF_TOO_LARGE;
  uint64_t per = 4 + extra_bytes(h.layout);
  uint64_t body = h.uniform ? per : per * static_cast<uint64_t>(cells);
  if (length != DMF_HEADER_SIZE + body + DMF_TRAILER_SIZE) return DMF_LENGTH_MISMATCH;
  if (!work_size_fits_memory(h.nx, h.ny)) return DMF_TOO_LARGE;
  return DMF_OK;
}

}  // namespace

bool heights_in_range(const float* z, size_t count) {
  for (size_t i = 0; i < count; ++i)
    if (!height_in_range(z[i])) return false;
  return true;
}

bool lattice_in_range(double origin_x, double origin_y, int64_t nx, int64_t ny, double pitch) {
  if (!pitch_in_range(pitch) || !height_in_range(origin_x) || !height_in_range(origin_y)) return false;
  const double far_x = origin_x + (nx - 1.0) * pitch, far_y = origin_y + (ny - 1.0) * pitch;
  return std::fabs(far_x) <= DMF_HEIGHT_LIMIT + pitch && std::fabs(far_y) <= DMF_HEIGHT_LIMIT + pitch;
}

namespace {

// Values must fit the types they land in, or the work they make is broken:
// the Z unit is kept as a float and every count times it becomes a float
// height; pitch, origin and the lattice's far corner are turned into floats
// by the view and the cutters; the bottom lands in a float.
int check_values(const DmfHeader& h, const uint8_t* bottom) {
  constexpr double kFloatMax = std::numeric_limits<float>::max();
  const double unit = std::fabs(h.z_unit);
  if (unit != 0 && (unit * 2147483648.0 > kFloatMax || static_cast<float>(unit) == 0.0f)) return DMF_BAD_VALUES;
  if (!(h.pitch2 <= PITCH_MAX) || !height_in_range(h.origin[2])) return DMF_BAD_VALUES;
  if (!lattice_in_range(h.origin[0], h.origin[1], h.nx, h.ny, h.pitch)) return DMF_BAD_VALUES;
  // Cell indices are positions over the pitch in 32-bit integers: with this
  // pitch every position within 100 m of the lattice keeps its index, and
  // the difference of two, in range.
  if (h.pitch < DMF_MIN_PITCH || h.pitch2 < DMF_MIN_PITCH) return DMF_BAD_VALUES;
  if (bottom && !height_in_range(unit == 0 ? get_f32(bottom) : get_i32(bottom) * unit)) return DMF_BAD_VALUES;
  return DMF_OK;
}

// Every height of the body (read from g_dmf_file, which is left at its
// start) finite and within DMF_HEIGHT_LIMIT. Looked at before the work is
// replaced: a work made of such heights cannot be cut or shown, and a
// refusal found while reading the body would lose the work in memory.
int check_heights(const DmfHeader& h) {
  const uint64_t count = h.uniform ? 1 : static_cast<uint64_t>(h.nx) * static_cast<uint64_t>(h.ny);
  const bool counts = h.z_unit != 0;
  const double unit = static_cast<float>(h.z_unit);
  int why = DMF_OK;
  if (std::fseek(g_dmf_file, static_cast<long>(DMF_HEADER_SIZE), SEEK_SET) != 0) why = DMF_TOO_SHORT;
  std::vector<uint8_t> slice(std::min<uint64_t>(count, 1 << 16) * 4);
  for (uint64_t done = 0; why == DMF_OK && done < count;) {
    const size_t k = static_cast<size_t>(std::min<uint64_t>(count - done, slice.size() / 4));
    if (!read_bytes(slice.data(), k * 4)) {
      why = DMF_TOO_SHORT;
      break;
    }
    for (size_t i = 0; i < k; ++i) {
      const uint8_t* p = slice.data() + 4 * i;
      if (!height_in_range(counts ? get_i32(p) * unit : get_f32(p))) {
        why = DMF_BAD_VALUES;
        break;
      }
    }
    done += k;
  }
  std::rewind(g_dmf_file);
  return why;
}

uint64_t s_dmf_length = 0;  // length of what g_dmf_file reads

// ---- writing ----------------------------------------------------------------

int s_write_errno = 0;

// Writes all of data; a short write is continued in chunks no larger than the
// last successful one (chunk_floor when nothing was written); a write that
// writes nothing fails.
bool write_retrying(FILE* f, const void* data, size_t size, size_t chunk_floor) {
  const char* p = static_cast<const char*>(data);
  size_t chunk = size;
  while (size > 0) {
    size_t n = std::fwrite(p, 1, std::min(chunk, size), f);
    if (n == 0) {
      s_write_errno = errno;
      return false;
    }
    if (n < std::min(chunk, size)) chunk = n > 0 ? n : chunk_floor;
    p += n;
    size -= n;
  }
  return true;
}

// Writes the current work as DMF to f. 1, or 0 on a failed write.
int write_dmf_stream(FILE* f) {
  const WorkGrid& g = g_work_grid;
  const DmfDataSettings& d = g_settings.dmf_data;
  bool as_int = d.value_type_int != 0;
  float unit = g_dmf_z_unit;
  int32_t layout = 0;
  if (d.save_level == 2 || (d.save_level >= 2 && !g.nc_line)) layout = 1;
  else if (d.save_level == 3) layout = 5;
  int32_t uniform = g.state == WORK_UNIFORM ? 1 : 0;

  uint8_t head[DMF_HEADER_SIZE];
  std::memcpy(head, kSignature, 16);
  const double t[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, g.origin_x, g.origin_y, 0.0};
  std::memcpy(g_dmf_transform, t, sizeof t);
  for (int i = 0; i < 12; ++i) put_f64(head + 16 + 8 * i, t[i]);
  put_i32(head + 112, g.nx);
  put_i32(head + 116, g.ny);
  put_i32(head + 120, 2);
  put_f64(head + 124, g.pitch);
  put_f64(head + 132, g.pitch);
  put_f64(head + 140, as_int ? static_cast<double>(unit) : 0.0);
  put_i32(head + 148, layout);
  put_i32(head + 152, uniform);
  if (!write_retrying(f, head, sizeof head, 400)) return 0;

  if (uniform) {
    uint8_t cell[9];
    size_t n = 4;
    if (as_int) put_i32(cell, height_to_count(g.z[0], unit));
    else put_f32(cell, g.z[0]);
    if (layout >= 1) cell[n++] = g.attr[0];
    if (layout >= 2) {
      put_i32(cell + n, g.nc_line ? g.nc_line[0] : 0);
      n += 4;
    }
    if (!write_retrying(f, cell, n, 400)) return 0;
  } else {
    if (as_int) {
      for (int32_t row = 0; row < g.ny; ++row) {
        const float* src = g.z + static_cast<size_t>(row) * g.nx;
        for (int32_t i = 0; i < g.nx; ++i) g.io_row[i] = height_to_count(src[i], unit);
        if (!write_retrying(f, g.io_row, sizeof(int32_t) * g.nx, 400)) return 0;
      }
    } else if (!write_retrying(f, g.z, sizeof(float) * g.cell_count, 400)) {
      return 0;
    }
    if (layout >= 1 && !write_retrying(f, g.attr, g.cell_count, 400)) return 0;
    if (layout >= 2) {
      if (g.nc_line) {
        if (!write_retrying(f, g.nc_line, sizeof(int32_t) * g.cell_count, 400)) return 0;
      } else {
        std::vector<int32_t> zeros(static_cast<size_t>(g.nx), 0);
        for (int32_t row = 0; row < g.ny; ++row)
          if (!write_retrying(f, zeros.data(), sizeof(int32_t) * g.nx, 400)) return 0;
      }
    }
  }
  uint8_t tail[DMF_TRAILER_SIZE];
  put_i32(tail, 0);
  put_i32(tail + 4, 1);
  if (as_int) put_i32(tail + 8, height_to_count(static_cast<float>(g.lowest_z), unit));
  else put_f32(tail + 8, static_cast<float>(g.lowest_z));
  if (!write_retrying(f, tail, sizeof tail, 400)) return 0;
  return 1;
}

int write_error_result(int err) { return (err == ENOMEM || err == ENOBUFS) ? -9 : 0; }

bool ends_with_dmfz(const char* path) {
  size_t n = std::strlen(path);
  return n >= 5 && strncasecmp(path + n - 5, ".DMFZ", 5) == 0;
}

// Streams the work through the atomic writer: a temporary in the folder of
// the final file (links followed), synced and renamed over it.
int save_dmf_plain(const char* path) {
  FILE* f = open_atomic_output(path, "wb");
  if (!f) return write_error_result(errno);
  static thread_local std::vector<char> buffer(1 << 16);
  std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
  s_write_errno = 0;
  if (!write_dmf_stream(f)) {
    discard_atomic_output(f);
    return write_error_result(s_write_errno);
  }
  if (!commit_atomic_output(f)) return write_error_result(errno);
  return 1;
}

// ---- reading ----------------------------------------------------------------

// Opens g_dmf_file over the bytes of image (kept in s_memory_image).
FILE* open_memory_image(std::string&& image) {
  close_dmf();
  s_memory_image = std::move(image);
  if (s_memory_image.empty()) return nullptr;
  g_dmf_file = fmemopen(s_memory_image.data(), s_memory_image.size(), "rb");
  s_dmf_length = g_dmf_file ? s_memory_image.size() : 0;
  return g_dmf_file;
}

uint64_t max_decompressed_size();

// A work file, plain or compressed, is never larger than the largest work
// image (a compressed one adds a header and a word a block): a larger file
// is refused before it is read into memory (ERROR_FILE_TOO_LARGE).
bool read_whole_file(const char* path, std::string& out) {
  const uint64_t most = max_decompressed_size() + (uint64_t{1} << 20);
  FILE* f = platform_fopen_bounded(path, "rb", static_cast<int64_t>(std::min<uint64_t>(most, INT64_MAX)));
  if (!f) return false;
  struct stat st;
  bool ok = fstat(fileno(f), &st) == 0 && st.st_size >= 0;
  if (ok) {
    try {
      out.resize(static_cast<size_t>(st.st_size));
    } catch (...) {
      ok = false;
    }
  }
  if (ok) ok = std::fread(out.data(), 1, out.size(), f) == out.size() && std::fgetc(f) == EOF;
  std::fclose(f);
  return ok;
}

// Memory a decompressed work may take: the largest lattice the work accepts,
// and no more than the machine can give (the estimate the work grid makes
// before it allocates).
uint64_t max_decompressed_size() {
  uint64_t lattice = DMF_HEADER_SIZE + DMF_TRAILER_SIZE + 9 * static_cast<uint64_t>(MAX_WORK_CELLS);
  return std::min(lattice, work_memory_limit(machine_memory_bytes()));
}

// Expands a DMFZ image. The expansion goes on only while its first bytes are
// a work header whose lattice fits memory and needs exactly the announced
// size, so a small file that announces a huge size costs nothing. DMF_OK, the
// header's reason when it does not justify the size, else DMF_NOT_DECODABLE.
int decompress_work_image(const std::string& packed, std::string& image, std::string* error = nullptr) {
  int head_why = DMF_OK;
  auto accept = [&head_why](const char* head, size_t size, uint64_t total) {
    if (size < DMF_HEADER_SIZE) return true;  // too short: the reader refuses it
    DmfHeader h;
    parse_header_bytes(reinterpret_cast<const uint8_t*>(head), h);
    head_why = check_header(h, total);
    return head_why == DMF_OK;
  };
  if (codec_decompress_buffer(packed.data(), packed.size(), image, max_decompressed_size(), error, accept,
                              DMF_HEADER_SIZE) == CODEC_OK)
    return DMF_OK;
  return head_why != DMF_OK ? head_why : DMF_NOT_DECODABLE;
}

// What a refused work file is told, one row per reason.
struct CheckText {
  int why;
  const char* english;
  const char* japanese;
};
const CheckText kCheckTexts[] = {
    {DMF_CANNOT_OPEN, "The file cannot be opened.", "ファイルを開けません。"},
    {DMF_TOO_SHORT, "Broken Data? The file is shorter than a work file header.",
     "データが壊れています。ファイルがワークファイルのヘッダより短いです。"},
    {DMF_BAD_SIZES, "Broken Data? The lattice sizes or pitch in the header are invalid.",
     "データが壊れています。ヘッダの格子の大きさまたはピッチが不正です。"},
    {DMF_BAD_LAYOUT, "Broken Data? The layout of the header is unknown.",
     "データが壊れています。ヘッダのデータ構成が不明です。"},
    {DMF_LENGTH_MISMATCH, "Broken Data? The file length does not match the sizes in its header.",
     "データが壊れています。ワークファイルの長さと大きさが一致しません。"},
    {DMF_NOT_DECODABLE, "Broken Data? The compressed work file cannot be decompressed.",
     "データが壊れています。圧縮ワークファイルを展開できません。"},
    {DMF_NOT_COMPRESSED, "Broken Data?", "データが壊れています。"},
    {DMF_NO_ROTARY, "A work file cannot be turned about this axis.", "この軸ではワークファイルを回転できません。"},
    {DMF_TURNED_OUT_OF_RANGE, "The turned work reaches beyond the range of positions and heights (99999 mm).",
     "回転した被切削材が位置と高さの範囲（99999 mm）を超えます。"},
    {DMF_BAD_VALUES, "Broken Data? A value in the work file (Z unit, pitch, origin or bottom) is out of range.",
     "データが壊れています。ワークファイルの値（Zの単位、ピッチ、原点、底面）が範囲外です。"},
};

const char* check_text(int why) {
  for (const CheckText& t : kCheckTexts)
    if (t.why == why) return lang_text(t.english, t.japanese);
  return lang_text("Read Error", "読み込みエラー");
}

void report_load_failure(const char* path, int why) {
  std::string text = check_text(why);
  text += "\n";
  text += path;
  work_message_box(text.c_str(), lang_text("Warning", "警告"));
}

}  // namespace

void report_dmf_refusal(const char* path, int why) { report_load_failure(path ? path : "", why); }

// ---- interfaces -------------------------------------------------------------

int build_dmf_image(std::string& out) {
  out.clear();
  char* buf = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&buf, &len);
  if (!f) return 0;
  int ok = write_dmf_stream(f);
  if (std::fclose(f) != 0) ok = 0;
  if (ok) {
    try {
      out.assign(buf, len);
    } catch (...) {
      ok = 0;
    }
  }
  std::free(buf);
  return ok;
}

int save_dmf(const char* path) {
  const WorkGrid& g = g_work_grid;
  if (!path || !*path || !g.z || g.cell_count == 0) return 0;
  if (!ends_with_dmfz(path)) return save_dmf_plain(path);
  std::string image, packed;
  if (!build_dmf_image(image)) return -9;
  if (codec_compress_buffer(image.data(), image.size(), packed) != CODEC_OK) return 0;
  image.clear();
  image.shrink_to_fit();
  return write_file_atomically(path, packed.data(), packed.size()) ? 1 : 0;
}

void report_dmf_save_result(int result) {
  if (result == -9)
    work_message_box("Please close some applications and try again!", "Resource Over!");
  else if (result != 1) {
    // A full disk, or a failure with no cause of its own, is the disk's; a
    // refused access, a link or a name that is no file says so.
    const int why = platform_last_error();
    const char* text = why == ERROR_DISK_FULL ? nullptr : write_failure_text(why);
    if (text)
      work_message_box(text, "Write Error");
    else
      work_message_box("Write Error", "Disk Over?");
  }
}

FILE* open_dmf(const char* path) {
  close_dmf();
  g_dmf_file = open_file(path, "rb");
  s_dmf_length = 0;
  if (g_dmf_file) {
    struct stat st;
    if (fstat(fileno(g_dmf_file), &st) == 0) s_dmf_length = static_cast<uint64_t>(st.st_size);
    // A small buffer: the layers are read in large slices, which stdio then
    // takes straight from the file instead of through its buffer.
    static thread_local std::vector<char> buffer(1 << 16);
    std::setvbuf(g_dmf_file, buffer.data(), _IOFBF, buffer.size());
  }
  return g_dmf_file;
}

void close_dmf() {
  if (g_dmf_file) std::fclose(g_dmf_file);
  g_dmf_file = nullptr;
  s_memory_image.clear();
  s_memory_image.shrink_to_fit();
}

int read_dmf_header(double origin[3], int32_t& nx, int32_t& ny) {
  if (!g_dmf_file) return 0;
  uint8_t b[120];
  if (!read_bytes(b, sizeof b)) return 0;
  for (int i = 0; i < 12; ++i) g_dmf_transform[i] = get_f64(b + 16 + 8 * i);
  transform_origin(g_dmf_transform, origin);
  nx = get_i32(b + 112);
  ny = get_i32(b + 116);
  return 1;
}

int read_dmf_body() {
  WorkGrid& g = g_work_grid;
  if (!g_dmf_file || !g.z_a || !g.attr_a) return 0;
  g.z = g.z_a;
  g.attr = g.attr_a;
  uint8_t b[36];
  if (!read_bytes(b, sizeof b)) return 0;  // offsets 120-155
  g.pitch = get_f64(b + 4);
  fill_work_coords();
  g.cell_area = g.pitch * g.pitch;
  reselect_spindle_tool(0);
  double unit_d = get_f64(b + 20);
  bool as_int = unit_d != 0.0;
  float unit = static_cast<float>(unit_d);
  if (as_int) {
    g_dmf_z_unit = unit;
    g_dmf_int_heights = 1;
  }
  int32_t layout = get_i32(b + 28);
  int32_t uniform = get_i32(b + 32);
  g.state = g_settings.dmf_data.share_mode ? WORK_SHAPED : 2 - (uniform == 1 ? 1 : 0);
  g.max_x = g.origin_x + g.last_col * g.pitch;
  g.max_y = g.origin_y + g.last_row * g.pitch;
  g.top_z = -99999.0;
  const size_t cells = g.cell_count;

  if (uniform == 1) {
    uint8_t cell[9] = {};
    size_t n = 4 + extra_bytes(layout);
    if (!read_bytes(cell, n)) return 0;
    float h = as_int ? count_to_height(get_i32(cell), unit) : get_f32(cell);
    std::fill(g.z, g.z + cells, h);
    std::memset(g.attr, layout >= 1 ? cell[4] : 0, cells);
    if (g.nc_line) std::fill(g.nc_line, g.nc_line + cells, layout >= 2 ? get_i32(cell + 5) : 0);
    g.top_z = h;
  } else {
    float top = -99999.0f;
    if (as_int) {
      for (int32_t row = 0; row < g.ny; ++row) {
        if (!read_bytes(g.io_row, sizeof(int32_t) * g.nx)) return 0;
        float* dst = g.z + static_cast<size_t>(row) * g.nx;
        for (int32_t i = 0; i < g.nx; ++i) dst[i] = count_to_height(g.io_row[i], unit);
        top = max_of(dst, g.nx, top);
      }
    } else if (!read_heights(g.z, cells, top)) {
      return 0;
    }
    g.top_z = top;
    if (layout >= 1) {
      if (!read_bytes(g.attr, cells)) return 0;
    } else {
      std::memset(g.attr, 0, cells);
    }
    if (layout >= 2) {
      if (g.nc_line) {
        if (!read_bytes(g.nc_line, sizeof(int32_t) * cells)) return 0;
      } else if (!skip_bytes(sizeof(int32_t) * static_cast<uint64_t>(cells))) {
        return 0;
      }
    } else if (g.nc_line) {
      std::memset(g.nc_line, 0, sizeof(int32_t) * cells);
    }
  }
  uint8_t tail[DMF_TRAILER_SIZE];
  if (!read_bytes(tail, sizeof tail)) return 0;
  double bottom = as_int ? count_to_height(get_i32(tail + 8), unit) : get_f32(tail + 8);
  g.bottom_z = bottom;
  g.lowest_z = bottom;
  g_work_box.min_z = bottom;
  g_work_box.max_x = g.max_x;
  g_work_box.max_y = g.max_y;
  g_work_box.max_z = g.top_z;
  return 1;
}

int read_dmf_grid(int32_t nx, int32_t ny, double& pitch, float* grid) {
  if (!g_dmf_file || !grid || nx < 1 || ny < 1) return 0;
  uint8_t b[36];
  if (!read_bytes(b, sizeof b)) return 0;
  pitch = get_f64(b + 12);
  double unit_d = get_f64(b + 20);
  bool as_int = unit_d != 0.0;
  float unit = static_cast<float>(unit_d);
  int32_t uniform = get_i32(b + 32);
  size_t cells = static_cast<size_t>(nx) * static_cast<size_t>(ny);
  if (uniform == 1) {
    uint8_t v[4];
    if (!read_bytes(v, 4)) return 0;
    float h = as_int ? count_to_height(get_i32(v), unit) : get_f32(v);
    std::fill(grid, grid + cells, h);
    return 1;
  }
  if (!read_bytes(grid, sizeof(float) * cells)) return 0;
  if (as_int)
    for (size_t i = 0; i < cells; ++i) grid[i] = count_to_height(std::bit_cast<int32_t>(grid[i]), unit);
  return 1;
}

int check_dmf_geometry(const char* path) {
  const WorkGrid& g = g_work_grid;
  FILE* f = open_file(path, "rb");
  if (!f) return 1;
  uint8_t b[DMF_HEADER_SIZE];
  size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  if (n >= 1 && b[0] == 0x0A) {
    // A compressed file: its header is inside the stream.
    std::string packed, image;
    if (!read_whole_file(path, packed) ||
        decompress_work_image(packed, image) != DMF_OK)
      return 1;
    n = std::min(image.size(), sizeof b);
    std::memcpy(b, image.data(), n);
  }
  if (n < 140) return 1;
  DmfHeader h;
  parse_header_bytes(b, h);
  if (std::fabs(g.origin_x - h.origin[0]) > 0.001 || std::fabs(g.origin_y - h.origin[1]) > 0.001) return 2;
  if (h.nx != g.nx || h.ny != g.ny) return 3;
  if (std::bit_cast<uint64_t>(g.pitch) != std::bit_cast<uint64_t>(h.pitch2)) return 4;
  return 0;
}

void resample_grid(int32_t src_nx, int32_t src_ny, double ox, double oy, double p, const float* src,
                   int32_t dst_nx, int32_t dst_ny, double dst_ox, double dst_oy, double dst_pitch,
                   float* dst) {
  size_t dst_cells = static_cast<size_t>(dst_nx) * static_cast<size_t>(dst_ny);
  std::fill(dst, dst + dst_cells, NO_SURFACE_Z);
  if (src_nx < 2 || src_ny < 2 || !(p > 0)) return;
  double xmax = ox + (src_nx - 1) * p;
  double ymax = oy + (src_ny - 1) * p;
  for (int32_t row = 0; row < dst_ny; ++row) {
    double y = dst_oy + row * dst_pitch;
    if (y < oy || y > ymax) continue;
    int32_t m = static_cast<int32_t>((y - oy) / p);
    if (m + 1 >= src_ny) m = src_ny - 2;
    double t = y - (oy + m * p);
    const float* r0 = src + static_cast<size_t>(m) * src_nx;
    const float* r1 = r0 + src_nx;
    float* out = dst + static_cast<size_t>(row) * dst_nx;
    uint32_t inside = 0;
    for (int32_t col = 0; col < dst_nx; ++col) {
      double x = dst_ox + col * dst_pitch;
      if (x < ox || x > xmax) continue;
      ++inside;
      int32_t a = static_cast<int32_t>((x - ox) / p);
      if (a + 1 >= src_nx) a = src_nx - 2;
      double b = x - (ox + a * p);
      double z00 = r0[a], z10 = r0[a + 1], z01 = r1[a], z11 = r1[a + 1];
      double zv;
      if (b + t <= p)
        zv = z00 + (z10 - z00) * b / p + (z01 - z00) * t / p;
      else
        zv = z11 + (z11 - z01) * (b - p) / p + (z11 - z10) * (t - p) / p;
      out[col] = static_cast<float>(zv);
    }
    // The indicator counts the nodes inside; it is refreshed once a row.
    if (g_progress.active && inside) {
      progress_add(inside);
      progress_update();
    }
  }
}

void apply_bottom_filter() {
  WorkGrid& g = g_work_grid;
  if (!g.z) return;
  float bottom = static_cast<float>(g.bottom_z);
  for (size_t i = 0; i < g.cell_count; ++i)
    if (g.z[i] < bottom) g.z[i] = bottom;
}

int probe_compression_api() {
  if (g_compression_api < 0) g_compression_api = codec_available() ? 1 : 0;
  return g_compression_api;
}

int is_compressed_dmf(const char* path) {
  FILE* f = open_file(path, "rb");
  if (!f) return 0;
  uint8_t b[8];
  size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  return codec_looks_compressed(b, n);
}

int compress_dmf_file(const char* source, const char* target) {
  if (!probe_compression_api()) return -1;
  std::string in, out;
  if (!read_whole_file(source, in)) return -2;
  if (codec_compress_buffer(in.data(), in.size(), out) != CODEC_OK) return -2;
  return write_file_atomically(target, out.data(), out.size()) ? 1 : -2;
}

int decompress_dmf_file(const char* source, const char* target) {
  if (!probe_compression_api()) return -1;
  std::string in, out, error;
  if (!read_whole_file(source, in)) return -2;
  if (decompress_work_image(in, out, &error) != DMF_OK) {
    std::printf("Cannot decompress data: %d.\n", 13);  // ERROR_INVALID_DATA
    return -2;
  }
  return write_file_atomically(target, out.data(), out.size()) ? 1 : -2;
}

int check_dmf_image(const std::string& data, DmfHeader* header) {
  DmfHeader h;
  if (data.size() < DMF_HEADER_SIZE + DMF_TRAILER_SIZE) return DMF_TOO_SHORT;
  parse_header_bytes(reinterpret_cast<const uint8_t*>(data.data()), h);
  if (header) *header = h;
  int why = check_header(h, data.size());
  if (why != DMF_OK) return why;
  return check_values(h, reinterpret_cast<const uint8_t*>(data.data()) + data.size() - 4);
}

// Opens a DMF or DMFZ (by content) into g_dmf_file at offset 0 after checking
// its header against its length and memory. DMF_OK or why it was refused
// (the file is then closed).
static int open_checked_dmf(const char* path, DmfHeader& h) {
  int why = DMF_OK;
  g_dmf_was_compressed = 0;
  g_dmf_read_path = path ? path : "";
  if (!path || !open_dmf(path)) return DMF_CANNOT_OPEN;
  uint8_t first = 0;
  bool compressed = std::fread(&first, 1, 1, g_dmf_file) == 1 && first == 0x0A;
  if (compressed) {
    close_dmf();
    std::string packed, image, error;
    if (!read_whole_file(path, packed))
      return platform_last_error() == ERROR_FILE_TOO_LARGE ? DMF_TOO_LARGE : DMF_CANNOT_OPEN;
    if (!probe_compression_api()) return DMF_NOT_DECODABLE;
    if ((why = decompress_work_image(packed, image, &error)) != DMF_OK) return why;
    packed.clear();
    packed.shrink_to_fit();
    if ((why = check_dmf_image(image, &h)) != DMF_OK) return why;
    if (!open_memory_image(std::move(image))) return DMF_TOO_LARGE;
    g_dmf_was_compressed = 1;
    return check_heights(h);
  }
  if (ends_with_dmfz(path)) return DMF_NOT_COMPRESSED;
  std::rewind(g_dmf_file);
  uint8_t b[DMF_HEADER_SIZE];
  if (s_dmf_length < DMF_HEADER_SIZE + DMF_TRAILER_SIZE || !read_bytes(b, sizeof b)) return DMF_TOO_SHORT;
  parse_header_bytes(b, h);
  if ((why = check_header(h, s_dmf_length)) != DMF_OK) return why;
  uint8_t bottom[4];
  if (std::fseek(g_dmf_file, -4, SEEK_END) != 0 || !read_bytes(bottom, sizeof bottom)) return DMF_TOO_SHORT;
  if ((why = check_values(h, bottom)) != DMF_OK) return why;
  return check_heights(h);
}

static int refuse_load(const char* path, int code, int* why_out) {
  close_dmf();
  if (why_out) *why_out = code;
  // A lattice too large for memory is the work commands' memory failure.
  if (code == DMF_TOO_LARGE)
    report_work_memory_over();
  else
    report_load_failure(path ? path : "", code);
  return 0;
}

int load_dmf_work(const char* path, int* why_out) {
  DmfHeader h;
  int why = open_checked_dmf(path, h);
  if (why != DMF_OK) return refuse_load(path, why, why_out);

  // The file is sound: from here on the work is replaced.
  WorkGrid& g = g_work_grid;
  double origin[3];
  int32_t nx = 0, ny = 0;
  read_dmf_header(origin, nx, ny);
  g.origin_x = origin[0];
  g.origin_y = origin[1];
  g.bottom_z = origin[2];
  g.nx = nx;
  g.ny = ny;
  g.last_col = nx - 1;
  g.last_row = ny - 1;
  g.cell_count = static_cast<size_t>(checked_cell_count(nx, ny));
  g_work_box.min_x = g.origin_x;
  g_work_box.min_y = g.origin_y;
  g_work_box.min_z = g.bottom_z;
  if (!alloc_work_grids(0)) {
    close_dmf();
    if (why_out) *why_out = DMF_TOO_LARGE;
    report_work_memory_over();
    return 0;
  }
  g.allocated = 1;
  if (!read_dmf_body()) {
    // Only an I/O error after the checks gets here: the buffers hold part
    // of the file, so no work is kept.
    free_work_grids();
    return refuse_load(path, DMF_LENGTH_MISMATCH, why_out);
  }
  close_dmf();
  init_new_work();
  save_work_backup();
  if (why_out) *why_out = DMF_OK;
  return 1;
}

int read_dmf_reference(const char* path, DmfHeader& header, std::vector<float>& heights, int* why_out) {
  int why = open_checked_dmf(path, header);
  if (why == DMF_OK) {
    size_t cells = static_cast<size_t>(header.nx) * static_cast<size_t>(header.ny);
    double origin[3], pitch = 0;
    int32_t nx = 0, ny = 0;
    try {
      heights.resize(cells);
    } catch (...) {
      why = DMF_TOO_LARGE;
    }
    if (why == DMF_OK && (!read_dmf_header(origin, nx, ny) || !read_dmf_grid(nx, ny, pitch, heights.data())))
      why = DMF_LENGTH_MISMATCH;
  }
  close_dmf();
  if (why != DMF_OK) heights.clear();
  if (why_out) *why_out = why;
  return why == DMF_OK ? 1 : 0;
}

// ---- the rotary readers ------------------------------------------------------

static int rotary_axis_of_import() { return g_rotary.axis; }
void (*g_hook_apply_rotary_transform)(double p[3]) = apply_rotary_transform;
int (*g_hook_rotary_axis)() = rotary_axis_of_import;

namespace {

// The file as the rotary header read it, for the body that follows.
struct RotaryFile {
  int32_t nx = 0, ny = 0;
  double ox = 0, oy = 0, bottom = 0, pitch = 0;
  bool as_int = false;
  float unit = 0;
  int32_t layout = 0, uniform = 0;
  double min[3] = {}, max[3] = {};
};
RotaryFile s_rot;

void turn(double p[3]) {
  if (g_hook_apply_rotary_transform) g_hook_apply_rotary_transform(p);
}

void widen(RotaryFile& r, double x, double y, double z) {
  double p[3] = {x, y, z};
  turn(p);
  for (int i = 0; i < 3; ++i) {
    if (p[i] >= r.max[i]) r.max[i] = p[i];
    if (p[i] <= r.min[i]) r.min[i] = p[i];
  }
}

// Reads the file's heights (converted) into out.
bool read_rotary_heights(std::vector<float>& out) {
  const RotaryFile& r = s_rot;
  size_t cells = static_cast<size_t>(r.nx) * static_cast<size_t>(r.ny);
  try {
    out.resize(cells);
  } catch (...) {
    return false;
  }
  if (r.uniform == 1) {
    uint8_t v[4];
    if (!read_bytes(v, 4)) return false;
    std::fill(out.begin(), out.end(), r.as_int ? count_to_height(get_i32(v), r.unit) : get_f32(v));
    return true;
  }
  if (!read_bytes(out.data(), cells * sizeof(float))) return false;
  if (r.as_int)
    for (float& h : out) h = count_to_height(std::bit_cast<int32_t>(h), r.unit);
  return true;
}

// Rasterises the turned segment (a0, z0)-(a1, z1) onto the lattice positions
// k*pitch of one line of the work, higher wins. Only segments whose turned
// coordinate increases are drawn (the upper side of the section).
void raster_segment(double a0, double z0, double a1, double z1, double pitch, int32_t count, float* line,
                    size_t stride) {
  if (!(a1 > a0)) return;
  double k0 = std::max(0.0, std::ceil(a0 / pitch));
  double k1 = std::min(static_cast<double>(count - 1), std::floor(a1 / pitch));
  for (double k = k0; k <= k1; ++k) {
    double a = k * pitch;
    double zv = ((a - a0) * z1 + (a1 - a) * z0) / (a1 - a0);
    float& cell = line[static_cast<size_t>(k) * stride];
    if (zv > cell) cell = static_cast<float>(zv);
  }
}

}  // namespace

int read_dmf_header_rotary() {
  WorkGrid& g = g_work_grid;
  if (!g_dmf_file) return 0;
  uint8_t b[DMF_HEADER_SIZE];
  if (!read_bytes(b, sizeof b)) return 0;
  DmfHeader h;
  parse_header_bytes(b, h);
  std::memcpy(g_dmf_transform, h.transform, sizeof g_dmf_transform);
  RotaryFile& r = s_rot;
  r = RotaryFile{};
  r.nx = h.nx;
  r.ny = h.ny;
  r.ox = h.origin[0];
  r.oy = h.origin[1];
  r.pitch = h.pitch2;
  r.as_int = h.z_unit != 0.0;
  r.unit = static_cast<float>(h.z_unit);
  r.layout = h.layout;
  r.uniform = h.uniform;
  if (r.as_int) {
    g_dmf_z_unit = r.unit;
    g_dmf_int_heights = 1;
  }
  g.origin_x = r.ox;
  g.origin_y = r.oy;
  g.bottom_z = h.origin[2];
  g.pitch = r.pitch;
  g.cell_area = g.pitch * g.pitch;
  reselect_spindle_tool(0);
  for (int i = 0; i < 3; ++i) {
    r.min[i] = 9999999;
    r.max[i] = -9999999;
  }
  std::vector<float> z;
  if (!read_rotary_heights(z)) return 0;
  const double p = r.pitch;
  if (r.uniform == 1) {
    double top = z[0], x1 = r.ox + (r.nx - 1) * p, y1 = r.oy + (r.ny - 1) * p;
    widen(r, r.ox, r.oy, top);
    widen(r, x1, r.oy, top);
    widen(r, r.ox, y1, top);
    widen(r, x1, y1, top);
  } else {
    for (int32_t row = 0; row < r.ny; ++row)
      for (int32_t col = 0; col < r.nx; ++col)
        widen(r, r.ox + col * p, r.oy + row * p, z[static_cast<size_t>(row) * r.nx + col]);
  }
  uint64_t extra = extra_bytes(r.layout) * (r.uniform == 1 ? 1 : static_cast<uint64_t>(z.size()));
  uint8_t tail[DMF_TRAILER_SIZE];
  if (!skip_bytes(extra) || !read_bytes(tail, sizeof tail)) return 0;
  r.bottom = r.as_int ? count_to_height(get_i32(tail + 8), r.unit) : get_f32(tail + 8);
  g.bottom_z = r.bottom;
  double x1 = r.ox + (r.nx - 1) * p, y1 = r.oy + (r.ny - 1) * p;
  widen(r, r.ox, r.oy, r.bottom);
  widen(r, x1, r.oy, r.bottom);
  widen(r, r.ox, y1, r.bottom);
  widen(r, x1, y1, r.bottom);
  // The turned work lies where positions and heights may lie, as a work
  // file's must.
  for (int i = 0; i < 3; ++i)
    if (!height_in_range(r.min[i]) || !height_in_range(r.max[i])) return -1;

  g.lowest_z = r.min[2];
  double fnx = std::trunc((r.max[0] - r.min[0]) / p + 1.5), fny = std::trunc((r.max[1] - r.min[1]) / p + 1.5);
  g.nx = static_cast<int32_t>(std::clamp(fnx, 2.0, 2147483647.0));
  g.ny = static_cast<int32_t>(std::clamp(fny, 2.0, 2147483647.0));
  g.state = WORK_SHAPED;
  g.last_col = g.nx - 1;
  g.last_row = g.ny - 1;
  int64_t cells = checked_cell_count(g.nx, g.ny);
  g.cell_count = cells < 0 ? 0 : static_cast<size_t>(cells);
  g_work_box = {r.min[0], r.min[1], r.min[2], r.min[0] + (g.nx - 1) * p, r.min[1] + (g.ny - 1) * p, r.max[2]};
  return 1;
}

int read_dmf_body_rotary() {
  WorkGrid& g = g_work_grid;
  const RotaryFile& r = s_rot;
  if (!g_dmf_file || !g.z_a || std::fseek(g_dmf_file, DMF_HEADER_SIZE, SEEK_SET) != 0) return 0;
  g.z = g.z_a;
  g.attr = g.attr_a;
  std::fill(g.z, g.z + g.cell_count, static_cast<float>(g.lowest_z));
  fill_work_coords();
  g.state = WORK_SHAPED;
  std::vector<float> z;
  if (!read_rotary_heights(z)) return 0;
  const double p = r.pitch;
  const double bx = g_work_box.min_x, by = g_work_box.min_y;
  int axis = g_hook_rotary_axis ? g_hook_rotary_axis() : 1;
  auto turned = [](double x, double y, double h, double out[3]) {
    out[0] = x;
    out[1] = y;
    out[2] = h;
    turn(out);
  };
  if (axis == 1) {
    // About Y: each file row is a section in X-Z, drawn onto the same work row.
    std::vector<double> px, pz;
    for (int32_t row = 0; row < r.ny && row < g.ny; ++row) {
      double y = r.oy + row * p, t[3];
      px.clear();
      pz.clear();
      auto add = [&](double x, double h) {
        turned(x, y, h, t);
        px.push_back(t[0] - bx);
        pz.push_back(t[2]);
      };
      add(r.ox, r.bottom);
      for (int32_t col = 0; col < r.nx; ++col) add(r.ox + col * p, z[static_cast<size_t>(row) * r.nx + col]);
      add(r.ox + (r.nx - 1) * p, r.bottom);
      add(r.ox, r.bottom);
      float* line = g.z + static_cast<size_t>(row) * g.nx;
      for (size_t i = 0; i + 1 < px.size(); ++i) raster_segment(px[i], pz[i], px[i + 1], pz[i + 1], p, g.nx, line, 1);
    }
  } else if (axis == 0) {
    // About X: each file column is a section in Y-Z, drawn onto the same work column.
    std::vector<double> py, pz;
    for (int32_t col = 0; col < r.nx && col < g.nx; ++col) {
      double x = r.ox + col * p, t[3];
      py.clear();
      pz.clear();
      auto add = [&](double y, double h) {
        turned(x, y, h, t);
        py.push_back(t[1] - by);
        pz.push_back(t[2]);
      };
      add(r.oy, r.bottom);
      add(r.oy, z[col]);
      for (int32_t row = 0; row < r.ny; ++row) add(r.oy + row * p, z[static_cast<size_t>(row) * r.nx + col]);
      add(r.oy + (r.ny - 1) * p, r.bottom);
      add(r.oy, r.bottom);
      float* line = g.z + col;
      for (size_t i = 0; i + 1 < py.size(); ++i)
        raster_segment(py[i], pz[i], py[i + 1], pz[i + 1], p, g.ny, line, static_cast<size_t>(g.nx));
    }
  } else {
    return 0;  // a grid turned about Z has no raster rule
  }
  g.max_x = g_work_box.max_x;
  g.max_y = g_work_box.max_y;
  g.top_z = g_work_box.max_z;
  g.origin_x = g_work_box.min_x;
  g.origin_y = g_work_box.min_y;
  g.bottom_z = g_work_box.min_z;
  return 1;
}

namespace {

// What the rotary header changes before the turned lattice is known to fit:
// put back when the file is refused there, so the work in memory stays.
struct RotaryKept {
  int32_t nx, ny, last_col, last_row, state;
  size_t cell_count;
  double pitch, cell_area, origin_x, origin_y, bottom_z, lowest_z;
  WorkBox box;
  double transform[12];
  float z_unit;
  int int_heights;

  static RotaryKept take() {
    const WorkGrid& g = g_work_grid;
    RotaryKept k{g.nx, g.ny, g.last_col, g.last_row, g.state, g.cell_count, g.pitch, g.cell_area,
                 g.origin_x, g.origin_y, g.bottom_z, g.lowest_z, g_work_box, {}, g_dmf_z_unit,
                 g_dmf_int_heights};
    std::memcpy(k.transform, g_dmf_transform, sizeof k.transform);
    return k;
  }
  void put_back() const {
    WorkGrid& g = g_work_grid;
    g.nx = nx;
    g.ny = ny;
    g.last_col = last_col;
    g.last_row = last_row;
    g.state = state;
    g.cell_count = cell_count;
    g.pitch = pitch;
    g.cell_area = cell_area;
    g.origin_x = origin_x;
    g.origin_y = origin_y;
    g.bottom_z = bottom_z;
    g.lowest_z = lowest_z;
    g_work_box = box;
    std::memcpy(g_dmf_transform, transform, sizeof transform);
    g_dmf_z_unit = z_unit;
    g_dmf_int_heights = int_heights;
    reselect_spindle_tool(0);  // the header chose it for the file's pitch
  }
};

}  // namespace

int load_dmf_work_rotary(const char* path, int* why_out) {
  if (!g_hook_apply_rotary_transform || (g_hook_rotary_axis && g_hook_rotary_axis() == 2))
    return refuse_load(path, DMF_NO_ROTARY, why_out);
  DmfHeader h;
  int why = open_checked_dmf(path, h);
  if (why != DMF_OK) return refuse_load(path, why, why_out);
  const RotaryKept kept = RotaryKept::take();
  const int turned = read_dmf_header_rotary();
  if (turned != 1) {
    kept.put_back();
    return refuse_load(path, turned < 0 ? DMF_TURNED_OUT_OF_RANGE : DMF_LENGTH_MISMATCH, why_out);
  }
  WorkGrid& g = g_work_grid;
  if (!work_size_fits_memory(g.nx, g.ny)) {
    kept.put_back();
    return refuse_load(path, DMF_TOO_LARGE, why_out);
  }
  if (!alloc_work_grids(0)) {
    free_work_grids();
    close_dmf();
    if (why_out) *why_out = DMF_TOO_LARGE;
    report_work_memory_over();
    return 0;
  }
  g.allocated = 1;
  if (!read_dmf_body_rotary()) {
    free_work_grids();
    return refuse_load(path, DMF_LENGTH_MISMATCH, why_out);
  }
  close_dmf();
  init_new_work();
  clear_nc_line_grid();
  clear_attribute_grids();
  save_work_backup();
  if (why_out) *why_out = DMF_OK;
  return 1;
}

void reset_dmf_state() {
  close_dmf();
  g_dmf_z_unit = 0.001f;
  g_dmf_int_heights = 0;
  const double t[12] = {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
  std::memcpy(g_dmf_transform, t, sizeof t);
  g_compression_api = -1;
  g_dmf_read_path.clear();
  g_dmf_was_compressed = 0;
}
