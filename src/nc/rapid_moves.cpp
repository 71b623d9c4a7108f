/*
 * Works out how a rapid travels between two points, and builds the two legs of a move that goes
 * through an intermediate point. Planning runs from plan_rapid_path through the inputs hook to
 * plan_rapid_path_with, which picks a planner by mode; a count of 0 means one straight line. Two
 * planners write corner points, while plan_async2 fills g_rapid_profile and returns only a step
 * count, to be read with rapid_profile_point before another plan replaces the profile. The refret
 * functions edit g_motion in place, and the second leg starts where the first one ended.
 */
#include "nc/rapid_moves.h"

#include <algorithm>
#include <cmath>

#include "nc/nc_input.h"
#include "nc/motion.h"
#include "nc/nc_modal.h"
#include "settings/settings.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "workmodel/height_queries.h"

RapidProfile g_rapid_profile;

namespace {

// Run modes that only draw the path.
constexpr int32_t kRunToolTipPath = 4;
constexpr int32_t kRunCommandPath = 5;

int32_t cell_above(const double from[3], const double to[3], double z, double out[2]) {
  return find_cell_above_height(from, to, z, out);
}

void default_inputs(RapidPlanInputs& in) {
  const bool path_run = g_run_mode == kRunToolTipPath || g_run_mode == kRunCommandPath;
  // A positive rotation state forces a straight rapid in every run mode; the g00path setting does
  // so only in the two drawing modes.
  in.straight = (g_controller.g00path == 1 && path_run) || g_rotation_state > 0;
  for (int a = 0; a < 3; ++a) {
    in.rate[a] = g_machine.rapid[a];
    in.accel[a] = g_machine.rapid_acceleration[a];
  }
  in.pitch_move = g_settings.define.pitch_move;
  in.find_cell_above = cell_above;
}

void append(int32_t& count, double points[][3], double x, double y, double z) {
  // Points past the limit are dropped silently, so the caller's array must hold RAPID_MAX_POINTS
  // entries.
  if (count >= RAPID_MAX_POINTS) return;
  points[count][0] = x;
  points[count][1] = y;
  points[count][2] = z;
  ++count;
}

int moving_axes(const double d[3]) { return (d[0] != 0) + (d[1] != 0) + (d[2] != 0); }

// All axes move together at equal speed and each stops on arrival. From 0,0,0 to 10,4,7 the steps
// are 4, 3 and 3, giving 4,4,4 then 7,4,7 then 10,4,7.
void plan_async(const double start[3], const double end[3], const double d[3], int32_t& count,
                double points[][3]) {
  const int moving = moving_axes(d);
  if (moving <= 1) return;
  // Two equal distances with the third still, or all three equal: one straight move.
  if (moving == 2) {
    double a = 0, b = 0;
    bool first = true;
    for (int i = 0; i < 3; ++i)
      if (d[i] != 0) (first ? a : b) = d[i], first = false;
    if (a == b) return;
  } else if (d[0] == d[1] && d[1] == d[2]) {
    return;
  }
  const double smallest = std::min({d[0], d[1], d[2]});
  const double largest = std::max({d[0], d[1], d[2]});
  // Stays equal to the smallest when two distances match, which makes one step zero: 4,4,9 gives
  // steps 4, 0, 5. The loop below skips zero steps, so no point is repeated.
  double middle = smallest;
  for (int i = 0; i < 3; ++i)
    if (d[i] != smallest && d[i] != largest) { middle = d[i]; break; }
  const double steps[3] = {smallest, middle - smallest, largest - middle};
  double pos[3] = {start[0], start[1], start[2]};
  bool arrived[3];
  for (int i = 0; i < 3; ++i) arrived[i] = start[i] == end[i];
  for (double step : steps) {
    if (step == 0) continue;
    for (int i = 0; i < 3; ++i) {
      if (arrived[i]) continue;
      double left = end[i] - pos[i];
      double move = std::min(step, std::fabs(left));
      pos[i] += left > 0 ? move : -move;
      // The steps come from subtractions, so rounding can leave a tiny rest; snapping makes the
      // last point equal the end exactly.
      if (std::fabs(end[i] - pos[i]) < 1e-5) {
        pos[i] = end[i];
        arrived[i] = true;
      }
    }
    append(count, points, pos[0], pos[1], pos[2]);
  }
}

// Gives each axis its own ramp up, constant speed and ramp down. Every early return leaves count
// at 0 and the previous g_rapid_profile untouched.
void plan_async2(const RapidPlanInputs& in, const double start[3], const double end[3],
                 const double d[3], int32_t& count) {
  const int moving = moving_axes(d);
  if (moving <= 1) return;
  {
    // Axes that move alike (distance, rate, acceleration) keep the line straight.
    int first = -1;
    bool alike = true;
    for (int i = 0; i < 3; ++i) {
      if (d[i] == 0) continue;
      if (first < 0) { first = i; continue; }
      if (d[i] != d[first] || in.rate[i] != in.rate[first] || in.accel[i] != in.accel[first]) alike = false;
    }
    if (alike) return;
  }
  if (!(in.pitch_move > 0)) return;
  RapidProfile prof;
  int lead = -1;
  for (int i = 0; i < 3; ++i) {
    RapidAxisProfile& a = prof.axis[i];
    a.distance = d[i];
    if (d[i] == 0) continue;
    a.speed = in.rate[i] / 60.0;
    a.accel = in.accel[i] * 1000.0;
    // Without a rate or an acceleration the profile is undefined: keep the rapid straight.
    if (!(a.speed > 0) || !(a.accel > 0)) return;
    // Distance left for full speed after both ramps. With speed 100 and acceleration 1000 the
    // ramps need 10: a distance of 50 leaves 40, so t1 is 0.1 and total 0.6. A distance of 2.5
    // never reaches full speed, so t1 is 0.05 and total 0.1.
    a.constant = d[i] - a.speed * a.speed / a.accel;
    if (a.constant <= 0) {
      a.t1 = std::sqrt(d[i] / a.accel);
      a.total = 2 * a.t1;
      a.t2 = a.t1;
    } else {
      a.t1 = a.speed / a.accel;
      a.total = 2 * a.t1 + a.constant / a.speed;
      a.t2 = a.t1 + a.constant / a.speed;
      a.s1 = a.accel * a.t1 * a.t1 / 2;
    }
    // The leading axis is the one that takes longest, not the one that goes farthest; the others
    // wait at their ends for it.
    if (lead < 0 || a.total > prof.axis[lead].total) lead = i;
  }
  if (lead < 0) return;
  // The pitch sets the number of steps, rounded up: 10.2 at pitch 0.5 gives 21. The upper cap
  // keeps the later conversion to int32_t in range.
  double steps = std::ceil(d[lead] / in.pitch_move);
  if (!(steps >= 1)) steps = 1;
  if (steps > 1e9) steps = 1e9;
  if (steps <= 1) return;
  // A step is a slice of time, so points lie closer together on the ramps.
  prof.step = prof.axis[lead].total / steps;
  for (int i = 0; i < 3; ++i) {
    prof.start[i] = start[i];
    prof.end[i] = end[i];
  }
  g_rapid_profile = prof;
  count = int32_t(steps);
}

void plan_unknown(const RapidPlanInputs& in, const double start[3], const double end[3],
                  const double d[3], int32_t& count, double points[][3]) {
  if (moving_axes(d) <= 1) return;
  // Z goes to its end height first, above the start point; the XY moves follow at that height.
  if (d[2] != 0 && (d[0] != 0 || d[1] != 0)) append(count, points, start[0], start[1], end[2]);
  double cell[2];
  if (in.find_cell_above && in.find_cell_above(start, end, end[2], cell)) {
    append(count, points, cell[0], cell[1], end[2]);
    append(count, points, end[0], end[1], end[2]);
  } else if (d[0] != 0 && d[1] != 0) {
    // Over empty space both dog legs are possible: trace them both.
    append(count, points, start[0], end[1], end[2]);
    append(count, points, end[0], end[1], end[2]);
    // The points form one list, so the start corner is repeated to begin the second dog leg. With
    // the Z point this makes six entries, the longest list built here.
    append(count, points, start[0], start[1], end[2]);
    append(count, points, end[0], start[1], end[2]);
    append(count, points, end[0], end[1], end[2]);
  } else {
    append(count, points, end[0], end[1], end[2]);
  }
}

}  // namespace

// Called without a null check, so a replacement must be a valid function.
void (*g_rapid_inputs_hook)(RapidPlanInputs& in) = default_inputs;

void plan_rapid_path_with(const RapidPlanInputs& in, int32_t mode, const double start[3],
                          const double end[3], int32_t& count, double points[][3]) {
  count = 0;
  if (mode == RAPID_LINE || in.straight) return;
  const double d[3] = {std::fabs(end[0] - start[0]), std::fabs(end[1] - start[1]),
                       std::fabs(end[2] - start[2])};
  switch (mode) {
    case RAPID_ASYNC: plan_async(start, end, d, count, points); break;
    case RAPID_ASYNC2: plan_async2(in, start, end, d, count); break;
    case RAPID_UNKNOWN: plan_unknown(in, start, end, d, count, points); break;
    default: break;
  }
}

void plan_rapid_path(int32_t mode, const double start[3], const double end[3], int32_t& count,
                     double points[][3]) {
  RapidPlanInputs in;
  g_rapid_inputs_hook(in);
  plan_rapid_path_with(in, mode, start, end, count, points);
}

// Needs the count returned by the plan that filled the profile. From that index on it returns the
// stored end itself, free of rounding.
void rapid_profile_point(int32_t count, int32_t index, double out[3]) {
  const RapidProfile& p = g_rapid_profile;
  if (index >= count) {
    for (int i = 0; i < 3; ++i) out[i] = p.end[i];
    return;
  }
  const double t = double(index) * p.step;
  for (int i = 0; i < 3; ++i) {
    const RapidAxisProfile& a = p.axis[i];
    double s;
    if (a.distance == 0) {
      out[i] = p.start[i];
      continue;
    }
    if (a.constant <= 0) {
      // The slowing half is measured back from the end: distance 2.5, acceleration 1000 and total
      // 0.1 give 2.1875 at t = 0.075.
      if (t <= a.t1) s = a.accel * t * t / 2;
      else if (t < a.total) s = a.distance - a.accel * (a.total - t) * (a.total - t) / 2;
      else s = a.distance;
    } else {
      if (t <= a.t1) s = a.accel * t * t / 2;
      else if (t <= a.t2) s = a.s1 + (t - a.t1) * a.speed;
      else if (t < a.total) s = a.distance - a.accel * (a.total - t) * (a.total - t) / 2;
      else s = a.distance;
    }
    // The profile holds unsigned distances, so the direction is restored here.
    out[i] = p.end[i] > p.start[i] ? p.start[i] + s : p.start[i] - s;
  }
}


namespace {

// The index is used unchecked; the caller tests its range first.
ReferencePoint reference_point(int32_t index) {
  ReferencePoint r;
  const ReferencePoints& refs = g_controller.reference_points;
  r.defined = refs.flag[index];
  for (int a = 0; a < 3; ++a) r.point[a] = refs.point[index][a];
  return r;
}

}  // namespace

void refret_first_leg() {
  NcModalState& m = g_nc_modal;
  g_refret_phase = 1;
  g_motion.type = MOTION_RAPID;
  // Axes without an intermediate value keep the end already in g_motion.
  for (int a = 0; a < 3; ++a)
    if (m.refret_via_set[a]) g_motion.end[a] = m.refret_via[a];
}

void refret_second_leg() {
  NcModalState& m = g_nc_modal;
  // Axes not set below keep this end as both start and end, so they stand still.
  for (int a = 0; a < 3; ++a) g_motion.start[a] = g_motion.end[a];
  g_motion.type = MOTION_RAPID;
  g_motion.sweep = g_motion.length = 0;
  if (m.refret_code == 1) {
    // Leaves before the moved flag is set, with start equal to end, so no travel results.
    if (m.refret_point < 0 || m.refret_point >= REFERENCE_POINTS) {
      g_nc_alarm = NC_ALARM_BAD_NUMBER;
      g_refret_phase = 0;
      m.refret_code = 0;
      return;
    }
    const ReferencePoint ref = reference_point(m.refret_point);
    if (ref.defined) {
      // Unlike the other branches, this one keeps refret_code and leaves the phase at 2.
      g_refret_phase = 2;
      for (int a = 0; a < 3; ++a) {
        if (!m.refret_via_set[a]) continue;
        g_motion.end[a] = ref.point[a];
        m.programmed_position[a] = ref.point[a];
      }
    } else {
      // Without a defined reference point, the chosen axes go back to start_point and the sequence
      // ends.
      g_refret_phase = 0;
      m.refret_code = 0;
      for (int a = 0; a < 3; ++a) {
        if (!m.refret_via_set[a]) continue;
        g_motion.end[a] = m.start_point[a];
        m.programmed_position[a] = m.start_point[a];
      }
      // Both Z values are lowered alike so that motion and programmed position agree: 50 with a
      // tool length of 30 becomes 20.
      if (m.refret_via_set[2] && m.length_comp != 0) {
        g_motion.end[2] -= m.tool_length;
        m.programmed_position[2] -= m.tool_length;
      }
    }
  } else if (m.refret_code == 2) {
    g_refret_phase = 0;
    m.refret_code = 0;
    for (int a = 0; a < 3; ++a) {
      if (!m.refret_from_set[a]) continue;
      g_motion.end[a] = m.refret_from[a];
      m.programmed_position[a] = m.refret_from[a];
    }
  } else {
    // Nothing to return to: an empty rapid.
    g_refret_phase = 0;
    m.t_word = m.n_word = m.o_word = m.last_g = 0;
    g_spindle_speed = 0;
    g_block_m_code = -1;
    g_block_m_call = 0;
  }
  g_nc_modal.moved = 1;
}
