/*
 * Writes one entry per step into g_cut_data_file, as text or as binary records holding only
 * changed fields, and separately turns hand-drawn points into an NC program. open_cut_data must
 * come first: it seeds g_cut_data_prev with the start state and marks the header due.
 * write_cut_data_origin may still move that start position until the first binary record writes
 * the header. From then on each record is compared with g_cut_data_prev and replaces it, so
 * records depend on their order. With no file open, the entry writers and close_cut_data do
 * nothing.
 */
#include "ncout/cut_data.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/control_point.h"
#include "records/run_state.h"
#include "platform/program_state.h"
#include "common/file_helpers.h"
#include "engine/cutter.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "ncout/opt_nc.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/tool_table.h"
#include "view/mouse_view.h"

// Base of the next binary comparison. Until the first record is written, its x, y and z are the
// start position the header will carry.
CutDataRecord g_cut_data_prev;
int32_t g_cut_data_header_due = 1;

namespace {

const std::string& cut_data_folder() {
  const OptimizeSettings& o = g_settings.optimize;
  return o.target_cut_data_dir.empty() ? g_settings.nc_data.target_nc_dir : o.target_cut_data_dir;
}

// A blank in the controller table means the program has no such line. The null test lets callers
// pass on the result of a failed open.
void write_eor_line(FILE* f) {
  if (f && g_controller.eor != ' ') c_fprintf(f, "%c\n", g_controller.eor);
}

// Little-endian fields into a byte buffer, whatever the host order.
struct ByteWriter {
  uint8_t bytes[40];
  size_t n = 0;
  void u8(uint8_t v) { bytes[n++] = v; }
  void u16(uint16_t v) {
    u8(static_cast<uint8_t>(v));
    u8(static_cast<uint8_t>(v >> 8));
  }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; i++) u8(static_cast<uint8_t>(v >> (8 * i)));
  }
  void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
  void f32(float v) {
    uint32_t b;
    std::memcpy(&b, &v, 4);
    u32(b);
  }
};

// Saturates before the cast, because converting an out-of-range double to int32_t is undefined in
// C++. 1234.9 gives 1234, 3e9 gives INT32_MAX and NaN gives 0.
int32_t truncated(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(v);
}

void write_text_record(int32_t step) {
  FILE* f = g_cut_data_file;
  const Vector& p = g_control_point;
  if (g_motion.type == MOTION_NURBS)
    c_fprintf(f, "N%d(%04d)NURBSX%fY%fZ%f", g_motion.line, step, p.x, p.y, p.z);
  else
    c_fprintf(f, "N%d(%04d)G%02dX%fY%fZ%f", g_motion.line, step, g_motion.type, p.x, p.y, p.z);
  // Indexed by cut_side. A side outside 0 to 3 has no letter, so the entry ends in (N) without
  // feed or cutting value.
  static const char kSide[4] = {'A', 'V', 'U', 'D'};
  const int32_t side = g_step_result.cut_side;
  if (side >= 0 && side <= 3)
    c_fprintf(f, "F%d(%c%fF%d)\n", truncated(g_motion.feed), kSide[side], g_removal_per_length, g_opt_nc.block_feed);
  else
    fputs("(N)\n", f);
}

void write_binary_record() {
  FILE* f = g_cut_data_file;
  CutDataRecord& prev = g_cut_data_prev;
  // The 12-byte header waits for the first record, so a G92 position arriving after the open can
  // still become the start position.
  if (g_cut_data_header_due) {
    ByteWriter h;
    h.f32(prev.x);
    h.f32(prev.y);
    h.f32(prev.z);
    fwrite(h.bytes, 1, h.n, f);
    g_cut_data_header_due = 0;
  }
  CutDataRecord r;
  r.tool = static_cast<int16_t>(g_spindle_tool);
  r.line = g_motion.line;
  r.type = static_cast<uint8_t>(g_motion.type);
  r.x = static_cast<float>(g_control_point.x);
  r.y = static_cast<float>(g_control_point.y);
  r.z = static_cast<float>(g_control_point.z);
  r.feed = truncated(g_motion.feed);
  const int32_t side = g_step_result.cut_side;
  // 255 is also the value in a fresh CutDataRecord, so a first step without a valid side leaves
  // the field out.
  r.cut_side = side >= 0 && side <= 3 ? static_cast<uint8_t>(side) : 255;
  r.value = static_cast<float>(g_settings.optimize.v_value == 1 ? g_moment_per_length : g_removal_per_length);
  r.block_feed = g_opt_nc.block_feed;

  // Both sides of each comparison are already narrowed to their stored types, so a change too
  // small for a float neither sets a bit nor lets the reader's position drift from prev.
  uint16_t mask = 0;
  if (r.tool != prev.tool) mask |= CUT_FIELD_TOOL;
  if (r.line != prev.line) mask |= CUT_FIELD_LINE;
  if (r.type != prev.type) mask |= CUT_FIELD_TYPE;
  if (r.x != prev.x) mask |= CUT_FIELD_X;
  if (r.y != prev.y) mask |= CUT_FIELD_Y;
  if (r.z != prev.z) mask |= CUT_FIELD_Z;
  if (r.feed != prev.feed) mask |= CUT_FIELD_FEED;
  if (r.cut_side != prev.cut_side) mask |= CUT_FIELD_SIDE;
  if (r.value != prev.value) mask |= CUT_FIELD_VALUE;
  if (r.block_feed != prev.block_feed) mask |= CUT_FIELD_BLOCK_FEED;

  ByteWriter w;
  // The fields must follow in bit order, since the mask is all that tells a reader which ones are
  // there. If only X and feed changed, the mask is 0x0048 and the record has 2 + 4 + 4 = 10 bytes.
  w.u16(mask);
  if (mask & CUT_FIELD_TOOL) w.u16(static_cast<uint16_t>(r.tool));
  if (mask & CUT_FIELD_LINE) w.i32(r.line);
  if (mask & CUT_FIELD_TYPE) w.u8(r.type);
  if (mask & CUT_FIELD_X) w.f32(r.x);
  if (mask & CUT_FIELD_Y) w.f32(r.y);
  if (mask & CUT_FIELD_Z) w.f32(r.z);
  if (mask & CUT_FIELD_FEED) w.i32(r.feed);
  if (mask & CUT_FIELD_SIDE) w.u8(r.cut_side);
  if (mask & CUT_FIELD_VALUE) w.f32(r.value);
  if (mask & CUT_FIELD_BLOCK_FEED) w.i32(r.block_feed);
  fwrite(w.bytes, 1, w.n, f);
  prev = r;
}

}  // namespace

int32_t cut_data_is_binary() { return g_settings.optimize.cut_data >= 3; }

// The form follows the mode argument, not the current setting, so a name can be built for either.
// A nonzero automatic takes the name from the NC program's title and the configured suffix.
std::string make_cut_data_file_name(int32_t automatic, int32_t mode) {
  const OptimizeSettings& o = g_settings.optimize;
  const bool binary = mode >= 3;
  std::string name;
  if (automatic)
    name = output_name_from_title(g_nc_path, binary ? o.cut_data_suffix_bin : o.cut_data_suffix_txt);
  else
    name = binary ? "CUTDATA.BIN" : "CUTDATA.TXT";
  return join_path(cut_data_folder(), name);
}

void open_cut_data() {
  const OptimizeSettings& o = g_settings.optimize;
  g_cut_data_path = make_cut_data_file_name(o.cut_data_name_mode == 1, o.cut_data);
  // Both forms replace the old file only when the run's data is complete.
  const char* mode = cut_data_is_binary() ? "wb" : "w";
  g_cut_data_file = open_replacing_output(g_cut_data_path.c_str(), cut_data_folder().c_str(), mode, 1);
  if (!cut_data_is_binary()) write_eor_line(g_cut_data_file);
  CutDataRecord& p = g_cut_data_prev;
  // Starts from the record defaults so nothing of an earlier run enters the first comparison. A
  // field still equal to its seeded value is left out of the first record.
  p = CutDataRecord{};
  p.tool = static_cast<int16_t>(g_spindle_tool);
  p.x = static_cast<float>(g_control_point.x);
  p.y = static_cast<float>(g_control_point.y);
  p.z = static_cast<float>(g_control_point.z);
  g_cut_data_header_due = 1;
}

void write_cut_data_record(int32_t cut, int32_t step) {
  (void)cut;
  if (!g_cut_data_file) return;
  if (cut_data_is_binary())
    write_binary_record();
  else
    write_text_record(step);
}

void write_cut_data_origin() {
  if (!g_cut_data_file) return;
  if (cut_data_is_binary()) {
    // Only the start position of the header takes a G92 position: after the
    // first record the base of the comparison is what a reader has rebuilt.
    if (g_cut_data_header_due) {
      g_cut_data_prev.x = static_cast<float>(g_motion.start[0]);
      g_cut_data_prev.y = static_cast<float>(g_motion.start[1]);
      g_cut_data_prev.z = static_cast<float>(g_motion.start[2]);
    }
    return;
  }
  // Machine type 2 doubles X alone: a start X of 10 is printed as 20.
  const double mt = g_settings.output_data.machine_type == 2 ? 2.0 : 1.0;
  c_fprintf(g_cut_data_file, "G92X%fY%fZ%f\n", g_motion.start[0] * mt, g_motion.start[1], g_motion.start[2]);
}

// The binary form needs no such line, as its records carry the tool as a field.
void write_cut_data_tool_line(int32_t tool) {
  if (g_cut_data_file && !cut_data_is_binary()) c_fprintf(g_cut_data_file, "T%02d\n", tool);
}

void close_cut_data() {
  if (!g_cut_data_file) return;
  if (!cut_data_is_binary()) write_eor_line(g_cut_data_file);
  close_replacing_output(g_cut_data_file, g_cut_data_path.c_str(), 1);
  // Clearing the handle turns later writes, and a second close, into no-ops.
  g_cut_data_file = nullptr;
}

// Each stroke is approached by a rapid across at height zc, then a rapid down to 5 units above its
// first point, and is then fed from point to point with G01.
int32_t write_marking_path(const char* path, const StrokePoint* points, int32_t count) {
  if (count <= 0 || !points) return 0;
  FILE* f = open_replacing_output(path, nullptr, "w", 1);
  if (!f) return 0;
  const int32_t unit = g_controller.unit;
  // Cuts toward zero to whole controller units: with unit 1000, 1.2345 gives 1234 and -1.2345
  // gives -1234.
  auto c = [unit](double v) { return static_cast<long>(std::trunc(unit * v)); };
  write_eor_line(f);
  const long zc = c(g_control_point.z);
  c_fprintf(f, "G92X0Y0Z%ld\n", zc);
  for (int32_t i = 0; i < count; i++) {
    const long x = c(points[i].p[0]), y = c(points[i].p[1]), z = c(points[i].p[2]);
    if (i == 0) {
      c_fprintf(f, "G00X%ldY%ld\n", x, y);
      // No line break after G01: the coordinates written at the end of this pass complete the
      // block. The stroke's later points rely on G01 staying modal.
      c_fprintf(f, "Z%ld\nG01", z + 5L * unit);
    } else if (points[i - 1].joined == 0) {
      // The previous point ended its stroke, so the tool lifts to zc before it crosses to the next
      // one.
      c_fprintf(f, "G00Z%ld\n", zc);
      c_fprintf(f, "X%ldY%ld\n", x, y);
      c_fprintf(f, "Z%ld\nG01", z + 5L * unit);
    }
    c_fprintf(f, "X%ldY%ldZ%ld\n", x, y, z);
  }
  c_fprintf(f, "G00Z%ld\n", zc);
  c_fprintf(f, "X%ldY%ld\n", 0L, 0L);
  write_eor_line(f);
  // The close decides the result, so a file that could not be put in place counts as not written.
  return close_replacing_output(f, path, 1);
}

int32_t write_marking_path_nc() {
  // The clamp keeps the loop inside the fixed point array should the stored count exceed it.
  const int32_t count = std::min(g_hand_stroke.count, HAND_STROKE_POINTS);
  return write_marking_path(g_nc_output_path.c_str(), g_hand_stroke.points, count);
}
