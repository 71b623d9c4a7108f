// Temporary stand-ins for records of subsystems that have not landed yet.
#pragma once

#include <string>

#include "engine/engine_internal.h"

namespace engine {

struct StandIn {
  int32_t stride = 1;
  std::string batch_log;
};
extern StandIn g_stand_in;

}  // namespace engine
