// The NC program as loaded: which reader reads it and, for a program run from
// memory, its text and index. The progress indicator sizes itself from them.
#pragma once

#include <cstdint>
#include <vector>

extern int32_t g_nc_reader_kind;  // -1 built-in reader, >= 0 reader plug-in

struct ProgramIndex {
  std::vector<char> text;     // whole program after replacement, one 0 per line end
  int32_t main_bytes = 0;     // bytes of the main program (progress total)
  int64_t file_time = 0;      // last-write time in ns when loaded; 0 = not loaded
  int64_t file_size = 0;
  int32_t count = 0;
  std::vector<int32_t> o_number;      // per subprogram: its number
  std::vector<int32_t> start_offset;  // byte offset of its O line in text
  std::vector<int32_t> first_line;    // line number of its O line minus 1
};
extern ProgramIndex g_program_index;
