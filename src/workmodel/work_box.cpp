#include "workmodel/work_box.h"

WorkBox g_work_box;
