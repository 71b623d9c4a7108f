#include "nc/nc_config.h"

#include <cstring>

NcConfig g_nc_config;
NcToolServices g_nc_tool_services;
int32_t g_nc_config_auto = 1;

namespace {
// Memories used while no table module supplies its own.
struct OwnMemories {
  float h_geometry[1000], h_wear[1000], d_geometry[1000], d_wear[1000];
  float f_memory[1000];
  double work_offsets[201][3];
  double scale[3];
  float g73_d, g83_d;
};
OwnMemories s_own;
}  // namespace

void reset_nc_config_defaults() {
  g_nc_config = NcConfig{};
  memset(&s_own, 0, sizeof s_own);
  s_own.scale[0] = s_own.scale[1] = s_own.scale[2] = 1.0;
  s_own.g73_d = s_own.g83_d = 1.0f;
  NcConfig& c = g_nc_config;
  c.h_geometry = s_own.h_geometry;
  c.h_wear = s_own.h_wear;
  c.d_geometry = s_own.d_geometry;
  c.d_wear = s_own.d_wear;
  c.f_memory = s_own.f_memory;
  c.work_offsets = s_own.work_offsets;
  c.scale = s_own.scale;
  c.g73_d = &s_own.g73_d;
  c.g83_d = &s_own.g83_d;
}

void load_nc_config() {
  if (!g_nc_config.h_geometry) reset_nc_config_defaults();
}
