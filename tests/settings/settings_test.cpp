/*
 * Checks how INI text turns into the program's global settings and back into INI text. Most tests
 * write voxmil.ini into the temporary current folder, call read_ini_settings and then compare
 * globals such as g_settings, g_view, g_colors and g_work_grid. Others call the colour, number and
 * work size helpers directly, or let save_settings write back and compare the file byte by byte.
 * Since the state is global, a test that reads more than once calls reset_settings in between, and
 * whatever stands for the command line, batch mode or a hook must be set before the read.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <clocale>
#include <cmath>
#include <functional>
#include <string>

#include "app/control_point.h"
#include "records/check_modes.h"
#include "plugins/plugins.h"
#include "settings/settings_hooks.h"
#include "settings_fixture.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/view_state.h"
#include "tables/tool_table.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

namespace {

using SettingsTest = TempDirTest;

// Writes no file at all, so what is checked here is what the reader itself puts in place. Other
// tests rely on these values when they expect a refused or absent key to keep its default.
TEST_F(SettingsTest, MissingIniGivesTheDefaults) {
  read_ini_settings();
  // With no INI in the current folder the path falls back to the program folder, while the current
  // folder is still recorded with a slash at its end.
  EXPECT_EQ(g_ini_path, g_program_dir + "voxmil.ini");
  EXPECT_EQ(g_current_dir, dir_ + "/");
  EXPECT_EQ(g_settings.define.sound, 0);
  EXPECT_EQ(g_check_modes.rapid, 1);
  EXPECT_EQ(g_check_modes.arbor, 3);  // ARBOR CHECK "NG" keeps what INTERFERENCE set
  EXPECT_EQ(g_stop_on_check, 0);
  EXPECT_EQ(g_view.perspective, 1);
  EXPECT_DOUBLE_EQ(g_work_grid.pitch, 1.0);
  EXPECT_DOUBLE_EQ(g_settings.define.pitch_move, 1.0);
  EXPECT_EQ(g_settings.define.max_magazine, 200);
  EXPECT_FLOAT_EQ(g_view.angle_a, 315.0f);
  EXPECT_FLOAT_EQ(g_view.start_angle_b, 45.0f);
  EXPECT_EQ(g_colors.work_color, make_rgb(127, 127, 255));
  EXPECT_EQ(g_colors.background_color, make_rgb(255, 255, 255));
  EXPECT_EQ(format_initial_size(), "(0,0,0,100,100,30)");
  EXPECT_EQ(format_initial_size2(), "(LEFT,100,0,0,FRONT,200,0,0,BOTTOM,50,0,0)");
  EXPECT_EQ(g_settings.table.target_ttl_dir, dir_ + "/");
  EXPECT_EQ(g_settings.table.tool_table, g_program_dir + "atc.ttl");
  EXPECT_EQ(g_settings.exec_editor.exec_ini_editor, "notepad");
  EXPECT_EQ(g_settings.exec_self.exec_option, "/X2 NIFTY!.NC");
  EXPECT_EQ(g_settings.mouse.move_switch, 0);
  EXPECT_EQ(g_settings.save.x, -1);
  EXPECT_EQ(g_settings.save.show, 1);
  EXPECT_EQ(g_cut_band_count, 0);
  EXPECT_EQ(g_settings.define.display_guidance, 2);
  EXPECT_EQ(g_settings.optimize.opt_nc, 2);
  EXPECT_EQ(g_settings.sync.sync_mode, 0);
}

// One INI text and what it must give.
struct WordCase {
  // Passed to SCOPED_TRACE, so a failing check names its row.
  const char* name;
  // Uses bare line feeds, since write_ini adds the carriage returns.
  const char* ini;
  // Runs after the text has been read and looks only at globals, so it needs no arguments.
  std::function<void()> check;
};

// Every row starts from reset settings, so a row shows the effect of its own keys and rows can be
// added or moved freely. A key left out of a row has its default.
TEST_F(SettingsTest, ValueWords) {
  const WordCase cases[] = {
      {"interference off, arbor pause", "[Define]\nINTERFERENCE=NO\nARBOR CHECK=STOP\n",
       [] {
         // INTERFERENCE=NO clears the rapid check, yet ARBOR CHECK=STOP still sets its own mode
         // and raises the stop flag, which is 0 by default.
         EXPECT_EQ(g_check_modes.rapid, 0);
         EXPECT_EQ(g_check_modes.arbor, 4);
         EXPECT_EQ(g_stop_on_check, 1);
       }},
      {"unknown arbor word keeps INTERFERENCE", "[Define]\nINTERFERENCE=tool\nARBOR CHECK=maybe\n",
       [] {
         // INTERFERENCE=tool puts 1 in both modes. The arbor mode would be 3 with no keys at all,
         // so the 1 shows that "maybe" left it alone.
         EXPECT_EQ(g_check_modes.rapid, 1);
         EXPECT_EQ(g_check_modes.arbor, 1);
       }},
      {"limit checks", "[Define]\nHEIGHT CHECK=OUTPUT\nCHIP-W CHECK=anything\nSPINDLE CHECK=STOP\n",
       [] {
         // OUTPUT gives 1. STOP gives 2, and so does a word the reader doesn't know, so a misspelt
         // word here does not switch the check off.
         EXPECT_EQ(g_check_modes.height, 1);
         EXPECT_EQ(g_check_modes.chip_w, 2);
         EXPECT_EQ(g_check_modes.spindle, 2);
         EXPECT_EQ(g_stop_on_check, 1);
       }},
      {"clearances", "[Define]\nTOOL CLEARANCE=0.25\nARBOR CLEARANCE=YES\nRAPID FEEDRATE=NO\n",
       [] {
         // A number selects mode 2 and is stored as the clearance, whereas YES selects mode 1.
         // RAPID FEEDRATE=NO is stored as a very large rate, not as 0.
         EXPECT_EQ(g_check_modes.clearance_mode, 2);
         EXPECT_DOUBLE_EQ(g_check_modes.clearance, 0.25);
         EXPECT_EQ(g_settings.define.arbor_clearance.mode, 1);
         EXPECT_DOUBLE_EQ(g_check_modes.rapid_feedrate, 999999999.0);
       }},
      {"automatic pitches", "[Define]\nPITCH(WORK)=AUTO\nPITCH(MOVE)=AUTO2\n",
       [] {
         // The digits after AUTO mean different things for the two keys. For PITCH(WORK) they are
         // a cell count, 20000 when left out; for PITCH(MOVE) they are a factor, so AUTO2 gives
         // 2.0 while the work pitch is 1.0.
         EXPECT_DOUBLE_EQ(g_work_grid.pitch, 1.0);
         EXPECT_EQ(g_settings.define.pitch_work_auto, 1);
         EXPECT_EQ(g_settings.define.auto_pitch_cells, 20000);
         EXPECT_EQ(g_settings.define.pitch_move_auto, 1);
         EXPECT_DOUBLE_EQ(g_settings.define.pitch_move, 2.0);
       }},
      {"automatic pitch with a cell count", "[Define]\nPITCH(WORK)=auto5000\nPITCH(MOVE)=AUTO\n",
       [] {
         // Here the digits are on the other key: auto5000 sets the cell count, and plain AUTO
         // means a factor of 1.0. The lower-case word counts as well.
         EXPECT_EQ(g_settings.define.auto_pitch_cells, 5000);
         EXPECT_DOUBLE_EQ(g_settings.define.pitch_move_factor, 1.0);
         EXPECT_DOUBLE_EQ(g_settings.define.pitch_move, 1.0);
       }},
      {"explicit pitches", "[Define]\nPITCH(WORK)=0.25\nPITCH(MOVE)=0.5\n",
       [] {
         // The work pitch is held twice, in the grid and in the settings, and both copies must
         // receive the value.
         EXPECT_DOUBLE_EQ(g_work_grid.pitch, 0.25);
         EXPECT_DOUBLE_EQ(g_settings.define.pitch_work, 0.25);
         EXPECT_DOUBLE_EQ(g_settings.define.pitch_move, 0.5);
       }},
      {"unusable pitches keep 1.0", "[Define]\nPITCH(WORK)=0\nPITCH(MOVE)=-2\n",
       [] {
         // Zero and negative pitches are refused, not clamped to some small value.
         EXPECT_DOUBLE_EQ(g_work_grid.pitch, 1.0);
         EXPECT_DOUBLE_EQ(g_settings.define.pitch_move, 1.0);
       }},
      // The minimum bounds only the automatic choice.
      {"a fixed pitch below the minimum is taken", "[Define]\nMINIMUM PITCH(WORK)=0.1\nPITCH(WORK)=0.05\n",
       [] {
         EXPECT_DOUBLE_EQ(g_work_grid.pitch, 0.05);
         EXPECT_DOUBLE_EQ(g_settings.define.pitch_work, 0.05);
       }},
      {"threads on every processor", "[Define]\nthreadnc=YES\nMULTI THREAD=NO\n",
       [] {
         // YES takes its count from g_cpu_count, which the fixture sets to 4 so that the result
         // doesn't depend on the machine. There is one worker fewer than there are bands: 4 bands,
         // 3 workers.
         EXPECT_EQ(g_cut_band_count, 4);
         EXPECT_EQ(g_cut_worker_count, 3);
         EXPECT_EQ(g_settings.define.multi_thread, 0);
       }},
      {"thread counts given", "[Define]\nthreadnc=2\nMULTI THREAD=3\n",
       [] {
         // The same rule with given numbers: 2 bands need 1 worker, and MULTI THREAD=3 means 2
         // extra threads.
         EXPECT_EQ(g_cut_band_count, 2);
         EXPECT_EQ(g_cut_worker_count, 1);
         EXPECT_EQ(g_settings.define.multi_thread, 3);
         EXPECT_EQ(g_settings.define.multi_thread_extra, 2);
       }},
      {"stray thread counts are bounded", "[Define]\nthreadnc=-3\nMULTI THREAD=100000\n",
       [] {
         // -3 becomes 0 bands, and the worker count stops at 0 too instead of following the "one
         // fewer" rule to -1. The upper bound of MULTI THREAD is 64.
         EXPECT_EQ(g_cut_band_count, 0);
         EXPECT_EQ(g_cut_worker_count, 0);
         EXPECT_EQ(g_settings.define.multi_thread, 64);
       }},
      {"data level 4", "[DMFdata]\nDATA_LEVEL=4\nSAVE_LEVEL=3\n",
       [] {
         // Level 4 turns off both the NC search and the backup; level 2, in the next row, turns
         // off only the search. SAVE_LEVEL is read independently of them.
         EXPECT_EQ(g_settings.dmf_data.nc_search_enabled, 0);
         EXPECT_EQ(g_settings.dmf_data.backup_enabled, 0);
         EXPECT_EQ(g_settings.dmf_data.save_level, 3);
       }},
      {"data level 2", "[DMFdata]\nDATA_LEVEL=2\n",
       [] {
         EXPECT_EQ(g_settings.dmf_data.nc_search_enabled, 0);
         EXPECT_EQ(g_settings.dmf_data.backup_enabled, 1);
       }},
      {"difference pen out of range", "[Define]\nDIFFERENCE COLOR=PEN9\nDIFFERENCE AREA=minus\n",
       [] {
         // A pen number out of range still selects pen colouring but falls back to pen 1. "minus"
         // is stored as -1.
         EXPECT_EQ(g_settings.define.difference.color_mode, 1);
         EXPECT_EQ(g_settings.define.difference.pen, 1);
         EXPECT_EQ(g_settings.define.difference.area, -1);
       }},
      {"difference pen", "[Define]\nDIFFERENCE COLOR=PEN5\n",
       [] {
         EXPECT_EQ(g_settings.define.difference.color_mode, 1);
         EXPECT_EQ(g_settings.define.difference.pen, 5);
       }},
      {"penki is no pen", "[Define]\nDIFFERENCE COLOR=PENKI\n",
       [] { EXPECT_EQ(g_settings.define.difference.color_mode, 0); }},
      {"sync slot from 1", "[Sync]\nSYNC MODE=SYNC\nSYNC TOTAL=4\nSYNC NO=3\n",
       [] {
         // The INI counts slots from 1 and the setting from 0, so SYNC NO=3 is stored as 2. SYNC
         // NO=0, in the next row, gives 0 as well and not -1.
         EXPECT_EQ(g_settings.sync.sync_mode, 1);
         EXPECT_EQ(g_settings.sync.sync_no, 2);
         EXPECT_EQ(g_settings.sync.sync_total, 4);
       }},
      {"sync slots 0 and 1 are the first", "[Sync]\nSYNC MODE=MAPFILE\nSYNC TOTAL=2\nSYNC NO=0\n",
       [] { EXPECT_EQ(g_settings.sync.sync_no, 0); }},
      {"sync beyond the block is turned off", "[Sync]\nSYNC MODE=SYNC\nSYNC TOTAL=9\nSYNC NO=1\n",
       [] {
         // A total that is too large switches the mode off instead of being clamped, and the user
         // is told once. The log is cleared before each row, so the count covers this read alone.
         EXPECT_EQ(g_settings.sync.sync_mode, 0);
         EXPECT_EQ(message_box_log().size(), 1u);
       }},
      {"sync slot beyond the total is turned off", "[Sync]\nSYNC MODE=SYNC\nSYNC TOTAL=2\nSYNC NO=5\n",
       [] { EXPECT_EQ(g_settings.sync.sync_mode, 0); }},
      {"ON also matches ONCE; OFF is no word of STL FILTER",
       "[DMFdata]\nSTL FILTER=ONCE\nBOTTOM FILTER=OFF\n[Define]\nCONSTRUCTION POINT=once\n",
       [] {
         // The word is compared by its first letters and without regard to case, so both ONCE and
         // once count as ON.
         EXPECT_EQ(g_settings.dmf_data.stl_filter, 1);
         EXPECT_EQ(g_settings.dmf_data.bottom_filter, 0);
         EXPECT_EQ(g_construction_point, 1);
       }},
      {"unknown words keep the previous value",
       "[Define]\nNEW CONTROL POINT=sideways\nDIFFERENCE MODE=never\nPERSPECTIVE=maybe\n",
       [] {
         // The settings were just reset, so the previous value is the default: 0, 0 and, for
         // PERSPECTIVE, 1.
         EXPECT_EQ(g_settings.define.new_control_point, 0);
         EXPECT_EQ(g_difference_mode, 0);
         EXPECT_EQ(g_view.perspective, 1);
       }},
      {"control-point modes compare 7 characters", "[Define]\nNEW CONTROL POINTD=SPECIFYING\nNEW CONTROL POINT=current\n",
       [] {
         // Letters after the seventh are ignored, so SPECIFYING is accepted. One key name is the
         // beginning of the other, and the two different results show that they are not mixed up.
         EXPECT_EQ(g_settings.define.new_control_point_d, 2);
         EXPECT_EQ(g_settings.define.new_control_point, 1);
       }},
      {"sound on with any other word", "[Define]\nSOUND=bells\nSTOP KEY=SPACE\nESCAPE KEY=BREAK\n",
       [] {
         // SPACE is stored as 32, the character code of a blank. For SOUND even a meaningless word
         // such as "bells" means on.
         EXPECT_EQ(g_settings.define.sound, 1);
         EXPECT_EQ(g_settings.define.stop_key, 32);
         EXPECT_EQ(g_settings.define.escape_key, 3);
       }},
      {"output words", "[OUTPUTdata]\nCREATE MODE(LENGTH)=APPENDED\nNAMING MODE(LENGTH)=AUTO\nMACHINE TYPE=LATHE\n"
                       "[Optimize]\nCUT-DATA=BINARY-OPEN\nOPT-AIRCUT=whatever\nOPT-CUT=NO\n",
       [] {
         // BINARY-OPEN must give 4 although it begins with BINARY, which alone gives 3 in the next
         // row. A comparison by the first letters would have to try the longer word first.
         EXPECT_EQ(g_settings.output_data.create_mode_length, 1);
         EXPECT_EQ(g_settings.output_data.naming_mode_length, 2);
         EXPECT_EQ(g_settings.output_data.machine_type, 2);
         EXPECT_EQ(g_settings.optimize.cut_data, 4);
         EXPECT_EQ(g_settings.optimize.opt_aircut, 3);
         EXPECT_EQ(g_settings.optimize.opt_cut, 0);
       }},
      {"cut-data binary and open", "[Optimize]\nCUT-DATA=BINARY\n", [] { EXPECT_EQ(g_settings.optimize.cut_data, 3); }},
      {"cut-data other words", "[Optimize]\nCUT-DATA=OPEN\n", [] { EXPECT_EQ(g_settings.optimize.cut_data, 2); }},
      {"text fields are cut to their width",
       "[DMFdata]\nSHARE NAME=ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789XYZ\n[OUTPUTdata]\nVERIFY SUFFIX=abcdefghijkl\n"
       "[Optimize]\nOPT-NC SUFFIX=0123456789ABCDEFGH\n",
       [] {
         // The limits are 35, 9 and 15 characters: the inputs have 39, 12 and 18, and the rest is
         // dropped without refusing the value.
         EXPECT_EQ(g_settings.dmf_data.share_name, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678");
         EXPECT_EQ(g_settings.output_data.verify_suffix, "abcdefghi");
         EXPECT_EQ(g_settings.optimize.opt_nc_suffix, "0123456789ABCDE");
       }},
      {"sync display needs share mode", "[DMFdata]\nSYNC DISPLAY=3\n",
       [] { EXPECT_EQ(g_settings.dmf_data.sync_display, 0); }},
      {"magazine within bounds", "[Define]\nMAX MAGAZINE=-5\n", [] { EXPECT_EQ(g_settings.define.max_magazine, 1); }},
      {"magazine upper bound", "[Define]\nMAX MAGAZINE=100000000\n",
       [] { EXPECT_EQ(g_settings.define.max_magazine, 9999); }},
      {"light vector normalised", "[Define]\nLIGHT VECTOR=(1,1,1)\n",
       [] {
         // The vector (1,1,1) has length sqrt(3), so each part becomes 0.577. The azimuth is
         // measured in the XY plane, 45 degrees here, and the tilt from the Z axis, acos(0.577) =
         // 54.7 degrees.
         EXPECT_NEAR(g_view.light[0], 1.0 / std::sqrt(3.0), 1e-12);
         EXPECT_NEAR(g_view.light_azimuth, 45.0, 1e-9);
         EXPECT_NEAR(g_view.light_tilt, 54.735610317245346, 1e-9);
       }},
      {"light from -Y", "[Define]\nLIGHT VECTOR=(0,-2,0)\n",
       [] {
         // The azimuth runs on past 180, so -Y is 270 and not -90. A horizontal light has a tilt
         // of 90.
         EXPECT_NEAR(g_view.light_azimuth, 270.0, 1e-9);
         EXPECT_NEAR(g_view.light_tilt, 90.0, 1e-9);
       }},
      {"zero light vector comes from above", "[Define]\nLIGHT VECTOR=(0,0,0)\n",
       [] {
         // A vector of length 0 has no direction and can't be divided by its length, so (0,0,1)
         // takes its place.
         EXPECT_DOUBLE_EQ(g_view.light[2], 1.0);
         EXPECT_DOUBLE_EQ(g_view.light_tilt, 0.0);
       }},
      {"target area needs an extent", "[Define]\nTARGET AREA=YES\n",
       [] { EXPECT_EQ(g_settings.define.target_area.on, 0); }},
      {"target area", "[Define]\nTARGET AREA=(-10,-20,0,10,20,5)\n",
       [] {
         // The six numbers are the minimum corner followed by the maximum corner: the second, -20,
         // is min_y and the sixth, 5, is max_z. A plain YES, in the row before, brings no box and
         // leaves the area off.
         EXPECT_EQ(g_settings.define.target_area.on, 1);
         EXPECT_DOUBLE_EQ(g_settings.define.target_area.min_y, -20.0);
         EXPECT_DOUBLE_EQ(g_settings.define.target_area.max_z, 5.0);
       }},
      {"points and dots", "[Define]\nCONTROL POINT=(1.5,-2,300)\nOPTIMIZE DOTS=0.2\nSPECIFIED POINT=(5,6,7)\n",
       [] {
         // OPTIMIZE DOTS has a lower bound of 1, so 0.2 is raised to 1.0. The coordinates are
         // taken unchanged, negative ones included.
         EXPECT_DOUBLE_EQ(g_control_point.x, 1.5);
         EXPECT_DOUBLE_EQ(g_control_point.y, -2.0);
         EXPECT_DOUBLE_EQ(g_control_point.z, 300.0);
         EXPECT_FLOAT_EQ(g_optimize_dots, 1.0f);
         EXPECT_DOUBLE_EQ(g_settings.define.specified_point.z, 7.0);
       }},
      {"editors default to the program", "[ExecEditor]\nEXEC_PROGRAM=gedit\nEXEC_CTL_EDITOR=vi\n",
       [] {
         // An editor without a key of its own takes EXEC_PROGRAM, here gedit, and a key of its own
         // wins over that.
         EXPECT_EQ(g_settings.exec_editor.exec_ttl_editor, "gedit");
         EXPECT_EQ(g_settings.exec_editor.exec_ctl_editor, "vi");
       }},
      {"save integers", "[Save]\nX=-8\nY=20\nWIDE=800\nVIEW_T=1\n",
       [] {
         // Negative positions are kept, as a window may start left of the screen. HEIGHT is absent
         // and stays at its default of -1.
         EXPECT_EQ(g_settings.save.x, -8);
         EXPECT_EQ(g_settings.save.wide, 800);
         EXPECT_EQ(g_settings.save.height, -1);
         EXPECT_EQ(g_settings.save.view_t, 1);
       }},
      {"malformed work size keeps the default", "[DMFdata]\nINITIAL SIZE=(1,2,3)\nINITIAL SIZE2=garbage\n",
       [] {
         // A value with three numbers out of six is dropped whole. Taking over the first three
         // would leave a box mixed from the key and the default.
         EXPECT_EQ(format_initial_size(), "(0,0,0,100,100,30)");
         EXPECT_EQ(format_initial_size2(), "(LEFT,100,0,0,FRONT,200,0,0,BOTTOM,50,0,0)");
       }},
      {"work size", "[DMFdata]\nINITIAL SIZE=(-50, -50, -20, 50, 50, 0)\n"
                    "INITIAL SIZE2=(CENTER,100,1.5,2,BACK,80,0,0,TOP,20,0,3)\n",
       [] {
         // Blanks after the commas are accepted on reading but not written again by the formatter.
         EXPECT_EQ(format_initial_size(), "(-50,-50,-20,50,50,0)");
         EXPECT_EQ(format_initial_size2(), "(CENTER,100,1.5,2,BACK,80,0,0,TOP,20,0,3)");
       }},
  };
  for (const WordCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture's SetUp runs once for the whole table, so the loop has to clear the state
    // between rows. The grid is reset separately because its pitch is held outside g_settings.
    reset_settings();
    reset_work_grid();
    clear_message_box_log();
    write_ini(c.ini);
    read_ini_settings();
    c.check();
  }
}

// A name that holds a folder is tried relative to the current folder first and in the program
// folder after that.
TEST_F(SettingsTest, IniNamedWithAFolder) {
  ASSERT_EQ(mkdir(path("conf").c_str(), 0755), 0);
  write_bytes(path("conf/other.ini"), "[Define]\r\nMAX MAGAZINE=30\r\n");
  g_ini_file_name = "conf\\other.ini";
  read_ini_settings();
  // The path keeps its backslashes as given although the file was made as conf/other.ini, so the
  // separators must be converted when the file is opened, not here.
  EXPECT_EQ(g_ini_path, "conf\\other.ini");
  EXPECT_EQ(g_settings.define.max_magazine, 30);

  // Not there: the program folder's copy of that name.
  reset_settings();
  g_ini_file_name = "absent\\other.ini";
  read_ini_settings();
  // The path points to the program folder even though no such file is there either, and the
  // magazine size goes back to the default of 200, not the 30 read before.
  EXPECT_EQ(g_ini_path, g_program_dir + "absent\\other.ini");
  EXPECT_EQ(g_settings.define.max_magazine, 200);
}

// The fixture's code 75 gives 0 as the default, as MissingIniGivesTheDefaults shows, and code 1
// gives 1. The second half names the mode in the INI instead.
TEST_F(SettingsTest, MoveSwitchDefaultFollowsTheOsCode) {
  g_os_code = 1;
  read_ini_settings();
  EXPECT_EQ(g_settings.mouse.move_switch, 1);
  reset_settings();
  write_ini("[Mouse]\nMOVE SWITCH=RBUTTONCLICK\nWHEEL ZOOM=reverse\n");
  read_ini_settings();
  EXPECT_EQ(g_settings.mouse.move_switch, 0);
  EXPECT_EQ(g_settings.mouse.wheel_zoom_reverse, 1);
}

// Every key in this INI differs from what is already in place, so a key that wrongly won would
// show. The state must be set before the read, as it would be after the command line was parsed.
TEST_F(SettingsTest, CommandLineValuesWinOverTheKeys) {
  write_ini(
      "[DMFdata]\nINITIAL SIZE=(1,1,1,2,2,2)\n[Define]\nCONTROL POINT=(9,9,9)\nPITCH(WORK)=0.5\n"
      "OFFSET VALUE=7\nDIFFERENCE AREA=MINUS\n[Save]\nX=100\n");
  g_settings_command_line.work_box_given = 1;
  g_settings_command_line.control_point_given = 1;
  g_settings_command_line.offset_given = 1;
  g_settings_command_line.difference_paint = 1;
  g_settings_command_line.window_rect_given = 1;
  // The pitches have no flag among those set here: having a value before the read is enough to
  // keep them. Both copies of the work pitch are set, as the reader keeps them equal.
  g_settings.define.pitch_work = g_work_grid.pitch = 0.2;  // given on the command line
  g_settings.define.pitch_move = 3.0;
  g_control_point = {1, 2, 3};
  read_ini_settings();
  // The box given on the command line was never changed in this test, so it still has its default
  // size and not the (1,1,1,2,2,2) of the INI.
  EXPECT_EQ(format_initial_size(), "(0,0,0,100,100,30)");
  EXPECT_DOUBLE_EQ(g_control_point.x, 1.0);
  EXPECT_FLOAT_EQ(g_settings.define.offset_value, 5.0f);
  EXPECT_EQ(g_settings.define.difference.area, 1);
  EXPECT_EQ(g_settings.save.x, -1);
  EXPECT_DOUBLE_EQ(g_work_grid.pitch, 0.2);
  EXPECT_DOUBLE_EQ(g_settings.define.pitch_work, 0.2);
  // The INI has no PITCH(MOVE), so this shows that the default of 1.0 doesn't replace a given
  // value either.
  EXPECT_DOUBLE_EQ(g_settings.define.pitch_move, 3.0);
}

// Batch mode must win over the INI, so the file asks for the opposite: VIEW_T=1 is read as 0 and
// PROGRESS BAR=NO as 1.
TEST_F(SettingsTest, BatchModeOverridesAndLeavesTheIniAlone) {
  write_ini("; \x90\xdd\x92\xe8\n[Save]\nVIEW_T=1\n[Define]\nPROGRESS BAR=NO\n");
  const std::string before = read_bytes(path("voxmil.ini"));
  g_batch_mode = 1;
  read_ini_settings();
  EXPECT_EQ(g_settings.save.view_t, 0);
  EXPECT_EQ(g_tool_display, 0);
  EXPECT_EQ(g_path_result, 0);
  EXPECT_EQ(g_settings.define.progress_bar, 1);
  // Gives save_settings a value that is not in the file, so that a write would show in the byte
  // comparison below.
  g_work_box.max_x = 7.5;
  save_settings(nullptr);
  EXPECT_EQ(read_bytes(path("voxmil.ini")), before);
}

TEST_F(SettingsTest, HooksAreCalledWithTheValues) {
  // Static, so that lambdas without captures can reach them. Lambdas with captures could not be
  // turned into the plain function pointers that the plugin entries need.
  static int32_t magazine = 0, kind = 0;
  static std::string program, option;
  // Statics keep their values when the test is repeated in one process, so a count left from the
  // last run could hide a hook that was not called.
  magazine = kind = 0;
  g_settings_hooks.alloc_tool_arrays = [](int32_t n) { magazine = n; };
  g_settings_hooks.set_editor_kind = [](int32_t k) { kind = k; };
  vx_editor_exec_fn take_program = [](const char* v) { program = v; };
  vx_editor_exec_fn take_option = [](const char* v) { option = v; };
  // The table holds entries of one general pointer type. Calling one is valid only after casting
  // it back to the exact type it was made from.
  g_editor_plugin.execprogram = reinterpret_cast<PluginEntry>(take_program);
  g_editor_plugin.execoption = reinterpret_cast<PluginEntry>(take_option);
  // An empty file is enough: it only has to be present in the current folder, where the name
  // without a folder is expected to resolve.
  write_bytes(path("mine.ttl"), "");
  write_ini("[Define]\nMAX MAGAZINE=40\n[ExecEditor]\nEXEC_PROGRAM=gedit\nEXEC_OPTION=+%2 %1\n[Table]\nTOOL_TABLE=mine.ttl\n");
  read_ini_settings();
  // These are globals that TearDown doesn't clear, so they are emptied here, or later tests would
  // go on calling these lambdas.
  g_settings_hooks = SettingsHooks{};
  g_editor_plugin = EditorPlugin{};
  EXPECT_EQ(magazine, 40);
  EXPECT_EQ(kind, EDITOR_KIND_PLUGIN);
  EXPECT_EQ(program, "gedit");
  EXPECT_EQ(option, "+%2 %1");
  EXPECT_EQ(g_tool_table.path, dir_ + "/mine.ttl");
}

// Numbers lose their fraction and are then held to 0..255: 12.9 gives 12, 300 gives 255 and -5
// gives 0. A colour word must match whole, apart from a line end after it, so WHITEISH is refused.
TEST_F(SettingsTest, ColorValues) {
  struct Case {
    const char* text;
    int ok;
    COLORREF expected;
  } cases[] = {
      {"(300,-5,128)", 1, make_rgb(255, 0, 128)},
      {"(12.9,0.5,254.99)", 1, make_rgb(12, 0, 254)},
      {"BLACK", 1, make_rgb(0, 0, 0)},
      {"white", 1, make_rgb(255, 255, 255)},
      {"White\n", 1, make_rgb(255, 255, 255)},
      {"(1e9,1e-9,-1e9)", 1, make_rgb(255, 0, 0)},
      {"WHITEISH", 0, make_rgb(1, 2, 3)},
      {"red", 0, make_rgb(1, 2, 3)},
      {"", 0, make_rgb(1, 2, 3)},
  };
  for (const Case& c : cases) {
    // A colour that no accepted row expects. The refused rows expect it back, which shows that a
    // failed parse leaves the caller's value alone.
    COLORREF color = make_rgb(1, 2, 3);
    EXPECT_EQ(parse_color_value(c.text, color), c.ok) << c.text;
    EXPECT_EQ(color, c.expected) << c.text;
  }
  // Red is in the lowest byte: 1 + 512 + 196608 = 197121.
  EXPECT_EQ(make_rgb(1, 2, 3), 1u + 256u * 2u + 65536u * 3u);

  // In the INI a value that is no colour keeps the key's default.
  write_ini("[Define]\nWORK COLOR=purple\nPEN3 COLOR=(1,2,3)\nBACKGROUND=black\n");
  read_ini_settings();
  EXPECT_EQ(g_colors.work_color, make_rgb(127, 127, 255));
  // Pens are numbered from 1 in the INI and from 0 in the array, so PEN3 is index 2.
  EXPECT_EQ(g_colors.pen_color[2], make_rgb(1, 2, 3));
  EXPECT_EQ(g_colors.background_color, 0u);
}

// Loading goes in two steps: read_color_file fills g_pending_colors, and copy_pending_to_colors
// puts that set into use.
TEST_F(SettingsTest, ColorFile) {
  reset_colors();
  // Changes the set in use, not the pending one, to show further down that the pending set starts
  // as a copy of it.
  g_colors.minus_color = make_rgb(9, 9, 9);
  write_bytes(path("set.ctc"),
              "WORK COLOR2=(10,20,30)\r\n"
              "work color=(40,50,60)\r\n"
              "PEN1 COLOR=WHITE\r\n"
              "BACKGROUND COLOR=BLACK\r\n"
              "; PEN2 COLOR=(1,1,1)\r\n"
              "UNKNOWN COLOR=(1,1,1)\r\n"
              "PEN7 COLOR=(7,7,7)");
  EXPECT_EQ(read_color_file(path("set.ctc").c_str()), 1);
  // WORK COLOR2 stands before WORK COLOR in the file, so a lookup that compared only the beginning
  // of the key would give both the same colour.
  EXPECT_EQ(g_pending_colors.work_color2, make_rgb(10, 20, 30));
  EXPECT_EQ(g_pending_colors.work_color, make_rgb(40, 50, 60));
  EXPECT_EQ(g_pending_colors.pen_color[0], make_rgb(255, 255, 255));
  EXPECT_EQ(g_pending_colors.pen_color[1], make_rgb(255, 255, 0));  // a comment, not a key
  EXPECT_EQ(g_pending_colors.pen_color[6], make_rgb(7, 7, 7));     // last line without its end
  EXPECT_EQ(g_pending_colors.background_color, 0u);
  EXPECT_EQ(g_pending_colors.minus_color, make_rgb(9, 9, 9));       // absent: the set in use
  EXPECT_EQ(g_colors.work_color, make_rgb(127, 127, 255));         // not applied yet
  copy_pending_to_colors();
  EXPECT_EQ(g_colors.work_color, make_rgb(40, 50, 60));

  // A marker value. After the failed read it must still be 5; had the set in use been copied
  // before the file was opened, it would be (40,50,60).
  g_pending_colors.work_color = 5;
  EXPECT_EQ(read_color_file(path("missing.ctc").c_str()), 0);
  EXPECT_EQ(g_pending_colors.work_color, 5u);

  // The sample set loads through the command line.
  reset_settings();
  // VOXMIL_SAMPLES must be a string literal, since the file name is joined to it by the compiler.
  // Here read_ini_settings does both steps itself, so the colours are already in g_colors.
  g_settings_command_line.color_table_given = 1;
  g_settings_command_line.color_table_path = VOXMIL_SAMPLES "/dark.ctc";
  read_ini_settings();
  EXPECT_EQ(g_colors.background_color, 0u);
  EXPECT_EQ(g_colors.construction_color, make_rgb(255, 255, 255));
  // The request is used up by loading, so a later read would not load the table again over colours
  // changed meanwhile.
  EXPECT_EQ(g_settings_command_line.color_table_given, 0);
}

// Values have up to six decimals with the zeros at the end removed. A whole number has no point,
// but one that only rounds to whole keeps it: 1e-7 becomes 0.000000 and then "0.". 3e9 shows that
// whole numbers are not limited to 32 bits.
TEST_F(SettingsTest, FormatIniNumber) {
  struct Case {
    double value;
    const char* expected;
  } cases[] = {
      {0.0, "0"},           {100.0, "100"},         {-20.0, "-20"},        {100.5, "100.5"},
      {-0.25, "-0.25"},     {1.0 / 3.0, "0.333333"}, {3e9, "3000000000"}, {1e-7, "0."},
      {12.0000001, "12."},
  };
  for (const Case& c : cases) EXPECT_EQ(format_ini_number(c.value), c.expected) << c.value;

  g_work_box = {0, 0, -30, 100.5, 100, 0};
  EXPECT_EQ(format_initial_size(), "(0,0,-30,100.5,100,0)");
  // Parsing writes g_work_box and formatting reads it, so the text makes a full round trip through
  // the global.
  parse_initial_size("(1.25,2,3,4,5,6.5)");
  EXPECT_EQ(format_initial_size(), "(1.25,2,3,4,5,6.5)");
}

// German uses a comma as the decimal sign. Number functions that follow the locale would stop at
// the point and read 0.5 as 0, or write 2.5 as "2,5".
TEST_F(SettingsTest, NumbersReadTheSameInAGermanLocale) {
  // Copied into a string, because the next setlocale call may overwrite the text that the returned
  // pointer refers to.
  const std::string previous = std::setlocale(LC_NUMERIC, nullptr);
  if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  write_ini("[Define]\nPITCH(WORK)=0.5\nDIFFERENCE MARGIN=0.125\nLIGHT VECTOR=(0.5,0,0.5)\n"
            "[Optimize]\nESCAPE-HEIGHT=2.5\n[DMFdata]\nINITIAL SIZE=(0.5,0,0,10.25,10,5)\n");
  read_ini_settings();
  // Formatted while the German locale is still set. The locale is put back before any check, so
  // the rest of the test program doesn't run with it.
  const std::string formatted = format_ini_number(2.5);
  std::setlocale(LC_NUMERIC, previous.c_str());
  EXPECT_DOUBLE_EQ(g_work_grid.pitch, 0.5);
  EXPECT_DOUBLE_EQ(g_settings.define.difference.margin, 0.125);
  EXPECT_FLOAT_EQ(g_settings.optimize.escape_height, 2.5f);
  EXPECT_NEAR(g_view.light_tilt, 45.0, 1e-9);
  EXPECT_DOUBLE_EQ(g_work_box.max_x, 10.25);
  EXPECT_EQ(formatted, "2.5");
}

// Works in three stages: saving unchanged values must not alter a byte, saving changed values must
// alter only their lines, and reading that file after a reset must give the changed values again.
TEST_F(SettingsTest, SaveThenReadGivesTheSameValuesAndKeepsTheRest) {
  // The sample INI with a CP932 comment; everything saved at its value
  // again leaves the file as it was, byte for byte.
  std::string sample = read_bytes(VOXMIL_SAMPLES "/voxmil.ini");
  // read_bytes gives an empty string for a file it can't open, so this also catches a missing
  // sample.
  ASSERT_FALSE(sample.empty());
  // Replaces one whole line "KEY=..." of text.
  auto set_line = [](std::string& text, const std::string& key, const std::string& value) {
    // Starting the search at a line end keeps a short key such as X from matching inside another
    // line. It also means that a key on the very first line is not found, and that only the first
    // match is changed.
    size_t at = text.find("\r\n" + key + "=");
    ASSERT_NE(at, std::string::npos) << key;
    // Steps over the CR LF that was part of the search, so the replacement covers the line from
    // its key up to its own line end.
    at += 2;
    text.replace(at, text.find("\r\n", at) - at, key + "=" + value);
  };
  sample.insert(0, "; \x83\x54\x83\x93\x83\x76\x83\x8b\r\n");
  const std::string save_section = "\r\n[Save]\r\n";
  // The text is cut at [Save] because keys such as WORK COLOR and BACKGROUND stand on both sides
  // of it with different meanings: a colour before, a 0 or 1 switch after.
  std::string head = sample.substr(0, sample.find(save_section));
  std::string tail = sample.substr(sample.find(save_section));
  // These switches are set to the value that save_settings writes in this state; any other value
  // would make the unchanged save differ.
  for (const char* key : {"DISPLAY", "WORK COLOR", "TOOL COLOR", "LINE COLOR", "BACKGROUND"}) set_line(tail, key, "1");
  sample = head + tail;
  write_bytes(path("voxmil.ini"), sample);
  read_ini_settings();
  save_settings(nullptr);
  EXPECT_EQ(read_bytes(path("voxmil.ini")), sample);

  // Changed values come back the same; only their lines change.
  g_settings_hooks.get_window_placement = [](WindowHandle, WindowPlacementInfo& wp) {
    // In order: show state, left, top, right and bottom. The INI keeps a size instead of the far
    // corner, so WIDE is 790 - (-10) = 800 and HEIGHT is 620 - 20 = 600.
    wp = {3, -10, 20, 790, 620};
    return int32_t{1};
  };
  g_colors.pen_color[3] = make_rgb(1, 2, 3);
  g_colors.arbor_color = make_rgb(4, 5, 6);
  g_colors.minus_color = make_rgb(7, 8, 9);
  g_colors.background_color = 0;
  g_tool_top_color_mode = 0;
  g_settings.save.view_p = 1;
  g_work_box = {0, 0, 0, 100.5, 100, 30};
  // The second of the three alignments; 0 is written as CENTER, where the sample has a side word.
  g_settings.dmf_data.initial_size2.align[1] = 0;
  save_settings(nullptr);
  g_settings_hooks = SettingsHooks{};

  // The expected text is built from the sample and not from the saved file, so any line changed by
  // mistake shows up in the comparison.
  head = sample.substr(0, sample.find(save_section));
  tail = sample.substr(sample.find(save_section));
  set_line(head, "PEN4 COLOR", "(1,2,3)");
  set_line(head, "ARBOR COLOR", "(4,5,6)");
  set_line(head, "MINUS COLOR", "(7,8,9)");
  set_line(head, "BACKGROUND", "(0,0,0)");
  set_line(head, "TOOL-TOP COLOR MODE", "PEN COLOR");
  set_line(head, "INITIAL SIZE", "(0,0,0,100.5,100,30)");
  set_line(head, "INITIAL SIZE2", "(LEFT,100,0,0,CENTER,200,0,0,BOTTOM,50,0,0)");
  set_line(tail, "SHOW", "3");
  set_line(tail, "X", "-10");
  set_line(tail, "Y", "20");
  set_line(tail, "HEIGHT", "600");
  set_line(tail, "WIDE", "800");
  set_line(tail, "VIEW_P", "1");
  EXPECT_EQ(read_bytes(path("voxmil.ini")), head + tail);

  // The globals still hold the changed values, so without this reset the checks below would pass
  // even if nothing were read.
  reset_settings();
  read_ini_settings();
  EXPECT_EQ(g_settings.save.view_p, 1);
  EXPECT_EQ(g_settings.save.show, 3);
  EXPECT_EQ(g_settings.save.x, -10);
  EXPECT_EQ(g_settings.save.y, 20);
  EXPECT_EQ(g_settings.save.wide, 800);
  EXPECT_EQ(g_settings.save.height, 600);
  EXPECT_EQ(g_colors.pen_color[3], make_rgb(1, 2, 3));
  EXPECT_EQ(g_colors.arbor_color, make_rgb(4, 5, 6));
  EXPECT_EQ(g_colors.minus_color, make_rgb(7, 8, 9));
  EXPECT_EQ(g_colors.background_color, 0u);
  EXPECT_EQ(g_tool_top_color_mode, 0);
  EXPECT_DOUBLE_EQ(g_work_box.max_x, 100.5);
  EXPECT_EQ(g_settings.dmf_data.initial_size2.align[1], 0);
}

// A save writes many keys, and each of those writes fails here, yet the user must see only one
// message.
TEST_F(SettingsTest, FailedWriteBackIsReportedOnce) {
  read_ini_settings();
  // Must follow read_ini_settings, which sets g_ini_path itself. The folder doesn't exist, so the
  // file can't be created.
  g_ini_path = path("missing-folder/voxmil.ini");
  save_settings(nullptr);
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_EQ(message_box_log()[0].caption, g_ini_path);
}

// Guidance 2 means yes and 0 means no, both without a box. Only 1 asks, and then the answer
// decides.
TEST_F(SettingsTest, AskDetailDisplay) {
  int asked = 0;
  // Counts the boxes and answers No, so a result of 1 for guidance 2 can't come from an answer.
  set_message_box_responder([&](const MessageBoxRecord& r) {
    ++asked;
    EXPECT_EQ(r.style & MB_BUTTONS_MASK, static_cast<unsigned>(MB_YESNO));
    return IDNO;
  });
  g_settings.define.display_guidance = 2;
  EXPECT_EQ(ask_detail_display(nullptr), 1);
  g_settings.define.display_guidance = 0;
  EXPECT_EQ(ask_detail_display(nullptr), 0);
  EXPECT_EQ(asked, 0);
  g_settings.define.display_guidance = 1;
  EXPECT_EQ(ask_detail_display(nullptr), 0);
  set_message_box_responder([](const MessageBoxRecord&) { return IDYES; });
  EXPECT_EQ(ask_detail_display(nullptr), 1);
  // Still 1 although two boxes were shown, because the second responder replaced the counting one.
  EXPECT_EQ(asked, 1);
}

}  // namespace
