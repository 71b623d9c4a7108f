#include <algorithm>
#include <vector>

#include "records/run_state.h"

namespace {

std::vector<int64_t> s_hits;
bool s_sorted = true;

}  // namespace

void clear_step_hit_cells() {
  s_hits.clear();
  s_sorted = true;
}

void note_step_hit_cell(int64_t index) {
  s_hits.push_back(index);
  s_sorted = false;
}

bool step_hit_cell(int64_t index) {
  if (!s_sorted) {
    // Noted unordered and twice over (neighbouring bands, a stroke's discs);
    // looked up many times by the redraw that follows.
    std::sort(s_hits.begin(), s_hits.end());
    s_hits.erase(std::unique(s_hits.begin(), s_hits.end()), s_hits.end());
    s_sorted = true;
  }
  return std::binary_search(s_hits.begin(), s_hits.end(), index);
}

bool step_hit_cells_empty() { return s_hits.empty(); }
