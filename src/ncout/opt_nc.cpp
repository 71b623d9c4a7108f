#include "ncout/opt_nc.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "common/control_point.h"
#include "records/nc_frame.h"
#include "records/run_state.h"
#include "common/file_helpers.h"
#include "common/geometry.h"
#include "engine/cutter.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "nc/nc_config.h"
#include "nc/nc_modal.h"
#include "ncout/cut_data.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "workmodel/height_queries.h"
#include "workmodel/work_grid.h"

FILE* g_opt_nc_file = nullptr;
std::string g_opt_nc_path;
FILE* g_cut_data_file = nullptr;
std::string g_cut_data_path;
OptNcState g_opt_nc;


namespace {

OptimizeSettings& opt() { return g_settings.optimize; }

int32_t machine_type() { return g_settings.output_data.machine_type == 2 ? 2 : 1; }

// Whether the current output line holds words not yet ended.
bool g_line_open = false;

void put(const char* text) {
  if (!g_opt_nc_file) return;
  fputs(text, g_opt_nc_file);
  g_line_open = true;
}

void put_feed(int32_t feed) {
  if (!g_opt_nc_file) return;
  c_fprintf(g_opt_nc_file, "F%ld", static_cast<long>(feed));
  g_line_open = true;
}

void word(const char* address, int32_t count) {
  if (!g_opt_nc_file) return;
  write_nc_word(g_opt_nc_file, address, count);
  g_line_open = true;
}

void line_end() {
  if (g_opt_nc_file) fputs("\n", g_opt_nc_file);
  g_line_open = false;
}

void write_eor_line(FILE* f) {
  if (f && g_controller.eor != ' ') c_fprintf(f, "%c\n", g_controller.eor);
}

int32_t& last_count(int32_t axis) {
  OptNcState& s = g_opt_nc;
  return axis == 0 ? s.last_x : (axis == 1 ? s.last_y : s.last_z);
}

// The flagged axes of point whose counts differ from the last written ones.
int32_t write_changed_axes_of(const double point[3], const int32_t flags[3]) {
  static const char* const kAddress[3] = {"X", "Y", "Z"};
  int32_t wrote = 0;
  for (int32_t a = 0; a < 3; a++) {
    if (!flags[a]) continue;
    const int32_t c = to_counts(point[a]);
    if (g_opt_nc.last_known[a] && c == last_count(a)) continue;
    word(kAddress[a], a == 0 ? c * machine_type() : c);
    last_count(a) = c;
    g_opt_nc.last_known[a] = 1;
    wrote = 1;
  }
  return wrote;
}

void copy3(double* to, const double* from) { std::copy(from, from + 3, to); }

void control_point_to(double p[3]) {
  p[0] = g_control_point.x;
  p[1] = g_control_point.y;
  p[2] = g_control_point.z;
}

// An arc whose end lies off the circle of its start (cutter compensation
// started or ended on an arc keeps one end on the programmed circle and puts
// the other on the offset one). The run turns it with a radius that changes
// along the sweep, trimmed where it meets the next move's offset, and cuts a
// step longer than the pitch (the way onto a cancel arc, the wide end) as
// pieces of its chord. A G02/G03 of it, cut again, is walked from its written
// ends and centre alone: another sweep, other steps where a feed change
// splits it, and arcs about the centre for the pieces. Its steps are written
// as lines, as the samples of a curve are, also where the controller takes
// any radius change (a table without R-TOLERANCE); below a few micrometres
// the change is the rounding of the program's own numbers, and the arc stays.
constexpr double kSpiralRadiusChange = 0.005;

// The length of p - q in the plane whose normal is given: off the plane the
// walk of an arc follows the tool.
double in_plane_distance(const double p[3], const double q[3], const double normal[3]) {
  double d[3], along = 0;
  for (int32_t a = 0; a < 3; a++) {
    d[a] = p[a] - q[a];
    along += d[a] * normal[a];
  }
  double in_plane = 0;
  for (int32_t a = 0; a < 3; a++) {
    const double v = d[a] - along * normal[a];
    in_plane += v * v;
  }
  return std::sqrt(in_plane);
}

// The arcs written as lines through their steps: those whose radius changes
// (above), and those that do not start where the tool stands. A modal
// G02/G03 without a centre keeps the centre and start direction of the arc
// before it; its walk goes from the tool straight onto its own start, then
// about the centre. Written as an arc from the tool, its start direction
// would be another, and so its sweep (a start direction equal to the end's
// is a full turn). So would one written from a point off its circle.
bool arc_written_as_lines() {
  if (g_motion.type != MOTION_CW && g_motion.type != MOTION_CCW) return false;
  const double off = std::min(0.5 * g_nc_config.r_tolerance, kSpiralRadiusChange);
  const double r = std::fabs(g_motion.start_radius);
  if (std::fabs(r - std::fabs(g_motion.end_radius)) >= off) return true;
  // The walk's first point, as its steps are taken: about the tool's centre
  // of the arc, along the start direction.
  const ToolMove& tm = g_tool_move;
  double first[3];
  for (int32_t a = 0; a < 3; a++) first[a] = tm.centre[a] + r * g_motion.start_dir[a];
  if (in_plane_distance(tm.from, first, tm.arc_normal) >= off) return true;
  // Where the written program stands: a short air hop left to the move that
  // follows (the air tail of a line and the first air steps of the arc after
  // it, read ahead into one program line) keeps it at the end of the last
  // cut, off the circle. A G02/G03 from there, cut again, has another sweep
  // (a start just past the end's angle is nearly a full turn).
  return std::fabs(in_plane_distance(g_opt_nc.pending_from, tm.centre, tm.arc_normal) - r) >= off;
}

void start_pending(int32_t cut, int32_t kind) {
  OptNcState& s = g_opt_nc;
  // The written points are the tool's (a tool length added), so is the centre.
  copy3(s.pending_centre, g_tool_move.centre);
  s.pending_motion = (g_motion.type == MOTION_NURBS || arc_written_as_lines()) ? MOTION_LINE : g_motion.type;
  s.pending_cut = cut;
  s.pending_line = g_nc_line;
  s.pending_plane = g_plane_code;
  s.pending_feed = s.block_feed;
  s.pending_kind = kind;
  if (s.tool_changed) s.change_line = g_nc_line;
  s.tool_changed = 0;
  s.pending_after_change = s.change_line != 0 && s.change_line == g_nc_line;
  s.pending_one_line = 1;
}

int32_t truncate_feed(double f) {
  if (!(f == f)) return 0;
  f = std::clamp(f, -2147483647.0, 2147483647.0);
  return static_cast<int32_t>(f);
}

void flush_normal_move() {
  OptNcState& s = g_opt_nc;
  // 1. Approach after an escape from the other class of moves.
  const bool after_escape =
      s.last_motion == MOTION_RAPID &&
      ((s.pending_cut == 1 && opt().opt_aircut == 1) || (s.pending_cut == 0 && opt().opt_cut == 2));
  if (after_escape) {
    const int32_t xy[3] = {1, 1, 0};
    if (write_changed_axes_of(s.pending_from, xy)) {
      line_end();
      const int32_t z = to_counts(s.pending_from[2]);
      if (!s.last_known[2] || z != s.last_z) {
        word("Z", to_counts(s.pending_from[2] + 2.0));
        line_end();
        put("G01");
        word("Z", z);
        s.last_z = z;
        s.last_known[2] = 1;
        if (s.pending_feed != s.last_feed) {
          put_feed(s.pending_feed);
          s.last_feed = s.pending_feed;
        }
        line_end();
        s.last_motion = MOTION_LINE;
        s.last_kind = 1;
      }
    }
  }
  // 2. Plane word of an arc (a straight move cuts alike in every plane).
  const bool arc = s.pending_motion == MOTION_CW || s.pending_motion == MOTION_CCW;
  if (arc && std::abs(s.pending_plane) != std::abs(s.last_plane)) {
    if (g_opt_nc_file) {
      c_fprintf(g_opt_nc_file, "G%d", std::abs(s.pending_plane));
      g_line_open = true;
    }
    s.last_plane = s.pending_plane;
  }
  // 3. Modal words.
  if (s.pending_kind != s.last_kind || s.pending_motion != s.last_motion || s.pending_feed != s.last_feed) {
    s.last_kind = s.pending_kind;
    if (s.pending_motion == MOTION_RAPID && s.pending_feed > 0) {
      // A rapid that stays in the program is fed.
      if (s.last_motion != MOTION_LINE) put("G01");
      s.pending_motion = MOTION_LINE;
    } else if (s.pending_motion == MOTION_RAPID) {
      // No feed for it yet: a controller stops on F0, so it stays a rapid.
      if (s.last_motion != MOTION_RAPID) put("G00");
    } else if (s.pending_motion == MOTION_LINE) {
      if (s.last_motion != MOTION_LINE) put("G01");
    } else if (arc && s.last_motion != s.pending_motion) {
      put(s.pending_motion == MOTION_CW ? "G02" : "G03");
    }
    s.last_line = s.pending_line;
    s.last_motion = s.pending_motion;
  }
  // 4-7. End point, centre, feed, line end.
  write_changed_axes(1, 1, 1);
  if (arc) write_arc_centre_words();
  if (s.pending_motion != MOTION_RAPID) {
    if (s.pending_feed != s.last_feed) put_feed(s.pending_feed);
    s.last_feed = s.pending_feed;
  }
  line_end();
  copy3(s.pending_from, s.pending_to);
}

// The top of the work in the written coordinates of the current tool.
double work_top() { return g_work_grid.top_z - g_work_origin[2] + g_current_tool.z_shift; }

// may_drop: a short hop may be left to the move that follows.
void flush_escape_before_move(bool may_drop) {
  OptNcState& s = g_opt_nc;
  const double w = s.escape_width;
  // 1. A short hop inside one program line is cut straight through.
  if (may_drop && s.pending_line == g_nc_line && s.last_line == s.pending_line &&
      std::fabs(s.pending_to[0] - s.pending_from[0]) <= w && std::fabs(s.pending_to[1] - s.pending_from[1]) <= w)
    return;
  // A tool mounted down in the work stands in what its first move's steps
  // never reach (they cut only where the tool comes to): an escape that goes
  // up and comes down again would cut, or hit, what the program's move left.
  // A level straight move of one line from there stays the move it is, a
  // rapid a rapid.
  const bool rapid = s.pending_motion == MOTION_RAPID;
  if (s.pending_after_change && s.pending_one_line && (rapid || s.pending_motion == MOTION_LINE) &&
      s.pending_from[2] == s.pending_to[2] && s.pending_from[2] <= work_top()) {
    if (rapid) s.pending_feed = 0;
    flush_normal_move();
    return;
  }
  // 2. Rapid.
  if (s.last_motion != MOTION_RAPID) put("G00");
  s.last_line = s.pending_line;
  // 3. Retract above what lies along the move, unless already above the work.
  const double unit = g_controller.unit > 0 ? g_controller.unit : 1000;
  const double z_shift = g_current_tool.z_shift;
  const double last_z = s.last_z / unit + g_work_origin[2] - z_shift;
  // Where the machine stands is not known: it retracts.
  if (!s.last_known[2] || last_z <= g_work_grid.top_z) {
    int32_t retract;
    if (s.pending_from[0] == s.pending_to[0] && s.pending_from[1] == s.pending_to[1]) {
      retract = to_counts(s.pending_from[2]);
    } else {
      const double h = get_max_height_along_move(s.pending_from, s.pending_to);
      retract = to_counts(opt().escape_height + z_shift + h);
    }
    word("Z", retract);
    line_end();
    s.last_z = retract;
    s.last_known[2] = 1;
  }
  // 4, 5. Across, then down to the end of the escape.
  if (write_changed_axes(1, 1, 0)) line_end();
  if (write_changed_axes(0, 0, 1)) line_end();
  if (g_line_open) line_end();
  s.last_kind = 0;
  s.last_motion = MOTION_RAPID;
  copy3(s.pending_from, s.pending_to);
}

// planned: the escape ends where it was planned, in the system of its steps;
// otherwise it ends at the control point.
void flush_escape_final(bool planned) {
  OptNcState& s = g_opt_nc;
  if (!planned) control_point_to(s.pending_to);
  // Up or down first and then across is a straight rapid over the work only
  // where it ends above the work. One that ends down in it, across from
  // where it starts (a tool change read ahead by compensation, its escape
  // the air tail of one move and the air steps of the next), is a chord
  // through what stands between: it goes over what lies along it instead.
  const double top = work_top();
  bool across = false;
  for (int32_t a = 0; a < 2; a++)
    across = across || !s.last_known[a] || to_counts(s.pending_to[a]) != last_count(a);
  if (across && s.pending_to[2] <= top) {
    flush_escape_before_move(false);
    return;
  }
  if (s.last_motion != MOTION_RAPID) put("G00");
  if (write_changed_axes(0, 0, 1)) line_end();
  if (write_changed_axes(1, 1, 0)) line_end();
  if (g_line_open) line_end();
  s.last_kind = 0;
  s.last_motion = MOTION_RAPID;
  copy3(s.pending_from, s.pending_to);
}

// The pending move written before the program's coordinates change (a G92
// or another work system): the control point already lies in the new system,
// the pending move is still in the old one. More moves follow, so an escape
// takes the form it has before a move: over what lies along it, and down.
void flush_before_new_coordinates() {
  OptNcState& s = g_opt_nc;
  // The heights along the escape are those of where it was planned.
  double origin_now[3];
  copy3(origin_now, g_work_origin);
  copy3(g_work_origin, s.work_origin);
  if (s.pending_kind == 0)
    flush_escape_before_move(false);
  else
    flush_opt_nc_move(1);
  copy3(g_work_origin, origin_now);
  s.pending_cut = s.last_kind = s.pending_kind = -1;
  s.pending_motion = -1;
}

// The words that select the work system row w of the program's dialect.
std::string work_system_words(int32_t w) {
  char text[32] = "";
  if (g_nc_config.dialect == DIALECT_DEFAULT) {
    if (w >= 1 && w <= 6)
      std::snprintf(text, sizeof text, "G%d", 53 + w);
    else if (w >= 7)
      std::snprintf(text, sizeof text, "G54.1P%d", w - 6);
  } else if (g_nc_config.dialect == DIALECT_OSP) {
    std::snprintf(text, sizeof text, "G15H%d", w);
  }
  return text;
}

// A G10 block of the program that wrote a row of the work-offset table: the
// row's values of the axes it gave, so that the work systems of the written
// program lie where the program's own lie (a G10 also moves the origin of
// the axes it gives).
void write_work_offset_line(const WorkOffsetWrite& w) {
  if (w.row < 0 || w.row >= NC_WORK_OFFSET_ROWS || !g_nc_config.work_offsets || w.axes == 0) return;
  char head[32];
  if (w.row > 6)
    std::snprintf(head, sizeof head, "G10L20P%d", w.row - 6);
  else
    std::snprintf(head, sizeof head, "G10L2P%d", w.row);
  put(head);
  static const char* const kAddress[3] = {"X", "Y", "Z"};
  for (int32_t a = 0; a < 3; a++) {
    if (!(w.axes & (1 << a))) continue;
    const int32_t c = to_counts(g_nc_config.work_offsets[w.row][a]);
    word(kAddress[a], a == 0 ? c * machine_type() : c);
  }
  line_end();
}

// The feed the air cuts get, for a rapid that is written as a feed move.
double air_cut_feed() {
  if (opt().opt_aircut == 2) return g_current_tool.opt_last_feed;
  if (opt().opt_aircut == 3) {
    const float* m = g_machine.maximum_feedrate;
    return std::max({m[0], m[1], m[2]});
  }
  return g_motion.feed;
}

}  // namespace

int32_t to_counts(double v) {
  const int64_t c = round_to_integer(g_controller.unit * v);
  return static_cast<int32_t>(std::clamp<int64_t>(c, INT32_MIN, INT32_MAX));
}

void write_nc_word(FILE* file, const char* address, int32_t n) {
  const int32_t dp = g_controller.decimal_point;
  if (dp != 1 && dp != 3) {
    c_fprintf(file, "%s%ld", address, static_cast<long>(n));
    return;
  }
  if (n == 0) {
    c_fprintf(file, "%s0.0", address);
    return;
  }
  const int32_t unit = g_controller.unit;
  const double v = static_cast<double>(n) / unit;
  // The digits of the count from the last one back; missing ones count as 0.
  const int64_t a = n < 0 ? -static_cast<int64_t>(n) : n;
  const int64_t d1 = a % 10, d2 = (a / 10) % 10, d3 = (a / 100) % 10;
  int decimals;
  if (unit == 1000)
    decimals = d1 ? 3 : (d2 ? 2 : 1);
  else if (unit == 100)
    decimals = d1 ? 2 : 1;
  else
    decimals = d1 ? 4 : (d2 ? 3 : (d3 ? 2 : 1));
  c_fprintf(file, "%s%.*f", address, decimals, v);
}

int32_t write_changed_axes(int32_t x, int32_t y, int32_t z) {
  const int32_t flags[3] = {x, y, z};
  return write_changed_axes_of(g_opt_nc.pending_to, flags);
}

void write_arc_centre_words() {
  const OptNcState& s = g_opt_nc;
  int32_t c[3];
  for (int32_t a = 0; a < 3; a++) c[a] = to_counts(s.pending_centre[a] - s.pending_from[a]);
  static const char* const kAddress[3] = {"I", "J", "K"};
  int32_t first = 0, second = 1;
  switch (std::abs(s.pending_plane)) {
    case 17: first = 0, second = 1; break;
    case 18: first = 2, second = 0; break;
    default: first = 1, second = 2; break;
  }
  if (g_nc_config.dialect == DIALECT_HEIDENHAIN) {
    // This dialect reads I, J and K as the centre itself, each one kept
    // until the next: both are written.
    word(kAddress[first], to_counts(s.pending_centre[first]));
    word(kAddress[second], to_counts(s.pending_centre[second]));
    return;
  }
  if (c[first]) word(kAddress[first], c[first]);
  if (c[second]) word(kAddress[second], c[second]);
}

void flush_opt_nc_move(int32_t final_flush) {
  OptNcState& s = g_opt_nc;
  if (s.pending_kind == -1) {
    copy3(s.pending_from, s.pending_to);
  } else if (s.pending_kind == 1) {
    flush_normal_move();
  } else if (!final_flush) {
    flush_escape_before_move(true);
  } else {
    flush_escape_final(false);
  }
}

int32_t lookup_optimized_feed() {
  const ToolOptimizeRecord& o = g_current_tool.optimize;
  int32_t s = g_step_result.cut_side;
  if (s < 0 || s >= OPT_SETS || o.used[s] == 0) s = 0;
  if (o.used[s] != 1) return truncate_feed(g_motion.feed);
  const int32_t count = std::clamp<int32_t>(o.count[s], 0, OPT_FEEDS - 1);
  if (count == 0) return truncate_feed(o.feed[s][0]);
  for (int32_t j = 0; j < count; j++)
    if (o.threshold[s][j] < g_removal_per_length) return truncate_feed(o.feed[s][j]);
  return truncate_feed(o.feed[s][count]);
}

int32_t compute_block_feed(int32_t kind) {
  const OptimizeSettings& o = opt();
  const bool escape_pending = g_opt_nc.pending_kind == 0;
  double f = g_motion.feed;
  if (g_motion.type == MOTION_RAPID) {
    if (kind == 1) {
      const int32_t chosen = (o.opt_cut == 0 || escape_pending) ? truncate_feed(g_current_tool.opt_first_feed)
                                                                 : lookup_optimized_feed();
      return chosen > 0 ? chosen : truncate_feed(air_cut_feed());
    }
  } else if (kind == 0) {
    if (o.opt_aircut == 2) {
      f = g_current_tool.opt_last_feed;
    } else if (o.opt_aircut == 3) {
      const float* m = g_machine.maximum_feedrate;
      f = std::max({m[0], m[1], m[2]});
    }
  } else if (o.opt_cut == 1) {
    if (escape_pending) return truncate_feed(g_current_tool.opt_first_feed);
    return lookup_optimized_feed();
  }
  return truncate_feed(f);
}

std::string output_name_from_title(const std::string& nc_path, const std::string& suffix) {
  std::string title = get_file_name_part(nc_path, 1);
  const size_t dot = title.find('.');
  if (dot != std::string::npos) title.resize(dot);
  return title + "." + suffix;
}

std::string make_opt_nc_file_name(int32_t automatic) {
  const OptimizeSettings& o = opt();
  const std::string name = automatic ? output_name_from_title(g_nc_path, o.opt_nc_suffix) : "OPTNC.NC";
  const std::string& folder = o.target_opt_nc_dir.empty() ? g_settings.nc_data.target_nc_dir : o.target_opt_nc_dir;
  return join_path(folder, name);
}

void reset_opt_nc_state() {
  OptNcState& s = g_opt_nc;
  s.last_plane = 17;
  s.last_feed = -1;
  s.last_motion = -1;
  s.last_kind = -1;
  s.last_x = s.last_y = s.last_z = 0;
  s.last_known[0] = s.last_known[1] = s.last_known[2] = 0;
  s.pending_kind = -1;
  s.pending_motion = -1;
  s.pending_cut = -1;
  s.pending_feed = 0;
  g_removal_per_length = 0;
  g_cut_data_header_due = 1;
  s.tool_changed = s.change_line = s.pending_after_change = 0;
  s.escape_width = opt().escape_width != 0 ? opt().escape_width : 3 * g_work_grid.pitch;
  g_line_open = false;
}

void open_nc_outputs() {
  const OptimizeSettings& o = opt();
  if (o.opt_nc > 0) {
    g_opt_nc_path = make_opt_nc_file_name(o.opt_nc_name_mode == 1);
    const std::string& folder = o.target_opt_nc_dir.empty() ? g_settings.nc_data.target_nc_dir : o.target_opt_nc_dir;
    // Written beside the old program and put in place when the run ends, so
    // an optimized NC that cannot be written whole never replaces the last one.
    g_opt_nc_file = open_replacing_output(g_opt_nc_path.c_str(), folder.c_str(), "w", 1);
    write_eor_line(g_opt_nc_file);
  }
  if (o.cut_data > 0) open_cut_data();
  copy3(g_opt_nc.pending_to, g_nc_modal.start_point);
  copy3(g_opt_nc.pending_from, g_nc_modal.start_point);
  reset_opt_nc_state();
  OptNcState& s = g_opt_nc;
  s.work_system = g_work_system;
  copy3(s.work_origin, g_work_origin);
  const int32_t w = std::clamp<int32_t>(g_work_system, 0, NC_WORK_OFFSET_ROWS - 1);
  copy3(s.local_shift, g_nc_modal.local_shift[w]);
}

void output_nc_block(int32_t cut, int32_t step) {
  OptNcState& s = g_opt_nc;
  const OptimizeSettings& o = opt();
  const int32_t kind = cut ? (o.opt_cut == 2 ? 0 : 1) : (o.opt_aircut == 1 ? 0 : 1);
  s.block_feed = compute_block_feed(kind);
  if (o.cut_data > 0) write_cut_data_record(cut, step);
  if (o.opt_nc <= 0) return;
  if (s.pending_kind == -1) {
    start_pending(cut, kind);
  } else {
    const bool arc = g_motion.type == MOTION_CW || g_motion.type == MOTION_CCW;
    const bool split = kind != s.pending_kind ||
                       (kind == 1 && (step == 1 || arc_written_as_lines() || (arc && g_plane_code != s.pending_plane) ||
                                      s.block_feed != s.pending_feed));
    if (split) {
      flush_opt_nc_move(0);
      start_pending(cut, kind);
    } else if (g_nc_line != s.pending_line) {
      s.pending_one_line = 0;
    }
  }
  if (g_nc_line != s.change_line) s.change_line = 0;
  control_point_to(s.pending_to);
}

void note_opt_nc_tool_change() { g_opt_nc.tool_changed = 1; }

void flush_opt_nc() {
  OptNcState& s = g_opt_nc;
  flush_opt_nc_move(1);
  s.last_feed = s.last_motion = s.last_kind = -1;
  s.pending_motion = s.pending_cut = s.pending_kind = -1;
}

void write_output_g92() {
  OptNcState& s = g_opt_nc;
  // The move still pending is written before the origin changes, so no
  // cutting move is lost from the program.
  flush_before_new_coordinates();
  if (opt().opt_nc > 0 && g_opt_nc_file) {
    s.last_x = to_counts(g_motion.start[0]);
    s.last_y = to_counts(g_motion.start[1]);
    s.last_z = to_counts(g_motion.start[2]);
    s.last_known[0] = s.last_known[1] = s.last_known[2] = 1;
    word("G92X", s.last_x * machine_type());
    word("Y", s.last_y);
    word("Z", s.last_z);
    line_end();
  }
  if (opt().cut_data > 0) write_cut_data_origin();
  copy3(s.pending_from, g_motion.start);
  copy3(s.pending_to, g_motion.start);
  copy3(s.work_origin, g_work_origin);
}

void write_output_work_system() {
  OptNcState& s = g_opt_nc;
  const int32_t w = g_work_system;
  // Below a thousandth of a count the origin has only been summed again.
  const double same = 0.001 / (g_controller.unit > 0 ? g_controller.unit : 1000);
  bool moved = false;
  for (int32_t a = 0; a < 3; a++) moved = moved || std::fabs(s.work_origin[a] - g_work_origin[a]) > same;
  const bool defaults = g_nc_config.dialect == DIALECT_DEFAULT;
  // An OSP G16 selects a row for one block and leaves the origin: its
  // coordinates come already in the system in force.
  const bool row = w != s.work_system && (defaults || moved);
  const std::vector<WorkOffsetWrite> writes = take_work_offset_writes();
  if (!moved && !row && writes.empty()) return;
  flush_before_new_coordinates();
  for (const WorkOffsetWrite& o : writes) write_work_offset_line(o);
  if (row) {
    const std::string words = work_system_words(w);
    if (!words.empty()) {
      put(words.c_str());
      line_end();
    }
    s.work_system = w;
  }
  const double* shift = g_nc_modal.local_shift[std::clamp<int32_t>(w, 0, NC_WORK_OFFSET_ROWS - 1)];
  if (defaults && (shift[0] != s.local_shift[0] || shift[1] != s.local_shift[1] || shift[2] != s.local_shift[2])) {
    // The written coordinates are the program's own: the local system goes
    // out as the program has it.
    word("G52X", to_counts(shift[0]) * machine_type());
    word("Y", to_counts(shift[1]));
    word("Z", to_counts(shift[2]));
    line_end();
    copy3(s.local_shift, shift);
  }
  if (!moved) return;
  // The tool stays where it is; its coordinates are those of the new system,
  // and what was written last no longer says where it stands on an axis
  // whose origin moved.
  for (int32_t a = 0; a < 3; a++) {
    const double d = s.work_origin[a] - g_work_origin[a];
    if (std::fabs(d) <= same) continue;
    s.pending_from[a] += d;
    s.pending_to[a] += d;
    s.last_known[a] = 0;
  }
  copy3(s.work_origin, g_work_origin);
}

void close_nc_outputs() {
  // The run's end may have put the control point back at the start: the
  // program ends where its last move was planned to end.
  if (g_opt_nc.pending_kind == 0)
    flush_escape_final(true);
  else
    flush_opt_nc_move(1);
  if (g_opt_nc_file) {
    write_eor_line(g_opt_nc_file);
    close_replacing_output(g_opt_nc_file, g_opt_nc_path.c_str(), 1);
    g_opt_nc_file = nullptr;
  }
  close_cut_data();
}

void discard_nc_outputs() {
  if (g_opt_nc_file) discard_atomic_output(g_opt_nc_file);
  g_opt_nc_file = nullptr;
  if (g_cut_data_file) discard_atomic_output(g_cut_data_file);
  g_cut_data_file = nullptr;
}
