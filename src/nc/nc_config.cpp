/*
 * Gathers the settings the interpreter reads into g_nc_config, either from the tables
 * (load_nc_config) or from zeroed private memories (reset_nc_config_defaults). Plain values are
 * copied, so a later table change shows up after the next load. Offsets, work rows, scale factors
 * and F memory are pointers, so a write through the config lands in the table or in s_own. Loading
 * also fills the empty entries of g_nc_tool_services with the table lookups defined here.
 */
#include "nc/nc_config.h"

#include <strings.h>

#include <cstring>

#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"

NcConfig g_nc_config;
NcToolServices g_nc_tool_services;
int32_t g_nc_config_auto = 1;
int32_t g_tool_zero_defined_for_run = 0;
int32_t g_keep_temporary_tool = 0;

namespace {

// Memories used by tests that set the configuration up by hand.
struct OwnMemories {
  float h_geometry[1000], h_wear[1000], d_geometry[1000], d_wear[1000];
  float f_memory[1000];
  double work_offsets[201][3];
  double scale[3];
  float g73_d, g83_d;
};
// Must outlive the config, because after reset_nc_config_defaults the pointers in g_nc_config
// refer to it.
OwnMemories s_own;

// The search starts at tool 1, which leaves the result 0 free to mean no match. When two tools
// share a name, the lower number is returned.
int32_t table_find_tool_by_name(const char* text, int32_t length) {
  int32_t last = static_cast<int32_t>(g_tool_table.tools.size()) - 1;
  for (int32_t n = 1; n <= last; n++) {
    if (static_cast<size_t>(n) >= g_tool_table.tools.size()) break;
    const ToolRecord& t = g_tool_table.tools[static_cast<size_t>(n)];
    if (!t.defined || !t.name) continue;
    const std::string& name = *t.name;
    // Lengths are compared first, so "EM1" does not match a tool named "EM10".
    if (name.size() == static_cast<size_t>(length) && strncasecmp(name.data(), text, static_cast<size_t>(length)) == 0)
      return n;
  }
  return 0;
}

double table_current_tool_diameter() { return g_current_tool.tool.diameter; }
// The length H-CODE VALUE AUTO writes: the current tool's stick-out.
double table_current_tool_length() { return g_current_tool.length.protrusion; }

// Tool 0 is the program's own tool; a new run starts without it unless the
// NC-communication file hook defined it for this run.
void table_reset_tool_zero() {
  // The arrays are separate and may be empty, so each is tested before its entry 0 is touched.
  ToolTable& t = g_tool_table;
  if (!g_tool_zero_defined_for_run) {
    if (!t.tools.empty()) {
      t.tools[0].defined = 0;
      t.tools[0].shape = -1;
    }
    if (!t.pens.empty()) t.pens[0] = -1;
    if (!t.shifts.empty()) t.shifts[0] = TOOL_SHIFT_UNSET;
    if (!t.arbors.empty()) t.arbors[0].defined = 0;
    if (!t.lengths.empty()) t.lengths[0] = ToolLengthRecord{};
  }
  // Cleared whether or not tool 0 was kept; the two flags act independently.
  if (!g_keep_temporary_tool) g_current_tool.temporary = 0;
}

}  // namespace

void reset_nc_config_defaults() {
  // Assigning a fresh record also drops old strings and pointers, so the memories have to be
  // attached after it.
  g_nc_config = NcConfig{};
  memset(&s_own, 0, sizeof s_own);
  // The memset leaves factors of 0; 1 is the neutral scale.
  s_own.scale[0] = s_own.scale[1] = s_own.scale[2] = 1.0;
  s_own.g73_d = s_own.g83_d = 1.0f;
  NcConfig& c = g_nc_config;
  c.h_geometry = s_own.h_geometry;
  c.h_wear = s_own.h_wear;
  c.d_geometry = s_own.d_geometry;
  c.d_wear = s_own.d_wear;
  c.f_memory = s_own.f_memory;
  c.work_offsets = s_own.work_offsets;
  c.scale = s_own.scale;
  c.g73_d = &s_own.g73_d;
  c.g83_d = &s_own.g83_d;
}

void load_nc_config() {
  NcConfig& c = g_nc_config;
  const ControllerTable& t = g_controller;
  c.dialect = t.dialect;
  c.osp = t.product.osp;
  c.siemens = t.product.siemens;
  c.mazak = t.product.mazak;
  c.heidenhain = t.product.heidenhain;
  // A zero or negative count falls back to 1000, so with that value X1500 without a point means
  // 1.5 mm.
  c.unit = t.unit > 0 ? t.unit : 1000;
  c.unit_scale = t.unit_scale > 0 ? t.unit_scale : 1000;
  c.unit_deg = t.unit_deg > 0 ? t.unit_deg : 1000;
  c.decimal_point = t.decimal_point;
  c.initial_plane = t.initial_plane;
  c.return_level = t.return_level;
  c.check_f0 = t.check_f0;
  c.r_tolerance = t.r_tolerance;
  c.feedrate = t.feedrate;
  c.tool_offset_memory = t.tool_offset_memory;
  c.g92mode = t.g92mode;
  c.g49mode = t.g49mode;
  c.g00mode = t.g00mode;
  c.pre_read = t.pre_read;
  c.run_type_memory = t.run_type_memory;
  c.d_code_value_auto = t.d_code_value_auto;
  c.h_code_value_auto = t.h_code_value_auto;
  c.cycle_l0_ignore = t.cycle_l0_ignore;
  c.cycle_k0_ignore = t.cycle_k0_ignore;
  c.eor = static_cast<char>(t.eor);
  c.check_radius_list = t.check_radius_offset.list;
  c.code_check = t.code_check;
  c.check_char = t.check_char;
  for (int32_t i = 0; i < 10; i++) c.block_skip[i] = t.optional_block_skip.switches[i];
  c.block_skip_any = t.optional_block_skip.any;
  c.stop_option = t.stop_option;
  // Entries are appended below, so without the clear each reload would add the words again.
  c.stop_strings.clear();
  for (int32_t i = 0; i < t.stop_character.count && i < CTL_MAX_STOP_WORDS; i++)
    c.stop_strings.push_back(t.stop_character.words[i]);
  c.replace.clear();
  for (int32_t i = 0; i < g_replace_pairs.count && i < CTL_MAX_REPLACE_PAIRS; i++)
    c.replace.push_back({g_replace_pairs.pairs[i].from, g_replace_pairs.pairs[i].to});
  for (int32_t a = 0; a < 3; a++) {
    c.scale_effect[a] = t.scale_effect[a];
    c.char_letter[a] = t.axis_letters.char_letter[a];
    c.arc_letter[a] = t.axis_letters.arc_letter[a];
    c.code_sign[a] = t.axis_letters.code_sign[a];
  }
  // Taken from g_controller rather than t, because t is const and the interpreter writes through
  // this pointer.
  c.scale = g_controller.scale;
  c.rotation_angle = t.rotation_angle;
  c.plane_map[0] = g_plane_map.g17;
  c.plane_map[1] = g_plane_map.g18;
  c.plane_map[2] = g_plane_map.g19;
  c.h_geometry = g_tool_offsets.h_geometry;
  c.h_wear = g_tool_offsets.h_wear;
  c.d_geometry = g_tool_offsets.d_geometry;
  c.d_wear = g_tool_offsets.d_wear;
  c.f_memory = g_controller.f_memory;
  c.work_offsets = g_work_offsets;
  c.g73_d = &g_controller.g73_d;
  c.g83_d = &g_controller.g83_d;
  for (int32_t i = 0; i < CTL_CYCLE_CODES && i < 100; i++) c.cycle_clearance[i] = t.cycle_clearance[i];
  for (int32_t p = 0; p < 4; p++) {
    c.ref_defined[p] = t.reference_points.flag[p];
    for (int32_t a = 0; a < 3; a++) c.ref_point[p][a] = t.reference_points.point[p][a];
  }
  // Digits are split off the T word under direct tool change with T code mode 4; other settings
  // give -1.
  c.t_offset_digits = (g_machine.atc_type == ATC_DIRECT && g_machine.t_code_mode == 4) ? g_machine.t_code_offset_digits : -1;
  // Entry 0 is not a magazine tool: 41 entries give 40, and an empty table gives -1.
  c.max_magazine = static_cast<int32_t>(g_tool_table.tools.size()) - 1;
  // A service that was assigned beforehand is kept; just the empty pointers receive a default.
  if (!g_nc_tool_services.find_tool_by_name) g_nc_tool_services.find_tool_by_name = table_find_tool_by_name;
  if (!g_nc_tool_services.current_tool_diameter) g_nc_tool_services.current_tool_diameter = table_current_tool_diameter;
  if (!g_nc_tool_services.current_tool_length) g_nc_tool_services.current_tool_length = table_current_tool_length;
  if (!g_nc_tool_services.reset_tool_zero) g_nc_tool_services.reset_tool_zero = table_reset_tool_zero;
}
