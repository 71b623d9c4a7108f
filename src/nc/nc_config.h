// What the interpreter reads from the controller, machine and tool tables,
// gathered into one flat record at each reset so the block loop reads plain
// fields. The memories the interpreter writes (offsets, work rows, F memory)
// are pointers into the tables' own arrays.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct NcReplacePair {
  std::string from;
  std::string to;
};

struct NcConfig {
  // dialect and product flags
  int32_t dialect = 0;        // 0 default, 1 OSP, 11 HEIDENHAIN
  int32_t osp = 0, siemens = 0, mazak = 0, heidenhain = 0;
  // numbers
  int32_t unit = 1000;        // counts per mm of coordinates written without a point
  int32_t unit_scale = 1000;  // counts per unit of scale factors
  int32_t unit_deg = 1000;    // counts per degree of rotation angles
  int32_t decimal_point = 0;  // 3 NORMAL
  // modal defaults and checks
  int32_t initial_plane = 17;
  int32_t return_level = 1;
  int32_t check_f0 = 0;
  double r_tolerance = 1000000.0;
  int32_t feedrate = 0;       // 0 DIRECT, 1 INDIRECT, 2 AUTO1, 3 AUTO2
  int32_t tool_offset_memory = 3;  // 1 FANUC-A, 2 FANUC-B, 3 FANUC-C
  int32_t g92mode = 0;        // 1 MOVE
  int32_t g49mode = 0;        // 1 KEEP
  int32_t g00mode = 0;
  int32_t pre_read = 0;
  int32_t run_type_memory = 0;
  int32_t d_code_value_auto = 0;
  int32_t h_code_value_auto = 0;
  int32_t cycle_l0_ignore = 0;
  int32_t cycle_k0_ignore = 0;
  char eor = ' ';
  // block handling
  int32_t check_radius_list = 0;  // CHECK RADIUS OFFSET: 0 none, 1 LIST, 2 OPEN
  int32_t code_check = 0;
  std::string check_char;
  uint8_t block_skip[10] = {};
  uint8_t block_skip_any = 0;
  int32_t stop_option = 0;
  std::vector<std::string> stop_strings;
  std::vector<NcReplacePair> replace;
  // transforms
  int32_t scale_effect[3] = {1, 1, 1};
  double* scale = nullptr;    // three factors; G51 I/J/K overwrite them
  double rotation_angle = 0;
  // axes
  char char_letter[3] = {'X', 'Y', 'Z'};
  char arc_letter[3] = {'I', 'J', 'K'};
  int32_t code_sign[3] = {0, 0, 0};
  int32_t plane_map[3] = {17, 18, 19};  // programmed plane on machine XY, ZX, YZ
  // memories (point into the tables)
  float* h_geometry = nullptr;
  float* h_wear = nullptr;
  float* d_geometry = nullptr;
  float* d_wear = nullptr;
  float* f_memory = nullptr;           // 1000 entries
  double (*work_offsets)[3] = nullptr; // 201 rows
  float* g73_d = nullptr;
  float* g83_d = nullptr;
  double cycle_clearance[100] = {};   // per canned-cycle G number
  int32_t ref_defined[4] = {0, 0, 0, 0};
  double ref_point[4][3] = {};
  // machine table: T word as tool and offset digits (ATC TYPE DIRECT T)
  int32_t t_offset_digits = -1;        // -1: plain T numbers
  int32_t max_magazine = 0;
};

extern NcConfig g_nc_config;

// Fills g_nc_config from the tables (or the built-in defaults when no table
// module is present). Called by reset_interpreter.
void load_nc_config();

// Tool-table services the interpreter needs.
struct NcToolServices {
  // Tool number whose name equals text (any case, exact length); 0 none.
  int32_t (*find_tool_by_name)(const char* text, int32_t length) = nullptr;
  // Current tool's diameter and its derived length (H/D-CODE AUTO, HEIDENHAIN).
  double (*current_tool_diameter)() = nullptr;
  double (*current_tool_length)() = nullptr;
  // Tool 0 undefined at reset unless the file hook defined it for the run.
  void (*reset_tool_zero)() = nullptr;
};
extern NcToolServices g_nc_tool_services;

// 1 (default): reset_interpreter refills g_nc_config from the tables.
// Tests that set up g_nc_config by hand clear it.
extern int32_t g_nc_config_auto;
// Restores the built-in defaults of the controller table (empty table) with
// memories of the interpreter's own.
void reset_nc_config_defaults();

// Set by the NC-communication file hook when it defined tool 0 for the run.
extern int32_t g_tool_zero_defined_for_run;
// Set when the tool table asked the temporary-tool flag to survive a reset;
// the tool table reader clears it.
extern int32_t g_keep_temporary_tool;
