// Cutting data of an optimize run (one entry per interpolation step, as text
// or as records that carry only the fields changed since the previous step)
// and the marking-path NC of the points drawn by hand on the work.
#pragma once

#include <cstdint>
#include <string>

struct CutDataRecord {
  int16_t tool = 0;
  int32_t line = 0;
  uint8_t type = 92;
  float x = 0, y = 0, z = 0;
  int32_t feed = 0;
  uint8_t cut_side = 255;
  float value = 0;
  int32_t block_feed = 0;
};
extern CutDataRecord g_cut_data_prev;
extern int32_t g_cut_data_header_due;
extern std::string g_nc_output_path;  // the marking-path NC file (the main window keeps it)

// Mask bits of the record form, in field order.
enum CutDataField : uint16_t {
  CUT_FIELD_TOOL = 1 << 0,
  CUT_FIELD_LINE = 1 << 1,
  CUT_FIELD_TYPE = 1 << 2,
  CUT_FIELD_X = 1 << 3,
  CUT_FIELD_Y = 1 << 4,
  CUT_FIELD_Z = 1 << 5,
  CUT_FIELD_FEED = 1 << 6,
  CUT_FIELD_SIDE = 1 << 7,
  CUT_FIELD_VALUE = 1 << 8,
  CUT_FIELD_BLOCK_FEED = 1 << 9,
};

// 1 for CUT-DATA 3 and 4 (BINARY, BINARY-OPEN).
int32_t cut_data_is_binary();
std::string make_cut_data_file_name(int32_t automatic, int32_t mode);

// Called by the optimized-NC entries.
void open_cut_data();
void write_cut_data_record(int32_t cut, int32_t step);
void write_cut_data_origin();
void close_cut_data();
// The run loop's tool line of the text form ("T%02d").
void write_cut_data_tool_line(int32_t tool);

struct StrokePoint;
// The marking path: the hand-drawn points as an NC program at path; a point
// whose joined is 0 ends its stroke. Nothing is written (no file created)
// for no points. Returns 1 when written.
int32_t write_marking_path(const char* path, const StrokePoint* points, int32_t count);
// The points of g_hand_stroke into g_nc_output_path.
int32_t write_marking_path_nc();
