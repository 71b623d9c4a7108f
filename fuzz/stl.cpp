// STL import on a fuzzed mesh (text, binary either byte order): as the work,
// turned by the rotary transform, and as a basic model on the current work.
// A refused mesh leaves the work in memory as it was.
#include "work_common.h"
#include "workmodel/grid_edits.h"
#include "workmodel/grid_offset.h"
#include "workmodel/reference_models.h"
#include "workmodel/stl_import.h"

namespace {

void reset_mesh_state(const uint8_t* data, size_t size) {
  fuzz::reset_work();
  reset_stl_import();
  reset_grid_edits();
  reset_grid_offset();
  reset_reference_models();
  g_hook_renew_projection = nullptr;
  g_hook_update_display_stride = nullptr;
  g_hook_set_view_centre_to_model_middle = nullptr;
  g_settings.define.progress_bar = 0;
  g_settings.define.pitch_work_auto = size % 5 == 0;
  static const double kPitches[] = {1.0, 0.5, 0.1, 5.0};
  g_settings.define.pitch_work = kPitches[(size ? data[size - 1] : 0) % 4];
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path = fuzz::write_input("m.stl", data, size);
  for (int turned = 0; turned < 2; ++turned) {
    reset_mesh_state(data, size);
    if (turned) {
      g_rotary.enabled = 1;
      g_rotary.axis = static_cast<int32_t>(size % 3);
      set_rotary_angle(size % 2 ? 90.0 : 33.0);
    }
    fuzz::make_small_work();
    fuzz::WorkSnapshot before = fuzz::snapshot_work();
    int why = -1;
    if (import_stl_work(nullptr, path.c_str(), &why) != 1) {
      fuzz::expect(why != STL_OK, "refusal has a reason");
      fuzz::expect(fuzz::same_work(before, fuzz::snapshot_work()), "refused mesh leaves the work");
    }
  }
  reset_mesh_state(data, size);
  fuzz::make_small_work();
  load_reference_model(nullptr, path.c_str(), &g_basic_grid);
  reset_reference_models();
  reset_stl_import();
  reset_work_grid();
  clear_message_box_log();
  return 0;
}
