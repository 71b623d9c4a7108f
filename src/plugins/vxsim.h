/* Entries of simulator modules (family "vxsim"): the run hands the work,
 * the tool and every move to the module, which cuts the work itself.
 * Every entry writes its result word through its last argument where it
 * has one: 0 refuses or stops, above 0 goes on, below 0 raises the alarm
 * whose code is the negated value. */
#ifndef VOXMIL_VXSIM_H
#define VOXMIL_VXSIM_H

#include <stdint.h>

#include "plugins/voxmil_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef void (*vx_sim_parameter_fn)(int* ok);
/* Which arcs may be handed over whole: any arc; arcs outside the XY plane;
 * helical arcs. */
typedef void (*vx_sim_path_type_fn)(int* arcs_whole, int* other_planes_whole, int* helices_whole);
/* max_corner: max X, max Y, top Z; origin: X, Y of cell (0, 0). heights
 * and attributes have nx * ny cells, row by row from the front; lines may
 * be null. The module may shrink nx, ny or change the pitch in place. */
typedef void (*vx_sim_get_work_fn)(double* max_corner, double* origin, double* pitch, int* nx, int* ny,
                                   float* heights, uint8_t* attributes, int* lines, int* ok);
typedef void (*vx_sim_start_fn)(int* ok);
typedef void (*vx_sim_get_tool_fn)(int* type, float* diameter, float* size, float* edge_width, float* f_height,
                                   float* bottom_angle, float* extra1, float* extra2, float* flute_length,
                                   float* z_shift, int* pen);
typedef void (*vx_sim_get_tool_len_fn)(int* length_type, float* protrusion, float* neck_length,
                                       float* taper_length, float* holder_extras /* [3] */);
typedef void (*vx_sim_get_arbor_fn)(int* defined, int* kind, int* steps, float* diameters /* [11] */,
                                    float* heights /* [10] */, int* taper_flags /* [10] */);
/* motion: 0 rapid, 1 line, 2 clockwise arc, 3 counter-clockwise arc (steps
 * and curve samples come as lines). plane: 17 XY, 18 ZX, 19 YZ, negative
 * for a reversed sense. Points are in machine coordinates of the work. */
typedef void (*vx_sim_cut_work_fn)(int* line, int* motion, double* from, double* to, double* centre, int* plane,
                                   double* feed, char* pass_through /* [VX_PASS_THROUGH_SIZE] */, int* ok);
typedef void (*vx_sim_end_fn)(void);

#ifdef __cplusplus
}
#endif

#endif /* VOXMIL_VXSIM_H */
