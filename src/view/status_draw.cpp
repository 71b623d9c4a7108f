#include "view/status_panels.h"
void draw_status_panels() {}
