// The control point lives in the common layer, where lower modules read it.
#pragma once

#include "common/control_point.h"
