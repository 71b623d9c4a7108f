// The reader plug-in's path entry: one motion per call, for the block
// interpreter or, in the skip form, for the status display while the shell
// advances the plug-in to a picked line.
#include "app/nc_commands.h"
#include "plugins/progress.h"
#include "nc/nc_input.h"
#include "plugins/plugins.h"
#include "plugins/voxmil_plugin.h"

char g_plugin_pass_through[800] = {};
int32_t g_plugin_path_colour = 0;
PluginSkipMotion g_plugin_skip_motion;

namespace {

vx_read_path_fn selected_path_entry() {
  const int32_t slot = g_nc_reader_kind;
  if (slot < 0 || slot >= PLUGIN_SLOTS || !g_reader_plugins.modules[slot]) return nullptr;
  return reinterpret_cast<vx_read_path_fn>(g_reader_plugins.path[slot]);
}

// The entry writes into copies; a module that leaves a field alone leaves
// the value the field had.
int32_t call_path(vx_read_path_fn fn, int32_t& line, int32_t& motion, double end[3], PluginPathInputs& p) {
  int l = p.line, m = motion, plane = p.plane, colour = g_plugin_path_colour, status = 0;
  double unused[3] = {p.unused[0], p.unused[1], p.unused[2]};
  double e[3] = {end[0], end[1], end[2]};
  double c[3] = {p.centre[0], p.centre[1], p.centre[2]};
  double feed = p.feed;
  // The pass-through bytes are the module's own: kept as given for the
  // simulator module.
  fn(&l, &m, unused, e, c, &plane, &feed, g_plugin_pass_through, &colour, &status);
  p.line = line = l;
  motion = m;
  for (int a = 0; a < 3; ++a) {
    p.unused[a] = unused[a];
    end[a] = e[a];
    p.centre[a] = c[a];
  }
  p.plane = plane;
  p.feed = feed;
  // Colours outside the module's list fall back to its first.
  g_plugin_path_colour = colour >= 0 && colour < VX_PATH_COLOURS ? colour : 0;
  p.status = status;
  const int32_t slot = g_nc_reader_kind;
  if (g_reader_plugins.totalblock[slot]) progress_add(1);
  return status;
}

}  // namespace

int32_t read_plugin_path(int32_t& line) {
  vx_read_path_fn fn = selected_path_entry();
  line = 0;
  if (!fn) return 0;
  PluginPathInputs& p = g_plugin_path;
  return call_path(fn, line, p.motion, p.end, p);
}

int32_t read_plugin_path_skip(int32_t& line) {
  vx_read_path_fn fn = selected_path_entry();
  line = 0;
  if (!fn) return 0;
  PluginPathInputs& p = g_plugin_path;
  PluginSkipMotion& s = g_plugin_skip_motion;
  return call_path(fn, line, s.motion, s.end, p);
}
