// The tool table (".TTL") and the arbor tables (".ATL") it refers to: per
// tool number its shape and dimensions, length (stick-out) record, arbor,
// shift, pen, LIMIT values, optimisation feeds and name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

enum ToolShape : int32_t {
  TOOL_GENERAL = 0,
  TOOL_BALL = 1,
  TOOL_FLAT = 2,
  TOOL_BULL = 3,
  TOOL_TAPER_BALL = 4,
  TOOL_VERTICAL = 5,   // chip-width cutter
  TOOL_OVAL = 6,
  TOOL_T_THROW = 7,
  TOOL_SHAPE_8 = 8,    // no reader sets it; grouped with 5, 7 and 9
  TOOL_RADIUS = 9,     // corner-rounding
  TOOL_KEGAKI = 99,    // scribing
};

enum ToolLengthType : int32_t {
  LENGTH_NONE = 0,
  LENGTH_1 = 1,
  LENGTH_2 = 2,
  LENGTH_3 = 3,
  LENGTH_2A = 12,
  LENGTH_3A = 13,
};

enum ToolLimitType : int32_t {
  LIMIT_NONE = 0,
  LIMIT_PLAIN = 1,
  LIMIT_P = 11,
  LIMIT_S = 2,
  LIMIT_SP = 12,
};

enum ArborKind : int32_t { ARBOR_KIND_1 = 0, ARBOR_KIND_2 = 1, ARBOR_KIND_3 = 2 };

// Field order is the order of the pointers the NC plug-in's tool entries fill.
struct ToolRecord {
  int32_t defined = 0;
  int32_t shape = 0;           // ToolShape
  float diameter = 0.0f;
  float corner_radius = 0.0f;  // taper ball: the ball radius
  float reserved1 = 0.0f;
  float edge_width = 0.0f;     // flat width to the corner start; oval semi-axis B
  float f_height = 0.0f;       // corner centre above the tip; oval semi-axis A
  float bottom_angle = 0.0f;   // degrees
  float tip_diameter = 0.0f;
  float side_angle = 0.0f;     // degrees
  float upper_diameter = 0.0f;
  float chip_width = 0.0f;
  float reserved2 = 0.0f;
  float reserved3 = 0.0f;
  float flute_length = 0.0f;
  std::optional<std::string> name;  // empty: the shape's own name
};

struct ToolLengthRecord {
  int32_t type = 0;            // ToolLengthType
  float protrusion = 0.0f;     // stick-out from the holder
  float neck_length = 0.0f;
  float taper_length = 0.0f;
  float a_angle = 0.0f;
  float b_angle = 0.0f;
  float shank_diameter = 0.0f;
};

constexpr int32_t ARBOR_MAX_STEPS = 10;

// Kinds 0 and 1: step i is diameter[i] with height[i]. Kind 2: diameter[0]
// is the bottom, step i has height[i], taper_flag[i] and diameter[i + 1].
struct ArborRecord {
  int32_t defined = 0;
  int32_t kind = 0;            // ArborKind
  int32_t steps = 0;
  float diameter[11] = {};
  float height[10] = {};
  int32_t taper_flag[10] = {};
};

struct ToolLimitRecord {
  int32_t type = 0;            // ToolLimitType
  float value[4] = {};
};

constexpr int32_t OPT_SETS = 4;     // 0 general, 1 V, 2 U, 3 D
constexpr int32_t OPT_FEEDS = 20;

struct ToolOptimizeRecord {
  int32_t used[OPT_SETS] = {};
  int32_t count[OPT_SETS] = {};
  float feed[OPT_SETS][OPT_FEEDS] = {};
  float threshold[OPT_SETS][OPT_FEEDS - 1] = {};
};

struct ToolTable {
  std::string path;
  int64_t file_time = 0;
  int32_t status = 0;          // 1 read, -1 missing, 0 never read
  std::string atl_path;        // the table's own arbor table
  int64_t atl_file_time = 0;
  int32_t atl_status = 0;      // 1 read, -1 missing, 0 none named

  ArborRecord default_arbor;
  int32_t pot_count = 11;      // highest tool number defined, at least 11

  // max_magazine + 1 entries each, indexed by tool number; entry 0 is the
  // temporary tool the NC program or a plug-in defines.
  std::vector<uint8_t> used;
  std::vector<ToolRecord> tools;
  std::vector<ToolLengthRecord> lengths;
  std::vector<ArborRecord> arbors;
  std::vector<ToolOptimizeRecord> optimize;
  std::vector<ToolLimitRecord> limits;
  std::vector<float> shifts;
  std::vector<int32_t> pens;   // 0..7
};

extern ToolTable g_tool_table;
extern int32_t g_spindle_tool;
extern int32_t g_next_tool;

// The highest tool number the arrays hold (max_magazine), -1 before
// alloc_tool_arrays.
int32_t tool_array_last();
// True when n indexes the per-tool arrays.
bool is_tool_number(int32_t n);

void alloc_tool_arrays(int32_t max_magazine);
void free_tool_arrays();

// Reads g_tool_table.path. Returns 1 when read, -1 when the file is missing
// or unreadable (the tools in force are kept, status -1).
int32_t read_tool_table();

// The first ARBOR3, ARBOR2 or ARBOR line of an arbor table into record. A
// name without a folder is taken relative to the tool table's folder.
// Returns 1 when an arbor line was read.
int32_t read_arbor_table(const char* name, ArborRecord& record);

// Parses the arbor syntax of one line from pos (after the keyword and one
// character) into record, for kind 0, 1 or 2. Returns the position of the
// last value read.
int parse_arbor_steps(const char* line, int pos, int32_t kind, ArborRecord& record);

// Why a tool with these sizes cannot cut (in the user's language), or null
// when it can: a size the shape needs that is zero, negative or beyond
// TOOL_SIZE_LIMIT, a corner radius beyond the tool's radius. The cutters
// size their windows from these values; a negative radius inverts them.
const char* tool_sizes_fault(const ToolRecord& tool);
// The same for an arbor's steps: a negative or oversized diameter or height.
const char* arbor_sizes_fault(const ArborRecord& arbor);
// Sizes beyond this many mm are no tool: the work's heights and positions
// lie within it.
constexpr float TOOL_SIZE_LIMIT = 99999.0f;

void limit_upper_diameter(float diameter, float corner_radius, float bottom_angle,
                          float side_angle, float flute_length, float& upper_diameter);
float get_radius_mill_offset(float diameter, float radius, float height);
void scale_by_circle_area(float& value, float diameter);
bool has_percent_before_comma(const char* text);

// When the LIMIT record of the tool is LIMITP or LIMITSP, opens its trace
// file ("limitp.txt" / "limitsp.txt") into g_limit_trace.
struct LimitTrace {
  FILE* file = nullptr;
  int32_t line_count = 0;
  int32_t mode = 0;            // 1 LIMIT P, 2 LIMITS P
  int32_t refused = 0;         // the file could not be made this run (said once)
};
extern LimitTrace g_limit_trace;
void open_limit_trace(int32_t tool);
void close_limit_trace();

void reset_tool_table();
