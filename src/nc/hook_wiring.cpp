// Wires the generator's hooks (motion.h, NcMotionHooks) to the modules that
// implement them. Each module adds its line here when it lands; a hook left
// null keeps the generator's pass-through default.
#include "nc/motion.h"
#include "nc/cutter_comp.h"
#include "nc/nurbs.h"
#include "nc/preread.h"
#include "nc/rapid_moves.h"
#include "nc/transform.h"

void nc_wire_hooks() {
  g_nc_hooks.apply_transforms_to_motion = apply_transforms_to_motion;
  g_nc_hooks.scale_axis_value = scale_axis_value;
  g_nc_hooks.restore_program_arc = restore_program_arc;
  g_nc_hooks.reset_transforms = reset_transforms;
  g_nc_hooks.comp_start_up = comp_start_up;
  g_nc_hooks.comp_active = comp_active;
  g_nc_hooks.comp_cancel = comp_cancel;
  g_nc_hooks.comp_end_of_program = comp_end_of_program;
  g_nc_hooks.refret_first_leg = refret_first_leg;
  g_nc_hooks.refret_second_leg = refret_second_leg;
  g_nc_hooks.next_motion_preread = next_motion_preread;
  g_nc_hooks.preread_has_pending_blocks = preread_has_pending_blocks;
  g_nc_hooks.reset_preread = reset_preread;
  g_nc_hooks.read_nurbs_block = read_nurbs_block;
}
