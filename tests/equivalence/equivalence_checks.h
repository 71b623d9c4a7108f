// The relations every program keeps, checked on a generated program the way
// a user runs it: win_main with a command line, each job in a child process
// (forked_job.h) in a folder holding a copy of the samples and the tables
// the program is written for.
//
//  optimized  the optimized NC (-X7), cut again into the same block, cuts what
//             the program cuts, raises no alarm on the same controller table,
//             and keeps the program's M, S and T words in their order between
//             the same moves;
//  fast run   -X6F saves the work of -X6;
//  pre-read   PRE READ 1 and NEW save the work and write the report of the
//             ordinary generator;
//  threads    threadnc 1 and 8 save the same bytes;
//  report     the report written after a run (-VA) says what -V6 says;
//  work files a work saved as DMF and as DMFZ loads back to the same cells.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/forked_job.h"
#include "file_probes.h"
#include "equivalence/program_generator.h"

namespace equivalence {

enum Check : int { kValid, kOptimized, kFastRun, kPreRead, kThreads, kReport, kWorkFiles, kCheckCount };

inline const char* check_name(int c) {
  static const char* names[] = {"the program runs without an alarm", "optimized NC", "fast run", "pre-read generator",
                                "threadnc 1 and 8", "report after the run", "DMF and DMFZ"};
  return names[c];
}

// A behaviour of today's program that a check does not hold yet: the check
// is left out (or, with mask_start, only the report's lines that depend on
// where the check run starts are) for programs holding every feature named.
struct Gate {
  const char* behaviour;
  Check check;
  FeatureSet features;
  bool mask_start = false;
};

struct Failure {
  Check check = kValid;
  std::string detail;
  std::string signature;  // what a smaller program must still show: the alarm's text
};

// The messages of the alarm lines, each with the text of the program line
// it names ("prog.nc(12) - ..." names the twelfth line) in place of its
// number.
inline std::string alarm_messages(const std::string& alarms, const std::string& program) {
  std::vector<std::string> lines;
  std::istringstream text(program);
  for (std::string l; std::getline(text, l);) lines.push_back(l);
  std::string out;
  std::istringstream in(alarms);
  static const std::regex named(R"(\(([0-9]+)\) - )");
  for (std::string l; std::getline(in, l);) {
    const size_t at = l.find(" - ");
    if (at == std::string::npos) continue;
    std::smatch m;
    std::string where;
    if (std::regex_search(l, m, named)) {
      const size_t n = std::stoul(m[1].str());
      if (n >= 1 && n <= lines.size()) where = lines[n - 1];
    }
    out += where + l.substr(at) + "\n";
  }
  return out;
}

// The test block and the grid, the same for every job.
inline const char* kBlock = "-D(70,50,0,-10,-10,-20) -P(0.5,0.5)";

// A fresh copy of the samples with the tables of one program's machine.
class Folder {
 public:
  Folder() {
    char pattern[] = "/tmp/voxmil_equiv_XXXXXX";
    if (!mkdtemp(pattern)) {
      ADD_FAILURE() << "no temporary folder";
      return;
    }
    dir_ = pattern;
    std::error_code ec;
    std::filesystem::copy(VOXMIL_SAMPLES, dir_, std::filesystem::copy_options::recursive, ec);
    EXPECT_FALSE(ec) << "copying the samples: " << ec.message();
  }
  // VOXMIL_EQUIV_KEEP=1 keeps the folders, with their tables and outputs,
  // to run a failing program again by hand.
  ~Folder() {
    std::error_code ec;
    const char* keep = std::getenv("VOXMIL_EQUIV_KEEP");
    if (!dir_.empty() && !(keep && *keep == '1')) std::filesystem::remove_all(dir_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  std::string read(const std::string& name) const { return file_probes::read_file(path(name)); }
  void write(const std::string& name, const std::string& text) const { file_probes::write_file(path(name), text); }
  void remove(const std::string& name) const {
    std::error_code ec;
    std::filesystem::remove(path(name), ec);
  }

  // The tables the program is written for: the tool table with the added
  // tools, the machine with its changer, the controller table with the work
  // rows and lengths the generator uses and each PRE READ, and the INI with
  // 1 and 8 cutting bands.
  void set_up(const Program& p) {
    write("t.ttl", read("atc.ttl") + "\n" + tool_table_lines());
    const char* atc[] = {"DIRECT", "WAIT", "WAIT2"};
    write("m.mtl", read("pemba.mtl") + "\nATC TYPE=" + atc[p.atc] + "\n");
    // H-CODE VALUE AUTO would make each H word the mounted tool's own
    // length: the programs give G43 the H03 of the table.
    std::string table;
    std::istringstream lines(read(p.table().table));
    for (std::string l; std::getline(lines, l);)
      if (l.rfind("H-CODE VALUE", 0) != 0) table += l + "\n";
    table += Generator::table_lines(p.table());
    for (const char* pre : {"0", "1", "NEW"}) write(std::string("c") + pre + ".ctl", table + "PRE READ=" + pre + "\n");
    const std::string ini = read("voxmil.ini");
    const size_t at = ini.find("threadnc=YES");
    EXPECT_NE(at, std::string::npos);
    for (const char* bands : {"1", "8"}) {
      std::string copy = ini;
      copy.replace(at, std::strlen("threadnc=YES"), std::string("threadnc=") + bands);
      write(std::string("t") + bands + ".ini", copy);
    }
  }

  // Runs one job; its exit code. The batch log holds only this job's lines
  // afterwards.
  int job(const std::string& line) {
    remove("voxmil.log");
    jobs_++;
    return forked_job::run(dir_, line);
  }
  int jobs() const { return jobs_; }

 private:
  std::string dir_;
  int jobs_ = 0;
};

// --- what the user gets ----------------------------------------------------

// The heights of a saved work (float heights or counts of the Z unit), with
// its grid.
struct Heights {
  int32_t nx = 0, ny = 0;
  std::vector<double> z;
};

inline Heights work_heights(const std::string& b) {
  Heights h;
  if (b.size() < 168) return h;
  int32_t uniform;
  double unit;
  std::memcpy(&h.nx, b.data() + 112, 4);
  std::memcpy(&h.ny, b.data() + 116, 4);
  std::memcpy(&unit, b.data() + 140, 8);
  std::memcpy(&uniform, b.data() + 152, 4);
  const size_t n = uniform == 1 ? 1 : static_cast<size_t>(h.nx) * static_cast<size_t>(h.ny);
  if (h.nx <= 0 || h.ny <= 0 || b.size() < 156 + 4 * n) return h;
  for (size_t i = 0; i < n; i++) {
    if (unit == 0.0) {
      float f;
      std::memcpy(&f, b.data() + 156 + 4 * i, 4);
      h.z.push_back(f);
    } else {
      int32_t c;
      std::memcpy(&c, b.data() + 156 + 4 * i, 4);
      h.z.push_back(c * unit);
    }
  }
  return h;
}

// The flanks of two works of the same program. On a flank of slope s, a
// position off by e across the path moves the surface by about e s, s the
// slope of the tool's outline where it cuts the cell. How high above the
// tool's tip that is, the cells about it tell: the tip passed over a point
// within the tool's reach, and the cell nearest that point lies within half
// a cell's diagonal across the path and half a move pitch along it from a
// footprint of the tip. So a cell on a flank (its height in each work lies
// among the heights the other gives it and its eight neighbours) may differ
// by as much as the outline of one of `tools` rises over e from any height
// it can cut the cell at; no more where the outline is gentle, up to a
// taper ball's whole flank where it stands nearly upright.
struct FlankBound {
  FeatureSet tools = 0;
  bool a_ridges = false;  // a's run leaves the ridges of its steps where b's does not
  bool b_ridges = false;
  double shift = 0;       // positions off by this much across the path in either work
  // Either work's steps may stamp a footprint of one of `tools` where the
  // other's do not, taking a cell that lies on its rim (footprint_rim below).
  bool footprint_rims = false;
};

constexpr double kCellPitch = 0.5;  // the grid of kBlock's -P

// Whether cell i, lower in one of two works than in the other, is one the
// first's steps took at the rim of a flat footprint of radius one of `rims`
// where the other's did not.
//
// A step that stamps the tool at its end (a sloped line's: no closed form
// sweeps it) takes the disc of the footprint's radius R about that end, to
// the height the end stands at. A cell at distance d from the path lies in
// it only where a step ends within sqrt(R^2 - d^2) of abeam of it; where the
// rim passes through the cell's centre (a path along a row or column of the
// grid, R from another), only where a step ends right abeam. Two runs that
// cut the move in different numbers of steps end them elsewhere along it
// (steps of 0.5 on every column of the grid, steps of 0.489 on next to
// none), so one takes such a cell to the height of the path abeam of it and
// the other keeps what it had: as much as the cut is deep, no slope bounds
// it. Beside an open top it is a moved rim like any other; where another cut
// or a mark lies next to the rim, the kept cell stands as a wall one cell
// thick between the two, higher than anything about it in the other work,
// and so no moved rim to compare_heights. What the footprint leaves tells
// such a cell, its height h in the work that took it and p the grid's pitch:
//  - only the one cell across the rim differs: a cell is passed over between
//    two steps s apart only within s^2 / 8R of the rim (6 um for R 5 and
//    steps of 0.5), far less than a cell, so the cells either side of it
//    across the rim stand alike in both works, the one toward the path in
//    the footprints about it, the one beyond outside them all;
//  - the footprint whose rim it is lies R from it toward the path: every
//    cell within R - p of that end stands no higher than h;
//  - and its floor is h: a cell R - p from the end along the path lies
//    within R only of the ends up to p beyond the end, so it stands at most
//    p times the path's slope below h. The slope is bounded by the cell next
//    to it toward the path: R - p from the path, it lies on the rim of the
//    end w = sqrt(R^2 - (R - p)^2) along from abeam, and a step ends within
//    a step of there, so it stands at least (w - s) times the slope below h.
// A cell cut deeper than the path goes, a rim that reaches a cell too far
// (two cells across differ), a lost move and a moved mark (whole areas
// differ) keep none of these; nor does a wall cut down to a deeper cut
// beside it, whose floor lies below the wall by more than a slope explains.
inline bool footprint_rim(const Heights& a, const Heights& b, size_t i, double tol, const std::vector<double>& rims) {
  const Heights& low = a.z[i] < b.z[i] ? a : b;
  const double h = low.z[i];
  const int32_t c = static_cast<int32_t>(i % a.nx), r = static_cast<int32_t>(i / a.nx);
  auto inside = [&](int32_t cc, int32_t rr) { return cc >= 0 && rr >= 0 && cc < a.nx && rr < a.ny; };
  auto alike = [&](int32_t cc, int32_t rr) {
    const size_t k = static_cast<size_t>(rr) * a.nx + cc;
    return inside(cc, rr) && std::fabs(a.z[k] - b.z[k]) <= tol;
  };
  static const int32_t kAcross[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
  for (double rim : rims) {
    const double w = std::sqrt(rim * rim - (rim - kCellPitch) * (rim - kCellPitch));
    if (w <= kMovePitch) continue;
    for (const auto& u : kAcross) {
      if (!alike(c + u[0], r + u[1]) || !alike(c - u[0], r - u[1])) continue;
      const double end_c = c + u[0] * rim / kCellPitch, end_r = r + u[1] * rim / kCellPitch;
      if (!inside(static_cast<int32_t>(std::lround(end_c)), static_cast<int32_t>(std::lround(end_r)))) continue;
      const double next = low.z[static_cast<size_t>(r + u[1]) * a.nx + (c + u[0])];
      const double floor_below = kCellPitch * std::max(0.0, h - next) / (w - kMovePitch) + tol;
      const double reach = rim / kCellPitch - 1;  // in cells
      bool under = true;
      double highest = -HUGE_VAL;
      for (int32_t rr = static_cast<int32_t>(std::ceil(end_r - reach)); under && rr <= end_r + reach; ++rr)
        for (int32_t cc = static_cast<int32_t>(std::ceil(end_c - reach)); under && cc <= end_c + reach; ++cc)
          if (inside(cc, rr) && std::hypot(cc - end_c, rr - end_r) <= reach) {
            const double z = low.z[static_cast<size_t>(rr) * a.nx + cc];
            under = z <= h + tol;
            highest = std::max(highest, z);
          }
      if (under && highest >= h - floor_below) return true;
    }
  }
  return false;
}

// Two works cut by two ways of running the same program: every cell within
// `tol`, a cell on a flank within what `flank` bounds there, a cell on the
// rim of a footprint that one work's steps took with `flank`'s
// footprint_rims (footprint_rim) as it stands in either, but for cells on
// a flank or at the rim of a cut that moved by less than a cell where no
// slope bounds the move (an upright side, the top of a corner). Positions
// written with a finite number of decimals, and footprints that stand
// elsewhere along a move than the swept envelope, take a tool's rim across a
// cell's centre now and then. At most `edge_cells` of those, and `rim_cells`
// beyond that (where a steep flank passes a cell another move cut already).
inline std::string compare_heights(const Heights& a, const Heights& b, double tol, size_t edge_cells,
                                   size_t rim_cells = 0, const FlankBound& flank = {}) {
  if (a.z.size() != b.z.size() || a.nx != b.nx || a.z.size() < 2)
    return "the works differ in size: " + std::to_string(a.z.size()) + " and " + std::to_string(b.z.size()) + " cells";
  // The lowest height either work gives the cells within `cells` of cell i,
  // and whether v lies within the heights `w` gives cell i and its
  // neighbours.
  auto lowest_about = [&](size_t i, int cells) {
    const int32_t c = static_cast<int32_t>(i % a.nx), r = static_cast<int32_t>(i / a.nx);
    double lo = std::min(a.z[i], b.z[i]);
    for (int32_t rr = std::max(0, r - cells); rr <= std::min(a.ny - 1, r + cells); ++rr)
      for (int32_t cc = std::max(0, c - cells); cc <= std::min(a.nx - 1, c + cells); ++cc) {
        const size_t k = static_cast<size_t>(rr) * a.nx + cc;
        lo = std::min(lo, std::min(a.z[k], b.z[k]));
      }
    return lo;
  };
  auto among_neighbours = [&](const Heights& w, size_t i, double v) {
    const int32_t c = static_cast<int32_t>(i % w.nx), r = static_cast<int32_t>(i / w.nx);
    double lo = w.z[i], hi = w.z[i];
    for (int dr = -1; dr <= 1; ++dr)
      for (int dc = -1; dc <= 1; ++dc) {
        const int32_t cc = c + dc, rr = r + dr;
        if (cc < 0 || rr < 0 || cc >= w.nx || rr >= w.ny) continue;
        const double h = w.z[static_cast<size_t>(rr) * w.nx + cc];
        lo = std::min(lo, h);
        hi = std::max(hi, h);
      }
    return v >= lo - tol && v <= hi + tol;
  };
  // Whether cell i stands in `w` as a wall one cell thick: both its
  // neighbours in a row or both in a column lie lower. Such a wall's top is
  // a flank from both sides; the work whose steps leave ridges may keep it
  // where the other's exact sweep takes its top off.
  auto thin_wall = [&](const Heights& w, size_t i) {
    const int32_t c = static_cast<int32_t>(i % w.nx), r = static_cast<int32_t>(i / w.nx);
    auto lower = [&](int32_t cc, int32_t rr) {
      return cc >= 0 && rr >= 0 && cc < w.nx && rr < w.ny && w.z[static_cast<size_t>(rr) * w.nx + cc] < w.z[i] - tol;
    };
    return (lower(c - 1, r) && lower(c + 1, r)) || (lower(c, r - 1) && lower(c, r + 1));
  };
  // Each tool's flank: how far it reaches in cells, how high above its tip
  // the cell nearest its path can stand, how much its outline rises.
  struct Flank {
    int cells;
    double near;
    FlankRise ridges, shift;
  };
  std::vector<Flank> flanks;
  if (flank.a_ridges || flank.b_ridges || flank.shift > 0)
    for (const ToolUse& t : kTools) {
      if (!((flank.tools >> t.shape) & 1)) continue;
      const double half_diagonal = kCellPitch * std::sqrt(0.5);
      flanks.push_back(Flank{static_cast<int>(std::ceil((tool_reach(t.shape) + half_diagonal) / kCellPitch)),
                             tool_outline(t.shape, tool_lowest(t.shape) + std::hypot(half_diagonal, kMovePitch / 2)),
                             step_ridges(t.shape, tightest_bend(flank.tools)), shifted_flank(t.shape, flank.shift)});
    }
  auto flank_allows = [&](size_t i) {
    const bool ridges = a.z[i] > b.z[i] ? flank.a_ridges : flank.b_ridges;
    const double lower = std::min(a.z[i], b.z[i]);
    double most = 0;
    for (const Flank& f : flanks) {
      const double above_tip = lower - lowest_about(i, f.cells) + f.near;
      most = std::max(most, (ridges ? f.ridges.up_to(above_tip) : 0.0) + f.shift.up_to(above_tip));
    }
    return most;
  };
  std::vector<double> rims;
  if (flank.footprint_rims)
    for (const ToolUse& t : kTools)
      if (((flank.tools >> t.shape) & 1) && tool_rim(t.shape) > 0) rims.push_back(tool_rim(t.shape));
  size_t edges = 0, hard = 0, worst_cell = 0;
  double worst = 0, removed_a = 0, removed_b = 0;
  for (size_t i = 0; i < a.z.size(); ++i) {
    removed_a -= a.z[i];
    removed_b -= b.z[i];
    const double d = std::fabs(a.z[i] - b.z[i]);
    if (d <= tol) continue;
    if (!rims.empty() && footprint_rim(a, b, i, tol, rims)) continue;
    // Both ways: a pit or a bump in one work is not a moved rim.
    const bool edge = among_neighbours(a, i, b.z[i]) && among_neighbours(b, i, a.z[i]);
    if ((edge || thin_wall(a.z[i] > b.z[i] ? a : b, i)) && !flanks.empty() && d <= tol + flank_allows(i)) continue;
    (edge ? edges : hard)++;
    if (!edge && d > worst) worst = d, worst_cell = i;
  }
  if (hard <= rim_cells && edges <= edge_cells) return "";
  char b2[320];
  std::snprintf(b2, sizeof b2,
                "%zu cells differ by more than %.4f mm (worst %.4f at X%.1f Y%.1f: %.4f against %.4f), %zu more on "
                "a flank or rim of a cut; removed %.1f and %.1f mm3",
                hard, tol, worst, -10 + kCellPitch * static_cast<double>(worst_cell % a.nx),
                -10 + kCellPitch * static_cast<double>(worst_cell / a.nx), a.z[worst_cell], b.z[worst_cell], edges,
                removed_a * kCellPitch * kCellPitch, removed_b * kCellPitch * kCellPitch);
  return b2;
}

// The cells cut, or those cut no deeper than `deepest` (a scriber's mark).
inline size_t cut_cells(const Heights& h, double deepest = HUGE_VAL) {
  size_t n = 0;
  for (double z : h.z) n += z < -1e-6 && z >= -deepest - 1e-6;
  return n;
}

// The batch log's alarm lines ("prog.nc(12) - ...").
inline std::string alarm_lines(const std::string& log) {
  std::string out;
  std::istringstream in(log);
  for (std::string l; std::getline(in, l);)
    if (l.find(" - ") != std::string::npos) out += l + "\n";
  return out;
}

// The M, S and T words of a program in the order a run meets them, grouped
// by the moves between them: each group holds the words between two
// moves. Within one line the words are taken T, M, S, the order the
// optimized NC writes them in. M98, M99 and M02 are not kept (the optimized
// NC writes its subprograms out).
using WordGroups = std::vector<std::vector<std::string>>;

inline void words_of_line(const std::string& text, std::vector<std::string>* out) {
  std::string plain;
  int depth = 0;
  for (char c : text) {
    if (c == '(') depth++;
    else if (c == ')' && depth > 0) depth--;
    else if (depth == 0) plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  std::vector<std::string> t, m, s;
  static const std::regex w("([MST])([0-9]+)");
  for (std::sregex_iterator i(plain.begin(), plain.end(), w), e; i != e; ++i) {
    const char letter = (*i)[1].str()[0];
    const long n = std::stol((*i)[2].str());
    char b[24];
    if (letter == 'M') {
      if (n == 98 || n == 99 || n == 2 || n == 198) continue;
      std::snprintf(b, sizeof b, "M%02ld", n);
      m.push_back(b);
    } else if (letter == 'T') {
      std::snprintf(b, sizeof b, "T%02ld", n);
      t.push_back(b);
    } else {
      std::snprintf(b, sizeof b, "S%ld", n);
      s.push_back(b);
    }
  }
  out->insert(out->end(), t.begin(), t.end());
  out->insert(out->end(), m.begin(), m.end());
  out->insert(out->end(), s.begin(), s.end());
}

inline void close_group(WordGroups* g, std::vector<std::string>* current) {
  if (!current->empty()) g->push_back(*current);
  current->clear();
}

inline WordGroups program_words(const Program& p) {
  WordGroups groups;
  std::vector<std::string> current;
  auto walk = [&](const std::vector<Line>& lines, auto& self, int level) -> void {
    for (const Line& l : lines) {
      if (l.call >= 0 && level < 4) {
        close_group(&groups, &current);
        self(p.subs[static_cast<size_t>(l.call)], self, level + 1);
        continue;
      }
      // The words of a block that moves take effect before its move.
      words_of_line(l.text, &current);
      if (l.moves) close_group(&groups, &current);
    }
  };
  walk(p.main, walk, 0);
  words_of_line("M30", &current);
  close_group(&groups, &current);
  return groups;
}

// The same of an optimized NC: a line with an axis or arc word moves; a
// G92, G52 or G10 line does not. So does a motion word alone: the moves of
// the program there ended where the tool stood (an escape over air back to
// its start writes its G00 and no axis).
inline WordGroups optimized_words(const std::string& text) {
  WordGroups groups;
  std::vector<std::string> current;
  std::istringstream in(text);
  static const std::regex motion_alone("\\s*G0?[0-3]\\s*");
  for (std::string l; std::getline(in, l);) {
    const bool origin = l.find("G92") != std::string::npos || l.find("G52") != std::string::npos ||
                        l.find("G10") != std::string::npos;
    const bool moves =
        !origin && (l.find_first_of("XYZIJK") != std::string::npos || std::regex_match(l, motion_alone));
    if (moves) close_group(&groups, &current);
    words_of_line(l, &current);
  }
  close_group(&groups, &current);
  return groups;
}

inline std::string show_groups(const WordGroups& g) {
  std::string s;
  for (const auto& group : g) {
    s += "[";
    for (size_t i = 0; i < group.size(); ++i) s += (i ? " " : "") + group[i];
    s += "] ";
  }
  return s;
}

// A verify report's lines, without those naming the table files (they are
// the job's own) and, with mask_start, without those that depend on where
// the check run starts: the rapid length and time, each tool's length and
// time, and the extents of all moves.
inline std::string report_lines(const std::string& report, bool with_volume, bool mask_start) {
  std::string out;
  std::istringstream in(report);
  int tables = 0;
  bool skip_min = false;
  static const std::regex tool_row(R"(^( *\d+ \| T *\d+ +\|)( +\d+ +\|)?.*$)");
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    if (l.rfind("Tables", 0) == 0) tables = 3;
    if (tables > 0) {
      tables--;
      continue;
    }
    if (!with_volume && l.rfind("Removed volume", 0) == 0) continue;
    if (mask_start) {
      if (l.rfind("Rapid ", 0) == 0 || l.rfind("Total ", 0) == 0 || l.rfind("At rapid speed", 0) == 0) continue;
      const bool all_moves = l.rfind("All moves", 0) == 0 || l.rfind("Less EXOFS", 0) == 0;
      const bool min_line = l.rfind("           min", 0) == 0;
      if (all_moves || (min_line && skip_min)) {
        skip_min = all_moves;
        continue;
      }
      skip_min = false;
      std::smatch m;
      if (std::regex_match(l, m, tool_row)) l = m[1].str() + m[2].str();
    }
    out += l + "\n";
  }
  return out;
}

inline std::string first_difference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ea = !std::getline(ia, la), eb = !std::getline(ib, lb);
    if (ea && eb) return "";
    if (ea || eb || la != lb) return "line " + std::to_string(n) + ": \"" + (ea ? "<end>" : la) + "\" against \"" +
                                      (eb ? "<end>" : lb) + "\"";
  }
}

// --- how far two works of the same program may differ ---------------------

struct HeightBounds {
  double tol = 0;         // every cell
  size_t edge_cells = 0;  // cells on a flank or rim beyond `flank`
  size_t rim_cells = 0;   // cells beyond that
  FlankBound flank;
};

inline std::string compare_heights(const Heights& a, const Heights& b, const HeightBounds& bounds) {
  return compare_heights(a, b, bounds.tol, bounds.edge_cells, bounds.rim_cells, bounds.flank);
}

// The fast cutter's sweep and the steps meet within a small part of the
// grid's pitch, and the steps leave their scallops.
constexpr double kFastTolerance = 0.05;

// The normal run's work (a) against the fast run's (b) of a program holding
// `used` that cuts `cut` cells. The fast run sweeps the tool's outline, the
// normal run stamps it at its steps: on a flank the normal run's ridges
// between two stamps stand higher than the sweep, never lower.
inline HeightBounds fast_run_bounds(FeatureSet used, size_t cut) {
  HeightBounds b;
  b.tol = kFastTolerance + largest_scallop(used);
  b.edge_cells = std::max<size_t>(16, cut / 40);
  b.rim_cells = std::max<size_t>(2, cut / 500);
  b.flank.tools = used;
  b.flank.a_ridges = true;
  // The two runs cut a sloped line in ceil(length / pitch) and in
  // int(length / pitch + 0.99) steps: where the two differ, a cell on the
  // rim of its footprints is taken by one and kept by the other.
  b.flank.footprint_rims = true;
  return b;
}

// The normal run's work (a) against the work of its optimized NC (b).
//
// The numbers it writes are rounded to the table's unit: half a unit off in
// each axis moves a height by as much on a 45 degree flank. A curve is
// written as the chords between its samples, at most a move pitch (0.5 mm)
// long: with no curve here bending tighter than 1 mm, a chord lies within
// 0.5^2 / 8 = 0.031 mm of the curve, as much again on a 45 degree flank:
// 0.05. And a move whose rounded ends make it a hair longer or shorter can
// be cut in one step more or less: its footprints then stand elsewhere along
// it, and the cut between them differs by up to the tool's scallop.
//
// On a steeper flank, either way: the rounding across the path moves the
// surface by as much as the outline rises over it, and where the steps of
// either run stand elsewhere along a move, so do its ridges between them.
//
// A scribing tool marks a disc at each of its steps and sweeps nothing
// between them, and its side stands upright: where the steps of the two
// runs stand elsewhere along a move, a cell that lies within the ridge
// between two steps of the mark's rim is marked in one and not in the
// other. Up to one in eight of the cells a mark takes is such a cell (on a
// 45 degree line of the 0.5 grid about one in twenty); a mark moved or lost
// changes nearly all of its cells.
inline HeightBounds optimized_bounds(const Program& p, size_t cut, size_t scribed = 0) {
  const double unit = 0.5 / p.table().unit;
  HeightBounds b;
  b.tol = 0.001 + unit * std::sqrt(3.0) + ((p.used & bit(kNurbs)) ? 0.05 : 0.0) + largest_scallop(p.used);
  b.edge_cells = std::max<size_t>(8, cut / 200) + ((p.used & bit(kToolScribe)) ? scribed / 8 : 0);
  b.rim_cells = std::max<size_t>(2, cut / 1000);
  b.flank.tools = p.used;
  b.flank.a_ridges = b.flank.b_ridges = true;
  b.flank.shift = unit * std::sqrt(2.0);
  return b;
}

// --- the checks -------------------------------------------------------------

class Checker {
 public:
  Checker(const std::vector<Gate>& gates) : gates_(gates) {}

  // Whether `check` is run on a program holding `used`.
  bool gated(Check check, FeatureSet used) const {
    for (const Gate& g : gates_)
      if (g.check == check && !g.mask_start && (used & g.features) == g.features) return true;
    return false;
  }
  bool start_masked(FeatureSet used) const {
    for (const Gate& g : gates_)
      if (g.check == kReport && g.mask_start && (used & g.features) == g.features) return true;
    return false;
  }

  // Runs the checks on p in folder f (set up for p's tables); `only` limits
  // them to one (kCheckCount: all). The failures found; checks left out by
  // a gate are counted in *skipped.
  std::vector<Failure> run(Folder& f, const Program& p, int only = kCheckCount, int* skipped = nullptr) {
    std::vector<Failure> failures;
    f.write("prog.nc", p.text());
    const std::string common = std::string(kBlock) + " -T t.ttl -M m.mtl ";
    auto fail = [&](Check c, const std::string& detail, const std::string& signature = "") {
      failures.push_back(Failure{c, detail, signature});
    };
    auto wanted = [&](Check c) {
      if (only != kCheckCount && only != c) return false;
      if (gated(c, p.used)) {
        if (skipped) ++*skipped;
        return false;
      }
      return true;
    };

    // The normal run with the ordinary generator, its report after the run:
    // what every check compares with.
    f.remove("n.dmf");
    f.remove("verify.txt");
    int code = f.job("-X6 -VA -I t1.ini -C c0.ctl " + common + "-O n.dmf prog.nc");
    const std::string alarms = alarm_lines(f.read("voxmil.log"));
    const std::string normal = f.read("n.dmf"), normal_report = f.read("verify.txt");
    if (code != 0 || !alarms.empty() || normal.size() < 200 || normal_report.empty()) {
      fail(kValid, "exit code " + std::to_string(code) + ", " + std::to_string(normal.size()) + " bytes of work\n" +
                       alarms);
      failures.back().signature = std::to_string(code) + alarm_messages(alarms, p.text());
      return failures;
    }
    const Heights normal_heights = work_heights(normal);
    const size_t cut = cut_cells(normal_heights);

    if (wanted(kThreads)) {
      f.remove("n8.dmf");
      code = f.job("-X6 -I t8.ini -C c0.ctl " + common + "-O n8.dmf prog.nc");
      if (code != 0 || f.read("n8.dmf") != normal) fail(kThreads, "threadnc=8 saved another work than threadnc=1");
    }

    if (wanted(kReport)) {
      f.remove("verify.txt");
      code = f.job("-V6 -C c0.ctl " + common + "prog.nc");
      const bool mask = start_masked(p.used);
      const std::string alone = report_lines(f.read("verify.txt"), false, mask);
      const std::string after = report_lines(normal_report, false, mask);
      if (code != 0 || alone.empty() || alone != after)
        fail(kReport, "-VA against -V6, " + first_difference(after, alone));
    }

    if (wanted(kPreRead)) {
      for (const char* pre : {"1", "NEW"}) {
        f.remove("p.dmf");
        f.remove("verify.txt");
        code = f.job(std::string("-X6 -VA -I t1.ini -C c") + pre + ".ctl " + common + "-O p.dmf prog.nc");
        const std::string work = f.read("p.dmf");
        const std::string report = report_lines(f.read("verify.txt"), true, false);
        const std::string want = report_lines(normal_report, true, false);
        std::string what;
        if (code != 0) what = "exit code " + std::to_string(code);
        else if (!alarm_lines(f.read("voxmil.log")).empty()) what = alarm_lines(f.read("voxmil.log"));
        else if (work != normal) what = "the work: " + compare_heights(normal_heights, work_heights(work), 0, 0);
        else if (report != want) what = "the report, " + first_difference(want, report);
        if (!what.empty()) {
          fail(kPreRead, std::string("PRE READ=") + pre + " against 0: " + what, pre + what.substr(0, 8));
          break;
        }
      }
    }

    if (wanted(kFastRun)) {
      f.remove("f.dmf");
      code = f.job("-X6F -I t1.ini -C c0.ctl " + common + "-O f.dmf prog.nc");
      const std::string d =
          compare_heights(normal_heights, work_heights(f.read("f.dmf")), fast_run_bounds(p.used, cut));
      if (code != 0 || !d.empty()) fail(kFastRun, "-X6F against -X6: " + d);
    }

    if (wanted(kOptimized)) optimized(f, p, common, normal_heights, cut, &failures);

    if (wanted(kWorkFiles)) {
      f.remove("z.dmfz");
      f.remove("back_z.dmf");
      f.remove("back_n.dmf");
      code = f.job("-X6 -I t1.ini -C c0.ctl " + common + "-O z.dmfz prog.nc");
      const int load_z = f.job("-D z.dmfz -O back_z.dmf");
      const int load_n = f.job("-D n.dmf -O back_n.dmf");
      const std::string from_z = f.read("back_z.dmf"), from_n = f.read("back_n.dmf");
      if (code != 0 || load_z != 0 || load_n != 0 || from_z.size() < 200 || from_z != from_n)
        fail(kWorkFiles, "the DMFZ loads back to " + std::to_string(from_z.size()) + " bytes, the DMF to " +
                             std::to_string(from_n.size()) + (from_z == from_n ? " (the same)" : " (not the same)") +
                             "; exit codes " + std::to_string(code) + ", " + std::to_string(load_z) + ", " +
                             std::to_string(load_n) + "; log: " + f.read("voxmil.log"));
    }
    return failures;
  }

 private:
  std::vector<Gate> gates_;

  void optimized(Folder& f, const Program& p, const std::string& common, const Heights& normal, size_t cut,
                 std::vector<Failure>* failures) {
    const std::string table = std::string("c") + p.pre_read + ".ctl ";
    f.remove("OPTNC.NC");
    int code = f.job("-X7 -I t1.ini -C " + table + common + "prog.nc");
    const std::string opt = f.read("OPTNC.NC");
    std::string what, kind;
    if (code != 0 || opt.empty()) {
      what = "no optimized NC (exit code " + std::to_string(code) + ")";
      kind = "none";
    } else {
      f.write("opt.nc", opt);
      f.remove("o.dmf");
      code = f.job("-X6 -I t1.ini -C " + table + common + "-O o.dmf opt.nc");
      const std::string alarms = alarm_lines(f.read("voxmil.log"));
      if (code != 0 || !alarms.empty()) {
        what = "cutting it: exit code " + std::to_string(code) + "\n" + alarms;
        kind = "alarm" + alarm_messages(alarms, opt);
      } else {
        what = compare_heights(normal, work_heights(f.read("o.dmf")), optimized_bounds(p, cut, cut_cells(normal, kScribeDepth)));
        kind = "heights";
        if (what.empty()) {
          const WordGroups want = program_words(p), got = optimized_words(opt);
          if (want != got) what = "its M, S and T words between the moves: " + show_groups(got) + "\nthe program's: " +
                                  show_groups(want);
          kind = "words";
        }
      }
    }
    if (!what.empty()) failures->push_back(Failure{kOptimized, "PRE READ=" + p.pre_read + ", " + what + "\n" + opt, kind});
  }
};

// --- reduction --------------------------------------------------------------

// Whether a cut-down program is still one a machinist would write: it
// positions with a rapid before it cuts, and whatever it switches on
// (compensation, rotation, scaling, mirror, incremental words, a cycle) it
// switches off again.
inline bool sensible(const Program& p) {
  auto has = [](const std::string& t, const char* w) {
    for (size_t at = t.find(w); at != std::string::npos; at = t.find(w, at + 1)) {
      const char next = t[at + std::strlen(w)];
      if (!std::isdigit(static_cast<unsigned char>(next)) && next != '.') return true;
    }
    return false;
  };
  auto balanced = [&](const std::vector<Line>& lines, bool main) {
    bool comp = false, rot = false, scale = false, mirror = false, inc = false, cycle = false, positioned = !main,
         fed = !main;
    for (const Line& l : lines) {
      const std::string& t = l.text;
      if (has(t, "G41") || has(t, "G42")) comp = true;
      if (has(t, "G40")) comp = false;
      if (has(t, "G68")) rot = true;
      if (has(t, "G69")) rot = false;
      if (has(t, "G51")) scale = true;
      if (has(t, "G50")) scale = false;
      if (t.find("G51.1") != std::string::npos) mirror = true;
      if (t.find("G50.1") != std::string::npos) mirror = false;
      if (has(t, "G91")) inc = true;
      if (has(t, "G90")) inc = false;
      for (const char* c : {"G73", "G81", "G82", "G83"})
        if (has(t, c)) cycle = true;
      if (has(t, "G80")) cycle = false;
      if (t.rfind("G00 X", 0) == 0 || t.find("G53") != std::string::npos || l.call >= 0) positioned = true;
      if (t.find('F') != std::string::npos) fed = true;
      const bool feeds = has(t, "G01") || has(t, "G02") || has(t, "G03") || t.rfind("G06.2", 0) == 0 ||
                         (cycle && l.moves);
      if (feeds && (!positioned || !fed)) return false;
    }
    return !comp && !rot && !scale && !mirror && !inc && !cycle;
  };
  if (!balanced(p.main, true)) return false;
  for (const auto& sub : p.subs)
    if (!balanced(sub, false)) return false;
  return true;
}

// The program with only the lines whose flag is set (main lines first, then
// each subprogram's); a call of a subprogram with no lines left stays.
inline Program keep_lines(const Program& p, const std::vector<bool>& keep) {
  Program q = p;
  size_t k = 0;
  q.main.clear();
  for (const Line& l : p.main)
    if (keep[k++]) q.main.push_back(l);
  for (size_t s = 0; s < p.subs.size(); ++s) {
    q.subs[s].clear();
    for (const Line& l : p.subs[s])
      if (keep[k++]) q.subs[s].push_back(l);
  }
  return q;
}

// Delta debugging: the fewest pieces of p (first whole pieces of the
// program, then single lines; a curve's lines stay together, the start of
// the program stays) that, within
// `budget` tries, still fail as `failure` does and are still sensible.
inline Program reduce(Folder& f, Checker& checker, const Program& p, const Failure& failure, int budget = 400) {
  const Check check = failure.check;
  std::vector<const Line*> all;
  for (const Line& l : p.main) all.push_back(&l);
  for (const auto& sub : p.subs)
    for (const Line& l : sub) all.push_back(&l);
  std::vector<bool> alive(all.size(), true);
  auto program_of = [&](const std::vector<bool>& keep) { return keep_lines(p, keep); };
  auto fails = [&](const std::vector<bool>& keep) {
    const Program q = program_of(keep);
    if (!sensible(q)) return false;
    if (budget-- <= 0) return false;
    for (const Failure& x : checker.run(f, q, check))
      if (x.check == check && x.signature == failure.signature) return true;
    return false;
  };
  for (int pass = 0; pass < 2 && budget > 0; ++pass) {
    // The items of this pass: groups of line indices.
    std::vector<std::vector<size_t>> items;
    for (size_t i = 0; i < all.size(); ++i) {
      if (!alive[i] || all[i]->unit < 0) continue;
      const bool join = !items.empty() && i - 1 == items.back().back() &&
                        (pass == 0 ? all[i]->unit == all[i - 1]->unit : all[i]->glued);
      if (join) items.back().push_back(i);
      else items.push_back({i});
    }
    std::vector<size_t> live(items.size());
    for (size_t i = 0; i < live.size(); ++i) live[i] = i;
    auto keep_of = [&](const std::vector<size_t>& chosen) {
      std::vector<bool> keep(all.size(), false);
      for (size_t i = 0; i < all.size(); ++i) keep[i] = all[i]->unit < 0;
      for (size_t c : chosen)
        for (size_t i : items[c]) keep[i] = true;
      return keep;
    };
    size_t n = 2;
    while (live.size() >= 2 && budget > 0) {
      const size_t chunk = (live.size() + n - 1) / n;
      bool reduced = false;
      for (size_t start = 0; start < live.size() && budget > 0; start += chunk) {
        std::vector<size_t> rest;
        for (size_t i = 0; i < live.size(); ++i)
          if (i < start || i >= start + chunk) rest.push_back(live[i]);
        if (!rest.empty() && fails(keep_of(rest))) {
          live = rest;
          n = std::max<size_t>(n - 1, 2);
          reduced = true;
          break;
        }
      }
      if (!reduced) {
        if (n >= live.size()) break;
        n = std::min(n * 2, live.size());
      }
    }
    alive = keep_of(live);
  }
  return program_of(alive);
}

}  // namespace equivalence
