/*
 * Defines the one work box; program start and reset give it equal values.
 */
#include "workmodel/work_box.h"

WorkBox g_work_box = {0.0, 0.0, 0.0, 100.0, 100.0, 30.0};

void reset_work_box() { g_work_box = {0.0, 0.0, 0.0, 100.0, 100.0, 30.0}; }
