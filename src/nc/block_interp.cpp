// The block interpreter: one NC block of text becomes changes of the modal
// state and the raw current motion in g_motion.
//
// The word loop is the hot path of a run (one call per NC line): it works on
// the block buffer in place, reads numbers with its own scanner and allocates
// nothing.
#include <cmath>
#include <cstring>
#include <vector>

#include "records/alarm_list.h"
#include "records/interference.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_internal.h"
#include "nc/nc_modal.h"
#include "platform/c_locale.h"
#include "tables/current_tool.h"
#include "tables/tool_table.h"

// Walks one NC block letter by letter: interpret_block copies the last end point to the start,
// clears the per-block flags and hands each known letter to its word handler, which moves the
// shared cursor on. The handlers write into g_nc_modal and g_motion, and the last G code read
// steers what later words of the same block mean, so word order matters. Work that needs the whole
// block, such as finishing a rotation, an arc, G92 or G52, waits for end_of_block. While radius
// compensation reads ahead, tool, M and S words are queued by block number, and
// begin_due_tool_request and end_held_tool_request swap them in and out around the motion they
// belong to.
NcModalState g_nc_modal;
int32_t g_rotation_state = 0;
int32_t g_spindle_dir = 0;
int32_t g_spindle_speed = 0;
int32_t g_pending_tool = 0;
int32_t g_block_m_code = -1;
int32_t g_read_ahead_m_code = -1;
int32_t g_block_m_call = 0;
int32_t g_check_run_mode = 0;
uint8_t g_code_used_g[200] = {};
uint8_t g_code_used_m[200] = {};

namespace {

// Also sizes the stack buffer in text_to_double, so a value range from value_end fits there with
// its terminator.
constexpr int32_t VALUE_TEXT_MAX = 80;
constexpr double TWO_PI = 6.283185307179586476925286766559;

inline bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// In the HEIDENHAIN dialect ";" starts the block's comment, so it also ends
// the value of the word before it.
char s_end_mark = '\n';
// The terminating zero counts as an end, which keeps scans inside the text. E is a letter too, so
// there is no exponent form: "1E3" reads as 1.
inline bool ends_value(char c) { return is_letter(c) || c == '(' || c == '\n' || c == 0 || c == s_end_mark; }
inline bool is_digit(char c) { return c >= '0' && c <= '9'; }

// End of a word's value text: the next letter, "(" or line end, at most 80
// characters on.
inline int32_t value_end(const char* t, int32_t pos) {
  int32_t e = pos;
  int32_t limit = pos + VALUE_TEXT_MAX;
  while (e < limit && !ends_value(t[e])) e++;
  return e;
}

// Tells "X100" from "X100.": the number rules below scale a value only when it was written without
// a point.
inline bool has_point(const char* t, int32_t b, int32_t e) {
  for (int32_t i = b; i < e; i++)
    if (t[i] == '.') return true;
  return false;
}

const double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// atof of the text [b, e): leading blanks, a sign, digits, a point, digits.
// Short mantissas are exact in a double and the power of ten is exact up to
// 1e22, so one division rounds exactly as strtod does; anything longer goes
// to strtod in the C locale.
double text_to_double(const char* t, int32_t b, int32_t e) {
  // Digits before and after the point go into one integer and frac counts the decimals. "-12.5"
  // gives mant 125 and frac 1, so 125 / 10 negated is -12.5. An empty range gives 0.
  int32_t i = b;
  while (i < e && (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\v' || t[i] == '\f')) i++;
  bool neg = false;
  if (i < e && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  uint64_t mant = 0;
  int32_t digits = 0, frac = 0;
  bool slow = false;
  while (i < e && is_digit(t[i])) {
    // Leading zeros are passed over without using up the 18 digits that are kept.
    if (mant == 0 && t[i] == '0') {
      i++;
      continue;
    }
    // Eighteen decimal digits fit in 64 bits, so mant cannot overflow; a further digit before the
    // point forces the strtod path.
    if (digits < 18) {
      mant = mant * 10 + static_cast<uint64_t>(t[i] - '0');
      digits++;
    } else {
      slow = true;
    }
    i++;
  }
  if (i < e && t[i] == '.') {
    i++;
    while (i < e && is_digit(t[i])) {
      if (digits < 18) {
        mant = mant * 10 + static_cast<uint64_t>(t[i] - '0');
        // Zeros straight after the point scale the value but are not significant digits: "0.005"
        // ends with mant 5, digits 1 and frac 3.
        if (mant != 0) digits++;
        frac++;
      } else if (t[i] != '0') {
        slow = true;
      }
      i++;
    }
  }
  // Below 2^53 the integer converts to double without rounding, and frac must stay inside kPow10,
  // whose last entry is 1e22.
  if (!slow && mant < (1ULL << 53) && frac <= 22) {
    double v = static_cast<double>(mant) / kPow10[frac];
    return neg ? -v : v;
  }
  // The block goes on after the value, so the conversion needs its own terminated copy. The range
  // must not exceed VALUE_TEXT_MAX characters.
  char buf[VALUE_TEXT_MAX + 1];
  int32_t n = e - b;
  memcpy(buf, t + b, static_cast<size_t>(n));
  buf[n] = 0;
  return c_atof(buf);
}

// atoi from t[b]: saturates instead of overflowing.
int32_t text_to_int(const char* t, int32_t b) {
  // There is no end index: reading stops at the first character that is not a digit, so "54.1"
  // gives 54, and text without digits gives 0.
  int32_t i = b;
  while (t[i] == ' ' || t[i] == '\t' || t[i] == '\r' || t[i] == '\v' || t[i] == '\f') i++;
  bool neg = false;
  if (t[i] == '+' || t[i] == '-') neg = t[i++] == '-';
  int64_t v = 0;
  while (is_digit(t[i])) {
    // Once v reaches 1e10 further digits are dropped. It is then far outside the int32 range but
    // well inside int64, so the clamps below give the right limit for either sign.
    if (v < 10000000000LL) v = v * 10 + (t[i] - '0');
    i++;
  }
  if (neg) v = -v;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Per-block context of the word loop.
struct Block {
  // Borrowed text that must end with a zero, since value_end and text_to_int look for it rather
  // than for len.
  const char* t;
  int32_t len;
  // Next unread character. A word handler is entered with pos just behind its letter.
  int32_t pos;
  bool stop;  // the rest of the block is not read
};

NcModalState& M = g_nc_modal;
const NcConfig& C = g_nc_config;

// Code 80 stands for no cycle. In the HEIDENHAIN dialect a cycle that is defined but not yet
// called by M99 counts as well, which changes how P, Q, R, K, L and the normal axis are read.
inline bool cycle_in_force() {
  return M.cycle_code != 80 || (C.dialect == DIALECT_HEIDENHAIN && M.heidenhain_cycle != 80);
}

inline int32_t current_line() {
  return g_subprogram_level == 0 ? g_nc_line : g_subprogram_stack[g_subprogram_level].line_counter;
}

// The block gave M03, M04 or M05, and the spindle's turn before it.
int32_t g_block_turns_spindle = 0;
// Saved at the start of the block, so that a turn read ahead can be taken back until the run gets
// there.
int32_t g_spindle_dir_before_block = 0;

// The first alarm stands; a later one does not replace it.
void raise_bad_number() {
  if (g_nc_alarm == 0) g_nc_alarm = NC_ALARM_BAD_NUMBER;
}

// A missing table or a number out of range reads as 0, so callers may pass a tool or offset number
// unchecked.
float offset_value(const float* table, int32_t n) {
  if (!table || n < 0 || n >= NC_OFFSET_NUMBERS) return 0.0f;
  return table[n];
}

// Total offset is wear plus geometry, and either table may be absent. The sum is made in double.
double h_offset(int32_t n) { return static_cast<double>(offset_value(C.h_wear, n)) + offset_value(C.h_geometry, n); }
double d_offset(int32_t n) { return static_cast<double>(offset_value(C.d_wear, n)) + offset_value(C.d_geometry, n); }

// Row 0 is the common offset that the default dialect adds to the selected row. The row is checked
// here, the axis index is not.
double work_row(int32_t row, int32_t a) {
  if (!C.work_offsets || row < 0 || row >= NC_WORK_OFFSET_ROWS) return 0.0;
  return C.work_offsets[row][a];
}

// Scales the distance from the centre, not the coordinate: with centre 10 and factor 0.5, 30
// becomes 10 + 20 * 0.5 = 20.
void default_scale_axis_value(int32_t axis, double& value) {
  if (!C.scale_effect[axis]) return;
  double f = M.use_common_factor ? M.common_factor : (C.scale ? C.scale[axis] : 1.0);
  value = M.scaling_centre[axis] + (value - M.scaling_centre[axis]) * f;
}

// An installed hook replaces the built-in rule completely, including its test of scale_effect.
void scale_value(int32_t axis, double& value) {
  if (g_nc_hooks.scale_axis_value)
    g_nc_hooks.scale_axis_value(axis, value);
  else
    default_scale_axis_value(axis, value);
}

// Keeps last_tool_length. With g49mode 1, g49_keep becomes 1 if compensation was on, and axis_word
// raises it to 2 at the next axis word outside a G49.
void length_comp_off_g49() {
  if (M.length_comp != 0 && C.g49mode == 1) M.g49_keep = 1;
  M.length_comp = 0;
  M.tool_length = 0;
}

// Work-system change that keeps the machine position of the tool.
void change_work_origin(const double new_origin[3]) {
  // Position plus origin stays the same. With the origin going from 100 to 150, an end of 20
  // becomes -30, and both add up to 120.
  for (int32_t a = 0; a < 3; a++) {
    double d = g_work_origin[a] - new_origin[a];
    g_motion.end[a] += d;
    // The block starts where the tool stands, in the new system too: an arc
    // of the same block takes its centre from there.
    g_motion.start[a] += d;
    // The tool's target and the control point live in work coordinates as well, so they have to
    // shift with the motion or the next move would start with a jump.
    g_tool_move.to[a] += d;
    control_point_axis(a) = g_motion.end[a];
    g_work_origin[a] = new_origin[a];
  }
}

void select_work_row(int32_t w) {
  // Row 0 cannot be selected because it is already part of the sum below. A bad row raises the
  // alarm and leaves the system and origin as they were.
  if (w < 1 || w >= NC_WORK_OFFSET_ROWS) {
    raise_bad_number();
    return;
  }
  g_work_system = w;
  double o[3];
  // The G52 shift belongs to the row and the G92 shift to all rows, so both survive a change of
  // work system.
  for (int32_t a = 0; a < 3; a++) o[a] = work_row(0, a) + work_row(w, a) + M.local_shift[w][a] + M.g92_shift[a];
  change_work_origin(o);
}

// --- number rules -----------------------------------------------------------

inline double coordinate_value(Block& b) {
  // A number without a point counts in least increments: with C.unit at 1000, "X1500" is 1.5 and
  // "X1500." is 1500. Decimal mode 3 takes both as written.
  int32_t e = value_end(b.t, b.pos);
  double v = text_to_double(b.t, b.pos, e);
  if (M.decimal_mode != 3 && !has_point(b.t, b.pos, e)) v /= C.unit;
  b.pos = e;
  return v;
}

inline double real_value(Block& b) {
  int32_t e = value_end(b.t, b.pos);
  double v = text_to_double(b.t, b.pos, e);
  b.pos = e;
  return v;
}

// The block is const here: the cursor stays at the value. The word loop then passes over the
// digits because they are not letters. "P500" gives 0.5 and "P500." gives 500.
inline double milli_value(const Block& b, bool mode) {
  int32_t e = value_end(b.t, b.pos);
  double v = text_to_double(b.t, b.pos, e);
  if (mode && M.decimal_mode == 3) return v;
  if (!has_point(b.t, b.pos, e)) v *= 0.001;
  return v;
}

// Leaves the cursor in place like milli_value; a caller that wants it moved does so itself.
inline double div_value(const Block& b, double divisor) {
  int32_t e = value_end(b.t, b.pos);
  double v = text_to_double(b.t, b.pos, e);
  if (!has_point(b.t, b.pos, e)) v /= divisor;
  return v;
}

// Integer word; false (and the block ends) when the letter has no value.
inline bool int_value(Block& b, int32_t& out) {
  // Only a letter followed directly by the end of its value is empty. A blank in between makes the
  // range non-empty, and the number then reads as 0.
  int32_t e = value_end(b.t, b.pos);
  if (e == b.pos) {
    b.pos = b.len;
    b.stop = true;
    return false;
  }
  out = text_to_int(b.t, b.pos);
  b.pos = e;
  return true;
}

// The decimal suffix digit of a code (G54.1 -> 1), -1 when none; trailing
// blanks before the next word are passed over.
int32_t decimal_suffix(const Block& b, int32_t value_begin, int32_t value_stop) {
  // Takes exactly one digit behind the point: "54.1 " gives 1 after the blank is trimmed, while
  // "54.12" gives -1.
  int32_t e = value_stop;
  while (e > value_begin && (b.t[e - 1] == ' ' || b.t[e - 1] == '\t')) e--;
  if (e - value_begin >= 2 && b.t[e - 2] == '.' && is_digit(b.t[e - 1])) return b.t[e - 1] - '0';
  return -1;
}

// --- G word -----------------------------------------------------------------

void start_canned_cycle(int32_t code) {
  M.cycle_code = code;
  // The cycle keeps the G90 or G91 mode in force at its own G code, so a later change in the block
  // does not reach it.
  M.cycle_incremental = M.incremental;
  M.cycle_repeat = 1;
  // The initial level is where the tool stood on the normal axis before this block, not a value
  // the block itself gives.
  M.cycle_initial_level = g_motion.start[g_plane_axes.normal];
}

// G80 and the codes that end a cycle like it.
void end_canned_cycle() {
  M.cycle_code = 80;
  M.cycle_incremental = M.incremental;
  // With G99 in force, later incremental words on the normal axis count from where the tool stood
  // at the start of this block.
  if (M.return_level == 0) M.programmed_position[g_plane_axes.normal] = g_motion.start[g_plane_axes.normal];
  M.cycle_r = 0;
}

void g_word(Block& b) {
  // Kept because int_value moves the cursor, while decimal_suffix needs the whole value text.
  int32_t begin = b.pos;
  int32_t g = 0;
  if (!int_value(b, g)) return;
  int32_t suffix = decimal_suffix(b, begin, b.pos);
  const int32_t dialect = C.dialect;
  // Mapped before anything else looks at the code, so the used-code table, last_g and the switch
  // see 74, 83 or 84.
  if (dialect == DIALECT_OSP && (g == 274 || g == 283 || g == 284)) g -= 200;
  if (g_check_run_mode && g >= 0 && g < 200) g_code_used_g[g] = 1;
  // The words that follow are routed by this value. A second G code in the block takes over from
  // the first, so each code's words must come directly after it.
  M.last_g = g;
  switch (g) {
    case 0:
    case 1:
    case 2:
    case 3: {
      int32_t type = g;
      // On a plane with a negative code the sense of rotation is mirrored: 5 - g turns 2 into 3
      // and 3 into 2.
      if (g_plane_code < 0 && g >= 2) type = 5 - g;
      g_motion.type = type;
      M.arc_direction = type;
      if (g >= 2) M.arc_seen = 1;
      // A motion code also ends a canned cycle, otherwise the next axis words would still be taken
      // as hole data.
      M.cycle_code = 80;
      M.cycle_r = 0;
      break;
    }
    case 4: {
      M.dwell_in_block = 1;
      if (dialect == DIALECT_HEIDENHAIN) break;
      char second = dialect == DIALECT_OSP ? 'F' : 'X';
      // P is looked for first, then the other letter. The cursor jumps to the one found, so words
      // between G4 and its time are not interpreted.
      const char* at = static_cast<const char*>(memchr(b.t + b.pos, 'P', static_cast<size_t>(b.len - b.pos)));
      if (!at) at = static_cast<const char*>(memchr(b.t + b.pos, second, static_cast<size_t>(b.len - b.pos)));
      // Without a time the rest of the block is dropped, and M.dwell keeps its former value.
      if (!at) {
        b.stop = true;
        break;
      }
      b.pos = static_cast<int32_t>(at - b.t) + 1;
      M.dwell = milli_value(b, false);
      break;
    }
    case 6:
      if (suffix == 2) {
        g_motion.type = MOTION_NURBS;
        // The hook gets the position behind the G code and reads the rest of the text itself, so
        // the word loop stops here.
        if (g_nc_hooks.read_nurbs_block) g_nc_hooks.read_nurbs_block(b.pos);
        b.stop = true;
      }
      break;
    case 132:
      g_motion.type = MOTION_NURBS;
      if (g_nc_hooks.read_nurbs_block) g_nc_hooks.read_nurbs_block(b.pos);
      b.stop = true;
      break;
    case 10:
      // This mode is for tool offsets. A G10 that writes work offsets works without it, through
      // g10_l alone.
      if (dialect == DIALECT_DEFAULT && C.tool_offset_memory > 0) M.g10_mode = 1;
      break;
    case 15:
      if (dialect == DIALECT_OSP) M.osp_work_select = 2;
      break;
    case 16:
      if (dialect == DIALECT_OSP) M.osp_work_select = 1;
      break;
    case 17:
    case 18:
    case 19:
      g_plane_code = g;
      select_plane_axes();
      break;
    case 27:
      M.refret_code = 3;
      break;
    case 28:
      M.refret_code = 1;
      M.refret_point = 0;
      break;
    case 29:
      M.refret_code = 2;
      break;
    case 30:
      M.refret_code = 1;
      // G30 defaults to the second reference point, stored from 0. A P word replaces it: P3 is
      // stored as 2.
      M.refret_point = 1;
      break;
    case 39:
      M.g39_corner = 1;
      break;
    case 40:
      M.comp_side = 0;
      // State 0 means inactive. With pre-reading, a compensation up to state 2 is dropped at once,
      // while state 3 goes to 4 and so still counts as active when words are held.
      if (!C.pre_read) {
        if (M.comp_state == 1) M.comp_state = 2;
      } else {
        if (M.comp_state == 3)
          M.comp_state = 4;
        else if (M.comp_state <= 2)
          M.comp_state = 0;
      }
      break;
    case 41:
    case 42: {
      // The sign of the side goes into comp_radius too. A negative plane code swaps left and right
      // just as it swaps G2 and G3.
      int32_t side = g == 41 ? 1 : -1;
      if (g_plane_code < 0) side = -side;
      M.comp_side = side;
      // This setting has no D word in play: the spindle tool's number picks the offset. If its
      // geometry entry is 0, half the tool's diameter is used, so G42 with a 10 mm tool gives -5.
      if (C.heidenhain) {
        int32_t n = g_spindle_tool;
        double geo = offset_value(C.d_geometry, n);
        if (geo == 0.0 && g_nc_tool_services.current_tool_diameter)
          M.comp_radius = side * g_nc_tool_services.current_tool_diameter() * 0.5;
        else
          M.comp_radius = side * d_offset(n);
      } else {
        M.comp_radius = side * d_offset(M.d_number);
      }
      // Changing sides while compensation is running keeps its state and does not start it anew.
      if (M.comp_state == 0) M.comp_state = 1;
      break;
    }
    case 43:
    case 44:
      if (dialect == DIALECT_DEFAULT) {
        M.length_comp = g == 43 ? 1 : -1;
        // Uses the H number known so far. In "G43 H5" the H word follows and computes the length
        // again with the sign set here; in "H5 G43" this line does it.
        M.tool_length = M.last_tool_length = M.length_comp * h_offset(M.h_number);
      }
      break;
    case 49:
      if (dialect == DIALECT_DEFAULT) length_comp_off_g49();
      break;
    case 50:
      // G50.1 and G51.1 are kept in last_g as 501 and 511, so axis_word can tell mirror words from
      // scaling words.
      if (dialect == DIALECT_DEFAULT && suffix == 1)
        M.last_g = 501;
      else
        M.scaling_on = 0;
      break;
    case 51:
      if (dialect == DIALECT_DEFAULT && suffix == 1) {
        M.last_g = 511;
      } else {
        M.scaling_on = 1;
        // The present point is the default centre; axis words later in the block replace it axis
        // by axis.
        for (int32_t a = 0; a < 3; a++) M.scaling_centre[a] = g_motion.end[a];
        if (dialect == DIALECT_DEFAULT) {
          // The default dialect starts with the factors per axis and changes to the common one
          // when a P word comes. The others start with a common factor of 1.
          M.use_common_factor = 0;
        } else {
          M.use_common_factor = 1;
          M.common_factor = 1.0;
        }
      }
      break;
    case 52:
      if (dialect == DIALECT_DEFAULT) M.local_shift_in_block = 1;
      break;
    case 53:
      if (dialect == DIALECT_DEFAULT) {
        // In the default dialect G53 makes the coordinates machine ones; in the others this code
        // cancels tool length compensation.
        M.machine_coordinates = 1;
      } else {
        M.length_comp = 0;
        M.tool_length = 0;
      }
      break;
    case 54:
    case 55:
    case 56:
    case 57:
    case 58:
    case 59:
      if (dialect == DIALECT_DEFAULT) {
        // G54 to G59 are rows 1 to 6. Additional systems follow from row 7, so "G54.1 P1" is row 1
        // + 6 = 7.
        int32_t row = g - 53;
        if (g == 54) {
          int32_t p = b.pos;
          while (b.t[p] == ' ' || b.t[p] == '\t') p++;
          if (b.t[p] == 'P') {
            // The P is read through a cursor of its own. b moves on only after a number was found,
            // and p_word then does not see this P again.
            Block pb{b.t, b.len, p + 1, false};
            int32_t n = 0;
            if (!int_value(pb, n)) {
              b.pos = b.len;
              b.stop = true;
              return;
            }
            b.pos = pb.pos;
            // The limit makes n + 6 at most the last row, NC_WORK_OFFSET_ROWS - 1.
            if (n < 0 || n > NC_WORK_OFFSET_ROWS - 7) {
              raise_bad_number();
              return;
            }
            row = n + 6;
          } else if (suffix == 1) {
            row = 7;
          }
        }
        select_work_row(row);
      } else if (g == 56) {
        M.length_comp = 1;
        M.tool_length = M.last_tool_length = h_offset(M.h_number);
      }
      break;
    case 65:
    case 66:
    case 67:
      // What follows a macro call are its arguments; read as words they would move axes and change
      // modal state.
      b.stop = true;
      break;
    case 68:
      if (dialect == DIALECT_DEFAULT) {
        // State 1 lasts while the G68 block is being read and makes axis and arc words define the
        // rotation instead of a motion. end_rotation_setup ends it.
        g_rotation_state = 1;
        // A plane rotation replaces the levels defined so far.
        if (M.rotation_depth > 0 && M.rotation_axis_code[0] == 0) M.rotation_depth = 0;
        if (M.rotation_depth < NC_ROTATION_LEVELS) {
          // The default centre must be known before the words are read, so the rest of the block
          // is searched for an arc letter first. With one the centre starts at zero, without one
          // at the present end point.
          bool ijk = false;
          for (int32_t i = b.pos; i < b.len; i++) {
            char c = b.t[i];
            if (c == C.arc_letter[0] || c == C.arc_letter[1] || c == C.arc_letter[2]) {
              ijk = true;
              break;
            }
          }
          int32_t k = M.rotation_depth;
          M.rotation_angle[k] = 0;
          M.rotation_axis_code[k] = 0;
          for (int32_t a = 0; a < 3; a++) {
            if (ijk) {
              g_motion.end[a] = 0;
              M.rotation_centre[k][a] = 0;
            } else {
              M.rotation_centre[k][a] = g_motion.end[a];
            }
          }
        }
      }
      break;
    case 69:
      if (dialect == DIALECT_DEFAULT) g_rotation_state = 3;
      break;
    case 80:
      // In the HEIDENHAIN dialect this clears the cycle definition only; cycle_code is left alone.
      if (dialect != DIALECT_HEIDENHAIN)
        end_canned_cycle();
      else
        M.heidenhain_cycle = g;
      break;
    case 90:
      M.incremental = 0;
      break;
    case 91:
      M.incremental = 1;
      break;
    case 98:
      M.return_level = 1;
      break;
    case 99:
      M.return_level = 0;
      break;
    default:
      // Codes 73, 74, 76 and 81 to 89 start a cycle. The other codes from 70 to 79 end one, except
      // G71 in the OSP dialect, which marks the next Z word as a return level.
      if (g >= 70 && g <= 89) {
        if (dialect == DIALECT_HEIDENHAIN) {
          M.heidenhain_cycle = g;
        } else if (g >= 81 || g == 73 || g == 74 || g == 76) {
          start_canned_cycle(g);
        } else if (dialect == DIALECT_OSP && g == 71) {
          M.osp_g71 = 1;
        } else if (g <= 79) {
          end_canned_cycle();
        }
      }
      break;
  }
}

// --- M word -----------------------------------------------------------------

void m_word(Block& b) {
  int32_t m = 0;
  // The value of "M98<name>" runs on past "<", so the name is looked for again from here.
  int32_t begin = b.pos;
  if (!int_value(b, m)) return;
  // With several M words in a block the last one stays.
  g_block_m_code = m;
  g_block_m_call = m == 98 || m == 198 || m == 99;
  if (g_check_run_mode && m >= 0 && m < 200) g_code_used_m[m] = 1;
  const int32_t dialect = C.dialect;
  if (dialect == DIALECT_OSP && m >= 52 && m <= 54) {
    M.return_level = m == 52 ? 1 : (m == 53 ? 2 : 0);
    return;
  }
  // Here M99 calls the cycle defined earlier at this position. The block is marked as having an
  // axis word although it may give none, the code is cleared so that it does not act as a return,
  // and the cycle's own feed holds for this block.
  if (m == 99 && dialect == DIALECT_HEIDENHAIN) {
    M.cycle_code = M.heidenhain_cycle;
    M.cycle_initial_level = g_motion.start[g_plane_axes.normal];
    M.cycle_repeat = 1;
    M.axis_word_in_block = 1;
    g_block_m_code = 0;
    g_motion.feed = M.heidenhain_feed;
    return;
  }
  if (m == 3 || m == 4 || m == 5) {
    // Takes effect at once. If compensation is reading ahead, hold_block_words_for_compensation
    // takes it back at the end of the block.
    g_spindle_dir = m == 3 ? 1 : (m == 4 ? -1 : 0);
    g_block_turns_spindle = 1;
    return;
  }
  if ((m == 98 || m == 198) && dialect == DIALECT_DEFAULT) {
    int32_t d = begin;
    while (b.t[d] == ' ' || b.t[d] == '\t') d++;
    while (is_digit(b.t[d])) d++;
    if (b.t[d] == '<') {
      // The search is limited to the block, so a missing ">" cannot run beyond it.
      const char* close = static_cast<const char*>(memchr(b.t + d + 1, '>', static_cast<size_t>(b.len - d - 1)));
      // No closing ">", or no level left for the call: the scan goes on.
      if (!close || g_subprogram_level >= NC_MAX_SUBPROGRAM_LEVEL) return;
      // A file that does not open is skipped; the program goes on.
      std::string name(b.t + d + 1, static_cast<size_t>(close - (b.t + d + 1)));
      push_file_subprogram(name.c_str());
      b.stop = true;
      return;
    }
  }
  if ((m == 2 || m == 30) && C.run_type_memory) {
    // Value 1 says that cycle points are still waiting to be machined, 2 that none are left.
    g_program_end = g_cycle_points.count > 0 ? 1 : 2;
    b.stop = true;
    return;
  }
  // In the main program M99 has nothing to return to, and the rest of the block is read on.
  if (m == 99 && g_subprogram_level > 0) {
    pop_subprogram();
    b.stop = true;
  }
}

// --- T, D, H, F, S, N, O ----------------------------------------------------

void t_word(Block& b) {
  if (C.siemens) {
    // Starts at the T itself because expect_char_after_blanks steps over the character it is
    // given. Both "T=5" and "T = 5" match.
    const char* eq = expect_char_after_blanks(b.t + b.pos - 1, '=');
    if (eq) {
      const char* q = expect_char_after_blanks(eq, '"');
      int32_t tool = 0;
      if (q) {
        const char* close = static_cast<const char*>(memchr(q + 1, '"', static_cast<size_t>(b.t + b.len - (q + 1))));
        if (close) {
          tool = find_tool_by_name(q + 1, static_cast<int32_t>(close - (q + 1)));
        } else {
          // With no closing quote the text after the opening one is read as a number.
          tool = text_to_int(b.t, static_cast<int32_t>(q + 1 - b.t));
        }
      } else {
        tool = text_to_int(b.t, static_cast<int32_t>(eq + 1 - b.t));
      }
      M.t_word = tool;
      g_pending_tool = tool;
      b.stop = true;
      return;
    }
  }
  // The T is already consumed, hence pos - 1. The length test comes first so that the comparison
  // stays within the block.
  if (C.heidenhain && b.len - (b.pos - 1) >= 9 && strncasecmp(b.t + b.pos - 1, "TOOL CALL", 9) == 0) {
    int32_t n = text_to_int(b.t, b.pos - 1 + 9);
    if (n >= 0) g_pending_tool = n;
    b.stop = true;
    return;
  }
  int32_t n = 0;
  if (!int_value(b, n)) return;
  M.t_word = n;
  if (C.t_offset_digits >= 0) {
    // The last digits are the offset, the rest is the tool. With two digits div is 100, so T0203
    // gives tool 2 and offset 3. The bound on div keeps it inside int32.
    int32_t div = 1;
    for (int32_t i = 0; i < C.t_offset_digits && div < 1000000000; i++) div *= 10;
    int32_t tool = n / div;
    int32_t off = n % div;
    if (off < 0 || off >= NC_OFFSET_NUMBERS) {
      raise_bad_number();
      return;
    }
    g_pending_tool = tool;
    M.h_number = off;
    // Offset 0 cancels length compensation, in the same way as G49 does.
    if (off == 0) {
      length_comp_off_g49();
    } else {
      M.length_comp = 1;
      M.tool_length = M.last_tool_length = h_offset(off);
    }
    // From here on the T word is the tool alone, without its offset digits.
    M.t_word = tool;
  } else if (n >= 0) {
    g_pending_tool = n;
  }
}

void d_word(Block& b) {
  int32_t n = 0;
  if (!int_value(b, n)) return;
  if (n < 0) {
    raise_bad_number();
    return;
  }
  // A number past the table counts as D0; only a negative one raises the alarm.
  if (n >= NC_OFFSET_NUMBERS) n = 0;
  M.d_number = n;
  // Writes into the configured geometry table, so the value stays for later blocks that use this
  // number.
  if (C.d_code_value_auto && n > 0 && C.d_geometry && g_nc_tool_services.current_tool_diameter)
    C.d_geometry[n] = static_cast<float>(g_nc_tool_services.current_tool_diameter() * 0.5);
  // With no side active this gives 0. A G41 or G42 that comes later computes the radius from
  // d_number again, so either word order works.
  M.comp_radius = M.comp_side * d_offset(n);
}

void h_word(Block& b) {
  int32_t n = 0;
  if (!int_value(b, n)) return;
  // Behind G15 or G16 the H word is a work system number, not a tool length. It has to follow the
  // G code in the same block, because last_g is cleared between blocks.
  if (C.dialect == DIALECT_OSP && M.osp_work_select && (M.last_g == 15 || M.last_g == 16)) {
    if (n < 0 || n >= NC_WORK_OFFSET_ROWS) {
      raise_bad_number();
      return;
    }
    g_work_system = n;
    if (M.last_g == 15) {
      // In this dialect the row alone is the origin; the common row is not added.
      double o[3] = {work_row(n, 0), work_row(n, 1), work_row(n, 2)};
      change_work_origin(o);
    }
    return;
  }
  if (n < 0) {
    raise_bad_number();
    return;
  }
  if (n >= NC_OFFSET_NUMBERS) n = 0;
  M.h_number = n;
  if (n == 0) {
    M.length_comp = 0;
    M.tool_length = 0;
    return;
  }
  if (C.h_code_value_auto && C.h_geometry && g_nc_tool_services.current_tool_length)
    C.h_geometry[n] = static_cast<float>(g_nc_tool_services.current_tool_length());
  // length_comp is 1, -1 or 0. An H word without active compensation therefore gives length 0, but
  // the number is kept for a later G43.
  M.tool_length = M.last_tool_length = h_offset(n) * M.length_comp;
}

void f_word(Block& b) {
  int32_t begin = b.pos;
  double v = real_value(b);
  // In a rigid tapping cycle F belongs to the tap and leaves the feed of ordinary motion alone.
  if (M.rigid_tap && (M.cycle_code == 74 || M.cycle_code == 84)) {
    M.tap_feed = v;
    return;
  }
  g_motion.feed = v;
  int32_t mode = C.feedrate;
  bool lookup = mode == 1;
  // The length of the text decides: in mode 2 "F5" is a table index and "F50" a feed; in mode 3
  // both are indexes. Blanks do not count.
  if (mode == 2 || mode == 3) {
    int32_t chars = 0;
    for (int32_t i = begin; i < b.pos; i++)
      if (b.t[i] != ' ' && b.t[i] != '\t') chars++;
    lookup = chars <= (mode == 2 ? 1 : 2);
  }
  if (lookup) {
    double idx = std::trunc(v);
    // Checked as a double, before the conversion to int, since a large value would not fit. "F3.7"
    // uses entry 3.
    if (!(idx >= 0 && idx < NC_OFFSET_NUMBERS)) {
      raise_bad_number();
      return;
    }
    M.f_index = static_cast<int32_t>(idx);
    g_motion.feed = C.f_memory ? C.f_memory[M.f_index] : 0.0;
  }
  // interpret_block starts each text block with this feed. A bad index returns earlier and leaves
  // it unchanged.
  M.modal_feed = g_motion.feed;
}

void s_word(Block& b) {
  // Seen only if M29 stands before the S in the block. The speed then goes to the tap and the
  // spindle speed is unchanged.
  if (g_block_m_code == 29) {
    M.rigid_tap = 1;
    M.tap_speed = real_value(b);
    return;
  }
  int32_t n = 0;
  if (int_value(b, n)) g_spindle_speed = n;
}

void n_word(Block& b) {
  // The N of "NCYL" is already consumed. The other three letters are passed over, or C, Y and L
  // would be read as words.
  if (C.dialect == DIALECT_OSP && b.len - b.pos >= 3 && strncasecmp(b.t + b.pos, "CYL", 3) == 0) {
    M.osp_no_cycle = 1;
    b.pos += 3;
    return;
  }
  int32_t n = 0;
  if (int_value(b, n)) M.n_word = n;
}

// --- P, L, K, R, Q ----------------------------------------------------------

void p_word(Block& b) {
  const int32_t dialect = C.dialect;
  // P has many meanings and the tests run in order of priority: scaling, G10, then outside a cycle
  // dwell, reference point and subprogram call, and last the cycle's own P.
  if (M.last_g == 51) {
    if (dialect == DIALECT_DEFAULT || dialect == DIALECT_OSP) {
      M.common_factor = div_value(b, dialect == DIALECT_DEFAULT ? C.unit_scale : 1.0);
    }
    M.use_common_factor = 1;
    return;
  }
  if (M.g10_mode || M.g10_l == 2 || M.g10_l == 20) {
    int32_t n = 0;
    if (!int_value(b, n)) return;
    // L20 counts the additional work systems, so P1 becomes row 7; after that it is treated as L2.
    // The L word must come before P for this.
    if (M.g10_l == 20) {
      n += 6;
      M.g10_l = 2;
    }
    M.g10_p = n;
    return;
  }
  bool cycle = cycle_in_force();
  // M98 takes this path even while a cycle is in force, otherwise the program number would be
  // stored as a dwell.
  if (g_block_m_code == 98 || !cycle) {
    if (M.dwell_in_block) {
      M.dwell = milli_value(b, false);
      return;
    }
    if (M.last_g == 30) {
      int32_t n = 0;
      // Points are stored from 0, so the second reference point is 1.
      if (int_value(b, n)) M.refret_point = n - 1;
      return;
    }
    if (g_block_m_code == 98 || g_block_m_code == 198) {
      int32_t n = 0;
      if (!int_value(b, n)) return;
      // The rest of the block is not read, whether a call was made or not:
      // without RUN TYPE MEMORY, at the deepest level or for a subprogram
      // that is not there, the program simply goes on.
      b.stop = true;
      if (g_subprogram_level >= NC_MAX_SUBPROGRAM_LEVEL) return;
      if (g_block_m_code == 98) {
        if (C.run_type_memory) push_memory_subprogram(n);
        return;
      }
      char name[24];
      snprintf(name, sizeof name, "O%d", n);
      // A second file name is tried with leading zeros: for P12 first "O12", then "O0012". From
      // 1000 on both names would be the same.
      if (!push_file_subprogram(name) && n >= 0 && n < 1000) {
        snprintf(name, sizeof name, "O%04d", n);
        push_file_subprogram(name);
      }
      return;
    }
    M.dwell = real_value(b);
    return;
  }
  if (dialect == DIALECT_HEIDENHAIN) {
    // The parameter number is one digit with an optional zero before it, as in "P01" or "P1"; the
    // value follows it.
    int32_t i = b.pos;
    if (b.t[i] == '0') i++;
    if (!is_digit(b.t[i])) return;
    int32_t k = b.t[i] - '0';
    Block vb{b.t, b.len, i + 1, false};
    // Cycles 73 and 83 have a plunge depth as parameter 3, which moves dwell and feed to 4 and 5.
    // In the other cycles they are 3 and 4.
    bool deep = M.heidenhain_cycle == 73 || M.heidenhain_cycle == 83;
    if (k == 1) {
      M.heidenhain_clearance = milli_value(vb, true);
    } else if (k == 2) {
      M.heidenhain_depth = coordinate_value(vb);
      M.axis_word_in_block = 1;
    } else if (k == 3 && deep) {
      M.heidenhain_plunge = coordinate_value(vb);
    } else if ((k == 4 && deep) || (k == 3 && !deep)) {
      M.heidenhain_dwell = milli_value(vb, false);
    } else if ((k == 5 && deep) || (k == 4 && !deep)) {
      M.heidenhain_feed = real_value(vb);
    }
    b.pos = value_end(b.t, i + 1);
    return;
  }
  M.dwell = milli_value(b, false);
}

void l_word(Block& b) {
  int32_t n = 0;
  if (!int_value(b, n)) return;
  const int32_t dialect = C.dialect;
  // Accepted even when tool_offset_memory is 0 and g10_mode was not set; axis_word needs just this
  // value to write a work offset.
  if (dialect == DIALECT_DEFAULT && M.last_g == 10 && (n == 2 || n == 20)) {
    M.g10_l = n;
    return;
  }
  if (dialect == DIALECT_DEFAULT && (g_motion.type == 2 || g_motion.type == 3)) return;
  if (M.g10_mode) {
    M.g10_l = n;
    return;
  }
  if (dialect == DIALECT_HEIDENHAIN)
    M.cycle_repeat = 1;
  else if (n == 0 && cycle_in_force() && C.cycle_l0_ignore)
    M.cycle_repeat = 1;
  else
    M.cycle_repeat = n;
}

// Reached for K only while a cycle is in force. In the OSP dialect it is a length for the peck
// cycles 73 and 83, elsewhere the repeat count.
void cycle_k_word(Block& b) {
  if (C.dialect == DIALECT_OSP) {
    double v = coordinate_value(b);
    if (M.cycle_code == 83 && C.g83_d) *C.g83_d = static_cast<float>(v);
    if (M.cycle_code == 73 && C.g73_d) *C.g73_d = static_cast<float>(v);
    return;
  }
  int32_t n = 0;
  if (!int_value(b, n)) return;
  if (C.dialect == DIALECT_HEIDENHAIN || (n == 0 && C.cycle_k0_ignore))
    M.cycle_repeat = 1;
  else
    M.cycle_repeat = n;
}

void write_g10_offset(double v) {
  // P and L must already have been read when the R value arrives, as they choose the entry and the
  // table.
  int32_t n = M.g10_p;
  if (n < 0 || n >= NC_OFFSET_NUMBERS || !C.h_geometry) {
    raise_bad_number();
    return;
  }
  // Under G91 the value is added to the entry, under G90 it replaces it. A table that is not there
  // is passed over.
  auto put = [&](float* table) {
    if (!table) return;
    table[n] = static_cast<float>(M.incremental ? table[n] + v : v);
  };
  // Memory type 1 has one value for length and radius, type 2 separates geometry from wear, and
  // type 3 has all four tables apart, chosen by the L number.
  switch (C.tool_offset_memory) {
    case 1:
      put(C.h_geometry);
      put(C.d_geometry);
      break;
    case 2:
      if (M.g10_l == 10) {
        put(C.h_geometry);
        put(C.d_geometry);
      } else {
        put(C.h_wear);
        put(C.d_wear);
      }
      break;
    case 3:
      if (M.g10_l == 10)
        put(C.h_geometry);
      else if (M.g10_l == 11 || M.g10_l == 1)
        put(C.h_wear);
      else if (M.g10_l == 12)
        put(C.d_geometry);
      else
        put(C.d_wear);
      break;
    default:
      break;
  }
}

void r_word(Block& b) {
  if (C.dialect == DIALECT_DEFAULT && M.last_g == 68) {
    double v = div_value(b, C.unit_deg);
    // Goes to the level being defined; rotation_depth is raised only at the end of the block.
    if (M.rotation_depth < NC_ROTATION_LEVELS) M.rotation_angle[M.rotation_depth] = v;
    b.pos = value_end(b.t, b.pos);
    return;
  }
  if (M.g10_mode) {
    write_g10_offset(coordinate_value(b));
    return;
  }
  // The R of "RTS" is already consumed. It returns from a subprogram, so it is tested before R is
  // taken as a number.
  if (C.osp && g_subprogram_level > 0 && b.t[b.pos] == 'T' && b.t[b.pos + 1] == 'S') {
    pop_subprogram();
    b.stop = true;
    return;
  }
  if (!cycle_in_force()) {
    M.arc_form = 2;
    // start_radius holds the signed R until complete_block_arc replaces it with the measured
    // radius. A negative R asks for the longer arc.
    g_motion.start_radius = coordinate_value(b);
  } else {
    M.cycle_r = coordinate_value(b);
  }
}

void q_word(Block& b) {
  double v = coordinate_value(b);
  if (C.dialect == DIALECT_HEIDENHAIN && cycle_in_force()) v = std::fabs(v);
  M.cycle_q = v;
}

// --- axis and arc words -----------------------------------------------------

// The G10 L2 and L20 writes of the blocks read since the last take: each
// block's row and the axes it gave, in the order of the program.
std::vector<WorkOffsetWrite> g_work_offset_writes;
// Blocks interpreted since the reset: the place of a block in the program's
// order of reading, across its subprograms.
int64_t g_blocks_interpreted = 0;

void note_work_offset_write(int32_t row, int32_t axis) {
  // Axes of one block and row share an entry: X, Y and Z together give the bits 1, 2 and 4, so
  // axes is 7.
  if (g_work_offset_writes.empty() || g_work_offset_writes.back().block != g_blocks_interpreted ||
      g_work_offset_writes.back().row != row)
    g_work_offset_writes.push_back(WorkOffsetWrite{row, 0, g_blocks_interpreted});
  g_work_offset_writes.back().axes |= 1 << axis;
}


void axis_word(Block& b, int32_t a) {
  M.axis_word_in_block = 1;
  if (M.g49_keep == 1 && M.last_g != 49) M.g49_keep = 2;
  // Read before any branch, so that the cursor is behind the value on each way out.
  double v = coordinate_value(b);
  const int32_t dialect = C.dialect;
  // In a cycle this axis gives the depth of the hole. It is stored as written and makes no motion
  // here.
  if (cycle_in_force() && a == g_plane_axes.normal) {
    M.cycle_bottom = v;
    return;
  }
  if (M.last_g == 52 && dialect == DIALECT_DEFAULT) {
    int32_t w = g_work_system;
    if (w >= 0 && w < NC_WORK_OFFSET_ROWS) M.local_shift[w][a] = M.incremental ? M.local_shift[w][a] + v : v;
    return;
  }
  if (M.last_g == 53) {
    // The value is a machine position and the motion is kept in work coordinates: with the origin
    // at 100, "G53 X0" gives -100.
    g_motion.end[a] = v - g_work_origin[a];
    M.programmed_position[a] = g_motion.end[a];
    M.moved = 1;
    return;
  }
  if (M.last_g == 51) {
    M.scaling_centre[a] = v;
    return;
  }
  if (M.last_g == 501) {
    M.mirror_centre[a] = v;
    M.mirror_axis[a] = 0;
    // Mirroring goes off with its last axis; the others stay mirrored.
    if (!M.mirror_axis[0] && !M.mirror_axis[1] && !M.mirror_axis[2]) M.mirror_on = 0;
    return;
  }
  if (M.last_g == 511) {
    M.mirror_centre[a] = v;
    M.mirror_axis[a] = 1;
    M.mirror_on = 1;
    return;
  }
  if (g_rotation_state == 1 && (a == 0 || (M.refret_code != 1 && M.refret_code != 2))) {
    // G68 being defined: the words give the centre of the new level.
    if (M.rotation_depth < NC_ROTATION_LEVELS) M.rotation_centre[M.rotation_depth][a] = v;
    return;
  }
  if (M.refret_code == 1) {
    // An incremental intermediate point counts from the tool's last target. The G29 branch below
    // counts from this intermediate point instead.
    M.refret_via[a] = M.incremental ? v + g_tool_move.to[a] : v;
    M.refret_via_set[a] = 1;
    return;
  }
  if (M.refret_code == 2) {
    M.refret_from[a] = M.incremental ? v + M.refret_via[a] : v;
    M.refret_from_set[a] = 1;
    return;
  }
  if (M.g10_l == 2) {
    int32_t row = M.g10_p;
    if (!C.work_offsets || row < 0 || row >= NC_WORK_OFFSET_ROWS) {
      raise_bad_number();
      return;
    }
    C.work_offsets[row][a] = M.incremental ? C.work_offsets[row][a] + v : v;
    // The origin follows a new value of the row in force or of the common
    // offset, with the G52 and G92 shifts it has; another row's value takes
    // effect when that row is selected.
    const int32_t w = g_work_system;
    // Assigned directly rather than through change_work_origin, so the work coordinates of the
    // tool stay as they are.
    if (row == 0 || row == w) {
      const double local = w >= 0 && w < NC_WORK_OFFSET_ROWS ? M.local_shift[w][a] : 0.0;
      g_work_origin[a] = work_row(0, a) + work_row(w, a) + local + M.g92_shift[a];
    }
    note_work_offset_write(row, a);
    return;
  }
  // Applies to ordinary coordinates; the special cases above have returned with the sign as
  // written.
  if (C.code_sign[a]) v = -v;
  if (dialect == DIALECT_OSP && a == 2 && M.osp_g71) {
    if (M.scaling_on) scale_value(a, v);
    M.osp_return_z = v;
    g_motion.end[a] = v;
    M.osp_g71 = 0;
    M.moved = 1;
    return;
  }
  // Increments add to the unscaled position. With factor 2 about 0, X10 given twice makes 10 and
  // 20 here and 20 and 40 in the motion; counting from the scaled end would give 60. G92 values
  // are settings, so they are neither added nor scaled.
  if (M.incremental && M.last_g != 92) v += M.programmed_position[a];
  M.programmed_position[a] = v;
  if (M.scaling_on && M.last_g != 92) scale_value(a, v);
  g_motion.end[a] = v;
  M.moved = 1;
}

void arc_word(Block& b, int32_t a) {
  const int32_t dialect = C.dialect;
  if (M.last_g == 51) {
    if (dialect == DIALECT_DEFAULT || dialect == DIALECT_OSP) {
      double v = div_value(b, dialect == DIALECT_DEFAULT ? C.unit_scale : 1.0);
      if (C.scale) C.scale[a] = v;
    }
    // div_value leaves the cursor where it was, and in the remaining dialect the value has not
    // been read at all.
    b.pos = value_end(b.t, b.pos);
    return;
  }
  double v = coordinate_value(b);
  if (C.code_sign[a]) v = -v;
  if (dialect == DIALECT_DEFAULT && g_rotation_state == 1) {
    // I, J or K that is not zero makes its axis the rotation axis, stored as 1 to 3. Code 0 stays
    // for a rotation in the active plane.
    if (v != 0.0 && M.rotation_depth < NC_ROTATION_LEVELS) M.rotation_axis_code[M.rotation_depth] = a + 1;
    return;
  }
  // An arc offset is a distance, so it takes the factor without the scaling centre.
  if (M.scaling_on && C.scale_effect[a]) v *= M.use_common_factor ? M.common_factor : (C.scale ? C.scale[a] : 1.0);
  M.arc_offset[a] = v;
  M.centre_given = 1;
  M.arc_form = 1;
}

// --- end of the block -------------------------------------------------------

void end_rotation_setup() {
  // The level is filled by the words of the G68 block and completed here, once they are all known.
  // A level beyond the last is ignored.
  if (M.last_g != 68 || C.dialect != DIALECT_DEFAULT || M.rotation_depth >= NC_ROTATION_LEVELS) return;
  int32_t k = M.rotation_depth;
  if (M.rotation_angle[k] == 0.0 && M.rotation_axis_code[k] == 0) M.rotation_angle[k] = C.rotation_angle;
  // Indexed by the axis code: the two axes that turn, then the one they turn about. Code 1 gives Y
  // and Z about X; row 0 is not reached.
  static const int32_t axes[4][3] = {{0, 0, 0}, {1, 2, 0}, {2, 0, 1}, {0, 1, 2}};
  if (M.rotation_axis_code[k] == 0) {
    M.rotation_axes[k][0] = g_plane_axes.first;
    M.rotation_axes[k][1] = g_plane_axes.second;
    M.rotation_axes[k][2] = g_plane_axes.normal;
  } else {
    for (int32_t i = 0; i < 3; i++) M.rotation_axes[k][i] = axes[M.rotation_axis_code[k]][i];
  }
  g_rotation_state = 2;
  double rad = M.rotation_angle[k] * 0.0174532925199433;
  // Computed once here, so that turning a point needs no trigonometry.
  M.rotation_sin[k] = std::sin(rad);
  M.rotation_cos[k] = std::cos(rad);
  M.rotation_depth = k + 1;
  // A plane rotation after one about an axis replaces it: level 1 is copied to level 0 and the
  // depth goes back to 1.
  if (M.rotation_depth == 2 && M.rotation_axis_code[0] != 0 && M.rotation_axis_code[1] == 0) {
    M.rotation_angle[0] = M.rotation_angle[1];
    M.rotation_sin[0] = M.rotation_sin[1];
    M.rotation_cos[0] = M.rotation_cos[1];
    for (int32_t i = 0; i < 3; i++) {
      M.rotation_centre[0][i] = M.rotation_centre[1][i];
      M.rotation_axes[0][i] = M.rotation_axes[1][i];
    }
    M.rotation_axis_code[0] = 0;
    M.rotation_depth = 1;
  }
  // A plane rotation by 0 degrees does nothing, so it switches rotation off rather than leave an
  // idle level.
  if (M.rotation_axis_code[0] == 0 && M.rotation_angle[0] == 0.0) {
    M.rotation_depth = 0;
    g_rotation_state = 0;
  }
}

bool motion_moves() {
  return g_motion.end[0] != g_motion.start[0] || g_motion.end[1] != g_motion.start[1] ||
         g_motion.end[2] != g_motion.start[2];
}

// A feed below zero cannot be run at all (it would give negative machining
// times), so it is F0's alarm whether or not CHECK F0 asks for that one.
void check_negative_feed() {
  // A feed that is no number (a reader plug-in's NaN) is refused as a
  // negative one: it would time the move as nothing.
  if (g_motion.type != 0 && !(g_motion.feed >= 0.0) && (motion_moves() || g_motion.type == 2 || g_motion.type == 3) &&
      g_nc_alarm == 0)
    g_nc_alarm = NC_ALARM_FEED_ZERO;
}

void end_of_block() {
  // Comes before the arc is completed and relies on last_g still being the one of this block.
  end_rotation_setup();
  const int32_t a1 = g_plane_axes.first, a2 = g_plane_axes.second;
  if (C.dialect == DIALECT_HEIDENHAIN && M.centre_given == 1) {
    // In this dialect the centre is a position and is turned into one here. The value 2 marks it
    // as done, since interpret_block does not clear it and later blocks go on using it.
    g_motion.centre[a1] = M.arc_offset[a1] + (M.incremental ? g_motion.start[a1] : 0.0);
    g_motion.centre[a2] = M.arc_offset[a2] + (M.incremental ? g_motion.start[a2] : 0.0);
    M.centre_given = 2;
  }
  if (g_motion.type == 2 || g_motion.type == 3) complete_block_arc();
  // The G10 settings end with their block; otherwise the next X would be written to an offset
  // table.
  M.g10_l = 0;
  M.g10_mode = 0;
  if (M.osp_work_select == 1) {
    int32_t w = g_work_system;
    for (int32_t a = 0; a < 3; a++) {
      double d = g_work_origin[a] - work_row(w, a);
      g_motion.end[a] += d;
      g_tool_move.to[a] += d;
      control_point_axis(a) = g_motion.end[a];
    }
  }
  M.osp_work_select = 0;
  if (M.last_g == 92) {
    bool first = !M.first_g92_done;
    // With g92mode 1 the first G92 only declares where the tool stands and leaves the origin
    // alone.
    if (!(C.g92mode == 1 && first)) {
      for (int32_t a = 0; a < 3; a++) {
        // The control point still holds the position before the block and end the value it is to
        // have. At 50, "G92 X0" adds 50 to the origin, so the machine position is the same.
        double d = control_point_axis(a) - g_motion.end[a];
        g_work_origin[a] += d;
        if (C.dialect == DIALECT_DEFAULT) M.g92_shift[a] += d;
      }
    }
    // All positions take the declared value, so that the block itself makes no move.
    for (int32_t a = 0; a < 3; a++) {
      double e = g_motion.end[a];
      M.programmed_position[a] = e;
      control_point_axis(a) = e;
      g_tool_move.to[a] = e;
      g_tool_move.from[a] = e;
      g_motion.start[a] = e;
    }
    if (first) {
      // The starting point is kept as work position plus origin, so later origin changes do not
      // affect it.
      for (int32_t a = 0; a < 3; a++) M.start_point[a] = g_work_origin[a] + g_motion.end[a];
      M.first_g92_done = 1;
    }
  }
  if (M.last_g == 52 && C.dialect == DIALECT_DEFAULT) {
    int32_t w = g_work_system;
    // Built up from its parts instead of adjusted, so repeated G52 blocks do not pile up. The
    // origins before and after are recorded along with the pending flag.
    for (int32_t a = 0; a < 3; a++) {
      M.origin_before[a] = g_work_origin[a];
      double shift = (w >= 0 && w < NC_WORK_OFFSET_ROWS) ? M.local_shift[w][a] : 0.0;
      g_work_origin[a] = shift + work_row(w, a) + work_row(0, a) + M.g92_shift[a];
      M.origin_after[a] = g_work_origin[a];
    }
    g_local_origin_pending = 1;
  }
  // Rapid motion, type 0, needs no feed, and a block without a move is not checked.
  if (C.check_f0 && g_motion.type != 0 && g_motion.feed == 0.0 && motion_moves()) {
    if (g_nc_alarm == 0) g_nc_alarm = NC_ALARM_FEED_ZERO;
  }
  check_negative_feed();
}

void take_plugin_motion() {
  for (int32_t a = 0; a < 3; a++) g_motion.start[a] = g_motion.end[a];
  const PluginPathInputs& pp = g_plugin_path;
  // Values from 1000 carry a tool number: 1005 calls tool 5. There is no motion to take then.
  if (pp.motion >= 1000) {
    // The plug-in calls a tool of the table: the temporary tool is done with.
    g_current_tool.temporary = 0;
    M.t_word = pp.motion - 1000;
    if (M.t_word > 0) g_pending_tool = M.t_word;
    return;
  }
  for (int32_t a = 0; a < 3; a++) {
    g_motion.end[a] = pp.end[a];
    g_motion.centre[a] = pp.centre[a];
  }
  g_motion.type = pp.motion;
  g_motion.feed = pp.feed;
  check_negative_feed();
  if (pp.motion == 2 || pp.motion == 3) {
    g_plane_code = pp.plane;
    select_plane_axes();
    const int32_t a1 = g_plane_axes.first, a2 = g_plane_axes.second, n = g_plane_axes.normal;
    // Prepared as if I, J and K had been given: start 10 and centre 4 make the offset -6, from
    // which complete_block_arc finds the same centre again.
    g_motion.start_dir[a1] = g_motion.start[a1] - g_motion.centre[a1];
    g_motion.start_dir[a2] = g_motion.start[a2] - g_motion.centre[a2];
    g_motion.start_dir[n] = 0;
    M.arc_direction = pp.motion;
    M.arc_form = 1;
    M.centre_given = 1;
    M.arc_offset[a1] = -g_motion.start_dir[a1];
    M.arc_offset[a2] = -g_motion.start_dir[a2];
    complete_block_arc();
  }
}

}  // namespace

// Completes the arc of the current block in g_motion: centre (from I/J/K or
// R), directions, radii with the tolerance check, sweep and length.
void complete_block_arc() {
  NcMotion& m = g_motion;
  const int32_t a1 = g_plane_axes.first, a2 = g_plane_axes.second, n = g_plane_axes.normal;
  for (int32_t a = 0; a < 3; a++) g_tool_move.arc_normal[a] = a == n ? 1.0 : 0.0;
  M.helix_travel = m.end[n] - m.start[n];
  // Compares the two plane axes only, so a full turn with travel along the normal still counts as
  // a closed circle.
  bool same = m.start[a1] == m.end[a1] && m.start[a2] == m.end[a2];
  bool has_centre = true;
  if (M.arc_form == 1) {
    if (C.dialect == DIALECT_HEIDENHAIN) {
      m.start_dir[a1] = m.start[a1] - m.centre[a1];
      m.start_dir[a2] = m.start[a2] - m.centre[a2];
      has_centre = M.centre_given != 0;
    } else if (M.centre_given) {
      m.centre[a1] = m.start[a1] + M.arc_offset[a1];
      m.centre[a2] = m.start[a2] + M.arc_offset[a2];
      m.start_dir[a1] = -M.arc_offset[a1];
      m.start_dir[a2] = -M.arc_offset[a2];
    } else {
      has_centre = false;
    }
    m.start_dir[n] = 0;
  } else if (!same) {
    // The centre lies on the perpendicular through the middle of the chord, at distance s. From
    // (0,0) to (10,0) with R 13, half the chord is 5 and s is sqrt(169 - 25) = 12, so G2 gives
    // (5,-12) and G3 (5,12).
    double R = m.start_radius;
    double h1 = (m.end[a1] - m.start[a1]) * 0.5, h2 = (m.end[a2] - m.start[a2]) * 0.5;
    double d2 = h1 * h1 + h2 * h2;
    double s2 = R * R - d2;
    // A radius shorter than half the chord gives s = 0: the centre falls on the middle of the
    // chord and the arc becomes a half circle.
    double s = s2 > 0 ? std::sqrt(s2) : 0.0;
    double p1 = h2, p2 = -h1;
    // The first perpendicular suits a clockwise arc with positive R. Either the other direction or
    // a negative R puts the centre on the opposite side; both together cancel out.
    if ((M.arc_direction == 2 && R < 0) || (M.arc_direction == 3 && R > 0)) {
      p1 = -p1;
      p2 = -p2;
    }
    double pl = std::sqrt(p1 * p1 + p2 * p2);
    if (pl > 0) {
      p1 /= pl;
      p2 /= pl;
    }
    m.centre[a1] = m.start[a1] + h1 + s * p1;
    m.centre[a2] = m.start[a2] + h2 + s * p2;
    m.start_dir[a1] = m.start[a1] - m.centre[a1];
    m.start_dir[a2] = m.start[a2] - m.centre[a2];
    m.start_dir[n] = 0;
  }
  m.centre[n] = m.start[n];
  // With equal end points R does not fix a centre, so nothing is turned. A closed circle needs I,
  // J or K.
  if ((M.arc_form == 2 || !has_centre) && same) {
    m.length = 0;
    m.sweep = 0;
    return;
  }
  m.end_dir[a1] = m.end[a1] - m.centre[a1];
  m.end_dir[a2] = m.end[a2] - m.centre[a2];
  m.end_dir[n] = 0;
  double rs = std::sqrt(m.start_dir[a1] * m.start_dir[a1] + m.start_dir[a2] * m.start_dir[a2]);
  double re = std::sqrt(m.end_dir[a1] * m.end_dir[a1] + m.end_dir[a2] * m.end_dir[a2]);
  // Replaces the signed R of the program with the real distance, used for the tolerance check and
  // the length.
  m.start_radius = rs;
  m.end_radius = re;
  if (std::fabs(rs - re) >= C.r_tolerance && g_nc_alarm == 0) g_nc_alarm = NC_ALARM_RADIUS;
  // A zero radius would divide by zero; the direction then stays a zero vector.
  if (rs > 0) {
    m.start_dir[a1] /= rs;
    m.start_dir[a2] /= rs;
  }
  if (re > 0) {
    m.end_dir[a1] /= re;
    m.end_dir[a2] /= re;
  }
  if (same) {
    m.sweep = TWO_PI;
  } else {
    double dot = m.start_dir[a1] * m.end_dir[a1] + m.start_dir[a2] * m.end_dir[a2];
    // Rounding can push the product just past 1, and acos would return a NaN.
    if (dot > 1) dot = 1;
    if (dot < -1) dot = -1;
    double sweep = std::acos(dot);
    // acos gives at most half a turn, and the sign of the cross product tells which way that is.
    // From (1,0) to (0,1) c is 1: a quarter turn for type 3, three quarters for type 2.
    double c = m.start_dir[a1] * m.end_dir[a2] - m.start_dir[a2] * m.end_dir[a1];
    if ((m.type == 2 && c > 0) || (m.type == 3 && c < 0)) sweep = TWO_PI - sweep;
    // Distinct points can still give an angle of exactly 0 by rounding; that is taken as a full
    // turn.
    if (sweep == 0.0) sweep = TWO_PI;
    m.sweep = sweep;
  }
  // Uses the mean of both radii, and counts the path in the plane without the travel along the
  // normal.
  m.length = (rs + re) * m.sweep * 0.5;
}

// Returns 0 when no change is wanted. A tool asked for directly goes first; an M06 alone takes the
// waiting tool, unless that is already in the spindle.
int32_t block_tool_request() {
  if (g_pending_tool != 0) return g_pending_tool;
  if (g_block_m_code == 6 && g_nc_reader_kind < 0 && g_next_tool != g_spindle_tool) return g_next_tool;
  return 0;
}

namespace {

// The words of a block that compensation read ahead of the motion it handed
// out: the block's place and what it asked for (its tool change, M code and
// S word), served where the run reaches the block.
struct HeldBlockWords {
  int64_t block = 0;
  int32_t m_code = -1, m_call = 0, t_word = 0, pending_tool = 0, s_word = 0;
  int32_t spindle_dir = 0;
  bool turns_spindle = false;  // the block's M03, M04 or M05 turns the spindle to spindle_dir
};
// In program order, oldest first, as blocks are appended while they are read.
std::vector<HeldBlockWords> g_held_block_words;
// The block's own words while held ones stand in for them.
HeldBlockWords g_own_words;

// The two spindle fields keep their defaults here; the holding code sets them when the block
// turned the spindle.
HeldBlockWords block_words_now() {
  return HeldBlockWords{g_blocks_interpreted, g_block_m_code, g_block_m_call, M.t_word, g_pending_tool,
                        g_spindle_speed};
}

void set_block_words(const HeldBlockWords& w) {
  g_block_m_code = w.m_code;
  g_block_m_call = w.m_call;
  M.t_word = w.t_word;
  g_pending_tool = w.pending_tool;
  g_spindle_speed = w.s_word;
}

// Holds the block's words while compensation is active: they are not the
// words of the motion handed out now.
void hold_block_words_for_compensation() {
  // An M06 is held whatever waits in the changer now: a T word held before
  // it may be what it changes to. A call or return has been made already.
  const bool m_word = g_block_m_code >= 0 && !g_block_m_call && g_nc_reader_kind < 0;
  // With compensation off, or with nothing to hold, the words stay in the globals and act at once.
  if (g_nc_modal.comp_state == 0 || (g_pending_tool == 0 && M.t_word == 0 && g_spindle_speed == 0 && !m_word))
    return;
  HeldBlockWords w = block_words_now();
  // A call or return stays with the present block, so it is not recorded as held.
  if (!m_word) w.m_code = -1;
  // The spindle turns as the block says only once the run reaches it.
  if (g_block_turns_spindle) {
    w.turns_spindle = true;
    w.spindle_dir = g_spindle_dir;
    g_spindle_dir = g_spindle_dir_before_block;
  }
  g_held_block_words.push_back(w);
  // Cleared after the copy is stored, so the motion handed out now does not cause the later
  // block's tool change or speed.
  g_pending_tool = 0;
  M.t_word = 0;
  g_spindle_speed = 0;
  if (m_word) {
    g_read_ahead_m_code = g_block_m_code;
    g_block_m_code = -1;
  }
}

// Whether the motion just handed out comes from the held block or a later
// one: a corner move belongs to the block before it.
bool motion_reaches(const HeldBlockWords& h) { return !g_motion_corner && g_motion.block >= h.block; }

}  // namespace

bool begin_due_tool_request(bool real_motion) {
  if (g_held_block_words.empty()) return false;
  const HeldBlockWords& h = g_held_block_words.front();
  // With a motion at hand, the words wait until it reaches their block. Without one, they are
  // released as soon as compensation is off.
  const bool due = real_motion ? motion_reaches(h) : g_nc_modal.comp_state == 0;
  if (!due) return false;
  // The present words are set aside and come back through end_held_tool_request, so the two calls
  // belong together. One held block is served per call.
  g_own_words = block_words_now();
  set_block_words(h);
  if (h.turns_spindle) g_spindle_dir = h.spindle_dir;
  // h refers to this entry, so it may be removed only after its last use.
  g_held_block_words.erase(g_held_block_words.begin());
  return true;
}

// Brings back the words put aside by begin_due_tool_request. The spindle direction set there is
// not undone, because from that block on it holds.
void end_held_tool_request() { set_block_words(g_own_words); }

void forget_held_tool_requests() {
  g_held_block_words.clear();
  g_work_offset_writes.clear();
}

std::vector<WorkOffsetWrite> take_work_offset_writes() {
  std::vector<WorkOffsetWrite> writes;
  // The caller gets the entries and the list is empty afterwards, so no write is handed out twice.
  writes.swap(g_work_offset_writes);
  return writes;
}

void interpret_block(const char* text) {
  NcMotion& m = g_motion;
  g_blocks_interpreted++;
  m.block = g_blocks_interpreted;
  g_block_turns_spindle = 0;
  g_spindle_dir_before_block = g_spindle_dir;
  // Done before any word is read: an axis the block does not name keeps its end equal to its start
  // and does not move.
  for (int32_t a = 0; a < 3; a++) m.start[a] = m.end[a];
  // The previous block's interference has been summarised (and paused for,
  // when the run pauses): a new block starts without one.
  g_interference_log.state = 0;
  // An over-offset belongs to the corner of the block that found it: later
  // cuts (a separate slot after G40) are not marked, and the caption's alarm
  // ends with it.
  g_over_offset_flag = 0;
  if (g_nc_reader_kind >= 0) {
    take_plugin_motion();
    return;
  }
  // The HEIDENHAIN dialect keeps its arc centre from block to block; the others need it in each
  // block.
  if (C.dialect != DIALECT_HEIDENHAIN) {
    M.centre_given = 0;
    M.arc_offset[0] = M.arc_offset[1] = M.arc_offset[2] = 0;
  }
  M.refret_code = 0;
  M.dwell_in_block = 0;
  M.axis_word_in_block = 0;
  M.machine_coordinates = 0;
  M.local_shift_in_block = 0;
  // The last G code belongs to its own block: the compensation reads several
  // blocks in one call, and the words after a G52 block are no local shift.
  M.last_g = 0;
  // Restores the programmed feed, in case the previous block ran with the feed of a called cycle.
  m.feed = M.modal_feed;

  Block b{text, static_cast<int32_t>(strlen(text)), 0, false};
  s_end_mark = C.dialect == DIALECT_HEIDENHAIN ? ';' : '\n';
  const char xl = C.char_letter[0], yl = C.char_letter[1], zl = C.char_letter[2];
  const char il = C.arc_letter[0], jl = C.arc_letter[1], kl = C.arc_letter[2];
  // The last character is the line end and cannot begin a word. Empty text makes the limit -1, so
  // the loop is not entered.
  while (!b.stop && b.pos < b.len - 1) {
    char c = b.t[b.pos];
    // Only capital letters start a word; digits, blanks and small letters are passed over one at a
    // time.
    if (c < 'A' || c > 'Z') {
      if (c == '(') {
        if (g_nc_input_hooks.comment_hook) g_nc_input_hooks.comment_hook();
        skip_comment(b.pos, b.t);
        continue;
      }
      if (c == ';' && C.dialect == DIALECT_HEIDENHAIN) break;
      b.pos++;
      continue;
    }
    b.pos++;
    if (c == 'G') {
      g_word(b);
    } else if (c == 'T') {
      t_word(b);
    } else if (c == 'M') {
      m_word(b);
    } else if (c == xl) {
      axis_word(b, 0);
    } else if (c == yl) {
      axis_word(b, 1);
    } else if (c == zl) {
      // Tested before the arc letters, because K usually is one of them but means the repeat count
      // in a cycle.
      axis_word(b, 2);
    } else if (c == 'K' && cycle_in_force()) {
      cycle_k_word(b);
    } else if (c == il) {
      arc_word(b, 0);
    } else if (c == jl) {
      arc_word(b, 1);
    } else if (c == kl) {
      arc_word(b, 2);
    } else if (c == 'C' && C.osp && b.len - b.pos >= 3 && strncasecmp(b.t + b.pos, "ALL", 3) == 0) {
      // Behind "CALL" the next letter must be the O of a program name. If it is another one, the
      // scan goes on from there as usual.
      int32_t p = b.pos + 3;
      while (p < b.len && !is_letter(b.t[p])) p++;
      if (b.t[p] != 'O') {
        b.pos = p;
        continue;
      }
      b.stop = true;
      if (g_subprogram_level >= NC_MAX_SUBPROGRAM_LEVEL) break;
      if (C.run_type_memory) {
        // From memory the subprogram is found by the number behind the O; from a file the name is
        // the rest of the line, O included.
        push_memory_subprogram(text_to_int(b.t, p + 1));
      } else {
        int32_t e = b.len;
        while (e > p && (b.t[e - 1] == '\n' || b.t[e - 1] == '\r')) e--;
        push_file_subprogram(std::string(b.t + p, static_cast<size_t>(e - p)).c_str());
      }
    } else if (c == 'R') {
      r_word(b);
    } else if (c == 'P') {
      p_word(b);
    } else if (c == 'Q') {
      q_word(b);
    } else if (c == 'L') {
      l_word(b);
    } else if (c == 'D') {
      d_word(b);
    } else if (c == 'H') {
      h_word(b);
    } else if (c == 'F') {
      f_word(b);
    } else if (c == 'O') {
      int32_t n = 0;
      if (int_value(b, n)) M.o_word = n;
    } else if (c == 'S') {
      s_word(b);
    } else if (c == 'N') {
      n_word(b);
    }
  }
  end_of_block();
  // Several blocks may be read before compensation hands out the next
  // motion: each one's words are held for the motion of their place.
  hold_block_words_for_compensation();
}

void skip_to_next_motion() {
  for (;;) {
    if (!read_next_block()) return;
    interpret_block(g_block_text);
    const NcMotion& m = g_motion;
    // An arc counts even when it ends where it starts, since a full circle does so.
    if (m.type == 2 || m.type == 3) return;
    if (m.end[0] != m.start[0] || m.end[1] != m.start[1] || m.end[2] != m.start[2]) return;
    // Checked after the block was read, so that an alarm ends the search instead of being passed
    // over.
    if (g_nc_alarm) return;
  }
}

void reset_work_origin() {
  // The default dialect starts in row 1 with the common row added; the others use row 0 alone.
  // Only the origin is set: positions are not shifted along as in change_work_origin.
  if (C.dialect == DIALECT_DEFAULT) {
    g_work_system = 1;
    for (int32_t a = 0; a < 3; a++) g_work_origin[a] = work_row(0, a) + work_row(1, a);
  } else {
    g_work_system = 0;
    for (int32_t a = 0; a < 3; a++) g_work_origin[a] = work_row(0, a);
  }
}

void select_plane_axes() {
  // Takes the programmed code and replaces it with the mapped one, so set g_plane_code first. With
  // -18 in the second place of the map, G18 becomes -18, and arcs and compensation sides are
  // mirrored.
  int32_t p = g_plane_code < 0 ? -g_plane_code : g_plane_code;
  if (p != 17 && p != 18) p = 19;
  const int32_t* map = C.plane_map;
  int32_t plane;
  int32_t sign = 1;
  if (map[0] == p || map[0] == -p) {
    plane = 0;
    sign = map[0] == p ? 1 : -1;
  } else if (map[1] == p || map[1] == -p) {
    plane = 1;
    sign = map[1] == p ? 1 : -1;
  } else {
    plane = 2;
    sign = map[2] == p ? 1 : -1;
  }
  static const int32_t codes[3] = {17, 18, 19};
  // First axis, second axis, normal, in cyclic order, so that a counterclockwise turn has the same
  // sense in all three planes.
  static const PlaneAxes axes[3] = {{0, 1, 2}, {2, 0, 1}, {1, 2, 0}};
  g_plane_code = codes[plane] * sign;
  g_plane_axes = axes[plane];
}

void scan_int_word(int32_t& pos, const char* text, int32_t& out) {
  // The number rules are shared with the word loop, including the end mark the last interpreted
  // block left. Without a value, out keeps what it had and pos goes to the end of the text.
  Block b{text, static_cast<int32_t>(strlen(text)), pos, false};
  int_value(b, out);
  pos = b.pos;
}

void scan_coordinate_word(int32_t& pos, const char* text, double& out) {
  Block b{text, static_cast<int32_t>(strlen(text)), pos, false};
  out = coordinate_value(b);
  pos = b.pos;
}

void scan_real_word(int32_t& pos, const char* text, double& out) {
  Block b{text, static_cast<int32_t>(strlen(text)), pos, false};
  out = real_value(b);
  pos = b.pos;
}

void scan_real_word_milli(int32_t& pos, const char* text, double& out) {
  // Length 0 is enough because milli_value does not look at it. pos stays at the value, unlike in
  // the scans above.
  Block b{text, 0, pos, false};
  out = milli_value(b, false);
}

void scan_real_word_milli_mode(int32_t& pos, const char* text, double& out) {
  Block b{text, 0, pos, false};
  out = milli_value(b, true);
}

void scan_real_word_div(int32_t& pos, const char* text, double& out, double divisor) {
  Block b{text, 0, pos, false};
  out = div_value(b, divisor);
}

void skip_comment(int32_t& pos, const char* text) {
  // Without a closing bracket the rest of the text counts as comment.
  const char* close = strchr(text + pos, ')');
  pos = close ? static_cast<int32_t>(close - text) + 1 : static_cast<int32_t>(strlen(text));
}

// Steps over the character at p whatever it is, then over blanks. The result points at ch itself,
// so it can be passed straight into the next call, as t_word does for the equals sign and the
// quote.
const char* expect_char_after_blanks(const char* p, char ch) {
  if (!*p) return nullptr;
  p++;
  while (*p == ' ' || *p == '\t') p++;
  return *p == ch ? p : nullptr;
}

int32_t find_tool_by_name(const char* text, int32_t length) {
  // Without a lookup service the tool is 0, which block_tool_request takes as no request.
  return g_nc_tool_services.find_tool_by_name ? g_nc_tool_services.find_tool_by_name(text, length) : 0;
}
