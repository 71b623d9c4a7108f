// The batch log lives in settings/, beside the folder it is kept in, where every subsystem can write to it.
#pragma once

#include "settings/batch_log.h"
