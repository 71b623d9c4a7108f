// STL meshes (text, binary little- and big-endian) turned into height grids:
// the work itself, or a basic or merge model on the current lattice.
//
// Every pass reads the file through one facet reader that checks what it
// reads: a facet count beyond the file's length, a text file cut inside a
// facet, or a coordinate that is not finite or does not fit a float make the
// file refused before the work is touched.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/handles.h"

// STL kinds (also the work-file kinds of the load command).
enum : int { STL_NONE = 0, STL_TEXT = 2, STL_BINARY_LE = 3, STL_BINARY_BE = 4 };

// The turn applied to a model as it is read (rotary dialog, command line).
struct RotaryTransform {
  int32_t enabled = 0;
  int32_t axis = 0;                   // 0 X, 1 Y, 2 Z
  double centre[3] = {0, 0, 0};
  double angle = 90.0;                // degrees
  double cos_a = 0.0, sin_a = 1.0;    // of angle
};
extern RotaryTransform g_rotary;

// Sets angle and its cosine and sine.
void set_rotary_angle(double degrees);
// Makes the sine and cosine of a quarter-turn angle exact (0, 1 or -1).
void snap_quarter_turn();
// Turns a point about the axis line through the centre.
void apply_rotary_transform(double p[3]);
// Turns a direction (no centre).
void rotate_point_about_axis(double p[3]);

int detect_stl_kind(const char* path);
void byte_swap_words(void* words, size_t n);

// Why a mesh was refused.
enum StlCheck : int {
  STL_OK = 0,
  STL_CANNOT_OPEN,
  STL_NOT_STL,        // no kind
  STL_TRUNCATED,      // fewer facets than the count says, or a facet cut off
  STL_NOT_FINITE,     // a coordinate is NaN or infinite
  STL_NO_FACETS,      // no vertex at all
  STL_TOO_LARGE,      // the lattice it needs does not fit memory
  STL_BAD_VALUES,     // a coordinate (as read, or turned) does not fit a float
};

// Reads every vertex (turned when the rotary transform is on) for the box.
// 1 and the box on success; 0 with why set (nothing written).
int compute_stl_extents(int kind, const char* path, double min[3], double max[3], int* why = nullptr);

// The extent pass: the box into g_work_box, the pitch, the lattice sizes.
// 1 done, 0 refused (the work box and lattice are then unchanged).
int scan_stl_extents(WindowHandle window, int kind, const char* path);

int classify_point_in_triangle_xy(const double tri[9], const double p[2]);
int is_degenerate_triangle_f(const float a[3], const float b[3], const float c[3]);
int is_degenerate_triangle_d(const double a[3], const double b[3], const double c[3]);

// Fills every cell of grid (the work's lattice) with start, then raises
// cells under the facets. 1 done, 0 the file could not be read whole (the
// grid then holds the facets read so far).
int rasterize_stl_into_grid(WindowHandle window, int kind, const char* path, float* grid, float start);

int calculate_stl_z_values(WindowHandle window, int kind, const char* path);
// Basic model (start NO_SURFACE_Z) or, with g_loading_merge_model, a merge
// model (start bottom_z).
int calculate_stl_reference_z_values(WindowHandle window, float* grid, int kind, const char* path);

void fill_grid_cracks();
// Outlines every facet, as the view projects it, with pen on dc.
struct DeviceContext;
struct Pen;
void draw_stl_wireframe(DeviceContext& dc, const Pen& pen, int kind, const char* path);
// Hook: shows the imported facets on the view after an import with STL CHECK
// (the view's drawing context and red pen); unset shows nothing.
extern void (*g_hook_show_stl_check)(int kind, const char* path);

// The work import of the load command: checks the file whole, sizes and
// fills the work, then the turn-over, backup, crack filling and wireframe.
// On any refusal a message is shown (batch log in batch mode) and the work
// stays as it was. 1 loaded.
int import_stl_work(WindowHandle window, const char* path, int* why = nullptr);

// Start state for tests.
void reset_stl_import();
