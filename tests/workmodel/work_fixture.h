// Small works for the work-model tests.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "app/command_line.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "view/view_state.h"
#include "workmodel/dmf_file.h"
#include "workmodel/work_box.h"
#include "workmodel/work_grid.h"

namespace worktest {

// Makes a new uniform block as the new-block command does.
inline bool make_block(int32_t nx, int32_t ny, double pitch, double top = 30.0, double bottom = 0.0,
                       double ox = 0.0, double oy = 0.0) {
  WorkGrid& g = g_work_grid;
  g.nx = nx;
  g.ny = ny;
  g.pitch = pitch;
  g.origin_x = ox;
  g.origin_y = oy;
  g.top_z = top;
  g.bottom_z = bottom;
  // The derived limits max_x and max_y feed the work box, so this must run before the box is
  // filled.
  derive_work_lattice();
  g_work_box = {ox, oy, bottom, g.max_x, g.max_y, top};
  // A refused lattice or a shared layer name already taken ends here, before the block is
  // initialised; callers check the result.
  if (!alloc_work_grids(1)) return false;
  g.allocated = 1;
  g.state = WORK_NONE;
  init_new_work();
  clear_nc_line_grid();
  clear_attribute_grids();
  // Comes last so that the backup equals the finished block; the cutting volume of a new block is
  // then 0.
  save_work_backup();
  return true;
}

// Gives every cell a distinct height, attribute and NC line.
inline void shape_work() {
  WorkGrid& g = g_work_grid;
  for (size_t i = 0; i < g.cell_count; ++i) {
    // 7919 shares no factor with 1000, so heights differ within the first 1000 cells: cell 1 gets
    // 1 + 919 * 0.01 = 10.19 above the bottom.
    g.z[i] = static_cast<float>(g.bottom_z + 1 + (i * 7919 % 1000) * 0.01);
    g.attr[i] = static_cast<uint8_t>(i * 31);
    if (g.nc_line) g.nc_line[i] = static_cast<int32_t>(i + 1);
  }
  g.top_z = 0;
  for (size_t i = 0; i < g.cell_count; ++i) g.top_z = std::max<double>(g.top_z, g.z[i]);
  g.state = WORK_SHAPED;
}

// A temporary folder removed at the end of the test.
class TempDir {
 public:
  TempDir() {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array, not a
    // literal.
    char tmpl[] = "/tmp/voxmil-work-XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

class WorkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_settings = Settings{};
    reset_work_grid();
    reset_dmf_state();
    reset_work_box();
    reset_view_state();
    g_batch_mode = 0;
    // The process id keeps shared layer names apart when several test programs run at once.
    g_settings.dmf_data.share_name = "VOXMILTEST" + std::to_string(getpid());
    clear_message_box_log();
  }
  void TearDown() override {
    reset_work_grid();
    reset_dmf_state();
  }
};

}  // namespace worktest
