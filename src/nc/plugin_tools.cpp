/*
 * Turns the flat value lists of plug-ins into row 0 of the tool table and the current tool, which
 * hold separate copies and are written together. The line and file hooks share one routine and
 * differ in the text they pass and in whether hook states last between calls. The reader plug-in
 * path writes directly into row 0 and may also set the start position. In both paths the raw tool
 * values are first converted, then the dependent sizes are derived, and only then is the tool
 * checked for use. A temporary tool is selected again afterwards.
 */
#include "nc/plugin_tools.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/control_point.h"
#include "nc/motion.h"
#include "nc/nc_config.h"
#include "nc/nc_input.h"
#include "nc/nc_modal.h"
#include "plugins/plugins.h"
#include "settings/settings.h"
#include "tables/current_tool.h"
#include "workmodel/work_grid.h"

int32_t g_nccom_enabled = 1;
NccomHookStates g_nccom_states;

namespace {

constexpr double kDegree = 3.14159265358979323846 / 180.0;
constexpr size_t kNameSize = 256;

template <typename Fn>
Fn entry(PluginEntry p) {
  // Plug-in entries are stored under one generic pointer type, so Fn must match the slot the entry
  // came from. The compiler cannot check this, and a wrong signature is undefined behaviour.
  return reinterpret_cast<Fn>(p);
}

// Values a plug-in returned that no cutter can use are not taken.
bool usable_tool(const ToolRecord& t) {
  // The negated comparison refuses NaN as well as zero and negative diameters.
  if (!(t.diameter > 0) || !std::isfinite(t.diameter) || !std::isfinite(t.corner_radius)) return false;
  // Near 90 degrees the tangent used for this shape in derive_tool_geometry grows without bound.
  if (t.shape == TOOL_TAPER_BALL && !(std::fabs(t.side_angle) < 89.999f)) return false;
  return tool_sizes_fault(t) == nullptr;
}

void store_name(ToolRecord& t, char* name) {
  name[kNameSize - 1] = 0;  // whatever the plug-in wrote, the text ends here
  if (name[0])
    t.name = std::string(name);
  else
    t.name.reset();
}

// A pen outside 0 to 7, such as -1, takes the colour code of pen 0.
uint8_t pen_code(int32_t pen) { return pen >= 0 && pen < 8 ? g_pen_codes[pen] : g_pen_codes[0]; }

void reselect_current_tool() {
  select_current_tool(g_spindle_tool, 1, 0.0);
  select_current_tool(g_spindle_tool, 0, g_work_grid.pitch);
}

// The hooks index row 0 of all five lists, so one empty list is enough to rule them out.
bool table_has_tool_zero() {
  const ToolTable& t = g_tool_table;
  return !t.tools.empty() && !t.lengths.empty() && !t.arbors.empty() && !t.shifts.empty() && !t.pens.empty();
}

// Tool 0 becomes the current tool (the line and file hooks).
void take_tool_zero(const ToolRecord& rec, float shift, int32_t pen) {
  ToolTable& t = g_tool_table;
  t.tools[0] = rec;
  t.tools[0].defined = 1;
  g_current_tool.tool = t.tools[0];
  t.shifts[0] = shift;
  g_current_tool.z_shift = shift;
  t.pens[0] = pen;
  g_current_tool.pen = pen;
  g_current_tool.cut_color_code = pen_code(pen);
  g_current_tool.temporary = 1;
  g_current_tool.number = 0;
  g_spindle_tool = g_next_tool = 0;
  // Length and arbor are taken from row 0 as it stands; the holder and arbor hooks run later and
  // replace them when they report data.
  g_current_tool.length = t.lengths[0];
  g_current_tool.arbor = t.arbors[0];
}

// One pass of the three NC-communication hooks over text. states null: the
// file hooks (every hook called, nothing kept). Returns the tool result.
int32_t run_nccom_hooks(const char* text, PluginEntry tool_fn, PluginEntry holder_fn, PluginEntry arbor_fn,
                        NccomHookStates* states) {
  ToolTable& t = g_tool_table;
  NccomHookStates local;
  // With null states the local set starts at 0, so no hook is skipped and nothing is remembered
  // after the call.
  NccomHookStates& s = states ? *states : local;
  if (tool_fn && s.tool != 2) {
    // The plug-in fills a copy, so the sizes in row 0 survive when the result is not taken. The
    // name is the exception: it is cleared and stored in row 0 either way.
    ToolRecord rec = t.tools[0];
    rec.name.reset();
    t.tools[0].name.reset();
    // These pairs mirror what tool_from_plugin_spec reads back. The second entries are the upper
    // diameter and the extra values of the T-throw shape.
    float sizes[2] = {rec.corner_radius, rec.reserved1};
    float angles[2] = {rec.side_angle, rec.upper_diameter};
    float extras[2] = {rec.chip_width, rec.reserved2};
    char name[kNameSize] = {};
    float shift = t.shifts[0];
    int32_t pen = t.pens[0];
    if (!states) s.tool = 0;
    entry<NccomToolFn>(tool_fn)(text, &rec.shape, &rec.diameter, sizes, &rec.edge_width, &rec.f_height,
                                &rec.bottom_angle, angles, extras, &rec.flute_length, name, &shift, &pen, &s.tool);
    store_name(rec, name);
    t.tools[0].name = rec.name;
    tool_from_plugin_spec(rec, sizes, rec.bottom_angle, angles, extras);
    // A refused tool turns state 1 back to 0, so the callers see no data. State 2 is kept because
    // it also says not to call the hook again.
    if (s.tool > 0) {
      derive_tool_geometry(rec);
      if (usable_tool(rec))
        take_tool_zero(rec, shift, pen);
      else if (s.tool != 2)
        s.tool = 0;
    }
  }
  if (holder_fn && s.holder != 2) {
    ToolLengthRecord h = t.lengths[0];
    float slot[3];
    // The slots are filled from the present holder, so a plug-in that leaves them alone changes
    // nothing.
    holder_to_fields(h, slot);
    entry<NccomHolderFn>(holder_fn)(text, &h.type, &h.protrusion, &h.neck_length, &h.taper_length, slot, &s.holder);
    holder_from_fields(h, slot);
    if (s.holder > 0) {
      t.lengths[0] = h;
      g_current_tool.length = h;
    }
  }
  if (arbor_fn && s.arbor != 2) {
    ArborRecord a = t.arbors[0];
    entry<NccomArborFn>(arbor_fn)(text, &a.defined, &a.kind, &a.steps, a.diameter, a.height, a.taper_flag, &s.arbor);
    // The plug-in writes the step count itself, so it is forced into 0 to ARBOR_MAX_STEPS before
    // the record is checked or stored.
    if (a.steps < 0) a.steps = 0;
    if (a.steps > ARBOR_MAX_STEPS) a.steps = ARBOR_MAX_STEPS;
    // An arbor with unusable sizes still replaces the old one, but marked as not defined.
    if (arbor_sizes_fault(a)) a.defined = 0;
    if (s.arbor > 0) {
      t.arbors[0] = a;
      g_current_tool.arbor = a;
    }
  }
  return s.tool;
}

}  // namespace

void reset_nccom_hook_states() { g_nccom_states = NccomHookStates{}; }

// The tool entry decides for all three: without it the holder and arbor hooks are not called
// either.
void nccom_hooks_for_line() {
  const NccomPlugin& p = g_nccom_plugin;
  if (!p.tool || !g_nccom_enabled || !table_has_tool_zero()) return;
  run_nccom_hooks(g_block_text, p.tool, p.toollen, p.arbor, &g_nccom_states);
  const NccomHookStates& s = g_nccom_states;
  // A hook that stays at state 2 keeps this condition true, so later lines select the temporary
  // tool again too.
  if (g_current_tool.temporary && (s.tool > 0 || s.holder > 0 || s.arbor > 0)) reselect_current_tool();
}

void nccom_hooks_for_file() {
  const NccomPlugin& p = g_nccom_plugin;
  if (!p.toolf || !g_nccom_enabled || !table_has_tool_zero()) return;
  // Only the tool result sets the two run flags; a holder or arbor alone does not.
  if (run_nccom_hooks(g_nc_path.c_str(), p.toolf, p.toollenf, p.arborf, nullptr) > 0) {
    g_tool_zero_defined_for_run = 1;
    g_keep_temporary_tool = 1;
  }
  if (g_current_tool.temporary) reselect_current_tool();
}

// Opens the program first, then asks for tool, holder and arbor, and takes the start point last. A
// kind below 0 or beyond the slots means there is no plug-in to start.
void start_plugin_reader() {
  const int32_t slot = g_nc_reader_kind;
  if (slot < 0 || slot >= PLUGIN_SLOTS) return;
  const ReaderPlugins& r = g_reader_plugins;
  if (r.open[slot]) entry<ReaderOpenFn>(r.open[slot])(g_nc_path.c_str());
  ToolTable& t = g_tool_table;
  if (r.tool[slot] && table_has_tool_zero()) {
    // A reference, unlike the copy in the hooks: the plug-in writes straight into row 0, so a
    // refused tool must be marked as not defined below.
    ToolRecord& rec = t.tools[0];
    rec.shape = 0;
    rec.name.reset();
    float sizes[2] = {rec.corner_radius, rec.reserved1};
    float angles[2] = {rec.side_angle, rec.upper_diameter};
    float extras[2] = {rec.chip_width, rec.reserved2};
    char name[kNameSize] = {};
    entry<ReaderToolFn>(r.tool[slot])(&rec.shape, &rec.diameter, sizes, &rec.edge_width, &rec.f_height,
                                      &rec.bottom_angle, angles, extras, &rec.flute_length, name, &t.shifts[0],
                                      &t.pens[0]);
    store_name(rec, name);
    tool_from_plugin_spec(rec, sizes, rec.bottom_angle, angles, extras);
    // A negative shape is the plug-in's way to give no tool. The conversion before this only
    // lowers codes of 100 and more, so the sign is still there to test.
    if (rec.shape >= 0) derive_tool_geometry(rec);
    if (rec.shape >= 0 && usable_tool(rec)) {
      rec.defined = 1;
      g_current_tool.tool = rec;
      // An unset shift or a negative pen leaves the current tool's own value in force.
      if (t.shifts[0] != TOOL_SHIFT_UNSET) g_current_tool.z_shift = t.shifts[0];
      if (t.pens[0] >= 0) {
        g_current_tool.pen = t.pens[0];
        g_current_tool.cut_color_code = pen_code(t.pens[0]);
      }
      g_current_tool.temporary = 1;
      g_current_tool.number = 0;
      g_spindle_tool = g_next_tool = 0;
      // Holder and arbor of the previous tool must not stay on the new one, so they are emptied
      // before the plug-in is asked. The arbor is only asked for when there is a holder entry.
      t.arbors[0] = ArborRecord{};
      t.lengths[0] = ToolLengthRecord{};
      g_current_tool.arbor = ArborRecord{};
      g_current_tool.length = ToolLengthRecord{};
      if (r.toollen[slot]) {
        ToolLengthRecord& h = t.lengths[0];
        float hs[3] = {0, 0, 0};
        entry<ReaderHolderFn>(r.toollen[slot])(&h.type, &h.protrusion, &h.neck_length, &h.taper_length, hs);
        holder_from_fields(h, hs);
        g_current_tool.length = h;
        if (r.arbor[slot]) {
          ArborRecord& a = t.arbors[0];
          entry<ReaderArborFn>(r.arbor[slot])(&a.defined, &a.kind, &a.steps, a.diameter, a.height, a.taper_flag);
          if (a.steps < 0) a.steps = 0;
          if (a.steps > ARBOR_MAX_STEPS) a.steps = ARBOR_MAX_STEPS;
          if (arbor_sizes_fault(a)) a.defined = 0;
          g_current_tool.arbor = a;
        }
      }
    } else {
      rec.defined = 0;
    }
  }
  if (g_current_tool.temporary) reselect_current_tool();
  if (r.startpoint[slot]) {
    double p[3] = {0, 0, 0};
    entry<ReaderStartPointFn>(r.startpoint[slot])(p);
    NcModalState& m = g_nc_modal;
    // Every copy of the position has to move together, as in reset_interpreter; otherwise the
    // first block would start from a different place than the control point.
    for (int a = 0; a < 3; a++) {
      m.start_point[a] = p[a];
      g_tool_move.from[a] = g_tool_move.to[a] = p[a];
      g_motion.start[a] = g_motion.end[a] = p[a];
      m.programmed_position[a] = p[a];
    }
    g_control_point = Vector{p[0], p[1], p[2]};
  }
}

// Decodes the plug-in's shape number and fills the record from the lists. A code of 100 or more
// carries an upper diameter in angles[1]: 102 becomes shape 2 with that diameter.
void tool_from_plugin_spec(ToolRecord& t, const float sizes[2], float bottom, const float angles[2],
                           const float extras[2]) {
  t.corner_radius = sizes[0];
  t.side_angle = angles[0];
  t.chip_width = extras[0];
  t.tip_diameter = 0;
  t.upper_diameter = 0;
  t.bottom_angle = bottom;
  // The codes 1100 and 1000 must be tested before the general case, which would only take 100 off
  // them. Code 1000 is the general shape without an upper diameter.
  if (t.shape == 1100) {
    t.shape = TOOL_GENERAL;
    t.upper_diameter = angles[1];
  } else if (t.shape == 1000) {
    t.shape = TOOL_GENERAL;
  } else if (t.shape >= 100) {
    t.shape -= 100;
    t.upper_diameter = angles[1];
  }
  // The T-throw shape is stored as flat, ball or bull, and its own values move to the reserved
  // fields. Diameter 10 with corner radius 2 gives an edge width of 3 and a bull shape; radius 5
  // gives a ball and 0 a flat.
  if (t.shape == TOOL_T_THROW) {
    t.reserved1 = sizes[1];
    t.reserved2 = extras[0];
    t.reserved3 = extras[1];
    if (t.flute_length < t.corner_radius) t.flute_length = t.corner_radius;
    t.chip_width = 0;
    t.f_height = t.corner_radius;
    t.side_angle = 0;
    t.edge_width = t.diameter * 0.5f - t.corner_radius;
    t.bottom_angle = 0;
    if (t.corner_radius == 0)
      t.shape = TOOL_FLAT;
    else if (t.corner_radius * 2 == t.diameter)
      t.shape = TOOL_BALL;
    else
      t.shape = TOOL_BULL;
  } else {
    t.reserved1 = t.reserved2 = t.reserved3 = 0;
  }
}

// The upper diameter shows only as 100 added to the code; its value is not among the outputs.
void tool_to_fields(const ToolRecord& t, int32_t& code, float sizes[2], float& angle, float extras[2]) {
  code = t.shape + (t.upper_diameter > 0 ? 100 : 0);
  sizes[0] = t.corner_radius;
  sizes[1] = 0;
  angle = t.side_angle;
  if (t.shape == TOOL_T_THROW) {
    sizes[1] = t.reserved1;
    extras[0] = t.reserved2;
    extras[1] = t.reserved3;
  } else {
    extras[0] = t.chip_width;
    extras[1] = 0;
  }
}

// The type must be set before the call, because it decides whether the angles are taken. For other
// types the record keeps the angles it had.
void holder_from_fields(ToolLengthRecord& h, const float slot[3]) {
  h.shank_diameter = slot[0];
  if (h.type == LENGTH_3) {
    h.a_angle = slot[1];
    h.b_angle = slot[2];
  }
}

void holder_to_fields(const ToolLengthRecord& h, float slot[3]) {
  slot[0] = h.shank_diameter;
  slot[1] = h.type == LENGTH_3 ? h.a_angle : 0.0f;
  slot[2] = h.type == LENGTH_3 ? h.b_angle : 0.0f;
}

// Recomputes the sizes that follow from others, per shape. Shapes without a case keep their
// values.
void derive_tool_geometry(ToolRecord& t) {
  switch (t.shape) {
    case TOOL_BALL:
      t.corner_radius = t.f_height = t.diameter * 0.5f;
      break;
    case TOOL_BULL:
      t.f_height = t.corner_radius;
      t.edge_width = t.diameter * 0.5f - t.corner_radius;
      break;
    case TOOL_TAPER_BALL: {
      t.bottom_angle = 0;
      const double a = t.side_angle * kDegree;
      // The width where the side line, tangent to the ball, meets the tip plane. Radius 5 with a
      // side angle of 30 degrees gives about 5.77, and an angle of 0 gives the full 10.
      t.diameter = static_cast<float>(2.0 * t.corner_radius *
                                      (std::cos(a) + std::sin(a) * std::tan(a) - std::tan(a)));
      limit_upper_diameter(t.diameter, t.corner_radius, 0, t.side_angle, t.flute_length, t.chip_width);
      break;
    }
    case TOOL_RADIUS: {
      const double r = t.corner_radius;
      // Half the width of the corner circle at height f_height. Diameter 20, radius 5 and height 2
      // give 4, so the edge width is 10 - 5 - 4 = 1. The max keeps a negative height from putting
      // a negative number under the root.
      const double w = t.f_height < r ? std::sqrt(std::max(0.0, r * r - (r - t.f_height) * (r - t.f_height))) : r;
      t.edge_width = static_cast<float>(t.diameter * 0.5 - r - w);
      break;
    }
    case TOOL_GENERAL:
      if (t.upper_diameter > 0)
        limit_upper_diameter(t.diameter, t.corner_radius, t.bottom_angle, t.side_angle, t.flute_length,
                             t.upper_diameter);
      break;
    default:
      break;
  }
}
