// A readable listing of the settings in force.
#include <cstdio>
#include <string>

#include "common/control_point.h"
#include "records/check_modes.h"
#include "platform/c_locale.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "settings/settings_hooks.h"
#include "settings/settings_internal.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/view_state.h"
#include "workmodel/work_box.h"

namespace {

// Prints the settings held in memory as sections of "key = value" lines on a stream the caller
// supplies. write_settings_report walks the groups of g_settings and adds values kept in separate
// globals, such as g_view, g_check_modes and g_colors, under the section they belong to. The typed
// helpers of Report turn a number, code, switch, point or colour into a string, and text prints
// the finished line. The settings must be loaded beforehand, because nothing here reads the INI
// file.
class Report {
 public:
  explicit Report(FILE* out) : out_(out) {}
  void section(const char* name) { std::fprintf(out_, "\n[%s]\n", name); }
  // The other value helpers all end here, so the column layout is set in this one place. Keys are
  // padded to 26 characters; a longer key is not cut but pushes its equals sign to the right.
  void text(const char* key, const std::string& value) { std::fprintf(out_, "  %-26s = %s\n", key, value.c_str()); }
  // Integer fields are passed here too. An int32_t converts to double exactly and
  // format_ini_number prints whole values without a point, so 3 comes out as "3" and 2.5 as "2.5".
  void number(const char* key, double value) { text(key, format_ini_number(value)); }
  // A code with the word it stands for.
  void code(const char* key, int value, const char* const* words, int count, int first = 0) {
    // first is the code that belongs to words[0]. With first = 1, the value 2 gives index 1 and so
    // the second word.
    const int i = value - first;
    // The number is printed in every case and the word only when the index lies inside the list.
    // SAVE_LEVEL 2 gives "2 (with attributes)", while 0 gives index -1 and prints a bare "0", so
    // an unexpected value still shows up instead of reading past the array.
    text(key, std::to_string(value) + (i >= 0 && i < count ? std::string(" (") + words[i] + ")" : ""));
  }
  // Only 0 and 1 get a word. Another nonzero value prints as its bare number, which shows that the
  // field holds something other than a plain switch.
  void flag(const char* key, int value) {
    static const char* const kWords[] = {"NO", "YES"};
    code(key, value, kWords, 2);
  }
  void point(const char* key, const Vector& v) {
    text(key, "(" + format_ini_number(v.x) + "," + format_ini_number(v.y) + "," + format_ini_number(v.z) + ")");
  }
  void color(const char* key, COLORREF c) {
    text(key, "(" + std::to_string(get_r_value(c)) + "," + std::to_string(get_g_value(c)) + "," +
                  std::to_string(get_b_value(c)) + ")");
  }

 private:
  FILE* out_;
};

}  // namespace

// The caller keeps ownership of out, which must be open for writing; it is not closed here. The
// values are those in force at the time of the call, so they can differ from the text in the INI
// file if something changed them after loading.
void write_settings_report(FILE* out) {
  Report r(out);
  const Settings& s = g_settings;
  std::fprintf(out, "Settings read from %s\n", g_ini_path.c_str());
  r.text("program folder", g_program_dir);
  r.text("current folder", g_current_dir);
  r.text("help file", g_help_index_path);

  r.section("Table");
  r.text("Target_TTLdir", s.table.target_ttl_dir);
  r.text("Target_CTLdir", s.table.target_ctl_dir);
  r.text("Target_MTLdir", s.table.target_mtl_dir);
  r.text("TOOL_TABLE", s.table.tool_table);
  r.text("CONTROLLER_TABLE", s.table.controller_table);
  r.text("MACHINE_TABLE", s.table.machine_table);

  const DmfDataSettings& d = s.dmf_data;
  r.section("DMFdata");
  r.text("Target_DMFdir", d.target_dmf_dir);
  // In this and the following word lists the position is the meaning: entry 0 belongs to the
  // lowest code. The count passed to code must equal the number of entries, since it is the only
  // bound on the index.
  static const char* const kSaveLevels[] = {"shape", "with attributes", "with NC lines"};
  // The codes start at 1 here, hence the last argument: 1 is "shape" and 3 is "with NC lines".
  r.code("SAVE_LEVEL", d.save_level, kSaveLevels, 3, 1);
  r.flag("NC-line layer", d.nc_search_enabled);
  r.flag("backup layer", d.backup_enabled);
  r.flag("STL FILTER", d.stl_filter);
  r.flag("BOTTOM FILTER", d.bottom_filter);
  r.flag("STL CHECK", d.stl_check);
  static const char* const kValueTypes[] = {"REAL", "INT"};
  r.code("VALUE TYPE", d.value_type_int, kValueTypes, 2);
  // This value lives in g_work_box, not in DmfDataSettings. The two size lines use the same
  // formatters as save_settings, so they show the text that a save would store.
  r.text("INITIAL SIZE", format_initial_size());
  r.text("INITIAL SIZE2", format_initial_size2());
  // The separate switch decides, not the string, so a name that is set but empty prints as empty
  // and not as "(none)".
  r.text("BASIC MODEL", d.basic_model_set ? d.basic_model : std::string("(none)"));
  r.flag("SHARE MODE", d.share_mode);
  r.text("SHARE NAME", d.share_name);
  r.number("SYNC DISPLAY", d.sync_display);

  r.section("NCdata");
  r.text("Target_NCdir", s.nc_data.target_nc_dir);

  const OutputDataSettings& o = s.output_data;
  r.section("OUTPUTdata");
  r.text("Target_LOGdir", o.target_log_dir);
  r.text("Target_LENGTHdir", o.target_length_dir);
  r.text("Target_VERIFYdir", o.target_verify_dir);
  r.text("VERIFY SUFFIX", o.verify_suffix);
  static const char* const kCreate[] = {"NEW", "APPEND"};
  r.code("CREATE MODE(LENGTH)", o.create_mode_length, kCreate, 2);
  r.code("CREATE MODE(VERIFY)", o.create_mode_verify, kCreate, 2);
  static const char* const kNaming[] = {"NO", "FIXED", "AUTO"};
  r.code("NAMING MODE(LENGTH)", o.naming_mode_length, kNaming, 3);
  r.code("NAMING MODE(VERIFY)", o.naming_mode_verify, kNaming, 3);
  static const char* const kMachine[] = {"MC", "LATHE"};
  // Counted from 1 like SAVE_LEVEL: 1 is MC and 2 is LATHE.
  r.code("MACHINE TYPE", o.machine_type, kMachine, 2, 1);

  const OptimizeSettings& op = s.optimize;
  r.section("Optimize");
  static const char* const kVValue[] = {"VOLUME", "TORQUE"};
  r.code("V-VALUE", op.v_value, kVValue, 2);
  static const char* const kOptCut[] = {"NO", "OPTIMIZE", "ESCAPE"};
  r.code("OPT-CUT", op.opt_cut, kOptCut, 3);
  // Code 3 has the word "other" of its own; from 4 upwards only the number is printed.
  static const char* const kAir[] = {"NO", "ESCAPE", "MAXOPTF", "other"};
  r.code("OPT-AIRCUT", op.opt_aircut, kAir, 4);
  static const char* const kCutData[] = {"NO", "YES", "OPEN", "BINARY", "BINARY-OPEN"};
  r.code("CUT-DATA", op.cut_data, kCutData, 5);
  // Shared with OPT-NC NAME MODE below, so a change to this list alters both lines.
  static const char* const kNameMode[] = {"FIXED", "AUTO"};
  r.code("CUT-DATA NAME MODE", op.cut_data_name_mode, kNameMode, 2);
  r.text("CUT-DATA SUFFIX(TXT)", op.cut_data_suffix_txt);
  r.text("CUT-DATA SUFFIX(BIN)", op.cut_data_suffix_bin);
  static const char* const kOptNc[] = {"NO", "YES", "OPEN"};
  r.code("OPT-NC", op.opt_nc, kOptNc, 3);
  r.code("OPT-NC NAME MODE", op.opt_nc_name_mode, kNameMode, 2);
  r.text("OPT-NC SUFFIX", op.opt_nc_suffix);
  r.number("ESCAPE-WIDTH", op.escape_width);
  r.number("ESCAPE-HEIGHT", op.escape_height);
  r.text("Target_OPT-NCdir", op.target_opt_nc_dir);
  r.text("Target_CUT-DATAdir", op.target_cut_data_dir);
  r.flag("PEAK FILTER", op.peak_filter);

  const DefineSettings& df = s.define;
  r.section("Define");
  // The direction and the two angles are separate fields of g_view and are printed side by side as
  // stored; neither is computed from the other here.
  r.text("LIGHT VECTOR", "(" + format_ini_number(g_view.light[0]) + "," + format_ini_number(g_view.light[1]) + "," +
                             format_ini_number(g_view.light[2]) + ") azimuth " +
                             format_ini_number(g_view.light_azimuth) + ", tilt " +
                             format_ini_number(g_view.light_tilt));
  r.flag("OPTIMIZE DRAWING", g_optimize_drawing);
  r.number("OPTIMIZE DOTS", g_optimize_dots);
  r.flag("MESH MODE", g_mesh_mode);
  static const char* const kGuidance[] = {"NO", "YES", "DETAIL"};
  r.code("DISPLAY GUIDANCE", df.display_guidance, kGuidance, 3);
  // The limits are shown only while the area is switched on, the three minimums first and then the
  // three maximums. Otherwise "NO" stands in their place, whatever numbers the fields still hold.
  if (df.target_area.on) {
    const TargetArea& a = df.target_area;
    r.text("TARGET AREA", "(" + format_ini_number(a.min_x) + "," + format_ini_number(a.min_y) + "," +
                              format_ini_number(a.min_z) + "," + format_ini_number(a.max_x) + "," +
                              format_ini_number(a.max_y) + "," + format_ini_number(a.max_z) + ")");
  } else {
    r.text("TARGET AREA", "NO");
  }
  static const char* const kColorMode[] = {"TOOL-PEN", "cutting direction"};
  r.code("COLOR MODE", g_color_mode, kColorMode, 2);
  static const char* const kTopMode[] = {"PEN COLOR", "SPECIFIED"};
  r.code("TOOL-TOP COLOR MODE", g_tool_top_color_mode, kTopMode, 2);
  // One index selects both the key and the colour, so kColorKeys and the order of g_colors must
  // stay in step and the key table needs COLOR_COUNT entries. write_colors relies on the same
  // pairing when it saves.
  for (int i = 0; i < COLOR_COUNT; ++i) r.color(settings_detail::kColorKeys[i], color_at(g_colors, i));
  r.text("WORK MARGIN", "(" + format_ini_number(df.work_margin[0]) + "," + format_ini_number(df.work_margin[1]) +
                            "," + format_ini_number(df.work_margin[2]) + ")");
  r.point("CONTROL POINT", g_control_point);
  static const char* const kPointModes[] = {"BOX-TOP", "CURRENT", "SPECIFY"};
  r.code("NEW CONTROL POINTD", df.new_control_point_d, kPointModes, 3);
  r.code("NEW CONTROL POINT", df.new_control_point, kPointModes, 3);
  r.point("SPECIFIED POINTD", df.specified_point_d);
  r.point("SPECIFIED POINT", df.specified_point);
  static const char* const kBase[] = {"BOTTOM", "BALL-CENTER", "F-CENTER", "LENGTH-TOP", "ARBOR-TOP"};
  r.code("TOOL BASE POINT", df.tool_base_point, kBase, 5);
  r.number("MINIMUM PITCH(WORK)", df.minimum_pitch_work);
  // The parentheses around the choice are needed because + binds tighter than ?:. A pitch of 0.5
  // found automatically with 200 cells prints as "0.5 (AUTO, 200 cells)"; a fixed one prints as
  // "0.5" alone.
  r.text("PITCH(WORK)", format_ini_number(df.pitch_work) +
                            (df.pitch_work_auto ? " (AUTO, " + std::to_string(df.auto_pitch_cells) + " cells)" : ""));
  // Built the same way, but the note gives the factor: "0.25 (AUTO x0.5)".
  r.text("PITCH(MOVE)", format_ini_number(df.pitch_move) +
                            (df.pitch_move_auto ? " (AUTO x" + format_ini_number(df.pitch_move_factor) + ")" : ""));
  const HandToolSettings& h = df.hand_tools;
  r.text("WELDING", "height " + format_ini_number(h.welding_height) + ", width " + format_ini_number(h.welding_width) +
                        ", pen " + std::to_string(h.welding_pen));
  r.text("GRINDER", "depth " + format_ini_number(h.grinder_depth) + ", width " + format_ini_number(h.grinder_width) +
                        ", pen " + std::to_string(h.grinder_pen));
  r.text("PAPER", "depth " + format_ini_number(h.paper_depth) + ", width " + format_ini_number(h.paper_width) +
                      ", pen " + std::to_string(h.paper_pen));
  r.number("BRUSH(WIDTH)", h.brush_width);
  r.number("HERA(WIDTH)", h.hera_width);
  const CheckModes& c = g_check_modes;
  // The check lists are not interchangeable, because the same code has a different word in each: 2
  // is "pause" here, "CUT" in kArbor and "stop" in kLimit. This list also serves the spindle
  // check, and kLimit serves both height and chip width.
  static const char* const kRapid[] = {"off", "stop", "pause"};
  r.code("INTERFERENCE (rapid)", c.rapid, kRapid, 3);
  r.number("LENGTH TYPE", df.length_type);
  static const char* const kArbor[] = {"off", "OUTPUT", "CUT", "stop", "pause"};
  r.code("ARBOR CHECK", c.arbor, kArbor, 5);
  static const char* const kLimit[] = {"off", "OUTPUT", "stop", "pause"};
  r.code("HEIGHT CHECK", c.height, kLimit, 4);
  r.code("CHIP-W CHECK", c.chip_w, kLimit, 4);
  r.code("SPINDLE CHECK", c.spindle, kRapid, 3);
  r.flag("pause on a check", g_stop_on_check);
  r.number("RAPID FEEDRATE", c.rapid_feedrate);
  static const char* const kClear[] = {"NO", "YES", "value"};
  r.code("TOOL CLEARANCE", c.clearance_mode, kClear, 3);
  // The number is printed only in mode 2, the one labelled "value". The leading blanks in the key
  // indent it below its mode line.
  if (c.clearance_mode == 2) r.number("  clearance", c.clearance);
  r.code("ARBOR CLEARANCE", df.arbor_clearance.mode, kClear, 3);
  if (df.arbor_clearance.mode == 2) r.number("  clearance", df.arbor_clearance.value);
  r.flag("PATH(START)", g_path_start);
  r.flag("PATH(RESULT)", g_path_result);
  r.flag("TOOL DISPLAY", g_tool_display);
  r.flag("CONSTRUCTION POINT", g_construction_point);
  r.flag("BOUNDARY BOX", g_boundary_box);
  r.flag("BASIC AXIS", g_basic_axis);
  r.flag("PROGRESS BAR", df.progress_bar);
  r.text("PROGRESS NAME", df.progress_name);
  r.flag("UPDATE", g_update_on_resize);
  r.flag("SOUND", df.sound);
  r.flag("IGNORE G00", df.ignore_g00);
  static const char* const kDiffMode[] = {"TMP", "ALWAYS"};
  r.code("DIFFERENCE MODE", g_difference_mode, kDiffMode, 2);
  // These two counts come from globals, whereas the MULTI THREAD line after it shows the number
  // stored in the settings, so the two lines can be compared.
  r.text("threadnc", std::to_string(g_cut_band_count) + " bands, " + std::to_string(g_cut_worker_count) + " workers");
  r.text("MULTI THREAD", std::to_string(df.multi_thread) + " bands");
  static const char* const kVolume[] = {"mm3", "m3"};
  r.code("VOLUME UNIT", df.volume_unit_m3, kVolume, 2);
  r.number("OFFSET VALUE", df.offset_value);
  r.number("STOP KEY (virtual key)", df.stop_key);
  r.number("ESCAPE KEY (virtual key)", df.escape_key);
  r.flag("PERSPECTIVE", g_view.perspective);
  // The levels are listed even when the mode is OFF, so the stored limits stay visible.
  r.text("DISCOLORATION", std::string(df.discoloration.mode ? "ON" : "OFF") + ", levels " +
                              format_ini_number(df.discoloration.lower_level) + " to " +
                              format_ini_number(df.discoloration.upper_level));
  const DifferenceSettings& f = df.difference;
  // Only the sign counts: -1 gives MINUS, while 0 and 1 both give PLUS.
  r.text("DIFFERENCE AREA", f.area < 0 ? "MINUS" : "PLUS");
  r.number("DIFFERENCE MARGIN", f.margin);
  r.text("DIFFERENCE DIRECTION", f.direction ? "NORMAL" : "HEIGHT");
  // A nonzero mode appends the pen number directly to the word, so pen 3 prints as "PEN3". With
  // mode 0 the pen number is not shown.
  r.text("DIFFERENCE COLOR", f.color_mode ? "PEN" + std::to_string(f.pen) : std::string("PENKI"));
  // The field has the opposite sense to the key: recolor nonzero means the colour is not kept and
  // prints "0 (NO)". The choice also reduces any nonzero value to a plain 0 or 1 for flag.
  r.flag("DIFFERENCE KEEP SAME COLOR", f.recolor ? 0 : 1);
  r.number("DIFFERENCE OFFSET", f.offset);
  static const char* const kIme[] = {"OLD", "NEW"};
  r.code("IME VERSION", df.ime_version_new, kIme, 2);
  r.number("ANGLE-A", g_view.angle_a);
  r.number("ANGLE-B", g_view.angle_b);
  r.number("EXPAND RATE", df.expand_rate);
  r.number("MAX MAGAZINE", df.max_magazine);
  r.number("THIN COUNT", df.thin.count);
  r.flag("THIN X-EDGE (ADD)", df.thin.x_edge);
  r.flag("THIN Y-EDGE (ADD)", df.thin.y_edge);

  const ExecEditorSettings& e = s.exec_editor;
  r.section("ExecEditor");
  r.text("EXEC_PROGRAM", e.exec_program);
  r.text("EXEC_OPTION", e.exec_option);
  r.number("EXEC_MACRO_NO", e.exec_macro_no);
  r.text("EXEC_MACRO_NAME", e.exec_macro_name);
  r.flag("SELECT OPEN", e.select_open);
  r.flag("CLOSE END", e.close_end);
  r.text("EXEC_TTL_EDITOR", e.exec_ttl_editor);
  r.text("EXEC_CTL_EDITOR", e.exec_ctl_editor);
  r.text("EXEC_MTL_EDITOR", e.exec_mtl_editor);
  r.text("EXEC_INI_EDITOR", e.exec_ini_editor);
  r.text("EXEC_DEF_EDITOR", e.exec_def_editor);
  r.text("EXEC_MON_EDITOR", e.exec_mon_editor);

  r.section("ExecSelf");
  // The same key name also stands under ExecEditor; only the section heading tells the two options
  // apart.
  r.text("EXEC_OPTION", s.exec_self.exec_option);

  r.section("Mouse");
  static const char* const kMove[] = {"RBUTTONCLICK", "RBUTTONDOWN"};
  r.code("MOVE SWITCH", s.mouse.move_switch, kMove, 2);
  r.text("WHEEL ZOOM", s.mouse.wheel_zoom_reverse ? "REVERSE" : "NO");

  const SaveSettings& sv = s.save;
  r.section("Save");
  // These are the switches save_settings acts on. DISPLAY 1 makes it store the window placement,
  // WORK COLOR, TOOL COLOR and BACKGROUND store their colours at 1, and LINE COLOR does so at any
  // nonzero value.
  r.number("DISPLAY", sv.display);
  r.number("WORK COLOR", sv.work_color);
  r.number("TOOL COLOR", sv.tool_color);
  r.number("LINE COLOR", sv.line_color);
  r.number("BACKGROUND", sv.background);
  // Joined on one line for reading only; save_settings writes them as four separate keys.
  r.text("X, Y, WIDE, HEIGHT", std::to_string(sv.x) + ", " + std::to_string(sv.y) + ", " + std::to_string(sv.wide) +
                                   ", " + std::to_string(sv.height));
  r.number("SHOW", sv.show);
  r.number("VIEW_P", sv.view_p);
  r.number("VIEW_T", sv.view_t);

  const SyncSettings& sy = s.sync;
  r.section("Sync");
  static const char* const kSync[] = {"NO", "SYNC", "MAPFILE"};
  r.code("SYNC MODE", sy.sync_mode, kSync, 3);
  // Not the SHARE NAME listed under DMFdata: this one is a field of the Sync settings.
  r.text("SHARE NAME", sy.share_name);
  r.number("SYNC TOTAL", sy.sync_total);
  r.text("SYNC NO", "slot " + std::to_string(sy.sync_no));
}
