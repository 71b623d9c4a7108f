// Temporary stand-ins for records of subsystems that have not landed yet.
#pragma once

#include <string>

#include "engine/engine_internal.h"

namespace engine {

struct StandIn {
  int32_t spindle_tool = 1;
  Envelope envelope;
  int32_t spindle_has_limit = 0, penki = 0, over_offset = 0, stride = 1;
  CellBox changed;
  int32_t g00_unknown = 0;
  char start_char = '%';
  std::string batch_log;
};
extern StandIn g_stand_in;

}  // namespace engine
