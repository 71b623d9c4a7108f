// DMF work files and their compressed form DMFZ.
//
// DMF layout (little-endian, packed; offsets in bytes):
//   0   char[16]   "VOXMIL" and 10 blanks (not checked on read)
//   16  double[12] transform: identity 3x3 then origin X, Y, 0 (written form),
//                  or a 3x4 row-major matrix with the origin in 3, 7, 11
//   112 int32 nx, 116 int32 ny, 120 int32 2 (not interpreted)
//   124 double pitch, 132 double pitch again
//   140 double Z unit (0: float32 heights, else int32 counts of the unit)
//   148 int32 layout (0 heights, 1 + attributes, 5 + attributes and NC lines)
//   152 int32 uniform flag (1: one value per layer)
//   156 body: heights, [attributes], [NC lines] (or one of each)
//   end-12 int32 0, end-8 int32 1, end-4 bottom (float32 or count)
// DMFZ is the whole DMF compressed as one buffer (platform/compression.h); a
// first byte of 0x0A marks it whatever the file is called.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

constexpr size_t DMF_HEADER_SIZE = 156;
constexpr size_t DMF_TRAILER_SIZE = 12;
// The smallest pitch a work file may give (mm): below it the cell index of
// a position a tool can reach no longer fits the cutters' 32-bit arithmetic.
constexpr double DMF_MIN_PITCH = 1e-4;
// Heights (and the bottom) lie within this many mm of zero: the readers
// start the highest height from -99999 and mark "no surface" with -100000.
constexpr double DMF_HEIGHT_LIMIT = 99999.0;
// The work and move pitches a job may set (mm): from the finest pitch a work
// file holds to the range of the work's positions. A finer move pitch only
// multiplies the steps past any use; a coarser work pitch leaves no two cells
// in the range, and a work the readers refuse.
constexpr double PITCH_MIN = DMF_MIN_PITCH;
constexpr double PITCH_MAX = DMF_HEIGHT_LIMIT;
inline bool pitch_in_range(double p) { return p >= PITCH_MIN && p <= PITCH_MAX; }
// A height (or bottom, or origin) finite and within DMF_HEIGHT_LIMIT;
// every height of z so: what a work file holds.
inline bool height_in_range(double z) { return std::isfinite(z) && std::fabs(z) <= DMF_HEIGHT_LIMIT; }
bool heights_in_range(const float* z, size_t count);
// A lattice where positions and heights may lie: its pitch in range, its
// origin within the range and its far corner at most one pitch beyond (a
// lattice made for a box ends up to a pitch past it).
bool lattice_in_range(double origin_x, double origin_y, int64_t nx, int64_t ny, double pitch);

extern FILE* g_dmf_file;            // the one open work file
extern float g_dmf_z_unit;          // unit of integer heights, initially 0.001
extern int g_dmf_int_heights;       // 1 after reading a file of integer heights
extern double g_dmf_transform[12];  // the transform block last read or written
extern int g_compression_api;       // -1 not probed, 0 missing, 1 present
extern std::string g_dmf_read_path; // the file actually read
extern int g_dmf_was_compressed;    // 1 when the file being loaded was compressed

// The header fields of a DMF.
struct DmfHeader {
  double transform[12] = {};
  double origin[3] = {};  // X, Y and the provisional bottom
  int32_t nx = 0, ny = 0;
  double pitch = 0, pitch2 = 0;
  double z_unit = 0;
  int32_t layout = 0;
  int32_t uniform = 0;
};

// Writes the current work. 1 written, 0 write error (also when the file cannot
// be created), -9 out of system resources. The file is written beside the
// target and renamed into place, so a failed save leaves the old file as it
// was. A name ending in ".DMFZ" (any case) is written compressed.
int save_dmf(const char* path);
// Shows the failure of a save_dmf result: -9 "Please close some applications
// and try again!" captioned "Resource Over!", 0 "Write Error" captioned
// "Disk Over?" for a full disk or a failure of no known cause, else the
// cause (platform_last_error: a refused access, a link, a name that is no
// file) captioned "Write Error"; nothing for 1.
void report_dmf_save_result(int result);
// The DMF bytes of the current work as save_dmf writes them.
int build_dmf_image(std::string& out);

// Opens a file for reading into g_dmf_file (null on failure); close_dmf closes it.
FILE* open_dmf(const char* path);
void close_dmf();

// Readers on g_dmf_file. 1 on success, 0 when the file ends early.
int read_dmf_header(double origin[3], int32_t& nx, int32_t& ny);
int read_dmf_body();
// The rotary header gives -1 when the turned work reaches beyond the range.
int read_dmf_header_rotary();
int read_dmf_body_rotary();
int read_dmf_grid(int32_t nx, int32_t ny, double& pitch, float* grid);

// 0 same lattice, 1 cannot open, 2 origin differs, 3 nx or ny differ, 4 pitch differs.
int check_dmf_geometry(const char* path);

// Puts a foreign height grid onto a lattice (-100000.0 outside the source).
void resample_grid(int32_t src_nx, int32_t src_ny, double src_ox, double src_oy, double src_pitch,
                   const float* src, int32_t dst_nx, int32_t dst_ny, double dst_ox, double dst_oy,
                   double dst_pitch, float* dst);

// Raises every cell below bottom_z to bottom_z.
void apply_bottom_filter();

// Compression helpers: 1 done, -1 compression missing, -2 failed.
int probe_compression_api();
int is_compressed_dmf(const char* path);
int compress_dmf_file(const char* source, const char* target);
int decompress_dmf_file(const char* source, const char* target);

// Why a file was refused.
enum DmfCheck : int {
  DMF_OK = 0,
  DMF_CANNOT_OPEN,
  DMF_TOO_SHORT,       // shorter than a header and trailer
  DMF_BAD_SIZES,       // nx, ny not at least 1, pitch not positive and finite
  DMF_BAD_LAYOUT,      // layout or uniform flag out of range
  DMF_LENGTH_MISMATCH, // the body does not match the sizes the header gives
  DMF_TOO_LARGE,       // the lattice does not fit memory
  DMF_NOT_DECODABLE,   // compressed, but the stream cannot be decoded
  DMF_NOT_COMPRESSED,  // named .DMFZ but not compressed
  DMF_NO_ROTARY,       // the rotary transform is missing, or turns about Z
  DMF_BAD_VALUES,      // a value does not fit what it lands in (Z unit, pitch, origin, extent, heights, bottom)
  DMF_TURNED_OUT_OF_RANGE,  // turned by the rotary load, the work reaches beyond DMF_HEIGHT_LIMIT
};

// Shows why a work file was refused (captioned "Warning"; batch log in batch mode).
void report_dmf_refusal(const char* path, int why);

// Checks a whole DMF image (header sizes against its length and memory).
int check_dmf_image(const std::string& data, DmfHeader* header);

// The load command's model part: reads a DMF or DMFZ (by content) into the
// work, runs init_new_work and save_work_backup; the bottom filter is the
// caller's, after a turn-over and the backup. On any refusal it shows a
// message captioned "Warning" (batch mode: none), returns 0 and leaves the
// work in memory as it was. With why non-null the DmfCheck code is stored.
int load_dmf_work(const char* path, int* why = nullptr);

// Reads the lattice and heights of a DMF or DMFZ (by content) for a basic or
// merge model, after the same checks as load_dmf_work; the work is not
// touched and no message is shown. 1 read; 0 with why set.
int read_dmf_reference(const char* path, DmfHeader& header, std::vector<float>& heights,
                       int* why = nullptr);

// The same with the rotary transform of the STL import (a model turned about
// an axis line, re-rasterised; attributes and NC lines do not survive). The
// turn is about X or Y; a work file turned about Z is refused.
int load_dmf_work_rotary(const char* path, int* why = nullptr);

// The rotary transform (g_rotary, apply_rotary_transform of the STL import)
// and its axis (0 X, 1 Y, 2 Z), set by that module; without them the rotary
// load is refused.
extern void (*g_hook_apply_rotary_transform)(double p[3]);
extern int (*g_hook_rotary_axis)();

// Start state for tests.
void reset_dmf_state();
