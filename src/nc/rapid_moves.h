// Rapid moves as the machine runs them (each axis at its own rate) and the
// reference-point returns G28, G29 and G30.
#pragma once

#include <cstdint>

// G00MODE values of the controller table.
enum RapidMode : int32_t {
  RAPID_LINE = 0,
  RAPID_ASYNC = 1,
  RAPID_ASYNC2 = 2,
  RAPID_UNKNOWN = 9,
};

constexpr int32_t RAPID_MAX_POINTS = 6;

// What the planner reads besides the move itself, gathered from the tables,
// the settings and the modal state so the planning stays a pure computation.
struct RapidPlanInputs {
  int32_t straight = 0;             // path drawing with G00PATH LINE, or rotation in force
  double rate[3] = {10000, 10000, 10000};   // machine rapid rate, mm/min
  double accel[3] = {0.1, 0.1, 0.1};        // machine rapid acceleration (x 1000 = mm/s^2)
  double pitch_move = 1.0;          // [Define] PITCH(MOVE)
  // First cell of the work above z in the move's plan box (program X, Y):
  // 1 and out set when found. Null means no work model.
  int32_t (*find_cell_above)(const double from[3], const double to[3], double z, double out[2]) = nullptr;
};

// Per-axis acceleration profile of an ASYNC2 rapid, evaluated on demand.
struct RapidAxisProfile {
  double distance = 0;  // |end - start|
  double speed = 0;     // peak speed, mm/s
  double accel = 0;     // mm/s^2
  double constant = 0;  // distance at constant speed (<= 0: triangle)
  double total = 0;     // total time, s
  double t1 = 0;        // end of acceleration
  double t2 = 0;        // start of deceleration
  double s1 = 0;        // distance covered while accelerating
};

struct RapidProfile {
  RapidAxisProfile axis[3];
  double step = 0;          // time per sub-move
  double start[3] = {0, 0, 0};
  double end[3] = {0, 0, 0};
};

extern RapidProfile g_rapid_profile;

// Appends the sub-moves of a rapid from start to end to points (at most
// RAPID_MAX_POINTS; for ASYNC2 none are stored, count is the number of time
// steps). count stays 0 when the rapid stays straight.
void plan_rapid_path_with(const RapidPlanInputs& in, int32_t mode, const double start[3],
                          const double end[3], int32_t& count, double points[][3]);
// The same with the inputs taken from the controller and machine tables,
// the settings and the run state.
void plan_rapid_path(int32_t mode, const double start[3], const double end[3], int32_t& count,
                     double points[][3]);
// The point an ASYNC2 rapid reaches after index time steps; index >= count
// gives exactly the end.
void rapid_profile_point(int32_t count, int32_t index, double out[3]);

// Hook for the inputs of plan_rapid_path: the default fills what the tables
// and the work model offer.
extern void (*g_rapid_inputs_hook)(RapidPlanInputs& in);

// Reference-point returns of the ordinary generator. First leg: after a
// G28/G30 (code 1) or G29 (code 2) block, a rapid to the intermediate point
// on the axes named for it. Second leg (g_refret_phase 1): to the reference
// point, the run's start point or the G29 point.
void refret_first_leg();
void refret_second_leg();

// Reference points REF-PT 1 to 4 as the controller table gives them.
struct ReferencePoint {
  int32_t defined = 0;
  double point[3] = {0, 0, 0};
};
constexpr int32_t REFERENCE_POINTS = 4;
