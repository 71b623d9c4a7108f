// Every key of the INI with its default: what the reader must give without
// an INI, and the same again with each key written out at its default text.
// The expected values are the documented defaults worked out by hand (the
// value word's code, the number, the colour's r + 256 g + 65536 b), not
// read back from the reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/control_point.h"
#include "records/check_modes.h"
#include "settings_fixture.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/view_state.h"
#include "workmodel/work_box.h"

namespace {

// Holds the INI defaults in one table and checks the settings reader against it in two ways. Each
// row joins a section and key with the text of its default and a function that compares the
// resulting globals with values written out by hand. One test reads with no INI, the other builds
// an INI from the same rows and reads that; both then run the same checks. The checks look at
// global state, so read_ini_settings must have run before them. A new key needs one row here to be
// covered by both tests.
struct DefaultRow {
  const char* section;
  const char* key;
  const char* text;  // the default as written in an INI; "{cwd}" stands for the current folder
  // Receives the temporary folder with its trailing slash, since that path is known only at run
  // time. It is a function and not a single expected value because one key can feed several
  // globals of different types.
  std::function<void(const std::string& cwd)> check;
};

using S = const std::string&;

// Returns a reference, so a check sees the settings as they are when it runs, not as they were
// when the table was built. Being const, it also keeps a check from changing them.
const Settings& s() { return g_settings; }

// Builds the table anew on each call. A row is known by section and key together, since names
// repeat: WORK COLOR stands in both [Define] and [Save], and SHARE NAME in both [DMFdata] and
// [Sync]. Comparisons are exact, so a float field needs a float literal: 0.1f matches a stored
// float where 0.1 would not. Colours are checked in packed form: (255,127,0) gives 255 + 256 * 127
// = 32767, which is 0x007FFF.
std::vector<DefaultRow> rows() {
  return {
      // [Table] folders
      {"Table", "Target_TTLdir", "{cwd}", [](S cwd) { EXPECT_EQ(s().table.target_ttl_dir, cwd); }},
      {"Table", "Target_CTLdir", "{cwd}", [](S cwd) { EXPECT_EQ(s().table.target_ctl_dir, cwd); }},
      {"Table", "Target_MTLdir", "{cwd}", [](S cwd) { EXPECT_EQ(s().table.target_mtl_dir, cwd); }},
      // [DMFdata]
      {"DMFdata", "Target_DMFdir", "{cwd}",
       [](S cwd) {
         // One key supplies two folders: the work file folder follows the DMF folder, so both must
         // come out as the current folder.
         EXPECT_EQ(s().dmf_data.target_dmf_dir, cwd);
         EXPECT_EQ(s().dmf_data.work_file_dir, cwd);
       }},
      {"DMFdata", "SAVE_LEVEL", "1", [](S) { EXPECT_EQ(s().dmf_data.save_level, 1); }},
      {"DMFdata", "DATA_LEVEL", "1",
       [](S) {
         // A single level number is spread over two switches, and at level 1 both are on. Checking
         // only one would miss a reader that sets them differently.
         EXPECT_EQ(s().dmf_data.nc_search_enabled, 1);
         EXPECT_EQ(s().dmf_data.backup_enabled, 1);
       }},
      {"DMFdata", "STL FILTER", "OFF", [](S) { EXPECT_EQ(s().dmf_data.stl_filter, 0); }},
      {"DMFdata", "BOTTOM FILTER", "OFF", [](S) { EXPECT_EQ(s().dmf_data.bottom_filter, 0); }},
      {"DMFdata", "STL CHECK", "OFF", [](S) { EXPECT_EQ(s().dmf_data.stl_check, 0); }},
      {"DMFdata", "VALUE TYPE", "REAL", [](S) { EXPECT_EQ(s().dmf_data.value_type_int, 0); }},
      {"DMFdata", "INITIAL SIZE", "(0,0,0,100,100,30)",
       [](S) {
         // This key lands in the global work box and not in g_settings. Its six numbers are the
         // low corner followed by the high corner, so (0,0,0,100,100,30) is a box 100 by 100 by 30
         // standing on zero.
         const WorkBox& b = g_work_box;
         EXPECT_EQ(b.min_x, 0.0);
         EXPECT_EQ(b.min_y, 0.0);
         EXPECT_EQ(b.min_z, 0.0);
         EXPECT_EQ(b.max_x, 100.0);
         EXPECT_EQ(b.max_y, 100.0);
         EXPECT_EQ(b.max_z, 30.0);
       }},
      {"DMFdata", "INITIAL SIZE2", "(LEFT,100,0,0,FRONT,200,0,0,BOTTOM,50,0,0)",
       [](S) {
         // The text holds one group of four for each axis: a side word, a size and two more
         // numbers. LEFT,100,0,0 therefore fills index 0, FRONT,200,0,0 index 1 and BOTTOM,50,0,0
         // index 2.
         const InitialSize2& z = s().dmf_data.initial_size2;
         // The three sizes differ on purpose of the check: groups stored under the wrong axis
         // would give, say, 200 at index 0 and fail.
         const double sizes[3] = {100, 200, 50};
         for (int a = 0; a < 3; ++a) {
           // LEFT, FRONT and BOTTOM are different words for the same thing, the low side of their
           // own axis, and all of them are stored as -1.
           EXPECT_EQ(z.align[a], -1);
           EXPECT_EQ(z.size[a], sizes[a]);
         }
         for (double m : z.margin) EXPECT_EQ(m, 0.0);
       }},
      {"DMFdata", "BASIC MODEL", "",
       [](S) {
         // The flag is checked apart from the text because two keys meet in it: the BASIC DMF row
         // below expects the same basic_model_set to be 0.
         EXPECT_EQ(s().dmf_data.basic_model_set, 0);
         EXPECT_EQ(s().dmf_data.basic_model, "");
       }},
      {"DMFdata", "BASIC DMF", "", [](S) { EXPECT_EQ(s().dmf_data.basic_model_set, 0); }},
      {"DMFdata", "SHARE MODE", "NO", [](S) { EXPECT_EQ(s().dmf_data.share_mode, 0); }},
      {"DMFdata", "SHARE NAME", "VOXMILDMF", [](S) { EXPECT_EQ(s().dmf_data.share_name, "VOXMILDMF"); }},
      {"DMFdata", "SYNC DISPLAY", "0", [](S) { EXPECT_EQ(s().dmf_data.sync_display, 0); }},
      // [NCdata]
      {"NCdata", "Target_NCdir", "{cwd}", [](S cwd) { EXPECT_EQ(s().nc_data.target_nc_dir, cwd); }},
      // [OUTPUTdata]
      {"OUTPUTdata", "Target_LOGdir", "", [](S) { EXPECT_EQ(s().output_data.target_log_dir, ""); }},
      {"OUTPUTdata", "Target_LENGTHdir", "", [](S) { EXPECT_EQ(s().output_data.target_length_dir, ""); }},
      {"OUTPUTdata", "Target_VERIFYdir", "", [](S) { EXPECT_EQ(s().output_data.target_verify_dir, ""); }},
      {"OUTPUTdata", "VERIFY SUFFIX", "txt", [](S) { EXPECT_EQ(s().output_data.verify_suffix, "txt"); }},
      {"OUTPUTdata", "CREATE MODE(LENGTH)", "NEW", [](S) { EXPECT_EQ(s().output_data.create_mode_length, 0); }},
      {"OUTPUTdata", "CREATE MODE(VERIFY)", "NEW", [](S) { EXPECT_EQ(s().output_data.create_mode_verify, 0); }},
      {"OUTPUTdata", "NAMING MODE(LENGTH)", "NO", [](S) { EXPECT_EQ(s().output_data.naming_mode_length, 0); }},
      {"OUTPUTdata", "NAMING MODE(VERIFY)", "FIXED", [](S) { EXPECT_EQ(s().output_data.naming_mode_verify, 1); }},
      {"OUTPUTdata", "MACHINE TYPE", "MC", [](S) { EXPECT_EQ(s().output_data.machine_type, 1); }},
      // [Optimize]
      {"Optimize", "V-VALUE", "VOLUME", [](S) { EXPECT_EQ(s().optimize.v_value, 0); }},
      {"Optimize", "OPT-CUT", "OPTIMIZE", [](S) { EXPECT_EQ(s().optimize.opt_cut, 1); }},
      {"Optimize", "OPT-AIRCUT", "ESCAPE", [](S) { EXPECT_EQ(s().optimize.opt_aircut, 1); }},
      {"Optimize", "CUT-DATA", "NO", [](S) { EXPECT_EQ(s().optimize.cut_data, 0); }},
      {"Optimize", "CUT-DATA NAME MODE", "FIXED", [](S) { EXPECT_EQ(s().optimize.cut_data_name_mode, 0); }},
      {"Optimize", "CUT-DATA SUFFIX(TXT)", "TXT", [](S) { EXPECT_EQ(s().optimize.cut_data_suffix_txt, "TXT"); }},
      {"Optimize", "CUT-DATA SUFFIX(BIN)", "BIN", [](S) { EXPECT_EQ(s().optimize.cut_data_suffix_bin, "BIN"); }},
      {"Optimize", "OPT-NC", "OPEN", [](S) { EXPECT_EQ(s().optimize.opt_nc, 2); }},
      {"Optimize", "OPT-NC NAME MODE", "FIXED", [](S) { EXPECT_EQ(s().optimize.opt_nc_name_mode, 0); }},
      {"Optimize", "OPT-NC SUFFIX", "ONC", [](S) { EXPECT_EQ(s().optimize.opt_nc_suffix, "ONC"); }},
      {"Optimize", "ESCAPE-WIDTH", "0.0", [](S) { EXPECT_EQ(s().optimize.escape_width, 0.0f); }},
      {"Optimize", "ESCAPE-HEIGHT", "3.0", [](S) { EXPECT_EQ(s().optimize.escape_height, 3.0f); }},
      {"Optimize", "Target_OPT-NCdir", "", [](S) { EXPECT_EQ(s().optimize.target_opt_nc_dir, ""); }},
      {"Optimize", "Target_CUT-DATAdir", "", [](S) { EXPECT_EQ(s().optimize.target_cut_data_dir, ""); }},
      {"Optimize", "PEAK FILTER", "ON",
       [](S) {
         EXPECT_EQ(s().optimize.peak_filter, 1);
         // The table is made up of keys, so a field without one has no row of its own and is
         // checked along with its section here.
         EXPECT_EQ(s().optimize.v_approach, 0.0f);  // no key sets it
       }},
      // [Define], view and display
      {"Define", "LIGHT VECTOR", "(0.0,0.0,1.0)",
       [](S) {
         // The vector goes to the view state, which also keeps the direction as two angles. All
         // five values are checked, so that the angles cannot drift from the vector they are
         // worked out from.
         EXPECT_EQ(g_view.light[0], 0.0);
         EXPECT_EQ(g_view.light[1], 0.0);
         EXPECT_EQ(g_view.light[2], 1.0);
         EXPECT_EQ(g_view.light_azimuth, 0.0);  // straight above: no horizontal part
         // The tilt is measured from the vertical: a light along (0,0,1) has tilt 0, not 90.
         EXPECT_EQ(g_view.light_tilt, 0.0);
       }},
      {"Define", "OPTIMIZE DRAWING", "YES", [](S) { EXPECT_EQ(g_optimize_drawing, 1); }},
      {"Define", "OPTIMIZE DOTS", "3", [](S) { EXPECT_EQ(g_optimize_dots, 3.0f); }},
      {"Define", "MESH MODE", "NO", [](S) { EXPECT_EQ(g_mesh_mode, 0); }},
      {"Define", "DISPLAY GUIDANCE", "DETAIL", [](S) { EXPECT_EQ(s().define.display_guidance, 2); }},
      {"Define", "TARGET AREA", "NO", [](S) { EXPECT_EQ(s().define.target_area.on, 0); }},
      {"Define", "COLOR MODE", "TOOL-PEN", [](S) { EXPECT_EQ(g_color_mode, 0); }},
      {"Define", "TOOL-TOP COLOR MODE", "SPECIFIED", [](S) { EXPECT_EQ(g_tool_top_color_mode, 1); }},
      {"Define", "WORK COLOR", "(127,127,255)", [](S) { EXPECT_EQ(g_colors.work_color, 0xFF7F7Fu); }},
      {"Define", "PEN1 COLOR", "(0,255,0)", [](S) { EXPECT_EQ(g_colors.pen_color[0], 0x00FF00u); }},
      {"Define", "PEN2 COLOR", "(255,255,0)", [](S) { EXPECT_EQ(g_colors.pen_color[1], 0x00FFFFu); }},
      {"Define", "PEN3 COLOR", "(192,192,192)", [](S) { EXPECT_EQ(g_colors.pen_color[2], 0xC0C0C0u); }},
      {"Define", "PEN4 COLOR", "(191,191,0)", [](S) { EXPECT_EQ(g_colors.pen_color[3], 0x00BFBFu); }},
      {"Define", "PEN5 COLOR", "(191,0,191)", [](S) { EXPECT_EQ(g_colors.pen_color[4], 0xBF00BFu); }},
      {"Define", "PEN6 COLOR", "(0,191,191)", [](S) { EXPECT_EQ(g_colors.pen_color[5], 0xBFBF00u); }},
      {"Define", "PEN7 COLOR", "(255,0,127)", [](S) { EXPECT_EQ(g_colors.pen_color[6], 0x7F00FFu); }},
      {"Define", "UP-CUT COLOR", "(106,181,181)", [](S) { EXPECT_EQ(g_colors.up_cut_color, 0xB5B56Au); }},
      {"Define", "DOWN-CUT COLOR", "(0,127,255)", [](S) { EXPECT_EQ(g_colors.down_cut_color, 0xFF7F00u); }},
      {"Define", "VERTICAL-CUT COLOR", "(127,0,255)", [](S) { EXPECT_EQ(g_colors.vertical_cut_color, 0xFF007Fu); }},
      {"Define", "PENKI COLOR", "(255,127,0)", [](S) { EXPECT_EQ(g_colors.penki_color, 0x007FFFu); }},
      {"Define", "WORK COLOR2", "(255,128,255)", [](S) { EXPECT_EQ(g_colors.work_color2, 0xFF80FFu); }},
      {"Define", "TOOL-TOP COLOR", "(255,0,128)", [](S) { EXPECT_EQ(g_colors.tool_top_color, 0x8000FFu); }},
      {"Define", "TOOL-SIDE COLOR", "(128,128,192)", [](S) { EXPECT_EQ(g_colors.tool_side_color, 0xC08080u); }},
      {"Define", "ARBOR COLOR", "(0,128,0)", [](S) { EXPECT_EQ(g_colors.arbor_color, 0x008000u); }},
      {"Define", "ATTACHMENT COLOR", "(0,128,128)", [](S) { EXPECT_EQ(g_colors.attachment_color, 0x808000u); }},
      {"Define", "TOP-PATH COLOR", "(255,0,0)", [](S) { EXPECT_EQ(g_colors.top_path_color, 0x0000FFu); }},
      {"Define", "CONTROL-PATH COLOR", "(255,128,0)", [](S) { EXPECT_EQ(g_colors.control_path_color, 0x0080FFu); }},
      {"Define", "CUT-PATH COLOR", "(255,0,255)", [](S) { EXPECT_EQ(g_colors.cut_path_color, 0xFF00FFu); }},
      {"Define", "CONSTRUCTION COLOR", "(255,255,0)", [](S) { EXPECT_EQ(g_colors.construction_color, 0x00FFFFu); }},
      {"Define", "PLUS COLOR", "(255,255,0)", [](S) { EXPECT_EQ(g_colors.plus_color, 0x00FFFFu); }},
      {"Define", "MINUS COLOR", "(255,0,0)", [](S) { EXPECT_EQ(g_colors.minus_color, 0x0000FFu); }},
      {"Define", "BACKGROUND", "(255,255,255)", [](S) { EXPECT_EQ(g_colors.background_color, 0xFFFFFFu); }},
      {"Define", "WORK MARGIN(X)", "0.0", [](S) { EXPECT_EQ(s().define.work_margin[0], 0.0f); }},
      {"Define", "WORK MARGIN(Y)", "0.0", [](S) { EXPECT_EQ(s().define.work_margin[1], 0.0f); }},
      {"Define", "WORK MARGIN(Z)", "0.0", [](S) { EXPECT_EQ(s().define.work_margin[2], 0.0f); }},
      {"Define", "CONTROL POINT", "(0.0,0.0,0.0)",
       [](S) {
         // The control point is a global of its own, outside g_settings, so the values are read
         // from there.
         EXPECT_EQ(g_control_point.x, 0.0);
         EXPECT_EQ(g_control_point.y, 0.0);
         EXPECT_EQ(g_control_point.z, 0.0);
       }},
      {"Define", "NEW CONTROL POINTD", "BOX-TOP", [](S) { EXPECT_EQ(s().define.new_control_point_d, 0); }},
      {"Define", "NEW CONTROL POINT", "BOX-TOP", [](S) { EXPECT_EQ(s().define.new_control_point, 0); }},
      {"Define", "SPECIFIED POINTD", "(0.0,0.0,100.0)",
       [](S) {
         // Only z differs from zero, so a 100 put on the wrong axis shows up at once. This point
         // and the one in the next row have the same default but separate fields, and each key
         // must fill its own.
         const Vector& p = s().define.specified_point_d;
         EXPECT_EQ(p.x, 0.0);
         EXPECT_EQ(p.y, 0.0);
         EXPECT_EQ(p.z, 100.0);
       }},
      {"Define", "SPECIFIED POINT", "(0.0,0.0,100.0)",
       [](S) {
         // The same numbers as for the key ending in D, read from the other field. Without this
         // row, a reader that filled only the first of the two would pass.
         const Vector& p = s().define.specified_point;
         EXPECT_EQ(p.x, 0.0);
         EXPECT_EQ(p.y, 0.0);
         EXPECT_EQ(p.z, 100.0);
       }},
      {"Define", "TOOL BASE POINT", "BOTTOM", [](S) { EXPECT_EQ(s().define.tool_base_point, 0); }},
      // [Define], pitches and hand tools
      {"Define", "MINIMUM PITCH(WORK)", "0.001", [](S) { EXPECT_EQ(s().define.minimum_pitch_work, 0.001); }},
      {"Define", "PITCH(WORK)", "1.0",
       [](S) {
         // The work pitch is kept twice, in the grid and in the settings, and the two must agree
         // after a read. Code that changes one of them has to keep the other in step.
         EXPECT_EQ(g_work_grid.pitch, 1.0);
         EXPECT_EQ(s().define.pitch_work, 1.0);
         // The pitch is given as a number here, so the automatic choice must be off.
         EXPECT_EQ(s().define.pitch_work_auto, 0);
       }},
      {"Define", "PITCH(MOVE)", "1.0",
       [](S) {
         // Unlike the work pitch, the move pitch is checked in the settings alone, again with its
         // automatic choice off.
         EXPECT_EQ(s().define.pitch_move, 1.0);
         EXPECT_EQ(s().define.pitch_move_auto, 0);
       }},
      {"Define", "WELDING(HEIGHT)", "0.5", [](S) { EXPECT_EQ(s().define.hand_tools.welding_height, 0.5f); }},
      {"Define", "WELDING(WIDTH)", "5.0", [](S) { EXPECT_EQ(s().define.hand_tools.welding_width, 5.0f); }},
      {"Define", "WELDING(PEN)", "0", [](S) { EXPECT_EQ(s().define.hand_tools.welding_pen, 0); }},
      {"Define", "GRINDER(DEPTH)", "1.0", [](S) { EXPECT_EQ(s().define.hand_tools.grinder_depth, 1.0f); }},
      {"Define", "GRINDER(WIDTH)", "3.0", [](S) { EXPECT_EQ(s().define.hand_tools.grinder_width, 3.0f); }},
      {"Define", "GRINDER(PEN)", "0", [](S) { EXPECT_EQ(s().define.hand_tools.grinder_pen, 0); }},
      {"Define", "PAPER(DEPTH)", "0.1", [](S) { EXPECT_EQ(s().define.hand_tools.paper_depth, 0.1f); }},
      {"Define", "PAPER(WIDTH)", "1.0", [](S) { EXPECT_EQ(s().define.hand_tools.paper_width, 1.0f); }},
      {"Define", "PAPER(PEN)", "0", [](S) { EXPECT_EQ(s().define.hand_tools.paper_pen, 0); }},
      {"Define", "BRUSH(WIDTH)", "1.0", [](S) { EXPECT_EQ(s().define.hand_tools.brush_width, 1.0f); }},
      {"Define", "HERA(WIDTH)", "1.0", [](S) { EXPECT_EQ(s().define.hand_tools.hera_width, 1.0f); }},
      // [Define], checks
      {"Define", "INTERFERENCE", "YES", [](S) { EXPECT_EQ(g_check_modes.rapid, 1); }},
      {"Define", "LENGTH TYPE", "TYPE1", [](S) { EXPECT_EQ(s().define.length_type, 1); }},
      {"Define", "ARBOR CHECK", "NG", [](S) { EXPECT_EQ(g_check_modes.arbor, 3); }},  // as INTERFERENCE set it
      {"Define", "HEIGHT CHECK", "NO", [](S) { EXPECT_EQ(g_check_modes.height, 0); }},
      {"Define", "CHIP-W CHECK", "NO", [](S) { EXPECT_EQ(g_check_modes.chip_w, 0); }},
      {"Define", "SPINDLE CHECK", "NO",
       [](S) {
         EXPECT_EQ(g_check_modes.spindle, 0);
         // The spindle key also decides whether a check stops the run, and with NO both values are
         // 0.
         EXPECT_EQ(g_stop_on_check, 0);
       }},
      {"Define", "RAPID FEEDRATE", "999999999.0", [](S) { EXPECT_EQ(g_check_modes.rapid_feedrate, 999999999.0); }},
      {"Define", "TOOL CLEARANCE", "NO",
       [](S) {
         // A clearance is a mode and an amount. NO must clear the amount as well as the mode, so
         // that no old distance is left behind for code that reads only the number.
         EXPECT_EQ(g_check_modes.clearance_mode, 0);
         EXPECT_EQ(g_check_modes.clearance, 0.0);
       }},
      {"Define", "ARBOR CLEARANCE", "NO",
       [](S) {
         // The same pair as for the tool, but kept in the settings and not among the check modes,
         // so the two clearances do not share any storage.
         EXPECT_EQ(s().define.arbor_clearance.mode, 0);
         EXPECT_EQ(s().define.arbor_clearance.value, 0.0);
       }},
      // [Define], switches, threads, keys and difference
      {"Define", "PATH(START)", "NO", [](S) { EXPECT_EQ(g_path_start, 0); }},
      {"Define", "PATH(RESULT)", "YES", [](S) { EXPECT_EQ(g_path_result, 1); }},
      {"Define", "TOOL DISPLAY", "ON", [](S) { EXPECT_EQ(g_tool_display, 1); }},
      {"Define", "CONSTRUCTION POINT", "OFF", [](S) { EXPECT_EQ(g_construction_point, 0); }},
      {"Define", "BOUNDARY BOX", "ON", [](S) { EXPECT_EQ(g_boundary_box, 1); }},
      {"Define", "BASIC AXIS", "YES", [](S) { EXPECT_EQ(g_basic_axis, 1); }},
      {"Define", "PROGRESS BAR", "YES", [](S) { EXPECT_EQ(s().define.progress_bar, 1); }},
      {"Define", "PROGRESS NAME", "", [](S) { EXPECT_EQ(s().define.progress_name, ""); }},
      {"Define", "UPDATE", "NO", [](S) { EXPECT_EQ(g_update_on_resize, 0); }},
      {"Define", "SOUND", "OFF", [](S) { EXPECT_EQ(s().define.sound, 0); }},
      {"Define", "IGNORE G00", "NO", [](S) { EXPECT_EQ(s().define.ignore_g00, 0); }},
      {"Define", "DIFFERENCE MODE", "TMP", [](S) { EXPECT_EQ(g_difference_mode, 0); }},
      {"Define", "threadnc", "NO",
       [](S) {
         // One key governs both counts, and NO leaves each of them at 0.
         EXPECT_EQ(g_cut_band_count, 0);
         EXPECT_EQ(g_cut_worker_count, 0);
       }},
      {"Define", "MULTI THREAD", "YES",
       [](S) {
         EXPECT_EQ(s().define.multi_thread, 4);  // the processor count of the fixture
         // One less than the full count: with the fixture's 4 processors, 4 - 1 = 3. A change to
         // the fixture's processor count must be followed in both of these lines.
         EXPECT_EQ(s().define.multi_thread_extra, 3);
       }},
      {"Define", "VOLUME UNIT", "mm3", [](S) { EXPECT_EQ(s().define.volume_unit_m3, 0); }},
      {"Define", "OFFSET VALUE", "5.0", [](S) { EXPECT_EQ(s().define.offset_value, 5.0f); }},
      {"Define", "STOP KEY", "CTRL", [](S) { EXPECT_EQ(s().define.stop_key, 17); }},
      {"Define", "ESCAPE KEY", "ESC", [](S) { EXPECT_EQ(s().define.escape_key, 27); }},
      {"Define", "PERSPECTIVE", "ON", [](S) { EXPECT_EQ(g_view.perspective, 1); }},
      {"Define", "DISCOLORATION MODE", "OFF", [](S) { EXPECT_EQ(s().define.discoloration.mode, 0); }},
      {"Define", "DISCOLORATION UPPER LEVEL", "0.0",
       [](S) { EXPECT_EQ(s().define.discoloration.upper_level, 0.0f); }},
      {"Define", "DISCOLORATION LOWER LEVEL", "0.0",
       [](S) { EXPECT_EQ(s().define.discoloration.lower_level, 0.0f); }},
      {"Define", "DIFFERENCE AREA", "PLUS", [](S) { EXPECT_EQ(s().define.difference.area, 1); }},
      {"Define", "DIFFERENCE MARGIN", "0.01", [](S) { EXPECT_EQ(s().define.difference.margin, 0.01); }},
      {"Define", "DIFFERENCE DIRECTION", "HEIGHT", [](S) { EXPECT_EQ(s().define.difference.direction, 0); }},
      {"Define", "DIFFERENCE COLOR", "PENKI",
       [](S) {
         // The one word PENKI settles two fields, the colour mode and the pen that goes with it:
         // mode 0 and pen 1.
         EXPECT_EQ(s().define.difference.color_mode, 0);
         EXPECT_EQ(s().define.difference.pen, 1);
       }},
      {"Define", "DIFFERENCE KEEP SAME COLOR", "NO", [](S) { EXPECT_EQ(s().define.difference.recolor, 1); }},
      {"Define", "DIFFERENCE OFFSET", "0.0", [](S) { EXPECT_EQ(s().define.difference.offset, 0.0); }},
      {"Define", "IME VERSION", "NEW", [](S) { EXPECT_EQ(s().define.ime_version_new, 1); }},
      // [Table] table files: not in either folder, so the program folder's
      {"Table", "TOOL_TABLE", "atc.ttl",
       [](S) {
         // The INI names only the file, while the setting holds the full path. The folder and name
         // are joined without a separator, so g_program_dir has to end in one.
         EXPECT_EQ(s().table.tool_table, g_program_dir + "atc.ttl");
         // The table keeps a path of its own, which must be the one just resolved. If they
         // differed, the settings would name one file and the table another.
         EXPECT_EQ(g_tool_table.path, s().table.tool_table);
       }},
      {"Table", "CONTROLLER_TABLE", "hanuc.ctl",
       [](S) {
         // Resolved in the same way as the tool table, with g_program_dir looked up when the check
         // runs and not when the row is built.
         EXPECT_EQ(s().table.controller_table, g_program_dir + "hanuc.ctl");
         EXPECT_EQ(g_controller.path, s().table.controller_table);
       }},
      {"Table", "MACHINE_TABLE", "pemba.mtl",
       [](S) {
         // The third table file follows the same rule; all three rows must hold, because each has
         // its own setting and its own global table.
         EXPECT_EQ(s().table.machine_table, g_program_dir + "pemba.mtl");
         EXPECT_EQ(g_machine.path, s().table.machine_table);
       }},
      // [ExecEditor]
      {"ExecEditor", "EXEC_PROGRAM", "notepad", [](S) { EXPECT_EQ(s().exec_editor.exec_program, "notepad"); }},
      {"ExecEditor", "EXEC_OPTION", "%1", [](S) { EXPECT_EQ(s().exec_editor.exec_option, "%1"); }},
      {"ExecEditor", "EXEC_MACRO_NO", "-1", [](S) { EXPECT_EQ(s().exec_editor.exec_macro_no, -1); }},
      {"ExecEditor", "EXEC_MACRO_NAME", "VOXMILJUMP.MAC",
       [](S) { EXPECT_EQ(s().exec_editor.exec_macro_name, "VOXMILJUMP.MAC"); }},
      {"ExecEditor", "SELECT OPEN", "NO", [](S) { EXPECT_EQ(s().exec_editor.select_open, 0); }},
      {"ExecEditor", "CLOSE END", "NO", [](S) { EXPECT_EQ(s().exec_editor.close_end, 0); }},
      {"ExecEditor", "EXEC_TTL_EDITOR", "notepad", [](S) { EXPECT_EQ(s().exec_editor.exec_ttl_editor, "notepad"); }},
      {"ExecEditor", "EXEC_CTL_EDITOR", "notepad", [](S) { EXPECT_EQ(s().exec_editor.exec_ctl_editor, "notepad"); }},
      {"ExecEditor", "EXEC_MTL_EDITOR", "notepad", [](S) { EXPECT_EQ(s().exec_editor.exec_mtl_editor, "notepad"); }},
      {"ExecEditor", "EXEC_INI_EDITOR", "notepad", [](S) { EXPECT_EQ(s().exec_editor.exec_ini_editor, "notepad"); }},
      {"ExecEditor", "EXEC_DEF_EDITOR", "notepad", [](S) { EXPECT_EQ(s().exec_editor.exec_def_editor, "notepad"); }},
      {"ExecEditor", "EXEC_MON_EDITOR", "notepad", [](S) { EXPECT_EQ(s().exec_editor.exec_mon_editor, "notepad"); }},
      // [ExecSelf]
      {"ExecSelf", "EXEC_OPTION", "/X2 NIFTY!.NC", [](S) { EXPECT_EQ(s().exec_self.exec_option, "/X2 NIFTY!.NC"); }},
      // [Define], second part
      {"Define", "ANGLE-A", "315.0",
       [](S) {
         EXPECT_EQ(g_view.angle_a, 315.0f);
         // The angle is stored twice: as the current one, and as the one the view starts from.
         // Both must take the value of the key, or the two would disagree before the view had been
         // turned at all.
         EXPECT_EQ(g_view.start_angle_a, 315.0f);
       }},
      {"Define", "ANGLE-B", "45.0",
       [](S) {
         // The second angle is held in the same two places. Both 315 and 45 are exact as floats,
         // so plain equality is enough.
         EXPECT_EQ(g_view.angle_b, 45.0f);
         EXPECT_EQ(g_view.start_angle_b, 45.0f);
       }},
      {"Define", "EXPAND RATE", "5.0", [](S) { EXPECT_EQ(s().define.expand_rate, 5.0); }},
      {"Define", "MAX MAGAZINE", "200", [](S) { EXPECT_EQ(s().define.max_magazine, 200); }},
      {"Define", "THIN COUNT", "5", [](S) { EXPECT_EQ(s().define.thin.count, 5); }},
      {"Define", "THIN X-EDGE", "ADD", [](S) { EXPECT_EQ(s().define.thin.x_edge, 1); }},
      {"Define", "THIN Y-EDGE", "ADD", [](S) { EXPECT_EQ(s().define.thin.y_edge, 1); }},
      // [Mouse]: the fixture's OS code is not 1, so RBUTTONCLICK
      {"Mouse", "MOVE SWITCH", "RBUTTONCLICK", [](S) { EXPECT_EQ(s().mouse.move_switch, 0); }},
      {"Mouse", "WHEEL ZOOM", "NO", [](S) { EXPECT_EQ(s().mouse.wheel_zoom_reverse, 0); }},
      // [Save]
      {"Save", "DISPLAY", "0", [](S) { EXPECT_EQ(s().save.display, 0); }},
      {"Save", "WORK COLOR", "0", [](S) { EXPECT_EQ(s().save.work_color, 0); }},
      {"Save", "TOOL COLOR", "0", [](S) { EXPECT_EQ(s().save.tool_color, 0); }},
      {"Save", "LINE COLOR", "0", [](S) { EXPECT_EQ(s().save.line_color, 0); }},
      {"Save", "BACKGROUND", "0", [](S) { EXPECT_EQ(s().save.background, 0); }},
      {"Save", "X", "-1", [](S) { EXPECT_EQ(s().save.x, -1); }},
      {"Save", "Y", "-1", [](S) { EXPECT_EQ(s().save.y, -1); }},
      {"Save", "HEIGHT", "-1", [](S) { EXPECT_EQ(s().save.height, -1); }},
      {"Save", "WIDE", "-1", [](S) { EXPECT_EQ(s().save.wide, -1); }},
      {"Save", "SHOW", "1", [](S) { EXPECT_EQ(s().save.show, 1); }},
      {"Save", "VIEW_P", "0", [](S) { EXPECT_EQ(s().save.view_p, 0); }},
      {"Save", "VIEW_T", "0", [](S) { EXPECT_EQ(s().save.view_t, 0); }},
      // [Sync]
      {"Sync", "SYNC MODE", "NO", [](S) { EXPECT_EQ(s().sync.sync_mode, 0); }},
      {"Sync", "SHARE NAME", "VOXMILSYNC", [](S) { EXPECT_EQ(s().sync.share_name, "VOXMILSYNC"); }},
      {"Sync", "SYNC TOTAL", "0", [](S) { EXPECT_EQ(s().sync.sync_total, 0); }},
      {"Sync", "SYNC NO", "0", [](S) { EXPECT_EQ(s().sync.sync_no, 0); }},
  };
}

// Adds the shared check to the temporary folder fixture, which supplies dir_ and write_ini. Both
// tests go through this one function, so they cannot come to expect different defaults.
class SettingsDefaultsTest : public TempDirTest {
 protected:
  // Needs read_ini_settings to have run already. The rows use EXPECT and not ASSERT, so one wrong
  // default does not hide those after it.
  void check_every_row() {
    // Folder settings are stored with a trailing slash, and dir_ comes without one.
    const std::string cwd = dir_ + "/";
    for (const DefaultRow& r : rows()) {
      // Adds a label such as [Save] SHOW to failures from this row. It lasts for one turn of the
      // loop, so a label does not carry over to the next row.
      SCOPED_TRACE(std::string("[") + r.section + "] " + r.key);
      r.check(cwd);
    }
  }
};

// Writes nothing before the read, so the values must come from the reader itself. The default
// texts in the table play no part in this test; only the checks do.
TEST_F(SettingsDefaultsTest, WithoutAnIniEveryKeyTakesItsDefault) {
  read_ini_settings();
  check_every_row();
}

// Guards against a default that holds only while its key is missing: the written text has to lead
// to the same value as no text at all.
TEST_F(SettingsDefaultsTest, EveryKeyWrittenAtItsDefaultGivesTheSame) {
  // Each section once (the profile reader takes a section's first block),
  // its keys in table order.
  std::vector<std::pair<std::string, std::string>> sections;
  const std::string cwd = dir_ + "/";
  for (const DefaultRow& r : rows()) {
    // Copied into a string of its own because the placeholder has to be replaced by the real
    // folder before writing.
    std::string text = r.text;
    if (text == "{cwd}") text = cwd;
    // Looks for the section among those already begun. [Define] and [Table] rows stand in several
    // places in the table, and this brings them together under one heading. A vector keeps the
    // sections in order of first appearance, where a map would sort them by name.
    auto it = std::find_if(sections.begin(), sections.end(), [&](const auto& e) { return e.first == r.section; });
    // Growing the vector can invalidate older iterators, so the one returned by insert is taken
    // for the append that follows.
    if (it == sections.end()) it = sections.insert(sections.end(), {r.section, ""});
    // Adds one line for each key, for example SAVE_LEVEL=1.
    it->second += std::string(r.key) + "=" + text + "\n";
  }
  std::string ini;
  // Each heading is followed by its collected lines, as in [Save], then DISPLAY=0, then WORK
  // COLOR=0.
  for (const auto& [name, keys] : sections) ini += "[" + name + "]\n" + keys;
  write_ini(ini);
  read_ini_settings();
  // Shows that the reader really found the file just written. Without this, a missed INI would
  // leave the built-in defaults in place and the checks below would pass without testing anything.
  ASSERT_EQ(g_ini_path, dir_ + "/voxmil.ini");
  check_every_row();
}

}  // namespace
