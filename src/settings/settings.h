// The INI settings record, its reader and writer, and the program's folders.
//
// read_ini_settings reads every key once at start-up; nothing re-reads the
// INI later. Values that are the live state of another subsystem go straight
// into that subsystem's record (work box, view, colours, display switches,
// check modes, thread counts, control point, pitch); the rest land here.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "common/geometry.h"
#include "platform/handles.h"
#include "records/colors.h"

// Locations, filled before any key is read. Folders end in a separator.
extern std::string g_current_dir;      // the current folder at start-up
extern std::string g_ini_file_name;    // "voxmil.ini" unless the command line named another
extern std::string g_ini_path;         // every profile read and write uses it
extern std::string g_program_dir;      // the program's folder
extern std::string g_help_index_path;  // "HELP\index.htm", here or in the program folder

// The English message file "voxmil.mes" in the current folder, else in the
// program's folder; empty when neither opens. Its presence alone decides the
// language: the INI reader sets g_language_english as soon as the folders
// are known, so the problems of the INI and the tables are said in it.
std::string find_message_file();

// [Table]
struct TableSettings {
  std::string target_ttl_dir;    // folder of the tool table
  std::string target_ctl_dir;    // folder of the controller table
  std::string target_mtl_dir;    // folder of the machine table
  std::string tool_table;        // TOOL_TABLE resolved against its folder
  std::string controller_table;  // CONTROLLER_TABLE resolved
  std::string machine_table;     // MACHINE_TABLE resolved
};

// INITIAL SIZE2: per axis X, Y, Z an alignment (-1 LEFT/FRONT/BOTTOM,
// +1 RIGHT/BACK/TOP, 0 CENTER), a size and two margins.
struct InitialSize2 {
  int32_t align[3] = {-1, -1, -1};
  double size[3] = {100.0, 200.0, 50.0};
  double margin[6] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
};

// [DMFdata]
struct DmfDataSettings {
  std::string target_dmf_dir;
  std::string work_file_dir;        // copy of target_dmf_dir the shell builds work-file names in
  int32_t save_level = 1;           // 1 shape, 2 with attributes, 3 with NC line numbers
  int32_t nc_search_enabled = 1;    // DATA_LEVEL keeps the NC-line layer
  int32_t backup_enabled = 1;       // DATA_LEVEL keeps the backup layer
  int32_t stl_filter = 0;
  int32_t bottom_filter = 0;
  int32_t stl_check = 0;
  int32_t value_type_int = 0;       // VALUE TYPE INT
  InitialSize2 initial_size2;
  int32_t basic_model_set = 0;      // a basic model was named
  std::string basic_model;          // the basic model resolved against target_dmf_dir
  int32_t share_mode = 0;           // the work grid lives in named shared memory
  std::string share_name = "VOXMILDMF";  // at most 35 characters
  int32_t sync_display = 0;
};

// [NCdata]
struct NcDataSettings {
  std::string target_nc_dir;
};

// [OUTPUTdata]
struct OutputDataSettings {
  std::string target_log_dir;
  std::string target_length_dir;
  std::string target_verify_dir;
  std::string verify_suffix = "txt";  // at most 9 characters
  int32_t create_mode_length = 0;     // 1 APPEND
  int32_t create_mode_verify = 0;     // 1 APPEND
  int32_t naming_mode_length = 0;     // 0 NO, 1 FIXED, 2 AUTO
  int32_t naming_mode_verify = 1;     // 1 FIXED, 2 AUTO
  int32_t machine_type = 1;           // 1 MC, 2 LATHE
};

// [Optimize]
struct OptimizeSettings {
  int32_t v_value = 0;              // 0 VOLUME, 1 TORQUE
  int32_t opt_cut = 1;              // 0 NO, 1 OPTIMIZE, 2 ESCAPE
  int32_t opt_aircut = 1;           // 0 NO, 1 ESCAPE, 2 MAXOPTF, 3 other
  int32_t cut_data = 0;             // 0 NO, 1 YES, 2 OPEN, 3 BINARY, 4 BINARY-OPEN
  int32_t cut_data_name_mode = 0;   // 0 FIXED, 1 AUTO
  std::string cut_data_suffix_txt = "TXT";  // at most 11 characters
  std::string cut_data_suffix_bin = "BIN";  // at most 11 characters
  int32_t opt_nc = 2;               // 0 NO, 1 YES, 2 OPEN
  int32_t opt_nc_name_mode = 0;     // 0 FIXED, 1 AUTO
  std::string opt_nc_suffix = "ONC";  // at most 15 characters
  float escape_width = 0.0f;
  float escape_height = 3.0f;
  std::string target_opt_nc_dir;
  std::string target_cut_data_dir;
  int32_t peak_filter = 1;
  float v_approach = 0.0f;          // no key sets it
};

// TARGET AREA: the box the view fits instead of the work.
struct TargetArea {
  int32_t on = 0;
  double min_x = 0.0, min_y = 0.0, min_z = 0.0;
  double max_x = 0.0, max_y = 0.0, max_z = 0.0;
};

struct HandToolSettings {
  float welding_height = 0.5f, welding_width = 5.0f;
  int32_t welding_pen = 0;
  float grinder_depth = 1.0f, grinder_width = 3.0f;
  int32_t grinder_pen = 0;
  float paper_depth = 0.1f, paper_width = 1.0f;
  int32_t paper_pen = 0;
  float brush_width = 1.0f;
  float hera_width = 1.0f;
};

struct ClearanceSetting {
  int32_t mode = 0;  // 0 NO, 1 YES, 2 a number given
  double value = 0.0;
};

struct DiscolorationSettings {
  int32_t mode = 0;
  float upper_level = 0.0f;
  float lower_level = 0.0f;
};

struct DifferenceSettings {
  int32_t area = 1;          // 1 PLUS, -1 MINUS
  double margin = 0.01;
  int32_t direction = 0;     // 0 HEIGHT, 1 NORMAL
  int32_t color_mode = 0;    // 0 PENKI, 1 a pen
  int32_t pen = 1;           // 1..7
  int32_t recolor = 1;       // 0 with DIFFERENCE KEEP SAME COLOR=YES
  double offset = 0.0;
};

struct ThinSettings {
  int32_t count = 5;
  int32_t x_edge = 1;  // ADD
  int32_t y_edge = 1;  // ADD
};

// [Define]
struct DefineSettings {
  int32_t display_guidance = 2;     // 0 NO, 1 YES (ask), 2 DETAIL
  TargetArea target_area;
  float work_margin[3] = {0.0f, 0.0f, 0.0f};
  int32_t new_control_point_d = 0;  // 0 BOX-TOP, 1 CURRENT, 2 SPECIFY
  int32_t new_control_point = 0;
  Vector specified_point_d = {0.0, 0.0, 100.0};
  Vector specified_point = {0.0, 0.0, 100.0};
  int32_t tool_base_point = 0;      // 0 BOTTOM, 1 BALL-CENTER, 2 F-CENTER, 3 LENGTH-TOP, 4 ARBOR-TOP

  double minimum_pitch_work = 0.001;
  double pitch_work = 0.0;          // 0 until read or given on the command line
  int32_t pitch_work_auto = 0;
  int32_t auto_pitch_cells = 20000;
  double pitch_move = 0.0;          // 0 until read or given on the command line
  int32_t pitch_move_auto = 0;
  double pitch_move_factor = 1.0;
  HandToolSettings hand_tools;

  int32_t length_type = 1;          // TYPE1..TYPE4
  ClearanceSetting arbor_clearance;

  int32_t progress_bar = 1;
  std::string progress_name;        // at most 23 characters
  int32_t sound = 0;
  int32_t ignore_g00 = 0;
  int32_t multi_thread = 0;         // bands of the work-grid offset
  int32_t multi_thread_extra = -1;  // multi_thread - 1
  int32_t volume_unit_m3 = 0;
  float offset_value = 5.0f;
  int32_t stop_key = 17;            // virtual key: 17 Ctrl, 32 Space, 19 Pause
  int32_t escape_key = 27;          // virtual key: 27 Esc, 3 Break, 19 Pause
  DiscolorationSettings discoloration;
  DifferenceSettings difference;
  int32_t ime_version_new = 1;

  double expand_rate = 5.0;
  int32_t max_magazine = 200;       // highest tool number
  ThinSettings thin;
};

// [ExecEditor]
struct ExecEditorSettings {
  std::string exec_program = "notepad";
  std::string exec_option = "%1";
  int32_t exec_macro_no = -1;
  std::string exec_macro_name = "VOXMILJUMP.MAC";
  int32_t select_open = 0;
  int32_t close_end = 0;
  std::string exec_ttl_editor;
  std::string exec_ctl_editor;
  std::string exec_mtl_editor;
  std::string exec_ini_editor;
  std::string exec_def_editor;
  std::string exec_mon_editor;
};

// [ExecSelf]
struct ExecSelfSettings {
  std::string exec_option = "/X2 NIFTY!.NC";  // options for another copy of the program
};

// [Mouse]
struct MouseSettings {
  int32_t move_switch = 0;         // 1 RBUTTONDOWN, 0 RBUTTONCLICK
  int32_t wheel_zoom_reverse = 0;
};

// [Save], profile integers.
struct SaveSettings {
  int32_t display = 0;     // 1: save the window placement at exit
  int32_t work_color = 0;  // 1: save the work, pen and cut colours
  int32_t tool_color = 0;  // 1: save the tool colours and TOOL-TOP COLOR MODE
  int32_t line_color = 0;  // non-zero: save the path and marker colours
  int32_t background = 0;  // 1: save the background colour
  int32_t x = -1, y = -1, height = -1, wide = -1;  // normal placement; -1 not set
  int32_t show = 1;        // show state of the main window
  int32_t view_p = 0;      // 1: the command menu is shown
  int32_t view_t = 0;      // 1: the tool display window is shown
};

// [Sync]
struct SyncSettings {
  uint8_t sync_mode = 0;   // 0 NO, 1 SYNC, 2 MAPFILE
  std::string share_name = "VOXMILSYNC";  // at most 35 characters
  uint8_t sync_total = 0;  // number of instances
  uint8_t sync_no = 0;     // this instance's slot (0-based)
};

struct Settings {
  TableSettings table;
  DmfDataSettings dmf_data;
  NcDataSettings nc_data;
  OutputDataSettings output_data;
  OptimizeSettings optimize;
  DefineSettings define;
  ExecEditorSettings exec_editor;
  ExecSelfSettings exec_self;
  MouseSettings mouse;
  SaveSettings save;
  SyncSettings sync;
};

extern Settings g_settings;

// Where a table file named by the settings or the command line is looked for.
std::string resolve_table_path(const std::string& dir, const std::string& name);

// One [Define] colour key by the colour rule.
void read_ini_color(const char* key, const char* default_text, COLORREF& destination);
// "BLACK", "WHITE" (whole value, any case) or "(r,g,b)" clamped to 0..255.
// Returns 0 and leaves destination when the text is none of these.
int parse_color_value(const char* text, COLORREF& destination);
// A ".CTC" colour file into g_pending_colors; 0 when it does not open.
int read_color_file(const char* path);
void copy_colors_to_pending();
void copy_pending_to_colors();

