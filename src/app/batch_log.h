// The batch log moved to the common layer, where every subsystem can write to it.
#pragma once

#include "common/batch_log.h"
