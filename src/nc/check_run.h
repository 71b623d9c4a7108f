// The check run ("Check Data"): the whole NC program through the motion
// generator without touching the work, gathering the extents of the tool
// positions, path lengths, the machining time under an acceleration model,
// feed and speed extremes, the codes and tools used, and per-tool figures.
// The verify report and the sizing of a new work read the results.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/handles.h"

// Length compensation cancelled with G49MODE KEEP: while the hold lasts the
// block is neither cut nor counted (true), and the pending length moves the
// tool move once on the grid's normal axis; the motion moves with it, onto
// the shifted tool move (the check run) or by the same length (the runs). An
// axis word after the cancel (g49_keep 2) ends the hold.
bool hold_kept_length(bool motion_onto_tool_move);

constexpr double CHECK_MAX_RESET = -9999999.0;
constexpr double CHECK_MIN_RESET = 9999999.0;

struct CheckRunResult {
  double max[3] = {CHECK_MAX_RESET, CHECK_MAX_RESET, CHECK_MAX_RESET};   // machine axes, all motions
  double min[3] = {CHECK_MIN_RESET, CHECK_MIN_RESET, CHECK_MIN_RESET};
  double max2[3] = {CHECK_MAX_RESET, CHECK_MAX_RESET, CHECK_MAX_RESET};  // cutting moves only
  double min2[3] = {CHECK_MIN_RESET, CHECK_MIN_RESET, CHECK_MIN_RESET};
  double len1 = 0;    // rapid path (mm)
  double len2 = 0;    // feed path
  double lenr = 0;    // run at rapid speed: rapids and feeds at or above RAPID FEEDRATE
  double lenf = 0;    // feeds below RAPID FEEDRATE
  double time1 = 0;   // seconds: rapids, tool changes, dwells during rapids
  double time2 = 0;   // feeds, dwells during feeds, cycle dwells
  double timer = 0;   // at rapid speed (rapids, tool changes, fast feeds, dwells during rapids)
  double timef = 0;   // at cutting feed
  double maxs = CHECK_MAX_RESET;   // largest S word
  double maxf = CHECK_MAX_RESET;   // feed extremes of feed motions
  double minf = CHECK_MIN_RESET;
  double maxf2 = CHECK_MAX_RESET;  // largest feed below RAPID FEEDRATE
  int32_t line_count = 0;          // lines read from the main program
};
extern CheckRunResult g_check_result;

// D and H numbers in force for counted motions (1 = used); the G and M flags
// are the block interpreter's g_code_used_g / g_code_used_m (nc_modal.h).
extern uint8_t g_code_used_d[1000];
extern uint8_t g_code_used_h[1000];
// One byte per tool 0..MAX MAGAZINE, set for the blocks' T words.
extern std::vector<uint8_t> g_tool_used;

constexpr int32_t TOOL_SLOT_MAX = 200;
struct ToolSlot {
  int32_t tool = 0;         // spindle tool of the slot
  double length = 0;        // rapid and feed path
  double cut_length = 0;    // feed path below RAPID FEEDRATE
  double time = 0;          // seconds
};
struct ToolSlotStats {
  int32_t count = 1;                    // slots 1..count in use
  ToolSlot slot[TOOL_SLOT_MAX + 1];     // slot 0 unused
};
extern ToolSlotStats g_tool_slot_stats;

// The feed segment being merged.
struct TimeSegment {
  double length = 0;
  int32_t count = 0;
  double feed = 0;        // mm/min
  int32_t type = 0;       // of the last merged motion
  double entry = 0;       // entry speed, mm/min
  double start[3] = {0, 0, 0};
  double end[3] = {0, 0, 0};
  double last_dir[3] = {0, 0, 0};
};
extern TimeSegment g_time_segment;

// Runs the program g_nc_path through the interpreter (the shell sets
// g_check_run_mode around the call). An NC alarm stops the run; g_nc_alarm
// keeps it for the caller.
void run_data_check(WindowHandle owner = nullptr);

// Time model. Speeds in mm/s, acceleration in G; returns seconds.
double compute_move_time(double length, double vs, double vm, double ve, double g);
// Books one merged segment (feeds in mm/min).
void book_segment_time(int32_t type, double length, double entry, double feed, double exit);
// Adds one feed move to the pending segment, booking it at corners.
void accumulate_feed_move(double length, const double start_dir[3], const double end_dir[3]);
void flush_pending_segment();
void reset_pending_segment();

// Sums, extremes, flags and the slot table back to their start values
// (the start of every check run).
void reset_check_result();
