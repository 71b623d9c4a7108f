// The controller table (".CTL"): number format, dialect, axis letters,
// modal defaults, checks, cycle constants, text replacements, stop and wait
// codes, and the controller's memories (tool offsets, F memory, work
// offsets, reference points).
//
// read_controller_table parses the file into a fresh record and swaps it in
// only when the file was read, so a missing or unreadable table never leaves
// a mix of the old and the new file in force.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t CTL_OFFSET_NUMBERS = 1000;  // D, H and F numbers 0..999
constexpr int32_t CTL_WORK_OFFSET_ROWS = 201; // EXOFS, G54..G59, G54.1 P1..P194
constexpr int32_t CTL_MAX_STOP_WORDS = 20;
constexpr int32_t CTL_MAX_STOP_WORD_LENGTH = 10;
constexpr int32_t CTL_MAX_WAIT_CODES = 10;
constexpr int32_t CTL_MAX_WAIT_NAME = 14;     // characters of a wait-file name
constexpr int32_t CTL_MAX_REPLACE_PAIRS = 30;
constexpr int32_t CTL_CYCLE_CODES = 100;      // cycle_clearance index: the cycle's G number

struct ProductFlags {
  int32_t fanuc = 1;
  int32_t osp = 0;
  int32_t mazak = 0;
  int32_t siemens = 0;
  int32_t heidenhain = 0;
};

struct RadiusOffsetCheck {
  int32_t stop = 0;   // STOP
  int32_t list = 0;   // 1 LIST, 2 OPEN
  int32_t penki = 0;  // PENKI
  int32_t any = 0;    // one of the three is set
};

struct OptionalBlockSkip {
  uint8_t switches[10] = {};  // /0 .. /9
  uint8_t any = 0;            // some switch is set
};

struct StopCharacters {
  int32_t count = 0;
  std::string words[CTL_MAX_STOP_WORDS];  // each at most 10 characters; its length is size()
};

struct WaitMCodeEntry {
  int32_t m_code = 0;
  std::string file_name;  // at most 14 characters; "waitfile" unless named
};

struct WaitMCodes {
  int32_t count = 0;
  WaitMCodeEntry entries[CTL_MAX_WAIT_CODES];
};

struct AxisLetters {
  char char_letter[3] = {'X', 'Y', 'Z'};  // program address letters for X, Y, Z
  char axis_letter[3] = {'X', 'Y', 'Z'};  // per machine axis: the program letter that moves it
  char arc_letter[3] = {'I', 'J', 'K'};   // per machine axis: its arc-centre letter
  int32_t code_sign[3] = {0, 0, 0};       // X-CODE .. Z-CODE given with a minus sign
  char axis_labels[3][3] = {{'\t', 'X', 0}, {'\t', 'Y', 0}, {'\t', 'Z', 0}};
};

struct ReferencePoints {
  int32_t flag[4] = {0, 0, 0, 0};      // REF-PT1 .. REF-PT4 given
  float point[4][3] = {};
};

struct ControllerTable {
  std::string path;        // the file
  int64_t file_time = 0;   // last write time (ns) when read or rewritten
  int32_t status = 0;      // 1 read, -1 file missing, 0 never read

  std::string name;        // NAME(MAX20), at most 255 characters
  int32_t name_length = 0;
  int32_t name_text_color[3] = {255, 0, 0};
  int32_t name_back_color[3] = {255, 255, 0};

  int32_t unit_scale = 1000;     // counts per unit of scale values
  int32_t unit_deg = 1000;       // counts per degree
  int32_t unit = 1000;           // counts per mm of coordinates without a point
  double half_increment = 0.0005;  // shortest move the run loops execute

  int32_t decimal_point = 0;     // 0 NO, 1 YES, 2 other, 3 NORMAL
  ProductFlags product;
  int32_t dialect = 0;           // 0, 1 OSP, 11 HEIDENHAIN (NcDialect)
  int32_t pre_read = 0;

  int32_t only_g40 = 1;          // 1 OFFSET, 2 RESET
  int32_t initial_plane = 17;
  int32_t return_level = 1;      // 0 R (G99), 1 INITIAL (G98)
  int32_t check_f0 = 0;
  float r_tolerance = 1000000.0f;
  int32_t code_check = 0;
  std::string check_char;        // CHECK CHAR text
  int32_t check_char_length = 0;
  RadiusOffsetCheck check_radius_offset;
  int32_t check_reverse_arc = 0;
  float smooth_angle = 2.0f;
  int32_t feedrate = 0;          // 0 DIRECT, 1 INDIRECT, 2 AUTO1, 3 AUTO2
  int32_t tool_offset_memory = 3;  // 1 A, 2 B, 3 C
  int32_t g92mode = 0;           // 0 NORMAL, 1 MOVE
  int32_t g49mode = 0;           // 0 NORMAL, 1 KEEP
  int32_t g00mode = 0;           // 0 LINE, 1 ASYNC1, 2 ASYNC2, 9 UNKNOWN
  int32_t g00path = 0;           // 1 LINE

  OptionalBlockSkip optional_block_skip;
  StopCharacters stop_character;
  int32_t concave_arc_feed = 1;  // 0 KEEP
  int32_t stop_option = 0;       // StopMode
  WaitMCodes wait_m_code;

  float g73_d = 1.0f;
  float g83_d = 1.0f;
  double cycle_clearance[CTL_CYCLE_CODES] = {};  // by the cycle's G number
  int32_t cycle_l0_ignore = 0;
  int32_t cycle_k0_ignore = 0;

  int32_t scale_effect[3] = {1, 1, 1};
  double scale[3] = {1.0, 1.0, 1.0};
  double rotation_angle = 0.0;

  AxisLetters axis_letters;
  uint8_t eor = ' ';             // record-end character; a blank means none

  int32_t d_code_value_auto = 0;
  int32_t h_code_value_auto = 0;
  int32_t run_type_memory = 0;

  ReferencePoints reference_points;
  float f_memory[CTL_OFFSET_NUMBERS] = {};
};

struct ToolOffsetMemory {
  float h_geometry[CTL_OFFSET_NUMBERS] = {};
  float h_wear[CTL_OFFSET_NUMBERS] = {};
  float d_geometry[CTL_OFFSET_NUMBERS] = {};
  float d_wear[CTL_OFFSET_NUMBERS] = {};
};

struct ReplacePair {
  std::string from;  // at least one character; may hold any bytes
  std::string to;    // may be empty
};

struct ReplacePairs {
  int32_t count = 0;
  ReplacePair pairs[CTL_MAX_REPLACE_PAIRS];
};

// For grid X, grid Y and grid Z (the tool axis): the machine axis index
// (0 X, 1 Y, 2 Z).
struct GridAxes {
  int32_t axis[3] = {0, 1, 2};
};

// The plane code each of G17, G18 and G19 selects; negative when the
// plane's sense is reversed (clockwise and counter-clockwise swap).
struct PlaneMap {
  int32_t g17 = 17;
  int32_t g18 = 18;
  int32_t g19 = 19;
};

extern ControllerTable g_controller;
extern ToolOffsetMemory g_tool_offsets;
extern double g_work_offsets[CTL_WORK_OFFSET_ROWS][3];  // 0 EXOFS, 1..6 G54..G59, 6+m G54.1 Pm
extern ReplacePairs g_replace_pairs;
extern GridAxes g_grid_axes;
extern PlaneMap g_plane_map;

// Reads g_controller.path. Returns 1 when the table was read, -1 when it
// is missing or unreadable (the tables in force are kept, status -1).
int32_t read_controller_table();

void free_replace_pairs();

// g_grid_axes and g_plane_map from g_controller.axis_letters.
void map_controller_axes();

// Rewrite the MEMORY lines of the table from the memories in force.
// kind 0 D offsets, 1 H offsets. Returns 1 when the table was replaced,
// 0 when nothing was changed (the table or the ".new" copy could not be
// opened, or writing failed; the original is then untouched).
int32_t rewrite_ctl_tool_offsets(int32_t kind);
int32_t rewrite_ctl_work_offsets();

// x in controller counts (x * g_controller.unit), half away from zero.
int64_t to_controller_units(double x);

// Every record of this module back to its initial values (tests).
void reset_controller_table();
