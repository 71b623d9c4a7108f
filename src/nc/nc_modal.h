// Modal state of the block interpreter: every value that lives from block to
// block, plus the words of the current block. One process-wide record, written
// by interpret_block and reset_interpreter; read by the motion generator,
// compensation, cycles, rapid moves, the time estimate and the run loop.
//
// Positions are program coordinates in mm (machine = program + g_work_origin);
// every three-element array is indexed 0 X, 1 Y, 2 Z.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t NC_WORK_OFFSET_ROWS = 201;  // rows of g_work_offsets / local_shift
constexpr int32_t NC_OFFSET_NUMBERS = 1000;   // D, H and F-memory numbers 0..999
constexpr int32_t NC_ROTATION_LEVELS = 2;

// Controller dialects (g_controller.dialect).
enum NcDialect : int32_t {
  DIALECT_DEFAULT = 0,
  DIALECT_OSP = 1,
  DIALECT_HEIDENHAIN = 11,
};

struct NcModalState {
  // --- words of the current block (cleared by next_motion / interpret_block) ---
  int32_t last_g = 0;               // last G of the block; G50.1 -> 501, G51.1 -> 511
  int32_t t_word = 0;               // T number of the block (0 none)
  int32_t n_word = 0;               // N
  int32_t o_word = 0;               // O
  int32_t dwell_in_block = 0;       // G04 in the block
  double dwell = 0;                 // P value (dwell time, cycle dwell); modal
  int32_t axis_word_in_block = 0;   // an X/Y/Z word (or HEIDENHAIN P02) was read
  int32_t moved = 0;                // an axis word changed the end point / a queued motion
  int32_t machine_coordinates = 0;  // G53 in the block
  int32_t local_shift_in_block = 0; // G52 in the block
  int32_t refret_code = 0;          // 0 none, 1 G28/G30, 2 G29, 3 G27
  int32_t refret_point = 0;         // 0 for G28, P-1 for G30 (1 without P)
  double refret_via[3] = {0, 0, 0}; // G28/G30 intermediate point per named axis
  int32_t refret_via_set[3] = {0, 0, 0};
  double refret_from[3] = {0, 0, 0};  // G29 point per named axis
  int32_t refret_from_set[3] = {0, 0, 0};

  // --- distance mode and position ---
  int32_t incremental = 0;          // 0 G90, 1 G91
  int32_t cycle_incremental = 0;    // incremental mode when the cycle code was read
  double programmed_position[3] = {0, 0, 0};  // last programmed end before scaling
  int32_t decimal_mode = 0;         // g_controller.decimal_point at reset; 3 NORMAL

  // --- arcs ---
  int32_t arc_form = 1;             // 1 centre (I/J/K), 2 radius (R)
  double arc_offset[3] = {0, 0, 0}; // I, J, K of the block (HEIDENHAIN: modal centre)
  int32_t centre_given = 0;         // 1 block gave I/J/K; HEIDENHAIN 2 = centre in force
  int32_t arc_direction = 0;        // 2 or 3 after the plane sign
  int32_t arc_seen = 0;             // set by G02/G03 and by generator-built arcs
  double helix_travel = 0;          // end - start on the normal axis of the last arc

  // --- canned cycles ---
  int32_t cycle_code = 80;          // 80 none, else 73..89
  int32_t heidenhain_cycle = 80;    // HEIDENHAIN cycle number, 80 none
  double cycle_r = 0;               // R level
  double cycle_q = 0;               // Q
  double cycle_bottom = 0;          // normal-axis word of a cycle block
  int32_t cycle_repeat = 1;         // K / L repeat count
  double cycle_initial_level = 0;   // normal-axis start when the cycle code was read
  int32_t return_level = 1;         // G98 1, G99 0; OSP M52 1, M53 2, M54 0
  double heidenhain_clearance = 0;
  double heidenhain_depth = 0;
  double heidenhain_plunge = 0;
  double heidenhain_dwell = 0;
  double heidenhain_feed = 0;
  int32_t osp_no_cycle = 0;         // OSP N word followed by "CYL"
  double osp_return_z = 0;          // OSP G71 return level
  int32_t osp_g71 = 0;              // OSP G71: the next Z word is the return level
  int32_t g39_corner = 0;           // G39 read
  int32_t cycle_skipped = 0;        // the cycle call of this block is not to be expanded

  // --- cutter radius compensation ---
  int32_t comp_state = 0;           // 0 off; 1..5 belong to the compensation
  int32_t comp_side = 0;            // +1 G41, -1 G42, 0 G40 (inverted on a negative plane)
  double comp_radius = 0;           // signed offset radius
  int32_t d_number = 0;             // 0..999

  // --- tool length compensation ---
  int32_t length_comp = 0;          // 0 G49, 1 G43, -1 G44
  double tool_length = 0;           // signed length in force
  double last_tool_length = 0;
  int32_t h_number = 0;             // 0..999
  int32_t g49_keep = 0;             // 1 cancel with G49MODE KEEP, 2 axis word followed

  // --- work coordinates ---
  double g92_shift[3] = {0, 0, 0};  // accumulated G92 shift (default dialect)
  double local_shift[NC_WORK_OFFSET_ROWS][3] = {};  // G52 per work-offset row
  double origin_before[3] = {0, 0, 0};  // origin before a G52 block
  double origin_after[3] = {0, 0, 0};   // origin after it
  int32_t first_g92_done = 0;
  int32_t osp_work_select = 0;      // 2 G15, 1 G16; cleared after each block
  int32_t g10_mode = 0;             // G10 read; cleared after each block
  int32_t g10_l = 0;                // L of the G10 block: 1, 2, 10, 11, 12, 13, 20
  int32_t g10_p = 0;                // P of the G10 block (offset number or row)

  // --- scaling (G51) ---
  int32_t scaling_on = 0;
  double scaling_centre[3] = {0, 0, 0};
  double common_factor = 1.0;
  int32_t use_common_factor = 0;

  // --- mirror (G51.1) ---
  int32_t mirror_axis[3] = {0, 0, 0};
  double mirror_centre[3] = {0, 0, 0};
  int32_t mirror_on = 0;

  // --- rotation (G68); g_rotation_state is the global below ---
  int32_t rotation_depth = 0;       // 0..2 levels defined
  double rotation_centre[NC_ROTATION_LEVELS][3] = {};
  double rotation_angle[NC_ROTATION_LEVELS] = {0, 0};  // degrees
  double rotation_sin[NC_ROTATION_LEVELS] = {0, 0};
  double rotation_cos[NC_ROTATION_LEVELS] = {1, 1};
  int32_t rotation_axis_code[NC_ROTATION_LEVELS] = {0, 0};  // 0 plane, 1 I, 2 J, 3 K
  int32_t rotation_axes[NC_ROTATION_LEVELS][3] = {{0, 1, 2}, {0, 1, 2}};

  // --- spindle and feed (g_spindle_dir, g_spindle_speed are globals below) ---
  double modal_feed = 0;            // feed in force, copied into g_motion.feed per block
  int32_t f_index = 0;              // F-memory entry used
  int32_t rigid_tap = 0;            // M29 read
  double tap_speed = 0;
  double tap_feed = 0;

  // --- start state ---
  int32_t start_code_state = 1;     // 1 started, 0 waiting for the EOR character
  double start_point[3] = {0, 0, 0};      // run start position
  double run_start_origin[3] = {0, 0, 0}; // g_work_origin at reset
};

extern NcModalState g_nc_modal;

// Interpreter globals that sit beside the record.
extern int32_t g_rotation_state;   // 0 off, 1 being defined, 2 in force, 3 cancel pending
extern int32_t g_spindle_dir;      // M03 1, M04 -1, M05 0
extern int32_t g_spindle_speed;    // S of the block
extern int32_t g_pending_tool;     // tool a T word asked for; the run loop changes tools
extern int32_t g_block_m_code;     // last M of the block, -1 none
extern int32_t g_block_m_call;     // 1 when that M called or returned (M98, M198, M99; HEIDENHAIN M99
                                   // calls the cycle)
extern int32_t g_read_ahead_m_code;  // M of the last block whose words compensation held in this call
                                     // (cleared at every call), -1 none
extern int32_t g_check_run_mode;   // 1 while the check run gathers the codes used
extern uint8_t g_code_used_g[200]; // G codes 0..199 met during a check run
extern uint8_t g_code_used_m[200]; // M codes 0..199 met during a check run

// The tool the block's change asks for: the T word's pending tool, else, on
// an M06 block of the built-in reader, the tool waiting in the changer when
// it is not in the spindle yet (a "T2" called ahead, "M06" later); 0 when the
// block changes no tool.
int32_t block_tool_request();

// Cutter compensation hands out the motions of blocks read before the one
// just interpreted: while it is active, interpret_block holds the words a
// block carries (its tool change, M code, S and T words) until a motion of
// that block or of a later one is handed out, so that the older blocks are
// cut with the tool they were programmed with and each word goes out between
// the motions it was programmed between (the block then carries none itself).
// A corner move belongs to the block before it.
// A held block due before the motion just handed out (real_motion: one to
// be cut; without one, a block is due once compensation holds nothing
// back): true when the oldest such was made the block's words again (its
// M code, S and T words and pending tool), to be served as the block's own;
// then end_held_tool_request puts the block's own words back.
bool begin_due_tool_request(bool real_motion);
void end_held_tool_request();
// Before every run and check run: nothing is held, no offset write noted.
void forget_held_tool_requests();

// A G10 L2 (or L20) block's write into the work-offset table: its row of
// g_work_offsets and the axes it gave (bit 0 X, 1 Y, 2 Z).
struct WorkOffsetWrite {
  int32_t row = 0;
  int32_t axes = 0;
  int64_t block = 0;  // which block wrote it, counted from the reset
};
// The writes of the blocks read since the last call, oldest first.
std::vector<WorkOffsetWrite> take_work_offset_writes();

// Interprets one block of text (ending in "\n"): modal state and g_motion.
void interpret_block(const char* text);
// Before every run, check run and path display.
void reset_interpreter();
// Hook: closes the engine's interference log at the reset (the engine lies
// above the interpreter); unset leaves the log as it is.
extern void (*g_hook_close_interference_log)();
// Selects the dialect's default work system and origin.
void reset_work_origin();
// Maps g_plane_code through the machine's plane map into g_plane_axes.
void select_plane_axes();
// Reads and interprets blocks until one moves or is an arc.
void skip_to_next_motion();

// Word scanners: pos indexes text; each reads the value after the letter at
// pos - 1 (pos points at the first value character).
void scan_int_word(int32_t& pos, const char* text, int32_t& out);
void scan_coordinate_word(int32_t& pos, const char* text, double& out);
void scan_real_word(int32_t& pos, const char* text, double& out);
void scan_real_word_milli(int32_t& pos, const char* text, double& out);
void scan_real_word_milli_mode(int32_t& pos, const char* text, double& out);
void scan_real_word_div(int32_t& pos, const char* text, double& out, double divisor);
// Skips a comment starting at pos ("("); pos ends past ")" or at the end.
void skip_comment(int32_t& pos, const char* text);
// Steps over *p, then blanks and tabs; the next character when it is ch, else null.
const char* expect_char_after_blanks(const char* p, char ch);
// Tool number of the defined tool whose name equals text (any case), else 0.
int32_t find_tool_by_name(const char* text, int32_t length);
