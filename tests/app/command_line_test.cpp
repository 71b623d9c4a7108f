/*
 * Feeds whole command lines to `parse_command_line` and checks what it leaves in global state: the
 * request record, the run and batch flags, the file paths, and the settings, tool, work box and
 * rotary data. The parser has no return value here, so a test clears these globals, parses one
 * line and reads them back. The fixture supplies a scratch folder with real files, because the
 * parser looks at the disk to tell names apart. Most tests loop over a table of lines with their
 * expected results, and the loop has to reset before each row or the previous line would show
 * through.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/control_point.h"
#include "app/work_commands.h"
#include "nc/nc_input.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "settings/settings_hooks.h"
#include "tables/tool_table.h"
#include "workmodel/grid_edits.h"
#include "workmodel/reference_models.h"
#include "workmodel/stl_import.h"
#include "workmodel/work_box.h"

namespace {

// Runs each case in a fresh folder holding prog.nc and "my prog.nc", so
// that the probe-open of NC names sees real files.
class CommandLineTest : public ::testing::Test {
 protected:
  // The order matters: the old folder is recorded before the `chdir`, and the two programs are
  // written after it, so their relative names land in the scratch folder. A fatal failure here
  // makes the framework skip the test body, so no case runs against the wrong folder.
  void SetUp() override {
    // A writable array, not a pointer to a literal, because `mkdtemp` replaces the six X
    // characters in place with the name it creates.
    char pattern[] = "/tmp/voxmil_cl_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // `getcwd` returns the buffer it was given on success and null on failure, so comparing the
    // result with the buffer itself is the success check.
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    for (const char* name : {"prog.nc", "my prog.nc"}) {
      FILE* f = std::fopen(name, "wb");
      std::fputs("G00 X0\n", f);
      std::fclose(f);
    }
    reset();
  }
  // Leaves the scratch folder before deleting it, so that the process is not left in a removed
  // working directory for the tests that follow. The globals are cleared as well, since they
  // outlive the fixture object.
  void TearDown() override {
    reset();
    ASSERT_EQ(chdir(old_cwd_), 0);
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }
  // Besides the request record, parsing writes into state owned by the tool table, rotary, move
  // and work box code, so those globals are put back one by one. Tests call this before every
  // further line they parse. Plug-in tables are not cleared here; the tests that fill them empty
  // them again.
  static void reset() {
    reset_command_line();
    reset_settings();
    g_nc_path.clear();
    g_basic_model_path.clear();
    g_merge_model_path.clear();
    g_tool_table.path.clear();
    g_rotary = RotaryTransform{};
    g_move_mode = 0;
    for (int i = 0; i < 3; ++i) g_move_delta[i] = g_move_target[i] = 0;
    reset_work_box();
  }
  std::string dir_;
  char old_cwd_[4096];
};

// Pins the idle values the other tests compare against: a run mode of -1 means no run, and the
// settings file keeps its default name when no option changes it.
TEST_F(CommandLineTest, EmptyLineAsksForNothing) {
  parse_command_line("");
  EXPECT_EQ(g_startup_pending, 0);
  EXPECT_EQ(g_batch_run_mode, -1);
  EXPECT_EQ(g_batch_mode, 0);
  EXPECT_EQ(g_ini_file_name, "voxmil.ini");
}

// The run, report and batch flags a line ends with.
struct JobCase {
  // `pending` is the expected `g_startup_pending`, that is, whether start-up has a job to do. It
  // is separate from `quit`: "-X5" alone leaves quit at 1 but pending at 0, because the run was
  // dropped for want of a program.
  const char* line;
  int run_mode, batch, quit, pending, nc_given, verify, save_kind;
};

TEST_F(CommandLineTest, JobFlagsAfterConsolidation) {
  // Batch and quit are independent: -X5 with a program quits but is not batch, while -X6 and -X7
  // are both. A save depends on the whole line: "-D w.dmf -O w.stl" is a batch conversion of kind
  // 2, adding prog.nc without a run drops the save, and with -X6 a work box, a program and a save
  // stand together.
  const JobCase cases[] = {
      {"prog.nc -X4", 4, 0, 0, 1, 1, 0, 0},
      {"-X6 prog.nc", 6, 1, 1, 1, 1, 0, 0},
      {"-X5 prog.nc", 5, 0, 1, 1, 1, 0, 0},
      {"-X7 prog.nc", 7, 1, 1, 1, 1, 0, 0},
      {"-X5", -1, 0, 1, 0, 0, 0, 0},  // a run needs a program; the quit flag stays
      {"-X2 -V5 prog.nc", 2, 0, 0, 1, 1, 1, 0},
      {"-V6 prog.nc", -1, 1, 0, 1, 1, 6, 0},
      {"-D w.dmf -O w.stl", -1, 1, 0, 1, 0, 0, 2},            // a conversion
      {"-D w.dmf -O w.stl prog.nc", -1, 0, 0, 1, 1, 0, 0},    // save dropped: both given
      {"-D w.dmf -XR1", -1, 1, 0, 1, 0, 0, 0},                // edit dropped, batch stays
      {"-X6 -D(10,10,5,0,0,0) -O out.dmf prog.nc", 6, 1, 1, 1, 1, 0, 1},
      {"-T tools,5", -1, 0, 0, 0, 0, 0, 0},                   // values only: no job
  };
  for (const JobCase& c : cases) {
    reset();
    parse_command_line(c.line);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(g_batch_run_mode, c.run_mode);
    EXPECT_EQ(g_batch_mode, c.batch);
    EXPECT_EQ(g_quit_after_batch_run, c.quit);
    EXPECT_EQ(g_startup_pending, c.pending);
    EXPECT_EQ(g_command_line.nc_given, c.nc_given);
    EXPECT_EQ(g_command_line.verify_report, c.verify);
    EXPECT_EQ(g_command_line.save_kind, c.save_kind);
  }
}

// Without quotes the blank splits the name, so "my" is tried first, fails to open, and is extended
// to "my prog.nc", which does. This works only because the fixture created that file.
TEST_F(CommandLineTest, UnquotedNameWithBlankGrowsUntilItOpens) {
  parse_command_line("my prog.nc");
  EXPECT_EQ(g_nc_path, "my prog.nc");
  EXPECT_EQ(g_command_line.nc_given, 1);

  // Here the closing quote ends the name, so the option behind it must still be read as an option
  // and not be drawn into the name.
  reset();
  parse_command_line("\"my prog.nc\" -X2");
  EXPECT_EQ(g_nc_path, "my prog.nc");
  EXPECT_EQ(g_batch_run_mode, 2);

  // A name that never opens counts as named, and stays as typed so that the
  // report of the missing program can name it.
  reset();
  parse_command_line("-X6 missing.nc");
  EXPECT_EQ(g_nc_path, "missing.nc");
  EXPECT_EQ(g_command_line.nc_given, 1);
  EXPECT_EQ(g_batch_run_mode, 6);
}

struct NameCase {
  const char* line;
  // Points at the global that receives the name, so one table can cover tool tables, settings
  // files, works, models and images. The pointer stays valid across resets, which change the
  // string's contents and not its address.
  const std::string* value;
  const char* expected;
};

TEST_F(CommandLineTest, FileNamesAndTheirEndings) {
  // A name without an ending gets the one its option implies, and a name that has one keeps it:
  // "w" becomes "w.DMF", "w.dmfz" stays. Of two bare tool tables the first wins, but an explicit
  // -T replaces a bare one. A blank decides between two options: "-IC colors" names a colour
  // table, while "-ICX" is -I with the name CX. A suffix such as ",b2" is cut off the path.
  const NameCase cases[] = {
      {"a.ttl b.ttl", &g_tool_table.path, "a.ttl"},
      {"a.ttl -T b", &g_tool_table.path, "b.TTL"},
      {"-T tools,5", &g_tool_table.path, "tools.TTL"},
      {"-T \"my tools.ttl\"", &g_tool_table.path, "my tools.ttl"},
      {"-IC colors", &g_command_line.color_table_path, "colors.CTC"},
      {"-ICX", &g_ini_file_name, "CX.INI"},
      {"-I myini", &g_ini_file_name, "myini.INI"},
      {"other.ini", &g_ini_file_name, "other.ini"},
      {"-O out", &g_work_save_path, "out.DMF"},
      {"-O out.stl,b", &g_work_save_path, "out.stl"},
      {"-O \"o t.stl\",b2", &g_work_save_path, "o t.stl"},
      {"-O shape.wrl,z", &g_work_save_path, "shape.wrl"},
      {"-D w", &g_work_load_path, "w.DMF"},
      {"-D \"a b.stl\"", &g_work_load_path, "a b.stl"},
      {"w.dmfz", &g_work_load_path, "w.dmfz"},
      {"-K base.dmf", &g_basic_model_path, "base.dmf"},
      {"-XAL m.dmf", &g_merge_model_path, "m.dmf"},
      {"-W view", &g_command_line.image_path, "view.png"},
  };
  for (const NameCase& c : cases) {
    reset();
    parse_command_line(c.line);
    EXPECT_EQ(*c.value, c.expected) << c.line;
  }
}

TEST_F(CommandLineTest, SaveKindsByEnding) {
  // The kind comes from the ending plus the suffix after the comma: .stl alone is 2, with ",b" 3
  // and with ",b2" 4; .wrl is 5 and with ",z" 6. No ending counts as a .DMF save, kind 1. Each row
  // loads a work and names no program, since a program without a run would drop the save and leave
  // 0.
  const std::pair<const char*, int> cases[] = {
      {"-D w.dmf -O out", 1}, {"-D w.dmf -O out.stl", 2}, {"-D w.dmf -O out.stl,b", 3},
      {"-D w.dmf -O out.stl,b2", 4}, {"-D w.dmf -O \"o t.stl\",b2", 4}, {"-D w.dmf -O out.wrl", 5},
      {"-D w.dmf -O out.wrl,z", 6}, {"-D w.dmf -O out.dmfz", 1},
  };
  for (const auto& c : cases) {
    reset();
    parse_command_line(c.first);
    EXPECT_EQ(g_command_line.save_kind, c.second) << c.first;
  }
}

// "tools,5" is split at the comma into a table name, which then gets its ending, and a tool
// number. The completed name must also reach `g_settings_command_line`, a second record that is
// filled separately from the request.
TEST_F(CommandLineTest, ToolNumberAndTableGoToTheSettingsHookToo) {
  parse_command_line("-T tools,5");
  EXPECT_EQ(g_command_line.tool_table_given, 1);
  EXPECT_EQ(g_command_line.tool_number, 5);
  EXPECT_EQ(g_settings_command_line.tool_table, "tools.TTL");
}

// The work box lists its three maxima before its three minima, so (100,50,30,0,0,0) gives max_x
// 100 and min_x 0. The pitch pair is work first, then move, and the window is x, y, width, height.
TEST_F(CommandLineTest, WorkBoxControlPointPitchAndWindow) {
  parse_command_line("-D(100,50,30,0,0,0) -X2 prog.nc -S(1,2,3) -P(0.5,0.25) -(10,20,640,480)");
  EXPECT_EQ(g_command_line.work_box_given, 1);
  EXPECT_EQ(g_settings_command_line.work_box_given, 1);
  // A bracket directly after -D makes it a box, so no load path may be left behind.
  EXPECT_EQ(g_work_load_path, "");
  EXPECT_DOUBLE_EQ(g_work_box.max_x, 100);
  EXPECT_DOUBLE_EQ(g_work_box.max_y, 50);
  EXPECT_DOUBLE_EQ(g_work_box.max_z, 30);
  EXPECT_DOUBLE_EQ(g_work_box.min_x, 0);
  EXPECT_EQ(g_batch_run_mode, 2);
  EXPECT_EQ(g_command_line.control_point_given, 1);
  EXPECT_DOUBLE_EQ(g_control_point.z, 3);
  EXPECT_DOUBLE_EQ(g_settings.define.pitch_work, 0.5);
  EXPECT_DOUBLE_EQ(g_settings.define.pitch_move, 0.25);
  EXPECT_EQ(g_command_line.window_rect_given, 1);
  EXPECT_EQ(g_settings.save.x, 10);
  EXPECT_EQ(g_settings.save.wide, 640);
  EXPECT_EQ(g_settings.save.height, 480);
}

TEST_F(CommandLineTest, WorkEdits) {
  parse_command_line("-XD0.5nP -K base.dmf -D w.dmf -O w.dmf");
  EXPECT_EQ(g_command_line.difference_paint, 1);
  EXPECT_DOUBLE_EQ(g_settings.define.difference.margin, 0.5);
  EXPECT_EQ(g_settings.define.difference.direction, 1);
  EXPECT_EQ(g_settings.define.difference.color_mode, 0);
  EXPECT_EQ(g_startup_pending, 1);
  EXPECT_EQ(g_batch_mode, 1);

  // The two move words fill different arrays: -XMO gives mode 2 and a target position, -XMS gives
  // mode 1 and a distance. The reset between them keeps the first word's values out of the second
  // check.
  reset();
  parse_command_line("-XMO(10,20,0) -D w.dmf -O r.dmf");
  EXPECT_EQ(g_command_line.move_mode, 2);
  EXPECT_DOUBLE_EQ(g_move_target[0], 10);
  EXPECT_DOUBLE_EQ(g_move_target[1], 20);

  reset();
  parse_command_line("-XMS(1,0,0) -D w.dmf -O r.dmf");
  EXPECT_EQ(g_command_line.move_mode, 1);
  EXPECT_DOUBLE_EQ(g_move_delta[0], 1);

  reset();
  parse_command_line("-XAL m.dmf -D w.dmf -O r.dmf");
  EXPECT_EQ(g_command_line.merge_rule, -1);

  // Two edits on one line are both kept; the second does not replace the first.
  reset();
  parse_command_line("-D w.dmf -XR2 -XPP -O w2.dmf");
  EXPECT_EQ(g_command_line.rotate_case, 2);
  EXPECT_EQ(g_command_line.paint_action, 1);

  reset();
  parse_command_line("-XP3C -D w.dmf -O w2.dmf");
  EXPECT_EQ(g_command_line.pen_to_clear, 3);

  reset();
  parse_command_line("-XOH2 1.5 -D w.dmf -O w2.dmf");
  EXPECT_EQ(g_command_line.offset_code, 22);
  EXPECT_FLOAT_EQ(g_settings.define.offset_value, 1.5f);
}

// The forms of the edit words: each letter and digit its code, a form the
// word does not have leaves the field as it was.
TEST_F(CommandLineTest, EditWordForms) {
  // The offset code is a base for the letter plus the digit: N starts at 0, Z at 10, H at 20, and
  // no digit counts as 1, so "-XOH3" is 23 and "-XOZ" is 11. Z has no third form, so "-XOZ3" falls
  // back to 11. For pens, 1 to 7 stand for themselves, A gives 8, and without the closing C
  // nothing is set.
  const struct {
    const char* word;
    int32_t CommandLineRequest::*field;
    int32_t value;
  } cases[] = {
      {"-XON 1", &CommandLineRequest::offset_code, 1},   {"-XON2 1", &CommandLineRequest::offset_code, 2},
      {"-XON3 1", &CommandLineRequest::offset_code, 3},  {"-XOZ 1", &CommandLineRequest::offset_code, 11},
      {"-XOZ2 1", &CommandLineRequest::offset_code, 12}, {"-XOZ3 1", &CommandLineRequest::offset_code, 11},
      {"-XOH 1", &CommandLineRequest::offset_code, 21},  {"-XOH3 1", &CommandLineRequest::offset_code, 23},
      {"-XO 1", &CommandLineRequest::offset_code, 0},    {"-XR1", &CommandLineRequest::rotate_case, 1},
      {"-XR5", &CommandLineRequest::rotate_case, 5},     {"-XR6", &CommandLineRequest::rotate_case, 0},
      {"-XR0", &CommandLineRequest::rotate_case, 0},     {"-XPC", &CommandLineRequest::paint_action, 2},
      {"-XP1C", &CommandLineRequest::pen_to_clear, 1},   {"-XP7C", &CommandLineRequest::pen_to_clear, 7},
      {"-XPAC", &CommandLineRequest::pen_to_clear, 8},   {"-XP8C", &CommandLineRequest::pen_to_clear, 0},
      {"-XP0C", &CommandLineRequest::pen_to_clear, 0},   {"-XP3", &CommandLineRequest::pen_to_clear, 0},
  };
  for (const auto& c : cases) {
    reset();
    parse_command_line((std::string(c.word) + " -D w.dmf -O w2.dmf").c_str());
    EXPECT_EQ(g_command_line.*c.field, c.value) << c.word;
    // An unknown form such as "-XR6" is no fault and the line stays a batch job. That differs from
    // "-XR" with nothing behind it, which is reported as a missing value.
    EXPECT_EQ(g_batch_mode, 1) << c.word;
    EXPECT_EQ(g_command_line.fault, CL_FAULT_NONE) << c.word;
  }
}

// -XVXMOD[n] picks the modifier loaded under the n-th candidate name; a
// candidate that was not loaded is no edit.
TEST_F(CommandLineTest, ModifierWordPicksTheSlotOfItsCandidate) {
  // Indexed by candidate number less one, holding the 1-based slot, with 0 for a candidate that
  // did not load. "-XVXMOD3" reads slots[2] and gives 2; "-XVXMOD2" reads slots[1], finds 0 and is
  // a fault.
  const int slots[4] = {1, 0, 2, 0};
  const struct {
    const char* word;
    int32_t modifier;
  } cases[] = {{"-XVXMOD", 1}, {"-XVXMOD1", 1}, {"-XVXMOD2", 0}, {"-XVXMOD3", 2}, {"-xvxmod3", 2}};
  for (const auto& c : cases) {
    reset();
    g_mod_plugins.count = 2;
    std::copy(slots, slots + 4, g_mod_plugins.slot_of_candidate);
    parse_command_line((std::string(c.word) + " -D w.dmf -O r.dmf").c_str());
    EXPECT_EQ(g_command_line.modifier_plugin, c.modifier) << c.word;
    // A candidate without a loaded module asks for an edit that cannot be made.
    EXPECT_EQ(g_command_line.fault, c.modifier ? CL_FAULT_NONE : CL_FAULT_PLUGIN) << c.word;
  }
  // Emptied by hand so that the check below sees no modifiers and later tests do not inherit these
  // slots.
  g_mod_plugins = ModPlugins{};
  // Without any modifier plug-in the word is no edit either.
  reset();
  parse_command_line("-XVXMOD1 -D w.dmf -O r.dmf");
  EXPECT_EQ(g_command_line.fault, CL_FAULT_PLUGIN);
  EXPECT_EQ(g_command_line.fault_word, "-XVXMOD1");
}

TEST_F(CommandLineTest, RunSuffixes) {
  struct SuffixCase {
    const char* line;
    int fast, simulator, no_open_reports, no_open_lists;
  };
  // The letter n means different things by run: after -X3 and -X4 it holds back the reports, after
  // -X5 and -X6 the lists. The letter s without a digit means simulator 1, and the letters
  // combine, so "-X4ns2" gives simulator 2 with no reports opened.
  const SuffixCase cases[] = {
      {"-X3fn prog.nc", 1, 0, 1, 0}, {"-X3f prog.nc", 1, 0, 0, 0},   {"-X4ns2 prog.nc", 0, 2, 1, 0},
      {"-X4s3 prog.nc", 0, 3, 0, 0}, {"-X4s prog.nc", 0, 1, 0, 0},   {"-X5fn prog.nc", 1, 0, 0, 1},
      {"-X6n prog.nc", 0, 0, 0, 1},  {"-X6s1 prog.nc", 0, 1, 0, 0},  {"-X4f prog.nc", 1, 0, 0, 0},
  };
  // Simulators in all three slots (the parser only looks whether they are there).
  static int module_stand_in[PLUGIN_SLOTS];
  // Filled once before the loop, so the rows depend on `reset()` leaving the simulator slots
  // alone. The addresses only have to be non-null.
  for (int s = 0; s < PLUGIN_SLOTS; ++s) g_sim_plugins.modules[s] = &module_stand_in[s];
  for (const SuffixCase& c : cases) {
    reset();
    parse_command_line(c.line);
    SCOPED_TRACE(c.line);
    EXPECT_EQ(g_command_line.fast_run, c.fast);
    EXPECT_EQ(g_command_line.simulator, c.simulator);
    EXPECT_EQ(g_command_line.no_open_reports, c.no_open_reports);
    EXPECT_EQ(g_command_line.no_open_lists, c.no_open_lists);
    EXPECT_EQ(g_command_line.fault, CL_FAULT_NONE);
    EXPECT_EQ(g_nc_path, "prog.nc");
  }
  // A simulator slot with no module: the run it asks for cannot be made.
  g_sim_plugins.modules[1] = nullptr;
  reset();
  // Simulator numbers start at 1 while the slots start at 0, so s2 looks at modules[1], the one
  // just cleared.
  parse_command_line("-X4s2 prog.nc");
  EXPECT_EQ(g_command_line.fault, CL_FAULT_PLUGIN);
  EXPECT_EQ(g_command_line.fault_word, "-X4s2");
  g_sim_plugins = SimPlugins{};
}

TEST_F(CommandLineTest, RotaryAndTurnOverLoads) {
  // The two centre values belong to the axes other than the turning one: for Y, 5 goes to X (index
  // 0) and 6 to Z (index 2). The angle is in degrees, and its sine is compared with a tolerance
  // because 90 degrees has no exact value in radians. The file name follows as a separate word.
  parse_command_line("-DY(5,6,90) w.dmf");
  EXPECT_EQ(g_rotary.enabled, 1);
  EXPECT_EQ(g_rotary.axis, 1);
  EXPECT_DOUBLE_EQ(g_rotary.centre[0], 5);
  EXPECT_DOUBLE_EQ(g_rotary.centre[2], 6);
  EXPECT_NEAR(g_rotary.sin_a, 1.0, 1e-12);
  EXPECT_EQ(g_work_load_path, "w.dmf");

  reset();
  parse_command_line("-DPX101 w.dmf");
  EXPECT_EQ(g_turn_over_mode, 1);
  EXPECT_EQ(g_turn_keep_paint, 1);
  EXPECT_EQ(g_turn_keep_pen, 0);
  EXPECT_EQ(g_turn_keep_cut_side, 1);
  EXPECT_EQ(g_work_load_path, "w.dmf");
}

TEST_F(CommandLineTest, TruncatedOptionsEndTheWalkWithoutHarm) {
  // These lines stop at awkward points: inside brackets, after a bare option letter, after an
  // opening quote. The main check is that the parser returns at all; beyond that, a partly read
  // group such as "-(1,2,3" must not count as given.
  const char* lines[] = {"-D(1,2", "-S(", "-P(0.5", "-(1,2,3", "-T", "-O", "-X", "-XD", "-XM", "-XMO(1", "-G",
                         "-F", "-K", "-XA", "\"unterminated", "-", "/", "-D \"", "-XD1,"};
  for (const char* line : lines) {
    reset();
    parse_command_line(line);
    EXPECT_EQ(g_command_line.window_rect_given, 0) << line;
    EXPECT_EQ(g_command_line.control_point_given, 0) << line;
  }
}

// A line that cannot be read whole asks for nothing but the job that says
// so: the word from its option on, and why.
TEST_F(CommandLineTest, LinesThatCannotBeReadNameTheWordAndAskForNothingElse) {
  const struct {
    const char* line;
    CommandLineFault fault;
    const char* word;
    // Zero means the row does not check the count. Otherwise it is how many numbers the option
    // needs, not how many were typed: "-D(1,2,3)" expects 6.
    int values;  // the values the brackets take
  } cases[] = {
      {"-X6 -D(150,100,0,-50,-50,-20 -O out.dmf prog.nc", CL_FAULT_BRACKETS, "-D(150,100,0,-50,-50,-20", 6},
      {"-D(1,2,3) -O out.dmf prog.nc", CL_FAULT_BRACKETS, "-D(1,2,3)", 6},
      {"-P(0.5,0.2,0.1) prog.nc", CL_FAULT_BRACKETS, "-P(0.5,0.2,0.1)", 2},
      {"-P0.5,0.2 prog.nc", CL_FAULT_BRACKETS, "-P0.5,0.2", 2},
      {"-XMS(1,2 -D w.dmf -O r.dmf", CL_FAULT_BRACKETS, "-XMS(1,2", 3},
      {"-X6 -D(nan,100,0,-50,-50,-20) prog.nc", CL_FAULT_NUMBER, "-D(nan,100,0,-50,-50,-20)", 0},
      {"-P(nan,nan) -X6 prog.nc", CL_FAULT_NUMBER, "-P(nan,nan)", 0},
      {"-P(inf,0.5) prog.nc", CL_FAULT_NUMBER, "-P(inf,0.5)", 0},
      {"-P(1e999,0.5) prog.nc", CL_FAULT_NUMBER, "-P(1e999,0.5)", 0},
      {"-P(0x10,0.5) prog.nc", CL_FAULT_NUMBER, "-P(0x10,0.5)", 0},
      {"-S(1,,3) prog.nc", CL_FAULT_NUMBER, "-S(1,,3)", 0},
      {"-S(1,2mm,3) prog.nc", CL_FAULT_NUMBER, "-S(1,2mm,3)", 0},
      {"-(0,0,1e12,480) prog.nc", CL_FAULT_NUMBER, "-(0,0,1e12,480)", 0},
      {"-(0,0,640,1e12) prog.nc", CL_FAULT_NUMBER, "-(0,0,640,1e12)", 0},
      {"-F 12x prog.nc", CL_FAULT_NUMBER, "-F 12x", 0},
      {"-T tools,five", CL_FAULT_NUMBER, "-T tools,five", 0},
      {"-XON abc -D w.dmf -O r.dmf", CL_FAULT_NUMBER, "-XON abc", 0},
      {"-X6 prog.nc -P", CL_FAULT_VALUE, "-P", 0},
      {"-D w.dmf -O", CL_FAULT_VALUE, "-O", 0},
      {"-D w.dmf -O \"\"", CL_FAULT_VALUE, "-O \"\"", 0},
      {"prog.nc -W", CL_FAULT_VALUE, "-W", 0},
      {"prog.nc -C", CL_FAULT_VALUE, "-C", 0},
      {"-D", CL_FAULT_VALUE, "-D", 0},
      {"-XON", CL_FAULT_VALUE, "-XON", 0},
      {"-D w.dmf -XR", CL_FAULT_VALUE, "-XR", 0},
      {"prog.nc -X", CL_FAULT_VALUE, "-X", 0},
      {"-XD -K base.dmf", CL_FAULT_VALUE, "-XD", 0},
      {"-O \"out.dmf -D w.dmf", CL_FAULT_QUOTE, "-O \"out.dmf -D w.dmf", 0},
      {"-X6 \"prog.nc", CL_FAULT_QUOTE, "\"prog.nc", 0},
  };
  for (const auto& c : cases) {
    reset();
    SCOPED_TRACE(c.line);
    parse_command_line(c.line);
    EXPECT_EQ(g_command_line.fault, c.fault);
    EXPECT_EQ(g_command_line.fault_word, c.word);
    if (c.values) { EXPECT_EQ(g_command_line.fault_values, c.values); }
    // The job only reports: unattended, and nothing loaded, run or saved.
    EXPECT_EQ(g_startup_pending, 1);
    EXPECT_EQ(g_batch_mode, 1);
    EXPECT_EQ(g_batch_run_mode, -1);
    // Options read correctly before the fault are withdrawn too: "-D w.dmf -O" names a work first,
    // yet `work_given` must end at 0.
    EXPECT_EQ(g_command_line.work_given, 0);
    EXPECT_EQ(g_command_line.nc_given, 0);
    EXPECT_EQ(g_command_line.save_kind, 0);
    EXPECT_EQ(g_command_line.verify_report, 0);
    // A value that is not a number is stored nowhere.
    EXPECT_TRUE(std::isfinite(g_settings.define.pitch_work));
    EXPECT_EQ(g_command_line.window_rect_given, 0);
    EXPECT_FALSE(command_line_fault_text().empty());
  }
}

// Numbers in every form a value takes: signs, points, exponents.
TEST_F(CommandLineTest, NumbersWithSignsPointsAndExponents) {
  // In the -XD word the sign is stored apart from the size: -0.5e-1 gives area -1 and margin 0.05.
  // The exponent's e has to be taken as part of the number, while the letters after it are still
  // read as flags.
  parse_command_line("-P(5e-2,.25) -S(-1.5,+2,1E1) -XD-0.5e-1nP -K b.dmf -D w.dmf -O w.dmf");
  EXPECT_EQ(g_command_line.fault, CL_FAULT_NONE);
  EXPECT_DOUBLE_EQ(g_settings.define.pitch_work, 0.05);
  EXPECT_DOUBLE_EQ(g_settings.define.pitch_move, 0.25);
  EXPECT_DOUBLE_EQ(g_control_point.x, -1.5);
  EXPECT_DOUBLE_EQ(g_control_point.y, 2);
  EXPECT_DOUBLE_EQ(g_control_point.z, 10);
  EXPECT_EQ(g_settings.define.difference.area, -1);
  EXPECT_DOUBLE_EQ(g_settings.define.difference.margin, 0.05);
  EXPECT_EQ(g_settings.define.difference.direction, 1);
  EXPECT_TRUE(command_line_fault_text().empty());
}

TEST_F(CommandLineTest, UnresolvableLinkIsIgnored) {
  // The link does not exist in the scratch folder, so it yields no program, and -X4 is then
  // dropped like any run without one.
  parse_command_line("shortcut.lnk -X4");
  EXPECT_EQ(g_command_line.nc_given, 0);
  EXPECT_EQ(g_batch_run_mode, -1);
}

TEST_F(CommandLineTest, ArgumentsJoinBackWithQuotes) {
  // An empty argument is written as a pair of quotes, since otherwise it would vanish between the
  // blanks.
  EXPECT_EQ(join_command_arguments({"-X6", "my prog.nc", ""}), "-X6 \"my prog.nc\" \"\"");
  // Joined and parsed again, an argument with a blank stays one name.
  parse_command_line(join_command_arguments({"-X2", "my prog.nc"}).c_str());
  EXPECT_EQ(g_nc_path, "my prog.nc");
}

}  // namespace

namespace {

// On this system "/" begins every absolute path as well as an option: a word
// is an option only in an option's form and when it names no path. The
// program's own "--" options are never file names.
TEST_F(CommandLineTest, AbsolutePathsSlashOptionsAndProgramOptions) {
  const std::string d = dir_;
  // The work has to exist on disk, because whether a word starting with a slash names a real path
  // helps decide if it is a name or an option.
  std::ofstream(d + "/w.dmf") << "x";
  struct Case {
    std::string line;
    int run_mode, pending, nc_given, save_kind;
    std::string nc, work, save;
  } cases[] = {
      {"--backend=qt", -1, 0, 0, 0, "", "", ""},
      {"--backend=headless -X6 prog.nc", 6, 1, 1, 0, "prog.nc", "", ""},
      {"/X6 prog.nc", 6, 1, 1, 0, "prog.nc", "", ""},
      {d + "/prog.nc -X4", 4, 1, 1, 0, d + "/prog.nc", "", ""},
      {"-X6 -D " + d + "/w.dmf -O " + d + "/o.dmf " + d + "/prog.nc", 6, 1, 1, 1, d + "/prog.nc", d + "/w.dmf",
       d + "/o.dmf"},
      {d + "/w.dmf -O " + d + "/o.stl", -1, 1, 0, 2, "", d + "/w.dmf", d + "/o.stl"},
      {"/D " + d + "/w.dmf /O /tmp/o.stl", -1, 1, 0, 2, "", d + "/w.dmf", "/tmp/o.stl"},
      // Missing files named by absolute paths: the folder exists, or the
      // word has no option's form.
      {"-X6 /tmp/voxmil-missing.nc", 6, 1, 1, 0, "/tmp/voxmil-missing.nc", "", ""},
      {"-X6 /nonexistent-voxmil/x.nc", 6, 1, 1, 0, "/nonexistent-voxmil/x.nc", "", ""},
      // An option's form naming nothing that exists stays an option.
      {"/Dmissing /O out.stl", -1, 1, 0, 2, "", "missing.DMF", "out.stl"},
  };
  for (const Case& c : cases) {
    reset();
    SCOPED_TRACE(c.line);
    parse_command_line(c.line.c_str());
    EXPECT_EQ(g_batch_run_mode, c.run_mode);
    EXPECT_EQ(g_startup_pending, c.pending);
    EXPECT_EQ(g_command_line.nc_given, c.nc_given);
    EXPECT_EQ(g_command_line.save_kind, c.save_kind);
    // All three paths are compared in every row, including the empty ones, so a word taken for the
    // wrong kind of file shows up even when the flags happen to match.
    EXPECT_EQ(g_nc_path, c.nc);
    EXPECT_EQ(g_work_load_path, c.work);
    EXPECT_EQ(g_work_save_path, c.save);
  }
}

}  // namespace
