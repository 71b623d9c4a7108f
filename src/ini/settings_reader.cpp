// read_ini_settings: every key of the INI, once, at start-up.
//
// Keys are read group by group in a fixed order, and within a group in the
// order the sections list them: later keys depend on earlier ones (PITCH(MOVE)
// on PITCH(WORK), the six editors on EXEC_PROGRAM, ARBOR CHECK on
// INTERFERENCE), and the two [Define] parts are interleaved with the other
// sections.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/program_state.h"
#include "common/control_point.h"
#include "common/file_helpers.h"
#include "common/text_parse.h"
#include "records/check_modes.h"
#include "platform/c_locale.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "platform/modules.h"
#include "platform/profile.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "settings/settings_hooks.h"
#include "settings/settings_internal.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/status_panels.h"
#include "view/view_state.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "workmodel/dmf_file.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

using settings_detail::value_is;

namespace {

// 180 divided by pi. set_light multiplies the radians from acos and asin by it, so the stored
// azimuth and tilt are degrees.
constexpr double kDegreesPerRadian = 57.29577951308232;
// Upper bound in read_band_count: on a machine with 128 processors, "ON" gives 64 bands.
constexpr int32_t kMaxThreads = 64;
// Upper bound for MAX MAGAZINE in read_define_second; the lower bound there is 1.
constexpr int32_t kMaxMagazine = 9999;

// Looks the key up in g_ini_path at each call, so locate_files must have settled that path before
// the first read. A missing key yields default_value, which then goes through the same parsing as
// text from the file; write a new default in the file's own syntax.
std::string get(const char* section, const char* key, const char* default_value) {
  std::string value;
  get_private_profile_string(section, key, default_value, value, g_ini_path.c_str());
  return value;
}

// For keys that hold a plain whole number, as in [Save]. Numbers that follow a word or need a
// range check are read as text through get instead.
int32_t get_int(const char* section, const char* key, int32_t default_value) {
  return get_private_profile_int(section, key, default_value, g_ini_path.c_str());
}

// The limit counts bytes, not characters. Shorter text passes unchanged, so "txt" with a limit of
// 9 stays "txt".
std::string cut(std::string text, size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

// Separators as characters: a CP932 trail byte 0x5C is none.
bool has_separator(const std::string& path) { return path_has_separator(path); }

// Lets the folder be joined to a file name by plain concatenation, as find_message_file and
// locate_files do. A folder that already ends in a separator is returned as it came.
std::string with_separator(std::string dir) {
  if (!path_ends_with_separator(dir)) dir.push_back('/');
  return dir;
}

// The start value 0 is the result when the reader stores nothing, so a key without a number counts
// as 0 and not as its default. Callers that cannot take 0 check afterwards, as OPTIMIZE DOTS does.
float read_float_value(const std::string& value) {
  int pos = 0;
  float out = 0.0f;
  read_float_at(pos, value.c_str(), out);
  return out;
}

// Three numbers: the first found, then one after each of the next commas.
Vector read_vector_value(const std::string& value) {
  // pos carries the place reached from one read to the next, so the calls must stay in x, y, z
  // order. "(0.0,0.0,100.0)" gives z = 100; a component the readers do not store stays 0.
  int pos = 0;
  Vector v{0.0, 0.0, 0.0};
  read_double_at(pos, value.c_str(), v.x);
  read_double_after_comma(pos, value.c_str(), v.y);
  read_double_after_comma(pos, value.c_str(), v.z);
  return v;
}

// threadnc, MULTI THREAD and threadno: "NO"/"OFF" none, "ON"/"YES" one band
// per processor, else the number given (kept within 0..64 so that a stray
// value cannot ask for a negative or absurd number of threads).
int32_t read_band_count(const std::string& value, int32_t current) {
  int32_t n = current;
  if (value_is(value, "NO") || value_is(value, "OFF"))
    n = 0;
  else if (value_is(value, "ON") || value_is(value, "YES"))
    n = std::max<int32_t>(g_cpu_count, 1);
  else
    n = c_atoi(value.c_str());
  // The clamp covers the words as well as typed numbers: "-3" becomes 0 and "500" becomes 64.
  return std::clamp<int32_t>(n, 0, kMaxThreads);
}

// TOOL CLEARANCE and ARBOR CLEARANCE.
void read_clearance(const std::string& value, int32_t& mode, double& number) {
  // number is written in the last branch alone. With NO or YES it keeps what the caller's field
  // held, so a reader of the setting must look at mode before using it.
  if (value_is(value, "NO")) {
    mode = 0;
  } else if (value_is(value, "YES")) {
    mode = 1;
  } else {
    // Any other text is taken as the clearance itself: "2.5" gives mode 2 with number 2.5.
    mode = 2;
    number = c_atof(value.c_str());
  }
}

// NEW CONTROL POINT(D): 7 characters of each word; another value keeps the field.
void read_control_point_mode(const std::string& value, int32_t& field) {
  // There is no final else: an unknown word leaves the field as it was, so the initial value of
  // the settings record stands.
  if (value_is(value, "BOX-TOP", 7))
    field = 0;
  else if (value_is(value, "CURRENT", 7))
    field = 1;
  else if (value_is(value, "SPECIFY", 7))
    field = 2;
}

// "NO" 0, "OUTPUT" 1, "STOP" 3 (pause), anything else 2 (stop).
int32_t read_limit_check(const std::string& value) {
  // The codes do not follow the order of severity in the words: an unrecognised word such as "YES"
  // falls through to 2, and 3 is reserved for STOP. length_report_wanted looks for exactly 1 in
  // the height and chip width checks filled from here.
  if (value_is(value, "NO")) return 0;
  if (value_is(value, "OUTPUT")) return 1;
  if (value_is(value, "STOP")) return 3;
  return 2;
}

}  // namespace

// The current folder is tried before the program's, so a local file wins over the installed one.
// Both folder strings must already end in a separator. An empty result means neither file could be
// opened, and locate_files uses that to choose the language.
std::string find_message_file() {
  for (const std::string& folder : {g_current_dir, g_program_dir}) {
    const std::string path = folder + "voxmil.mes";
    if (can_open_for_reading(path)) return path;
  }
  return {};
}

namespace {

// Settles the paths on which the later reads depend. The steps build on each other: the INI's
// fallback needs the program folder, and the language test searches both folders, so neither may
// move ahead of them.
void locate_files() {
  // 1. The current folder and the INI.
  g_current_dir = with_separator(get_current_dir());
  // A name with a separator is used as given; a bare name such as "voxmil.ini" is placed in the
  // current folder.
  g_ini_path = has_separator(g_ini_file_name) ? g_ini_file_name : g_current_dir + g_ini_file_name;

  // 2. The program's folder: where the running executable is.
  g_program_dir = program_folder();
  // A result of two characters or fewer, an empty one included, counts as no folder found. The
  // current folder then stands in, so that the joins below still produce a usable path.
  if (g_program_dir.size() <= 2) g_program_dir = g_current_dir;

  // 3. An INI that does not open here is looked for (and later written) in
  // the program folder. An absolute name stays where the user put it.
  if (!can_open_for_reading(g_ini_path)) {
    // The empty test must come first, because it guards the look at character 0. A relative name
    // is appended to the program folder even when it contains folders itself: "cfg/a.ini" becomes
    // the program folder plus "cfg/a.ini". The new path is not tested again, so it may name a file
    // that does not exist yet.
    if (!g_ini_file_name.empty() && is_path_separator(g_ini_file_name[0]))
      g_ini_path = g_ini_file_name;
    else
      g_ini_path = g_program_dir + g_ini_file_name;
  }

  // 4. The help file.
  static const char kHelpIndex[] = "HELP/index.htm";
  // The first attempt is relative to the process's working folder. If it opens, the relative path
  // itself is stored; otherwise the path under the program folder is stored without testing it.
  g_help_index_path = can_open_for_reading(kHelpIndex) ? std::string(kHelpIndex) : g_program_dir + kHelpIndex;

  // 5. The language, before the first key or table can be reported; the
  // menu texts of the file are read when the main window is made.
  if (!find_message_file().empty()) g_language_english = 1;
}

// These folders must be read before read_table_files, which resolves the three table names against
// them. Each one falls back to the current folder on its own.
void read_table_folders() {
  TableSettings& t = g_settings.table;
  t.target_ttl_dir = get("Table", "Target_TTLdir", g_current_dir.c_str());
  t.target_ctl_dir = get("Table", "Target_CTLdir", g_current_dir.c_str());
  t.target_mtl_dir = get("Table", "Target_MTLdir", g_current_dir.c_str());
}

// Many flags here are only ever raised or lowered away from their initial value, never set back. A
// second read without reset_settings in between would therefore keep an old ON even if the key now
// says OFF.
void read_dmf_data() {
  DmfDataSettings& d = g_settings.dmf_data;
  const SettingsCommandLine& cl = g_settings_command_line;
  d.target_dmf_dir = get("DMFdata", "Target_DMFdir", g_current_dir.c_str());
  // The working folder for model files starts as the configured one, in a separate field, so that
  // it can change without altering the setting.
  d.work_file_dir = d.target_dmf_dir;

  std::string v = get("DMFdata", "SAVE_LEVEL", "1");
  // Only the first character counts, and anything but '2' or '3' is level 1. An empty value is
  // fine too, since index 0 of an empty string reads as the terminating null.
  d.save_level = v[0] == '2' ? 2 : v[0] == '3' ? 3 : 1;

  v = get("DMFdata", "DATA_LEVEL", "1");
  // The level combines two switches: 2 turns the NC search off, 3 turns the backup off, 4 turns
  // off both, and any other value leaves both as they were.
  if (v[0] == '2' || v[0] == '4') d.nc_search_enabled = 0;
  if (v[0] == '3' || v[0] == '4') d.backup_enabled = 0;

  if (value_is(get("DMFdata", "STL FILTER", "OFF"), "ON")) d.stl_filter = 1;
  if (value_is(get("DMFdata", "BOTTOM FILTER", "OFF"), "ON")) d.bottom_filter = 1;
  if (value_is(get("DMFdata", "STL CHECK", "OFF"), "ON")) d.stl_check = 1;
  if (value_is(get("DMFdata", "VALUE TYPE", "REAL"), "INT")) d.value_type_int = 1;

  // A box from the command line replaces both keys together; reading either one here would
  // overwrite it.
  if (!cl.work_box_given) {
    parse_initial_size(get("DMFdata", "INITIAL SIZE", "(0,0,0,100,100,30)").c_str());
    parse_initial_size2(get("DMFdata", "INITIAL SIZE2", "(LEFT,100,0,0,FRONT,200,0,0,BOTTOM,50,0,0)").c_str());
  }

  // The model is taken from the first source that is not empty: the command line, then BASIC
  // MODEL, then BASIC DMF. With all three empty, basic_model_set and the path stay untouched.
  std::string model = cl.basic_model;
  if (model.empty()) {
    model = get("DMFdata", "BASIC MODEL", "");
    if (model.empty()) model = get("DMFdata", "BASIC DMF", "");
  }
  if (!model.empty()) {
    d.basic_model_set = 1;
    // A name from any of the three sources is resolved against target_dmf_dir, which therefore has
    // to be read earlier in this function. The hook receives the resolved path and is optional,
    // hence the null test.
    d.basic_model = resolve_table_path(d.target_dmf_dir, model);
    if (g_settings_hooks.set_basic_model_path) g_settings_hooks.set_basic_model_path(d.basic_model);
  }

  if (value_is(get("DMFdata", "SHARE MODE", "NO"), "YES")) d.share_mode = 1;
  d.share_name = cut(get("DMFdata", "SHARE NAME", "VOXMILDMF"), 35);
  d.sync_display = c_atoi(get("DMFdata", "SYNC DISPLAY", "0").c_str());
  // The display can follow only a shared model, so a SYNC DISPLAY number has no effect without
  // SHARE MODE and is cleared here. This must stay after both keys are read.
  if (!d.share_mode) d.sync_display = 0;
}

void read_nc_data() { g_settings.nc_data.target_nc_dir = get("NCdata", "Target_NCdir", g_current_dir.c_str()); }

// Unlike the table folders, the three target folders default to an empty string and not to the
// current folder.
void read_output_data() {
  OutputDataSettings& o = g_settings.output_data;
  o.target_log_dir = get("OUTPUTdata", "Target_LOGdir", "");
  o.target_length_dir = get("OUTPUTdata", "Target_LENGTHdir", "");
  o.target_verify_dir = get("OUTPUTdata", "Target_VERIFYdir", "");
  o.verify_suffix = cut(get("OUTPUTdata", "VERIFY SUFFIX", "txt"), 9);
  // The value 1 makes open_tool_length_report extend the existing report in place; with any other
  // value the report is written anew and replaces the old one when it is closed.
  if (value_is(get("OUTPUTdata", "CREATE MODE(LENGTH)", "NEW"), "APPEND", 5)) o.create_mode_length = 1;
  if (value_is(get("OUTPUTdata", "CREATE MODE(VERIFY)", "NEW"), "APPEND", 5)) o.create_mode_verify = 1;
  std::string v = get("OUTPUTdata", "NAMING MODE(LENGTH)", "NO");
  // length_report_path uses this number: 0 names the report after the first check set to OUTPUT, 1
  // always takes length.txt, and 2 derives the name from the NC program's path. The verify mode
  // below has no 0; its unknown words give 1.
  o.naming_mode_length = value_is(v, "FIXED") ? 1 : value_is(v, "AUTO") ? 2 : 0;
  o.naming_mode_verify = value_is(get("OUTPUTdata", "NAMING MODE(VERIFY)", "FIXED"), "AUTO") ? 2 : 1;
  o.machine_type = value_is(get("OUTPUTdata", "MACHINE TYPE", "MC"), "LATHE") ? 2 : 1;
}

void read_optimize() {
  OptimizeSettings& o = g_settings.optimize;
  o.v_value = value_is(get("Optimize", "V-VALUE", "VOLUME"), "TORQUE") ? 1 : 0;
  std::string v = get("Optimize", "OPT-CUT", "OPTIMIZE");
  // ESCAPE is 2 here but 1 in OPT-AIRCUT below, so the two fields cannot share a decoder or be
  // compared with each other. Here an unknown word means 1; there it means 3.
  o.opt_cut = value_is(v, "NO") ? 0 : value_is(v, "ESCAPE") ? 2 : 1;
  v = get("Optimize", "OPT-AIRCUT", "ESCAPE");
  o.opt_aircut = value_is(v, "NO") ? 0 : value_is(v, "ESCAPE") ? 1 : value_is(v, "MAXOPTF") ? 2 : 3;
  v = get("Optimize", "CUT-DATA", "NO");
  // BINARY-OPEN must be tested before BINARY, the word it starts with, so that a match on the
  // leading characters cannot claim it as 3. Words outside the list give 2.
  o.cut_data = value_is(v, "NO")            ? 0
               : value_is(v, "YES")         ? 1
               : value_is(v, "BINARY-OPEN") ? 4
               : value_is(v, "BINARY")      ? 3
                                            : 2;
  o.cut_data_name_mode = value_is(get("Optimize", "CUT-DATA NAME MODE", "FIXED"), "AUTO") ? 1 : 0;
  o.cut_data_suffix_txt = cut(get("Optimize", "CUT-DATA SUFFIX(TXT)", "TXT"), 11);
  o.cut_data_suffix_bin = cut(get("Optimize", "CUT-DATA SUFFIX(BIN)", "BIN"), 11);
  v = get("Optimize", "OPT-NC", "OPEN");
  o.opt_nc = value_is(v, "NO") ? 0 : value_is(v, "YES") ? 1 : 2;
  o.opt_nc_name_mode = value_is(get("Optimize", "OPT-NC NAME MODE", "FIXED"), "AUTO") ? 1 : 0;
  o.opt_nc_suffix = cut(get("Optimize", "OPT-NC SUFFIX", "ONC"), 15);
  // An ESCAPE-HEIGHT key that is missing gives 3.0, while one present without a number gives
  // whatever read_float_value makes of it, normally 0.
  o.escape_width = read_float_value(get("Optimize", "ESCAPE-WIDTH", "0.0"));
  o.escape_height = read_float_value(get("Optimize", "ESCAPE-HEIGHT", "3.0"));
  o.target_opt_nc_dir = get("Optimize", "Target_OPT-NCdir", "");
  o.target_cut_data_dir = get("Optimize", "Target_CUT-DATAdir", "");
  o.peak_filter = value_is(get("Optimize", "PEAK FILTER", "ON"), "OFF") ? 0 : 1;
  // This has no key of its own; it is put to zero at each read.
  o.v_approach = 0.0f;
}

// The light as a unit vector with its azimuth and tilt in degrees. A zero
// vector has no direction: the light then comes from straight above.
void set_light(Vector v) {
  // For (1,0,1) the length is about 1.414, the unit vector (0.707, 0, 0.707), the azimuth 0 and
  // the tilt 45 degrees.
  double len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Written as a negated comparison so that a NaN length is caught together with zero. The finite
  // test covers components so large that their squares overflow; dividing by infinity would leave
  // no direction.
  if (!(len > 0.0) || !std::isfinite(len)) {
    v = {0.0, 0.0, 1.0};
    len = 1.0;
  }
  g_view.light[0] = v.x / len;
  g_view.light[1] = v.y / len;
  g_view.light[2] = v.z / len;
  // The horizontal part of the unit vector. It is the divisor for the azimuth and the sine of the
  // angle away from the Z axis.
  const double h = std::sqrt(g_view.light[0] * g_view.light[0] + g_view.light[1] * g_view.light[1]);
  // With no horizontal part the azimuth is undefined and the division below would be 0/0, so both
  // angles are set to zero and the function ends here.
  if (h == 0.0) {
    g_view.light_azimuth = 0.0;
    g_view.light_tilt = 0.0;
    return;
  }
  // Rounding can push the quotient slightly past 1, where acos returns NaN; the clamp prevents
  // that.
  double az = std::acos(std::clamp(g_view.light[0] / h, -1.0, 1.0)) * kDegreesPerRadian;
  // acos covers only 0 to 180 degrees, so the sign of y selects the other half of the circle. For
  // (0,-1,0) acos gives 90, which becomes 270.
  if (g_view.light[1] < 0.0) az = 360.0 - az;
  g_view.light_azimuth = az;
  g_view.light_tilt = std::asin(std::clamp(h, -1.0, 1.0)) * kDegreesPerRadian;
}

void read_define_view() {
  DefineSettings& d = g_settings.define;
  set_light(read_vector_value(get("Define", "LIGHT VECTOR", "(0.0,0.0,1.0)")));
  g_optimize_drawing = value_is(get("Define", "OPTIMIZE DRAWING", "YES"), "YES") ? 1 : 0;
  g_optimize_dots = read_float_value(get("Define", "OPTIMIZE DOTS", "3"));
  // The negated test raises NaN to 1 along with zero, negative and fractional values below 1.
  if (!(g_optimize_dots >= 1.0f)) g_optimize_dots = 1.0f;
  g_mesh_mode = value_is(get("Define", "MESH MODE", "NO"), "YES") ? 1 : 0;
  std::string v = get("Define", "DISPLAY GUIDANCE", "DETAIL");
  d.display_guidance = value_is(v, "NO") ? 0 : value_is(v, "YES") ? 1 : 2;

  // A target area needs a box with an extent; anything less leaves it off.
  v = get("Define", "TARGET AREA", "NO");
  if (value_is(v, "NO")) {
    d.target_area.on = 0;
  } else {
    // The box is built in a local copy and assigned whole, with its on flag already decided. The
    // six numbers are read in the order minimum x, y, z, then maximum x, y, z, with pos moving
    // along the text.
    TargetArea a;
    int pos = 0;
    const char* t = v.c_str();
    read_double_at(pos, t, a.min_x);
    read_double_after_comma(pos, t, a.min_y);
    read_double_after_comma(pos, t, a.min_z);
    read_double_after_comma(pos, t, a.max_x);
    read_double_after_comma(pos, t, a.max_y);
    read_double_after_comma(pos, t, a.max_z);
    // X and Y need a real width, but Z may be flat: (0,0,0,50,50,0) is on, while (0,0,0,0,50,10)
    // is off because its X range is empty.
    a.on = (a.min_x < a.max_x && a.min_y < a.max_y && a.min_z <= a.max_z) ? 1 : 0;
    d.target_area = a;
  }

  g_color_mode = value_is(get("Define", "COLOR MODE", "TOOL-PEN"), "TOOL-PEN", 8) ? 0 : 1;
  g_tool_top_color_mode = value_is(get("Define", "TOOL-TOP COLOR MODE", "SPECIFIED"), "PEN") ? 0 : 1;
  // The key names, the default texts and color_at are all indexed by the same i, so a new colour
  // needs the same position in each of them.
  for (int i = 0; i < COLOR_COUNT; ++i)
    read_ini_color(settings_detail::kColorKeys[i], settings_detail::kColorDefaults[i], color_at(g_colors, i));

  d.work_margin[0] = read_float_value(get("Define", "WORK MARGIN(X)", "0.0"));
  d.work_margin[1] = read_float_value(get("Define", "WORK MARGIN(Y)", "0.0"));
  d.work_margin[2] = read_float_value(get("Define", "WORK MARGIN(Z)", "0.0"));
  // A control point given on the command line stands; the key is then not read at all.
  if (!g_settings_command_line.control_point_given)
    g_control_point = read_vector_value(get("Define", "CONTROL POINT", "(0.0,0.0,0.0)"));
  read_control_point_mode(get("Define", "NEW CONTROL POINTD", "BOX-TOP"), d.new_control_point_d);
  read_control_point_mode(get("Define", "NEW CONTROL POINT", "BOX-TOP"), d.new_control_point);
  d.specified_point_d = read_vector_value(get("Define", "SPECIFIED POINTD", "(0.0,0.0,100.0)"));
  d.specified_point = read_vector_value(get("Define", "SPECIFIED POINT", "(0.0,0.0,100.0)"));
  v = get("Define", "TOOL BASE POINT", "BOTTOM");
  d.tool_base_point = value_is(v, "BALL-CENTER")  ? 1
                      : value_is(v, "F-CENTER")   ? 2
                      : value_is(v, "LENGTH-TOP") ? 3
                      : value_is(v, "ARBOR-TOP")  ? 4
                                                  : 0;
}

// Fills the work pitch first, since an automatic move pitch is a multiple of it. For both pitches
// a stored 0.0 means that nothing has been set yet, so a repeated read keeps the earlier values
// unless the settings are reset.
void read_define_pitches() {
  DefineSettings& d = g_settings.define;
  d.minimum_pitch_work = c_atof(get("Define", "MINIMUM PITCH(WORK)", "0.001").c_str());

  // A pitch of 0 or below zero would divide by zero or never end later; such
  // a value keeps 1.0. MINIMUM PITCH(WORK) bounds only the automatic choice:
  // a fixed pitch is taken as it is given, as -P takes it.
  // A number the steps or the cells cannot take is said; a value that reads
  // as 0 (none, or no number) takes the default as it always did.
  auto refuse_pitch = [&](const char* key, double p) {
    if (p == 0.0) return;
    char text[256];
    std::snprintf(text, sizeof text,
                  lang_text("[Define] %s must be from %g to %g mm. 1.0 is used.",
                            "[Define] %s は %g から %g mm にしてください。1.0 を使います。"),
                  key, PITCH_MIN, PITCH_MAX);
    // The INI's path is the caption, so the user sees which file holds the value.
    message_box(g_main_window, text, g_ini_path.c_str(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
  };
  // The command line sets the pitch in force together with the setting; the
  // key counts only when it did not.
  if (d.pitch_work == 0.0) {
    std::string v = get("Define", "PITCH(WORK)", "1.0");
    double pitch = 1.0;
    // The cell count follows the word directly: "AUTO5000" asks for 5000 cells. A bare "AUTO"
    // leaves an empty text after the fourth character, which reads as 0 and becomes 20000. The
    // pitch itself stays at 1.0 here.
    if (value_is(v, "AUTO")) {
      d.pitch_work_auto = 1;
      d.auto_pitch_cells = c_atoi(v.c_str() + 4);
      if (d.auto_pitch_cells <= 0) d.auto_pitch_cells = 20000;
    } else {
      d.pitch_work_auto = 0;
      pitch = c_atof(v.c_str());
      if (!pitch_in_range(pitch)) {
        refuse_pitch("PITCH(WORK)", pitch);
        pitch = 1.0;
      }
    }
    // The grid's pitch and the setting are written together, because the move pitch below
    // multiplies the grid's value and later code may look at either.
    g_work_grid.pitch = pitch;
    d.pitch_work = pitch;
  }
  if (d.pitch_move == 0.0) {
    std::string v = get("Define", "PITCH(MOVE)", "1.0");
    if (value_is(v, "AUTO")) {
      d.pitch_move_auto = 1;
      // With a work pitch of 0.5, "AUTO3" gives a factor of 3 and a move pitch of 1.5. A missing,
      // negative or infinite factor becomes 1.0, so the two pitches are then equal.
      d.pitch_move_factor = c_atof(v.c_str() + 4);
      if (!(d.pitch_move_factor > 0.0) || !std::isfinite(d.pitch_move_factor)) d.pitch_move_factor = 1.0;
      d.pitch_move = d.pitch_move_factor * g_work_grid.pitch;
    } else {
      d.pitch_move_auto = 0;
      d.pitch_move = c_atof(v.c_str());
    }
    // This tests the resulting pitch, not the factor: a valid factor can still lead out of range
    // once it is multiplied by the work pitch.
    if (!pitch_in_range(d.pitch_move)) {
      refuse_pitch("PITCH(MOVE)", d.pitch_move);
      // An automatic pitch keeps following the work pitch, by 1.0.
      if (d.pitch_move_auto) d.pitch_move_factor = 1.0;
      // The automatic case falls back to the work pitch and not to 1.0, in step with the factor
      // just reset. With a work pitch of 0.5 the move pitch becomes 0.5.
      d.pitch_move = d.pitch_move_auto ? g_work_grid.pitch : 1.0;
    }
  }

  // These values are stored as read, with no range check in this function.
  HandToolSettings& h = d.hand_tools;
  h.welding_height = static_cast<float>(c_atof(get("Define", "WELDING(HEIGHT)", "0.5").c_str()));
  h.welding_width = static_cast<float>(c_atof(get("Define", "WELDING(WIDTH)", "5.0").c_str()));
  h.welding_pen = c_atoi(get("Define", "WELDING(PEN)", "0").c_str());
  h.grinder_depth = static_cast<float>(c_atof(get("Define", "GRINDER(DEPTH)", "1.0").c_str()));
  h.grinder_width = static_cast<float>(c_atof(get("Define", "GRINDER(WIDTH)", "3.0").c_str()));
  h.grinder_pen = c_atoi(get("Define", "GRINDER(PEN)", "0").c_str());
  h.paper_depth = static_cast<float>(c_atof(get("Define", "PAPER(DEPTH)", "0.1").c_str()));
  h.paper_width = static_cast<float>(c_atof(get("Define", "PAPER(WIDTH)", "1.0").c_str()));
  h.paper_pen = c_atoi(get("Define", "PAPER(PEN)", "0").c_str());
  h.brush_width = static_cast<float>(c_atof(get("Define", "BRUSH(WIDTH)", "1.0").c_str()));
  h.hera_width = static_cast<float>(c_atof(get("Define", "HERA(WIDTH)", "1.0").c_str()));
}

void read_define_checks() {
  CheckModes& c = g_check_modes;
  std::string v = get("Define", "INTERFERENCE", "YES");
  // One word sets two checks. The arbor value is provisional, as ARBOR CHECK may replace it below;
  // TOOL, for example, leaves arbor at 1, the same number that ARBOR CHECK = OUTPUT gives and that
  // length_report_wanted looks for.
  if (value_is(v, "NO")) {
    c.rapid = 0, c.arbor = 1;
  } else if (value_is(v, "TOOL")) {
    c.rapid = 1, c.arbor = 1;
  } else if (value_is(v, "ARBOR")) {
    c.rapid = 0, c.arbor = 3;
  } else if (value_is(v, "STOP")) {
    c.rapid = 2, c.arbor = 3;
  } else {
    c.rapid = 1, c.arbor = 3;
  }
  v = get("Define", "LENGTH TYPE", "TYPE1");
  g_settings.define.length_type = value_is(v, "TYPE2") ? 2 : value_is(v, "TYPE3") ? 3 : value_is(v, "TYPE4") ? 4 : 1;

  // The default "NG" matches none of the words, and there is no final else, so a missing key keeps
  // the arbor value chosen by INTERFERENCE. Moving this block above INTERFERENCE would lose the
  // user's explicit choice.
  v = get("Define", "ARBOR CHECK", "NG");
  if (value_is(v, "NO"))
    c.arbor = 0;
  else if (value_is(v, "OUTPUT"))
    c.arbor = 1;
  else if (value_is(v, "CUT"))
    c.arbor = 2;
  else if (value_is(v, "YES"))
    c.arbor = 3;
  else if (value_is(v, "STOP"))
    c.arbor = 4;

  c.height = read_limit_check(get("Define", "HEIGHT CHECK", "NO"));
  c.chip_w = read_limit_check(get("Define", "CHIP-W CHECK", "NO"));
  v = get("Define", "SPINDLE CHECK", "NO");
  // The codes differ from read_limit_check: STOP is 2 here and 3 there, so this key cannot go
  // through that helper.
  c.spindle = value_is(v, "NO") ? 0 : value_is(v, "STOP") ? 2 : 1;
  // Has to follow the last check, since it looks at the whole record. The flag is raised but not
  // cleared here.
  if (any_check_pauses(c)) g_stop_on_check = 1;

  v = get("Define", "RAPID FEEDRATE", "999999999.0");
  // NO means no limit of its own and gives the same large number as a missing key.
  c.rapid_feedrate = value_is(v, "NO") ? 999999999.0 : c_atof(v.c_str());
  read_clearance(get("Define", "TOOL CLEARANCE", "NO"), c.clearance_mode, c.clearance);
  read_clearance(get("Define", "ARBOR CLEARANCE", "NO"), g_settings.define.arbor_clearance.mode,
                 g_settings.define.arbor_clearance.value);
}

// On and off words of BASIC AXIS and PROGRESS BAR.
int32_t read_yes_no_on_off(const std::string& v) {
  // An unrecognised word counts as on; only NO and OFF switch the item off.
  if (value_is(v, "NO")) return 0;
  if (value_is(v, "ON")) return 1;
  if (value_is(v, "OFF")) return 0;
  return 1;
}

void read_define_switches() {
  DefineSettings& d = g_settings.define;
  // This flag is only raised, so an earlier 1 survives a NO in the file. The result path on the
  // next line is assigned either way and follows the key.
  if (value_is(get("Define", "PATH(START)", "NO"), "YES")) g_path_start = 1;
  g_path_result = value_is(get("Define", "PATH(RESULT)", "YES"), "YES") ? 1 : 0;
  g_tool_display = value_is(get("Define", "TOOL DISPLAY", "ON"), "OFF") ? 0 : 1;
  g_construction_point = value_is(get("Define", "CONSTRUCTION POINT", "OFF"), "ON") ? 1 : 0;
  g_boundary_box = value_is(get("Define", "BOUNDARY BOX", "ON"), "OFF") ? 0 : 1;
  g_basic_axis = read_yes_no_on_off(get("Define", "BASIC AXIS", "YES"));
  d.progress_bar = read_yes_no_on_off(get("Define", "PROGRESS BAR", "YES"));
  d.progress_name = cut(get("Define", "PROGRESS NAME", ""), 23);
  std::string v = get("Define", "UPDATE", "NO");
  if (value_is(v, "YES") || value_is(v, "FULL")) g_update_on_resize = 1;
  d.sound = value_is(get("Define", "SOUND", "OFF"), "OFF") ? 0 : 1;
  if (value_is(get("Define", "IGNORE G00", "NO"), "YES")) d.ignore_g00 = 1;
  // A word other than ALWAYS or TMP leaves the mode unchanged.
  v = get("Define", "DIFFERENCE MODE", "TMP");
  if (value_is(v, "ALWAYS"))
    g_difference_mode = 1;
  else if (value_is(v, "TMP"))
    g_difference_mode = 0;

  g_cut_band_count = read_band_count(get("Define", "threadnc", "NO"), g_cut_band_count);
  // One worker fewer than bands: 4 bands give 3 workers, and both 0 and 1 band give none. The
  // lower bound keeps 0 bands from producing -1.
  g_cut_worker_count = std::max<int32_t>(g_cut_band_count - 1, 0);
  // The pointer size selects the key. A 32-bit build reads threadno, which is off by default; a
  // 64-bit build reads MULTI THREAD, which by default takes one band per processor.
  d.multi_thread = sizeof(void*) == 4 ? read_band_count(get("Define", "threadno", "NO"), d.multi_thread)
                                   : read_band_count(get("Define", "MULTI THREAD", "YES"), d.multi_thread);
  d.multi_thread_extra = std::max<int32_t>(d.multi_thread - 1, 0);

  if (value_is(get("Define", "VOLUME UNIT", "mm3"), "m3")) d.volume_unit_m3 = 1;
  if (!g_settings_command_line.offset_given)
    d.offset_value = static_cast<float>(c_atof(get("Define", "OFFSET VALUE", "5.0").c_str()));
  v = get("Define", "STOP KEY", "CTRL");
  // An unrecognised word falls back to 17, the value for CTRL; for the escape key below the
  // fallback is 27, the value for ESC.
  d.stop_key = value_is(v, "SPACE") ? 32 : value_is(v, "PAUSE") ? 19 : 17;
  v = get("Define", "ESCAPE KEY", "ESC");
  d.escape_key = value_is(v, "BREAK") ? 3 : value_is(v, "PAUSE") ? 19 : 27;
  // Can only switch perspective off; read_ini_settings sets it to 1 before the keys are read so
  // that ON has its effect.
  if (value_is(get("Define", "PERSPECTIVE", "ON"), "OFF")) g_view.perspective = 0;
  if (value_is(get("Define", "DISCOLORATION MODE", "OFF"), "ON")) d.discoloration.mode = 1;
  d.discoloration.upper_level = static_cast<float>(c_atof(get("Define", "DISCOLORATION UPPER LEVEL", "0.0").c_str()));
  d.discoloration.lower_level = static_cast<float>(c_atof(get("Define", "DISCOLORATION LOWER LEVEL", "0.0").c_str()));

  // When the command line chose the difference painting, the whole group is skipped, so its
  // settings are not mixed with keys from the file.
  if (!g_settings_command_line.difference_paint) {
    DifferenceSettings& f = d.difference;
    f.area = value_is(get("Define", "DIFFERENCE AREA", "PLUS"), "MINUS") ? -1 : 1;
    f.margin = c_atof(get("Define", "DIFFERENCE MARGIN", "0.01").c_str());
    f.direction = value_is(get("Define", "DIFFERENCE DIRECTION", "HEIGHT"), "NORMAL") ? 1 : 0;
    v = get("Define", "DIFFERENCE COLOR", "PENKI");
    // PENKI starts with the letters of PEN, so it has to be excluded before PEN is accepted.
    // "PEN3" gives pen 3; "PEN9" and a bare "PEN" fall outside 1 to 7 and give pen 1.
    if (!value_is(v, "PENKI") && value_is(v, "PEN")) {
      f.color_mode = 1;
      f.pen = c_atoi(v.c_str() + 3);
      if (f.pen < 1 || f.pen > 7) f.pen = 1;
    } else {
      f.color_mode = 0;
      f.pen = 1;
    }
    // The sense is turned round: KEEP SAME COLOR = YES stores 0 in recolor, and everything else
    // stores 1.
    f.recolor = value_is(get("Define", "DIFFERENCE KEEP SAME COLOR", "NO"), "YES") ? 0 : 1;
    f.offset = c_atof(get("Define", "DIFFERENCE OFFSET", "0.0").c_str());
  }
  d.ime_version_new = value_is(get("Define", "IME VERSION", "NEW"), "OLD") ? 0 : 1;
}

void read_table_files() {
  TableSettings& t = g_settings.table;
  const SettingsCommandLine& cl = g_settings_command_line;
  // A name from the command line wins and the key is then not looked up. Either kind of name is
  // resolved against the folder that read_table_folders stored.
  auto name = [](const std::string& given, const char* key, const char* def) {
    return given.empty() ? get("Table", key, def) : given;
  };
  t.tool_table = resolve_table_path(t.target_ttl_dir, name(cl.tool_table, "TOOL_TABLE", "atc.ttl"));
  t.controller_table =
      resolve_table_path(t.target_ctl_dir, name(cl.controller_table, "CONTROLLER_TABLE", "hanuc.ctl"));
  t.machine_table = resolve_table_path(t.target_mtl_dir, name(cl.machine_table, "MACHINE_TABLE", "pemba.mtl"));
  // Hands the resolved paths to the table records; no table is read at this point.
  g_tool_table.path = t.tool_table;
  g_controller.path = t.controller_table;
  g_machine.path = t.machine_table;
}

void read_exec_editor() {
  ExecEditorSettings& e = g_settings.exec_editor;
  e.exec_program = get("ExecEditor", "EXEC_PROGRAM", "notepad");
  // The plug-in's entries are optional and stored without their type, so each is tested for null
  // and cast before the call. The plug-ins must be loaded before the settings are read, or the
  // editor's program and option would not reach them.
  if (g_editor_plugin.execprogram) {
    reinterpret_cast<vx_editor_exec_fn>(g_editor_plugin.execprogram)(e.exec_program.c_str());
    if (g_settings_hooks.set_editor_kind) g_settings_hooks.set_editor_kind(EDITOR_KIND_PLUGIN);
  }
  e.exec_option = get("ExecEditor", "EXEC_OPTION", "%1");
  if (g_editor_plugin.execoption)
    reinterpret_cast<vx_editor_exec_fn>(g_editor_plugin.execoption)(e.exec_option.c_str());
  e.exec_macro_no = c_atoi(get("ExecEditor", "EXEC_MACRO_NO", "-1").c_str());
  e.exec_macro_name = get("ExecEditor", "EXEC_MACRO_NAME", "VOXMILJUMP.MAC");
  if (value_is(get("ExecEditor", "SELECT OPEN", "NO"), "YES")) e.select_open = 1;
  if (value_is(get("ExecEditor", "CLOSE END", "NO"), "YES")) e.close_end = 1;
  // This pointer into exec_program is the default for the six editors below. It stays valid only
  // while that string is not changed, so nothing may assign to it between here and the last of
  // them.
  const char* program = e.exec_program.c_str();
  e.exec_ttl_editor = get("ExecEditor", "EXEC_TTL_EDITOR", program);
  e.exec_ctl_editor = get("ExecEditor", "EXEC_CTL_EDITOR", program);
  e.exec_mtl_editor = get("ExecEditor", "EXEC_MTL_EDITOR", program);
  e.exec_ini_editor = get("ExecEditor", "EXEC_INI_EDITOR", program);
  e.exec_def_editor = get("ExecEditor", "EXEC_DEF_EDITOR", program);
  e.exec_mon_editor = get("ExecEditor", "EXEC_MON_EDITOR", program);
}

void read_exec_self() { g_settings.exec_self.exec_option = get("ExecSelf", "EXEC_OPTION", "/X2 NIFTY!.NC"); }

void read_define_second() {
  DefineSettings& d = g_settings.define;
  // The current angle and the start angle get the same value; the second keeps the configured view
  // when the first is turned.
  g_view.angle_a = g_view.start_angle_a = static_cast<float>(c_atof(get("Define", "ANGLE-A", "315.0").c_str()));
  g_view.angle_b = g_view.start_angle_b = static_cast<float>(c_atof(get("Define", "ANGLE-B", "45.0").c_str()));
  d.expand_rate = c_atof(get("Define", "EXPAND RATE", "5.0").c_str());
  // The arrays are sized by it: a stray value must neither crash nor
  // exhaust memory.
  d.max_magazine = std::clamp<int32_t>(c_atoi(get("Define", "MAX MAGAZINE", "200").c_str()), 1, kMaxMagazine);
  // The arrays are requested with the clamped size, so this call must follow the clamp. "0" or
  // text without a number asks for 1 entry, and "50000" for 9999.
  if (g_settings_hooks.alloc_tool_arrays) g_settings_hooks.alloc_tool_arrays(d.max_magazine);
  d.thin.count = c_atoi(get("Define", "THIN COUNT", "5").c_str());
  d.thin.x_edge = value_is(get("Define", "THIN X-EDGE", "ADD"), "ADD") ? 1 : 0;
  d.thin.y_edge = value_is(get("Define", "THIN Y-EDGE", "ADD"), "ADD") ? 1 : 0;
}

void read_mouse() {
  MouseSettings& m = g_settings.mouse;
  const bool down = g_os_code == 1;
  // The platform's choice is set first and also picks the default text. A word that matches
  // neither name below therefore leaves the platform's choice in place.
  m.move_switch = down ? 1 : 0;
  std::string v = get("Mouse", "MOVE SWITCH", down ? "RBUTTONDOWN" : "RBUTTONCLICK");
  if (value_is(v, "RBUTTONDOWN", 11))
    m.move_switch = 1;
  else if (value_is(v, "RBUTTONCLICK", 12))
    m.move_switch = 0;
  if (value_is(get("Mouse", "WHEEL ZOOM", "NO"), "REVERSE")) m.wheel_zoom_reverse = 1;
}

void read_save() {
  SaveSettings& s = g_settings.save;
  s.display = get_int("Save", "DISPLAY", 0);
  s.work_color = get_int("Save", "WORK COLOR", 0);
  s.tool_color = get_int("Save", "TOOL COLOR", 0);
  s.line_color = get_int("Save", "LINE COLOR", 0);
  s.background = get_int("Save", "BACKGROUND", 0);
  // The four values of the window rectangle are taken from one source together: either all from
  // the command line or all from the file.
  if (!g_settings_command_line.window_rect_given) {
    s.x = get_int("Save", "X", -1);
    s.y = get_int("Save", "Y", -1);
    s.height = get_int("Save", "HEIGHT", -1);
    s.wide = get_int("Save", "WIDE", -1);
  }
  s.show = get_int("Save", "SHOW", 1);
  s.view_p = get_int("Save", "VIEW_P", 0);
  s.view_t = get_int("Save", "VIEW_T", 0);
}

void read_sync() {
  SyncSettings& s = g_settings.sync;
  std::string v = get("Sync", "SYNC MODE", "NO");
  s.sync_mode = value_is(v, "SYNC") ? 1 : value_is(v, "MAPFILE") ? 2 : 0;
  s.share_name = cut(get("Sync", "SHARE NAME", "VOXMILSYNC"), 35);
  const int total = c_atoi(get("Sync", "SYNC TOTAL", "0").c_str());
  // SYNC NO counts from 1 in the file and from 0 in memory, so 3 is stored as 2. Both 0 and 1 give
  // slot 0.
  const int slot = std::max(c_atoi(get("Sync", "SYNC NO", "0").c_str()) - 1, 0);
  // The narrowing to one byte happens before the range test, but the test uses the full integers:
  // a total of 257 is stored as 1 and still refused, because 257 is above 8.
  s.sync_total = static_cast<uint8_t>(total);
  s.sync_no = static_cast<uint8_t>(slot);
  // The sync block has room for 8 instances; a total or slot beyond it
  // would write outside the shared memory. MAPFILE uses neither.
  if (s.sync_mode == 1 && (total < 1 || total > 8 || slot >= total)) {
    s.sync_mode = 0;
    message_box(g_main_window,
                lang_text("[Sync] SYNC TOTAL must be 1 to 8 and SYNC NO at most SYNC TOTAL. Instance sync is off.",
                          "[Sync] SYNC TOTAL は 1 から 8、SYNC NO は SYNC TOTAL 以下にしてください。同期は行いません。"),
                g_ini_path.c_str(), MB_OK | MB_ICONWARNING | MB_TOPMOST);
  }
}

// Runs after read_define_view so that the given colour file replaces the colours of the INI and
// not the reverse.
void read_command_line_colors() {
  SettingsCommandLine& cl = g_settings_command_line;
  if (!cl.color_table_given) return;
  std::string path = has_separator(cl.color_table_path) ? cl.color_table_path : g_current_dir + cl.color_table_path;
  // The colours are copied only when the file was read; after a failure the ones from the INI stay
  // in force and the user is told.
  if (read_color_file(path.c_str())) {
    copy_pending_to_colors();
  } else {
    message_box(g_main_window, lang_text("Cannot open the colour file.", "カラーファイルを開けません。"), path.c_str(),
                MB_OK | MB_ICONWARNING | MB_TOPMOST);
  }
  // The request is used up whether or not the file opened, so a later call does nothing.
  cl.color_table_given = 0;
  cl.color_table_path.clear();
}

}  // namespace

void read_ini_settings() {
  // Must come first: every later read needs the INI path, many defaults are the current folder,
  // and the messages need the language.
  locate_files();
  set_default_status_layout();
  // The keys for these three can only move them away from the values given here, so they need a
  // known start before reading.
  g_view.perspective = 1;
  g_settings.exec_editor.select_open = 0;
  g_settings.exec_editor.close_end = 0;

  read_table_folders();
  read_dmf_data();
  read_nc_data();
  read_output_data();
  read_optimize();
  read_define_view();
  read_define_pitches();
  read_define_checks();
  read_define_switches();
  // Depends on the folders read at the beginning and on names the command line may have given.
  read_table_files();
  read_exec_editor();
  read_exec_self();
  read_define_second();
  read_mouse();
  read_save();
  read_sync();

  read_command_line_colors();
  // Batch mode overrides what the file says, so this has to stay behind all the reads. The
  // progress bar is switched on here even if PROGRESS BAR is NO.
  if (g_batch_mode) {
    g_settings.save.view_t = 0;
    g_tool_display = 0;
    g_path_result = 0;
    g_settings.define.progress_bar = 1;
  }
}

// Replacing the records whole also returns the fields that the readers only raise, and the pitches
// whose 0.0 means not yet set. Without this, a second read_ini_settings would carry over values
// from the first.
void reset_settings() {
  g_settings = Settings{};
  g_settings_command_line = SettingsCommandLine{};
  // The name gets its default back instead of being emptied, since locate_files builds the INI
  // path from it at the next read.
  g_ini_file_name = "voxmil.ini";
  g_ini_path.clear();
  g_current_dir.clear();
  g_help_index_path.clear();
  reset_work_box();
  reset_view_state();
  reset_colors();
  reset_check_modes();
  reset_display_options();
  reset_control_point();
}
