// The motions a run would cut: as run_nc_program, but with PRE READ the
// look-ahead and held blocks (preread_block_is_real) are left out, and each
// motion carries its tool move.
#pragma once

#include <vector>

#include "nc/preread.h"
#include "nc_fixture.h"
#include "nc_run.h"

struct CutMotion {
  NcMotion m;
  ToolMove tool;
  int32_t inserted = 0;
};

inline std::vector<CutMotion> run_cut_motions(const char* path, NcRunResult* result = nullptr) {
  std::vector<CutMotion> out;
  NcRunResult r;
  g_control_point = Vector{0, 0, 0};
  if (!open_nc_program(path)) return out;
  r.opened = 1;
  if (g_nc_config_auto) load_nc_config();
  reset_interpreter();
  g_run_mode = 1;
  for (int i = 0; i < 100000; i++) {
    next_motion();
    r.calls++;
    if (g_nc_alarm) {
      r.alarm = g_nc_alarm;
      r.alarm_line = g_nc_line;
      break;
    }
    const bool look_ahead = g_nc_config.pre_read && preread_block_is_real();
    if (g_motion_handed_out && !g_block_no_motion && !look_ahead) {
      apply_motion_transform();
      const NcMotion& m = g_motion;
      const bool arc = m.type == MOTION_CW || m.type == MOTION_CCW;
      // The tool runs from where it stands: a queued motion's start field may
      // still hold the block's end.
      const ToolMove& t = g_tool_move;
      const bool moves = t.to[0] != t.from[0] || t.to[1] != t.from[1] || t.to[2] != t.from[2];
      if ((arc && m.sweep > 0) || moves || m.type == MOTION_NURBS) {
        r.motions++;
        out.push_back(CutMotion{m, g_tool_move, g_motion_inserted});
      }
      g_control_point = Vector{m.end[0], m.end[1], m.end[2]};
    }
    if (g_program_end == 2) break;
  }
  g_run_mode = 0;
  close_nc_program();
  if (result) *result = r;
  return out;
}

// Programs written with decimal points taken as written, run for their cut motions.
class CutProgramTest : public NcTest {
 protected:
  void SetUp() override {
    NcTest::SetUp();
    g_controller.decimal_point = 3;
  }
  std::vector<CutMotion> cut(const std::string& program) {
    std::string path = write("program.nc", program);
    return run_cut_motions(path.c_str(), &result_);
  }
};
