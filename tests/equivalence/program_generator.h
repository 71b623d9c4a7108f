// A seeded writer of NC programs for the equivalence checks: programs a
// machinist could have written, mixing the words a program may hold, that
// stay inside the test block, keep the tools shallow enough for their
// flutes and raise no alarm. The same seed always gives the same program.
//
// A program is a list of lines (the main program, then its subprograms) so
// that a failing one can be cut down line by line; each line says whether
// it moves the tool, so that the M, S and T words can be grouped by the
// moves between them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace equivalence {

// What a program may contain. A generator option clears the bits of what it
// must leave out; a program records the bits of what it holds.
enum Feature : int {
  kArcXY,            // G17 arcs (centre and radius form)
  kArcXZ,            // G18 arcs
  kArcYZ,            // G19 arcs
  kHelix,            // G17 arcs with a Z move
  kCompLineStart,    // G41/G42 started on a line
  kCompArcStart,     // G41/G42 started on an arc
  kCompModalArcStart,  // ... on an arc whose G02/G03 is modal from the block before
  kCompLineEnd,      // G40 on a line
  kCompArcEnd,       // G40 on an arc
  kLocalShift,       // G52
  kWorkSystems,      // G54 to G59
  kG10WorkRow,       // G10 L2
  kG10ToolLength,    // G10 L10
  kG92,              // G92
  kMachineMove,      // G53
  kRotation,         // G68/G69
  kScaling,          // G51/G50
  kMirror,           // G51.1/G50.1
  kCycles,           // G81/G82/G83/G73 with G98/G99
  kCycleRepeats,     // ... in G91 with K repeats
  kSubprograms,      // M98/M99
  kToolChangeJoined,   // T n M06 in one block
  kToolChangeApart,    // T n, then M06 on a later block
  kSpindle,          // S, M03/M04/M05
  kCoolant,          // M08/M09
  kDwell,            // G04
  kLengthComp,       // G43/G49
  kNurbs,            // G06.2
  kToolChangeInComp,   // a tool change between the moves of a compensated contour
  kWordsAfterComp,     // M, S or T words right after a compensated contour
  kRotatedComp,        // a compensated contour inside a G68 rotation
  kRotationOnMove,     // G68 or G69 on a block that also moves
  kToolChangeOnMove,   // a tool change on a block that also moves, inside G41/G42
  kMoveAfterChange,    // the new tool's first move an arc or one that changes Z
  // Tools (one bit per shape the program mounts).
  kToolFlat,
  kToolBall,
  kToolBull,
  kToolTaper,
  kToolRadius,
  kToolScribe,
  kToolChamfer,
  // The machine's tool changer.
  kAtcDirect,
  kAtcWait,
  kAtcWait2,
  kFeatureCount
};

using FeatureSet = uint64_t;
constexpr FeatureSet bit(Feature f) { return FeatureSet{1} << f; }
constexpr FeatureSet kAllFeatures = (FeatureSet{1} << kFeatureCount) - 1;

inline const char* feature_name(int f) {
  static const char* names[] = {
      "G17 arcs", "G18 arcs", "G19 arcs", "helices", "G41/G42 on a line", "G41/G42 on an arc",
      "G41/G42 on a modal arc", "G40 on a line", "G40 on an arc", "G52", "G54-G59", "G10 L2", "G10 L10", "G92",
      "G53", "G68", "G51", "G51.1", "canned cycles", "cycle repeats", "M98/M99", "T M06 together",
      "T and M06 apart", "S/M03/M04/M05", "M08/M09", "G04", "G43/G49", "NURBS", "tool change inside G41/G42",
      "words right after G41/G42", "G41/G42 inside G68", "G68/G69 on a move", "tool change on a move in G41/G42",
      "an arc or Z move after a change", "flat", "ball", "bull", "taper ball", "radius mill",
      "scribing", "chamfer", "DIRECT changer", "WAIT changer", "WAIT2 changer"};
  static_assert(sizeof(names) / sizeof(names[0]) == kFeatureCount, "a name per feature");
  return f >= 0 && f < kFeatureCount ? names[f] : "?";
}

// The feature of that name (as feature_name gives it), none for no name.
inline FeatureSet feature_named(const char* name) {
  if (!name || !*name) return 0;
  for (int f = 0; f < kFeatureCount; ++f)
    if (std::string(name) == feature_name(f)) return FeatureSet{1} << f;
  return kAllFeatures;  // no program holds every feature: an unknown name runs none
}

inline std::string feature_list(FeatureSet s) {
  std::string out;
  for (int f = 0; f < kFeatureCount; ++f)
    if (s & (FeatureSet{1} << f)) out += std::string(out.empty() ? "" : ", ") + feature_name(f);
  return out;
}

// The controller tables of the samples the programs are written for.
struct Dialect {
  const char* name;
  const char* table;   // in the samples folder
  double unit;         // counts per mm of the written numbers
  bool tool_memory_c;  // offsets kept as geometry and wear (G10 L10 writes the geometry)
};

inline const Dialect kDialects[] = {
    {"built-in", "hanuc.ctl", 1000, true},
    {"MAZAK", "mazak.ctl", 10000, false},
};
constexpr int kDialectCount = 2;

// The tools the programs use, all in the samples' tool table or added to
// the copy of it (see tool_table_lines).
struct ToolUse {
  int number;
  Feature shape;
  // The most the cut between two footprints half a millimetre apart (the
  // samples' move pitch) stands above the footprints: R - sqrt(R^2 - 0.25^2)
  // for the smallest radius of its profile, 0.25 x the slope of a cone.
  double scallop;
};

inline const ToolUse kTools[] = {
    {1, kToolFlat, 0.0},      {2, kToolBall, 0.0105},  {3, kToolBull, 0.0318},  {5, kToolTaper, 0.0318},
    {10, kToolRadius, 0.0318}, {15, kToolScribe, 0.0}, {4, kToolChamfer, 0.25},
};

// The largest scallop of the tools a program mounts.
inline double largest_scallop(uint64_t used) {
  double s = 0;
  for (const ToolUse& t : kTools)
    if ((used >> t.shape) & 1) s = std::max(s, t.scallop);
  return s;
}
constexpr int kToolCount = 7;

// What bounds the cut of a tool's flank in the programs written here: the
// samples' move pitch (the command line's -P), the deepest a tip goes below
// the block's top (every depth below comes to at most this much), and the
// tightest bend of a tool centre's path: an arc's (a G51 of 0.5 on an arc of
// radius 4), a curve's.
constexpr double kMovePitch = 0.5;
constexpr double kDeepestCut = 2.0;
constexpr double kTightestArc = 2.0;
constexpr double kTightestCurve = 1.0;

// The tightest bend of the paths of a program holding `used`.
inline double tightest_bend(uint64_t used) { return (used >> kNurbs) & 1 ? kTightestCurve : kTightestArc; }

// The height of a tool's outline above its tip at distance r from its axis
// (mm), from its row of the samples' tool table; infinite beyond its radius,
// where its side stands upright. The radius mill's is its outline outward of
// its lowest circle (at r = 3), the chamfer's a 45 degree cone from r = 0.75
// (its 1 mm flat tip with the 0.5 corner, taken steeper than it is).
inline double tool_outline(Feature shape, double r) {
  const double upright = HUGE_VAL;
  switch (shape) {
    case kToolFlat: return r <= 5 ? 0 : upright;                              // FLAT 10
    case kToolBall: return r <= 3 ? 3 - std::sqrt(9 - r * r) : upright;       // BALL 6
    case kToolBull:                                                           // BULL 10, 1
      return r <= 4 ? 0 : r <= 5 ? 1 - std::sqrt(std::max(0.0, 1 - (r - 4) * (r - 4))) : upright;
    case kToolTaper: {  // TAPERBALL 1, 3: a ball of R1 and a cone 3 degrees off upright, tangent to it
      const double b = 3 * M_PI / 180;
      if (r <= std::cos(b)) return 1 - std::sqrt(1 - r * r);
      return (1 - std::sin(b)) + (r - std::cos(b)) / std::tan(b);
    }
    case kToolRadius:  // RADIUS 10, 2, 1.5: the corner R2 about the circle r = 3, 2 above the tip
      return r < 3 ? 0 : r <= 5 ? 2 - std::sqrt(std::max(0.0, 4 - (r - 3) * (r - 3))) : upright;
    case kToolScribe: return r <= 0.5 ? 0 : upright;  // KEGAKI 1, 0.2
    case kToolChamfer: return std::max(0.0, r - 0.75);
    default: return upright;
  }
}

// Where the outline of a tool reaches no further: the block's top stops it
// kDeepestCut above its tip, or it ends (mm from its axis).
inline double tool_reach(Feature shape) {
  double r = 0;
  while (r < 5 && tool_outline(shape, r + 0.001) < kDeepestCut) r += 0.001;
  return r;
}

// The radius of its lowest circle: its tip but for the radius mill's.
inline double tool_lowest(Feature shape) { return shape == kToolRadius ? 3 : 0; }

// The radius of a tool's footprint where it is flat out to an upright side
// (mm), 0 for any other: the flat's 5, the scriber's 0.5.
inline double tool_rim(Feature shape) {
  for (int k = 0; k < 10000; ++k) {
    const double r = k * 0.001;
    if (tool_outline(shape, r) != 0) return 0;
    if (!std::isfinite(tool_outline(shape, r + 0.001))) return r;
  }
  return 0;
}

// How far a tool's outline rises between where a cell's surface lies and
// where a position off by `off(r)` across the path at distance r would
// put it: sampled outward from the tool's axis, the most it rises from any
// radius up to each sample. Where the outline stands upright over `off` (a
// side, the top of a corner) it bounds nothing: such rims are counted cell
// by cell.
class FlankRise {
 public:
  template <class Off>
  FlankRise(Feature shape, Off off) {
    double most = 0;
    for (double r = 0; r <= 5; r += kStep) {
      const double z = tool_outline(shape, r);
      if (z >= kDeepestCut) break;
      const double further = tool_outline(shape, r + off(r));
      if (std::isfinite(further)) most = std::max(most, std::min(kDeepestCut, further) - z);
      height_.push_back(z);
      most_.push_back(most);
    }
  }
  // The most it rises from a radius where it stands at most u above its tip.
  double up_to(double u) const {
    const size_t n = static_cast<size_t>(std::upper_bound(height_.begin(), height_.end(), u) - height_.begin());
    return n == 0 ? 0 : most_[n - 1];
  }

 private:
  static constexpr double kStep = 0.0005;
  std::vector<double> height_, most_;  // height_ does not fall outward
};

// The steps of a run stamp the tool at most a move pitch apart along its
// path, and the swept outline passes between them: a cell at distance d
// from the path is sqrt(d^2 + (p/2)^2 (1 + d/rho)) from the nearest stamp
// (rho the radius the path bends to, a line's infinite). On a taper ball's
// nearly upright flank that is the ridge between two steps.
inline FlankRise step_ridges(Feature shape, double rho) {
  return FlankRise(shape, [rho](double d) {
    const double h = kMovePitch / 2;
    return std::sqrt(d * d + h * h * (1 + d / rho)) - d;
  });
}

// A position off by e across the path.
inline FlankRise shifted_flank(Feature shape, double e) {
  return FlankRise(shape, [e](double) { return e; });
}

// Lines appended to the samples' tool table: a scribing tool as a
// machinist defines one.
inline const char* tool_table_lines() { return "MAGAZINE 15 KEGAKI 1, 0.2 \"SCRIBE\"\n"; }
constexpr double kScribeDepth = 0.2;  // its mark's depth

struct Line {
  std::string text;
  bool moves = false;  // the line moves the tool
  int call = -1;       // the index of the subprogram it calls (M98 P)
  int unit = 0;        // the piece of the program it belongs to (a segment, a change of origin, words);
                       // below 0 for the start every program keeps (modes, first tool, safe height)
  bool glued = false;  // it cannot go without the line before it (the points and knots of a curve)
};

struct Program {
  uint64_t seed = 0;
  int dialect = 0;
  int atc = 0;          // 0 DIRECT, 1 WAIT, 2 WAIT2
  std::string pre_read;  // the controller table's PRE READ of the optimize run ("0", "1", "NEW")
  std::vector<Line> main;
  std::vector<std::vector<Line>> subs;  // O(100 + index)
  FeatureSet used = 0;

  const Dialect& table() const { return kDialects[dialect]; }
  std::string text() const {
    std::string s = "%\n";
    for (const Line& l : main) s += l.text + "\n";
    s += "M30\n";
    for (size_t i = 0; i < subs.size(); ++i) {
      char o[16];
      std::snprintf(o, sizeof o, "O%04d\n", static_cast<int>(100 + i));
      s += o;
      for (const Line& l : subs[i]) s += l.text + "\n";
      s += "M99\n";
    }
    return s + "%\n";
  }
  size_t line_count() const {
    size_t n = main.size();
    for (const auto& s : subs) n += s.size();
    return n;
  }
};

// A small, fixed random source (the same numbers on every platform).
class Random {
 public:
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  int below(int n) { return static_cast<int>(next() % static_cast<uint64_t>(n)); }
  bool chance(int percent) { return below(100) < percent; }
  // A number in [lo, hi] on a grid of `step`.
  double grid(double lo, double hi, double step) {
    const int n = static_cast<int>(std::floor((hi - lo) / step + 1e-9));
    return lo + step * below(n + 1);
  }

 private:
  uint64_t state_;
};

// The number as a program writes it: with a decimal point, at most three
// decimals, no trailing zeros.
inline std::string num(double v) {
  if (std::fabs(v) < 5e-4) v = 0;
  char b[32];
  std::snprintf(b, sizeof b, "%.3f", v);
  std::string s = b;
  while (!s.empty() && s.back() == '0') s.pop_back();
  return s;
}

inline std::string word(char letter, double v) { return std::string(1, letter) + num(v); }

// The writer. The test block is X -10..70, Y -10..50, Z -20..0; every cut
// lies in X 0..60, Y 0..40 of the machine, whatever origin shift is in
// force, and every segment starts and ends at the safe height Z10.
class Generator {
 public:
  Generator(uint64_t seed, FeatureSet allowed) : rnd_(seed), allowed_(allowed) { p_.seed = seed; }

  Program make() {
    p_.dialect = rnd_.below(kDialectCount);
    p_.atc = rnd_.below(3);
    const char* pre[] = {"0", "1", "NEW"};
    p_.pre_read = pre[rnd_.below(3)];
    use(p_.atc == 0 ? kAtcDirect : p_.atc == 1 ? kAtcWait : kAtcWait2);
    unit_ = -1;
    emit("G90 G17 G40 G49 G80 G54");
    first_tool();
    unit_ = 0;
    const int segments = 3 + rnd_.below(5);
    for (int i = 0; i < segments; ++i) {
      next_unit();
      setup_step();
      next_unit();
      segment();
      // Only a contour keeps track of where it ends; after any other
      // segment the next one starts with a rapid in X and Y.
      if (!compensated_last_) pos_[0] = pos_[1] = 1e9;
      next_unit();
      between_segments(i + 1 == segments);
    }
    next_unit();
    // Leave the program in the state it started in.
    if (shifted_) emit("G52 X0 Y0");
    return p_;
  }

 private:
  Random rnd_;
  FeatureSet allowed_;
  Program p_;
  std::vector<Line>* out_ = nullptr;  // the lines being written (main or a subprogram)
  // Where the program's origin lies in the machine (X, Y): work row, G52 and
  // G92 together.
  double origin_[2] = {0, 0};
  double row_[2] = {0, 0};        // the work row in force
  double local_[2] = {0, 0};      // the G52 shift
  double g92_[2] = {0, 0};        // the G92 shift
  double pos_[2] = {0, 0};        // the tool's position in program coordinates (X, Y) at Z10
  bool shifted_ = false;
  int pending_tool_ = 0;          // a T word read, waiting for its M06
  bool compensated_last_ = false;  // the segment just written was a compensated contour
  int spindle_ = 0;                // 0 stopped, 3 or 4
  double length_ = 0;              // the G43 length in force: the tip stands that much above the words' Z
  bool g43_ = false;
  bool changed_ = false;           // a tool was changed and has not moved yet

  bool allowed(Feature f) const { return (allowed_ >> f) & 1; }
  bool want(Feature f, int percent) { return allowed(f) && rnd_.chance(percent); }
  void use(Feature f) { p_.used |= bit(f); }
  int unit_ = 0;
  bool glue_ = false;
  void emit(const std::string& text, bool moves = false) {
    (out_ ? *out_ : p_.main).push_back(Line{text, moves, -1, unit_, glue_});
    if (moves) changed_ = false;
  }
  void next_unit() { unit_++; }
  // The machine point of the cut area as program coordinates.
  double px(double machine_x) const { return machine_x - origin_[0]; }
  double py(double machine_y) const { return machine_y - origin_[1]; }
  void update_origin() {
    for (int a = 0; a < 2; ++a) origin_[a] = row_[a] + local_[a] + g92_[a];
  }

  // Rapid to (x, y) at the safe height, in program coordinates.
  void rapid_to(double x, double y) {
    emit("G00 " + word('X', x) + " " + word('Y', y), true);
    pos_[0] = x;
    pos_[1] = y;
  }
  void safe() { emit("G00 Z10.", true); }
  double depth(double most) { return -rnd_.grid(0.3, most, 0.1) - length_; }

  int tool_count() const { return kToolCount; }
  const ToolUse& pick_tool() { return kTools[rnd_.below(kToolCount)]; }

  void change_tool(const ToolUse& t, bool joined) {
    use(t.shape);
    char b[32];
    if (joined) {
      use(kToolChangeJoined);
      std::snprintf(b, sizeof b, "T%d M06", t.number);
      emit(b);
    } else {
      use(kToolChangeApart);
      std::snprintf(b, sizeof b, "T%d", t.number);
      emit(b);
      pending_tool_ = t.number;
    }
  }

  void first_tool() {
    const ToolUse& t = pick_tool();
    const bool joined = !allowed(kToolChangeApart) || (allowed(kToolChangeJoined) && rnd_.chance(60));
    change_tool(t, joined);
    if (!joined) emit("M06"), pending_tool_ = 0;
    // A WAIT2 changer mounts the tool waiting in it: the same tool twice
    // makes the first change certain.
    if (p_.atc == 2) {
      char b[32];
      std::snprintf(b, sizeof b, "T%d M06", t.number);
      emit(b);
    }
    if (want(kSpindle, 90)) {
      use(kSpindle);
      char b[32];
      spindle_ = rnd_.chance(80) ? 3 : 4;
      std::snprintf(b, sizeof b, "S%d M0%d", 1000 * (3 + rnd_.below(8)), spindle_);
      emit(b);
    }
    if (want(kCoolant, 50)) use(kCoolant), emit("M08");
    safe();
  }

  // Changes of the origin or of the length made between segments, at the
  // safe height.
  void setup_step() {
    if (want(kWorkSystems, 20)) {
      use(kWorkSystems);
      const int row = rnd_.below(6);  // G54..G59
      if (want(kG10WorkRow, 40)) {
        use(kG10WorkRow);
        const double x = rnd_.grid(-6, 6, 0.5), y = rnd_.grid(-6, 6, 0.5);
        emit("G10 L2 P" + std::to_string(row + 1) + " " + word('X', x) + " " + word('Y', y) + " Z0");
        set_row_value(row, x, y);
      }
      emit("G" + std::to_string(54 + row));
      row_[0] = rows_[row][0];
      row_[1] = rows_[row][1];
      update_origin();
      rapid_to(px(30), py(20));
    } else if (want(kLocalShift, 15)) {
      use(kLocalShift);
      local_[0] = rnd_.grid(-5, 5, 0.5);
      local_[1] = rnd_.grid(-5, 5, 0.5);
      emit("G52 " + word('X', local_[0]) + " " + word('Y', local_[1]));
      shifted_ = true;
      update_origin();
    } else if (want(kG92, 12)) {
      use(kG92);
      if (pos_[0] > 1e8) rapid_to(px(30), py(20));
      // The position the tool stands at gets new program coordinates.
      const double dx = rnd_.grid(-5, 5, 0.5), dy = rnd_.grid(-5, 5, 0.5);
      const double mx = pos_[0] + origin_[0], my = pos_[1] + origin_[1];
      g92_[0] += dx;
      g92_[1] += dy;
      update_origin();
      pos_[0] = mx - origin_[0];
      pos_[1] = my - origin_[1];
      emit("G92 " + word('X', pos_[0]) + " " + word('Y', pos_[1]) + " Z10.");
    } else if (want(kMachineMove, 10)) {
      use(kMachineMove);
      // G53 positions in the machine's own coordinates: the G54 row is
      // (0, 0) in the sample tables, so these are the block's coordinates.
      const double mx = rnd_.grid(10, 50, 1), my = rnd_.grid(10, 30, 1);
      emit("G00 G53 " + word('X', mx) + " " + word('Y', my), true);
      pos_[0] = mx - origin_[0];
      pos_[1] = my - origin_[1];
    }
    if (!g43_ && want(kLengthComp, 12)) {
      use(kLengthComp);
      double h = 0;
      if (p_.table().tool_memory_c && want(kG10ToolLength, 50)) {
        use(kG10ToolLength);
        h = rnd_.grid(0, 2, 0.5);
        emit("G10 L10 P3 " + word('R', h));
      } else {
        h = 1.0;  // MEMORY H03 of the table copy
      }
      emit("G43 H3 Z10.", true);
      length_ = h;
      g43_ = true;
    } else if (g43_ && rnd_.chance(40)) {
      emit("G49");
      length_ = 0;
      g43_ = false;
    }
  }

  // The work rows of the table copy (see work_row_lines), as G10 L2 leaves them.
  double rows_[6][2] = {{0, 0}, {6, 4}, {-4, 5}, {5, -3}, {3, 3}, {-5, -4}};
  void set_row_value(int row, double x, double y) {
    rows_[row][0] = x;
    rows_[row][1] = y;
  }

 public:
  // Lines appended to the controller table copy: the work rows G55..G59 and
  // the H03 length the programs use.
  static std::string table_lines(const Dialect& d) {
    std::string s = "MEMORY G54= (0.000000,0.000000,0.000000)\nMEMORY G55= (6.000000,4.000000,0.000000)\n"
                    "MEMORY G56= (-4.000000,5.000000,0.000000)\nMEMORY G57= (5.000000,-3.000000,0.000000)\n"
                    "MEMORY G58= (3.000000,3.000000,0.000000)\nMEMORY G59= (-5.000000,-4.000000,0.000000)\n";
    s += d.tool_memory_c ? "MEMORY H03= 1.000000,0.000000\nMEMORY H01= 0.000000,0.000000\n"
                         : "MEMORY H03= 1.000000\nMEMORY H01= 0.000000\n";
    s += "RUN TYPE=MEMORY\n";
    return s;
  }

 private:
  // One piece of machining around a centre of the cut area.
  void segment() {
    compensated_last_ = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
      const int kind = rnd_.below(12);
      switch (kind) {
        case 0: slot(); return;
        case 1: if (allowed(kArcXY)) { arcs_xy(); return; } break;
        case 2: if (allowed(kArcXZ) || allowed(kArcYZ)) { arcs_other_plane(); return; } break;
        case 3: if (allowed(kHelix)) { helix(); return; } break;
        case 4: case 5: if (compensation_allowed()) { contour(false); return; } break;
        case 6: if (allowed(kRotation)) { rotated(); return; } break;
        case 7: if (allowed(kScaling)) { scaled(); return; } break;
        case 8: if (allowed(kMirror)) { mirrored(); return; } break;
        case 9: if (allowed(kCycles)) { cycles(); return; } break;
        case 10: if (allowed(kSubprograms)) { subprogram(); return; } break;
        case 11: if (allowed(kNurbs)) { nurbs(); return; } break;
      }
    }
    slot();
  }

  bool compensation_allowed() const {
    return (allowed(kCompLineStart) || allowed(kCompArcStart) || allowed(kCompModalArcStart)) &&
           (allowed(kCompLineEnd) || allowed(kCompArcEnd));
  }

  // Plunge at (x, y) to z with a feed.
  void plunge(double x, double y, double z) {
    if (changed_ && want(kMoveAfterChange, 50)) {
      // The new tool's first move goes across and down at once.
      use(kMoveAfterChange);
      emit("G00 " + word('X', x) + " " + word('Y', y) + " Z2.", true);
      pos_[0] = x;
      pos_[1] = y;
    } else {
      if (x != pos_[0] || y != pos_[1]) rapid_to(x, y);
      emit("G00 Z2.", true);
    }
    emit("G01 " + word('Z', z) + " F" + std::to_string(200 + 50 * rnd_.below(5)) + ".", true);
  }

  void slot() {
    const double cx = rnd_.grid(10, 50, 0.5), cy = rnd_.grid(10, 30, 0.5);
    const double z = depth(2.0);
    plunge(px(cx), py(cy), z);
    const int n = 1 + rnd_.below(4);
    double at[2] = {cx, cy};  // machine X, Y of the tool
    bool line_mode = true;
    for (int i = 0; i < n; ++i) {
      const double x = cx + rnd_.grid(-10, 10, 0.5), y = cy + rnd_.grid(-8, 8, 0.5);
      // A tool changed down in the work, its first move an arc (of a sixth
      // of a turn) or a line that changes Z.
      bool arc = false, rise = false;
      if (i > 0 && allowed(kToolChangeJoined) && want(kMoveAfterChange, 10)) {
        const ToolUse& t = pick_tool();
        use(t.shape);
        use(kToolChangeJoined);
        use(kMoveAfterChange);
        emit("T" + std::to_string(t.number) + " M06");
        arc = std::hypot(x - at[0], y - at[1]) >= 1 && rnd_.chance(50);
        rise = !arc;
      }
      std::string l;
      if (arc) {
        l = std::string(rnd_.chance(50) ? "G02 " : "G03 ") + word('X', px(x)) + " " + word('Y', py(y)) + " " +
            word('R', std::round(std::hypot(x - at[0], y - at[1]) * 1000) / 1000 + 0.001);
        line_mode = false;
      } else {
        l = (i == 0 || !line_mode ? "G01 " : "") + word('X', px(x)) + " " + word('Y', py(y));
        line_mode = true;
      }
      if (rise) l += " " + word('Z', z + rnd_.grid(0.1, 0.5, 0.1));
      else if (!arc && rnd_.chance(30)) l += " " + word('Z', z + rnd_.grid(0, 0.5, 0.1));
      if (i == 0) l += " F" + std::to_string(600 + 100 * rnd_.below(8)) + ".";
      emit(l, true);
      at[0] = x;
      at[1] = y;
    }
    safe();
  }

  void arcs_xy() {
    use(kArcXY);
    const double cx = rnd_.grid(15, 45, 0.5), cy = rnd_.grid(12, 28, 0.5);
    const double r = rnd_.grid(3, 8, 0.5);
    const double z = depth(2.0);
    plunge(px(cx - r), py(cy), z);
    const char* g = rnd_.chance(50) ? "G02" : "G03";
    switch (rnd_.below(3)) {
      case 0:  // a full circle
        emit(std::string(g) + " " + word('X', px(cx - r)) + " " + word('Y', py(cy)) + " " + word('I', r) + " J0", true);
        break;
      case 1:  // a half circle, then a quarter in the radius form
        emit(std::string(g) + " " + word('X', px(cx + r)) + " " + word('Y', py(cy)) + " " + word('I', r) + " J0", true);
        emit(word('X', px(cx)) + " " + word('Y', py(cy + (g[2] == '2' ? -r : r))) + " " + word('R', r), true);
        break;
      default:  // a quarter in the radius form, a line, an arc back
        emit(std::string(g) + " " + word('X', px(cx)) + " " + word('Y', py(cy + (g[2] == '2' ? r : -r))) + " " +
                 word('R', r),
             true);
        emit("G01 " + word('X', px(cx + 4)), true);
        emit(std::string(g[2] == '2' ? "G03 " : "G02 ") + word('X', px(cx + 4 + r)) + " " + word('Y', py(cy)) +
                 " I0 " + word('J', g[2] == '2' ? -r : r),
             true);
    }
    safe();
  }

  // An arc in the XZ or YZ plane: a valley from one side to the other.
  void arcs_other_plane() {
    const bool xz = allowed(kArcXZ) && (!allowed(kArcYZ) || rnd_.chance(50));
    use(xz ? kArcXZ : kArcYZ);
    const double cx = rnd_.grid(15, 45, 0.5), cy = rnd_.grid(12, 28, 0.5);
    const double half = rnd_.grid(3, 6, 0.5);
    const double lowest = -rnd_.grid(0.8, 2.0, 0.2) - length_;
    const double top = -0.3 - length_;
    // Centre above the ends: the circle through both ends and the lowest point.
    const double drop = top - lowest;
    const double k = (half * half - drop * drop) / (2 * drop);  // centre height above the ends
    const double r = k + drop;
    (void)r;
    if (xz) {
      plunge(px(cx - half), py(cy), top);
      emit("G18");
      // A clockwise arc in G18 (seen from +Y) goes under from -X to +X.
      emit(std::string(rnd_.chance(50) ? "G02 " : "G03 ") + word('X', px(cx + half)) + " " + word('Z', top) + " " +
               word('I', half) + " " + word('K', k),
           true);
    } else {
      plunge(px(cx), py(cy - half), top);
      emit("G19");
      emit(std::string(rnd_.chance(50) ? "G02 " : "G03 ") + word('Y', py(cy + half)) + " " + word('Z', top) + " " +
               word('J', half) + " " + word('K', k),
           true);
    }
    emit("G17");
    safe();
  }

  void helix() {
    use(kHelix);
    const double cx = rnd_.grid(15, 45, 0.5), cy = rnd_.grid(12, 28, 0.5);
    const double r = rnd_.grid(3, 7, 0.5);
    const double z0 = -0.3 - length_, z1 = depth(2.0);
    plunge(px(cx + r), py(cy), z0);
    emit(std::string(rnd_.chance(50) ? "G02 " : "G03 ") + word('X', px(cx + r)) + " " + word('Y', py(cy)) + " " +
             word('Z', z1) + " " + word('I', -r) + " J0",
         true);
    if (rnd_.chance(50)) emit(word('X', px(cx)) + " " + word('Y', py(cy + r)) + " " + word('R', r), true);
    safe();
  }

  // A closed rectangle under G41/G42, one side bulged into an arc, started
  // and ended on a line or an arc. The tool inside or outside, the offset
  // smaller than half the shortest side.
  // (bx, by): the machine point the contour's corners are measured from
  // when it is turned about it; (0, 0) otherwise.
  void contour(bool rotated, double bx = 0, double by = 0) {
    const double w = rotated ? rnd_.grid(16, 18, 1) : rnd_.grid(16, 24, 1);
    const double h = rotated ? 14 : rnd_.grid(14, 18, 1);
    const double x0 = rotated ? -w / 2 : rnd_.grid(12, 48 - w, 1);
    const double y0 = rotated ? -h / 2 : rnd_.grid(10, 30 - h, 1);
    const double x1 = x0 + w, y1 = y0 + h;
    const double lead = rotated ? 4 : 8;  // the approach from outside the corner
    auto X = [&](double v) { return word('X', px(bx + v)); };
    auto Y = [&](double v) { return word('Y', py(by + v)); };
    const bool left = rnd_.chance(50);
    const char* side = left ? "G41" : "G42";
    const char* d = rnd_.chance(50) ? " D01" : " D02";
    const double z = depth(1.5);
    // Start: from below the first corner (line), or on a half circle that ends at it (arc).
    std::vector<int> starts;
    if (allowed(kCompLineStart)) starts.push_back(0);
    if (allowed(kCompArcStart)) starts.push_back(1);
    if (allowed(kCompModalArcStart)) starts.push_back(2);
    const int start = starts[rnd_.below(static_cast<int>(starts.size()))];
    const double a = 8;  // the radius of the start and end arcs: larger than any offset
    if (start == 0) {
      use(kCompLineStart);
      emit("G00 " + X(x0 - lead) + " " + Y(y0 - lead), true);
      emit("G00 Z2.", true);
      emit("G01 " + word('Z', z) + " F250.", true);
      emit(std::string(side) + d + " G01 " + X(x0) + " " + Y(y0) + " F800.", true);
    } else {
      use(start == 1 ? kCompArcStart : kCompModalArcStart);
      emit("G00 " + X(x0 - 2 * a) + " " + Y(y0), true);
      emit("G00 Z2.", true);
      emit("G01 " + word('Z', z) + " F250.", true);
      const char* g = rnd_.chance(50) ? "G02" : "G03";
      if (start == 1) {
        emit(std::string(side) + d + " " + g + " " + X(x0) + " " + Y(y0) + " " + word('I', a) + " J0 F800.", true);
      } else {
        // The arc word on a block of its own first: a quarter back and forth
        // on the approach, then the start on the arc that is modal now.
        emit(std::string(g) + " " + X(x0 - a) + " " + Y(y0 + (g[2] == '2' ? a : -a)) + " " + word('I', a) +
                 " J0 F800.",
             true);
        emit(std::string(side) + d + " " + X(x0) + " " + Y(y0) + " I0 " + word('J', g[2] == '2' ? -a : a), true);
      }
    }
    // Around: counter-clockwise or clockwise, the far side an arc or a line.
    const bool ccw = rnd_.chance(50);
    const bool bulge = rnd_.chance(50);
    bool change_inside = allowed(kToolChangeInComp) && rnd_.chance(25);
    std::string change_words;  // a change given with the move after it
    bool changed = false, lower = false;
    auto maybe_change = [&]() {
      if (!change_inside) return;
      change_inside = false;
      changed = true;
      use(kToolChangeInComp);
      const ToolUse& t = pick_tool();
      use(t.shape);
      use(kToolChangeJoined);
      const std::string words = "T" + std::to_string(t.number) + " M06";
      if (want(kToolChangeOnMove, 50))
        use(kToolChangeOnMove), change_words = " " + words;
      else
        emit(words);
      lower = want(kMoveAfterChange, 40);
    };
    // The move right after the change: an arc, or a line that goes deeper.
    auto next_move = [&](std::string text, bool arc) {
      if (changed && arc) use(kMoveAfterChange);
      if (changed && !arc && lower) use(kMoveAfterChange), text += " " + word('Z', z - 0.3);
      emit(text + change_words, true);
      changed = false;
      change_words.clear();
    };
    if (ccw) {
      emit("G01 " + X(x1) + " " + Y(y0), true);
      maybe_change();
      if (bulge)
        next_move("G03 " + X(x1) + " " + Y(y1) + " " + word('R', h / 2 + 2), true);
      else
        next_move("G01 " + Y(y1), false);
      emit("G01 " + X(x0), true);
      emit(Y(y0), true);
    } else {
      emit("G01 " + X(x0) + " " + Y(y1), true);
      maybe_change();
      next_move(X(x1), false);
      if (bulge)
        emit("G02 " + X(x1) + " " + Y(y0) + " " + word('R', h / 2 + 2), true);
      else
        emit("G01 " + Y(y0), true);
      emit("G01 " + X(x0), true);
    }
    // End: a line away from the corner, or a half circle away from it.
    std::vector<int> ends;
    if (allowed(kCompLineEnd)) ends.push_back(0);
    if (allowed(kCompArcEnd)) ends.push_back(1);
    if (ends[rnd_.below(static_cast<int>(ends.size()))] == 0) {
      use(kCompLineEnd);
      emit("G40 G01 " + X(x0 - lead) + " " + Y(y0 - lead), true);
      pos_[0] = px(bx + x0 - lead), pos_[1] = py(by + y0 - lead);
    } else {
      use(kCompArcEnd);
      emit("G40 " + std::string(rnd_.chance(50) ? "G02 " : "G03 ") + X(x0 - 2 * a) + " " + Y(y0) + " " +
               word('I', -a) + " J0",
           true);
      pos_[0] = px(bx + x0 - 2 * a), pos_[1] = py(by + y0);
    }
    emit("G00 Z10.", true);
    compensated_last_ = true;
  }

  // A slot or a contour about a centre, turned by G68.
  void rotated() {
    use(kRotation);
    const double cx = rnd_.grid(22, 38, 0.5), cy = rnd_.grid(16, 24, 0.5);
    const double angle = rnd_.grid(-170, 170, 5);
    const bool comp = compensation_allowed() && allowed(kRotatedComp) && rnd_.chance(40);
    std::string g68 = "G68 " + word('X', px(cx)) + " " + word('Y', py(cy)) + " " + word('R', angle);
    if (want(kRotationOnMove, 30)) {
      // On a move to its centre at the safe height: the move itself is not turned.
      use(kRotationOnMove);
      g68 = rnd_.chance(50) ? "G00 " + g68 : "G01 " + g68 + " F900.";
      emit(g68, true);
    } else {
      emit(g68);
    }
    // Inside the rotation the words are the turned system's: program
    // coordinates relative to the centre, kept within 14 mm of it.
    if (comp) {
      use(kRotatedComp);
      contour(true, cx, cy);
    } else {
      const double z = depth(1.8);
      emit("G00 " + word('X', px(cx + 6)) + " " + word('Y', py(cy)), true);
      emit("G00 Z2.", true);
      emit("G01 " + word('Z', z) + " F250.", true);
      emit("G01 " + word('X', px(cx + 10)) + " " + word('Y', py(cy + 3)) + " F900.", true);
      emit("G03 " + word('X', px(cx + 6)) + " " + word('Y', py(cy + 7)) + " " + word('R', 5), true);
      emit("G01 " + word('X', px(cx)), true);
      emit("G00 Z10.", true);
      pos_[0] = px(cx), pos_[1] = py(cy + 7);
    }
    if (want(kRotationOnMove, 40)) {
      // G69 with a move at the safe height: the program position takes over
      // where the tool stands, which does not move; G00 again after it.
      use(kRotationOnMove);
      const double x = pos_[0], y = pos_[1];
      switch (rnd_.below(3)) {
        case 0: emit("G69 G00 " + word('X', px(30)) + " " + word('Y', py(20)), true); break;
        case 1: emit("G69 G01 " + word('X', x + 5) + " " + word('Y', y) + " F900.", true); break;
        default:
          emit(std::string("G69 ") + (rnd_.chance(50) ? "G02 " : "G03 ") + word('X', x + 6) + " " + word('Y', y) + " R4.",
               true);
      }
      emit("G00 Z10.", true);
    } else {
      emit("G69");
    }
    // Where the tool stands now in program coordinates is not tracked
    // through the turn: the next segment starts with a rapid in X and Y.
    pos_[0] = pos_[1] = 1e9;
  }

  void scaled() {
    use(kScaling);
    const double cx = rnd_.grid(25, 35, 0.5), cy = rnd_.grid(17, 23, 0.5);
    const double factors[] = {0.5, 0.8, 1.25, 1.5};
    const double f = factors[rnd_.below(4)];
    emit("G51 " + word('X', px(cx)) + " " + word('Y', py(cy)) + " " + word('P', f));
    // The words inside stay within 8 mm of the centre: within 12 once
    // scaled. Z is scaled too, about the safe height the G51 was read at.
    const double z = depth(1.5);
    auto zs = [&](double v) { return word('Z', std::round((10 + (v - 10) / f) * 1000) / 1000); };
    emit("G00 " + word('X', px(cx - 6)) + " " + word('Y', py(cy - 4)), true);
    emit("G00 " + zs(2 - length_), true);
    emit("G01 " + zs(z) + " F250.", true);
    emit("G01 " + word('X', px(cx + 6)) + " F900.", true);
    emit("G03 " + word('X', px(cx + 6)) + " " + word('Y', py(cy + 4)) + " " + word('R', 4), true);
    emit("G01 " + word('X', px(cx - 6)), true);
    emit("G00 Z10.", true);
    emit("G50");
    pos_[0] = pos_[1] = 1e9;
  }

  void mirrored() {
    use(kMirror);
    const double cx = rnd_.grid(25, 35, 0.5), cy = rnd_.grid(17, 23, 0.5);
    const int axes = 1 + rnd_.below(3);  // X, Y or both
    std::string w;
    if (axes & 1) w += " " + word('X', px(cx));
    if (axes & 2) w += " " + word('Y', py(cy));
    emit("G51.1" + w);
    const double z = depth(1.8);
    emit("G00 " + word('X', px(cx + 3)) + " " + word('Y', py(cy + 2)), true);
    emit("G00 Z2.", true);
    emit("G01 " + word('Z', z) + " F250.", true);
    emit("G01 " + word('X', px(cx + 12)) + " F900.", true);
    emit("G02 " + word('X', px(cx + 12)) + " " + word('Y', py(cy + 10)) + " " + word('R', 5), true);
    emit("G01 " + word('X', px(cx + 3)), true);
    emit("G00 Z10.", true);
    emit("G50.1" + w);
    pos_[0] = pos_[1] = 1e9;
  }

  void cycles() {
    use(kCycles);
    const char* codes[] = {"G81", "G82", "G83", "G73"};
    const int c = rnd_.below(4);
    const double z = depth(2.0);
    const char* level = rnd_.chance(50) ? "G98" : "G99";
    std::string extra = c == 1 ? " P300" : c >= 2 ? " Q0.7" : "";
    const double x0 = rnd_.grid(8, 30, 1), y0 = rnd_.grid(8, 32, 1);
    if (pos_[0] != px(x0) || pos_[1] != py(y0)) rapid_to(px(x0), py(y0));
    if (allowed(kCycleRepeats) && rnd_.chance(40)) {
      use(kCycleRepeats);
      // From Z10: R 8 mm down (Z2), the bottom z - 2 below that.
      const int k = 2 + rnd_.below(3);
      emit(std::string("G91 ") + level + " " + codes[c] + " X7. " + word('Z', z - 2) + " R-8." + extra + " K" +
               std::to_string(k) + " F200.",
           true);
      emit("G80 G90");
      pos_[0] += 7 * k;
    } else {
      emit(std::string("G90 ") + level + " " + codes[c] + " " + word('X', px(x0)) + " " + word('Y', py(y0)) + " " +
               word('Z', z) + " R2." + extra + " F200.",
           true);
      const int holes = 1 + rnd_.below(3);
      double x = x0;
      for (int i = 0; i < holes; ++i) {
        x += rnd_.grid(6, 10, 1);
        emit(word('X', px(x)) + (rnd_.chance(50) ? " " + word('Y', py(y0 + rnd_.grid(-5, 5, 1))) : ""), true);
      }
      emit("G80");
      pos_[0] = pos_[1] = 1e9;
    }
    safe();
  }

  // A pocket corner in a subprogram of incremental moves, called once or
  // twice from places next to each other.
  void subprogram() {
    use(kSubprograms);
    const size_t index = p_.subs.size();
    if (index >= 3) return slot();
    p_.subs.emplace_back();
    std::vector<Line>* keep = out_;
    out_ = &p_.subs[index];
    const double z = depth(2.0);
    emit("G91 G01 " + word('Z', z - 10) + " F250.", true);
    emit(word('X', rnd_.grid(3, 6, 1)) + " F800.", true);
    emit(word('Y', rnd_.grid(3, 5, 1)), true);
    emit(word('X', -rnd_.grid(1, 3, 1)) + " " + word('Y', rnd_.grid(1, 2, 1)), true);
    emit("G90 G00 Z10.", true);
    out_ = keep;
    const double x0 = rnd_.grid(10, 35, 1), y0 = rnd_.grid(10, 25, 1);
    const int calls = 1 + rnd_.below(2);
    for (int i = 0; i < calls; ++i) {
      rapid_to(px(x0 + 10 * i), py(y0));
      p_.main.push_back(Line{"M98 P" + std::to_string(100 + index), true, static_cast<int>(index)});
    }
    pos_[0] = pos_[1] = 1e9;
  }

  void nurbs() {
    use(kNurbs);
    const double cx = rnd_.grid(20, 40, 0.5), cy = rnd_.grid(15, 25, 0.5);
    const double z = depth(1.5);
    double pts[4][2];
    for (int i = 0; i < 4; ++i) {
      pts[i][0] = cx - 10 + i * rnd_.grid(5, 7, 0.5);
      pts[i][1] = cy + rnd_.grid(-8, 8, 0.5);
    }
    plunge(px(pts[0][0]), py(pts[0][1]), z);
    emit("G06.2 P3 K0 " + word('X', px(pts[0][0])) + " " + word('Y', py(pts[0][1])) + " F600.", true);
    glue_ = true;
    emit("K0 " + word('X', px(pts[1][0])) + " " + word('Y', py(pts[1][1])), true);
    emit("K0 " + word('X', px(pts[2][0])) + " " + word('Y', py(pts[2][1])), true);
    emit("K1. " + word('X', px(pts[3][0])) + " " + word('Y', py(pts[3][1])), true);
    emit("K2.", true);
    emit("K2.", true);
    emit("K2.", true);
    glue_ = false;
    emit("G01", false);
    safe();
    pos_[0] = pos_[1] = 1e9;
  }

  // The words between two segments: a tool change, the spindle, coolant, a
  // dwell; the second half of a change called ahead.
  void between_segments(bool last) {
    bool after_comp = compensated_last_;
    if (after_comp && !allowed(kWordsAfterComp)) {
      // Nothing right after a compensated contour: a rapid comes first.
      rapid_to(px(30), py(20));
      after_comp = false;
    }
    bool any = false;
    if (want(kCoolant, 25)) use(kCoolant), emit("M09"), any = true;
    if (pending_tool_) {
      emit("M06");
      pending_tool_ = 0;
      changed_ = true;
      any = true;
    } else if (!last && (allowed(kToolChangeJoined) || allowed(kToolChangeApart)) && rnd_.chance(45)) {
      const ToolUse& t = pick_tool();
      const bool joined = !allowed(kToolChangeApart) || (allowed(kToolChangeJoined) && rnd_.chance(50));
      if (spindle_ && want(kSpindle, 60)) emit("M05"), spindle_ = 0;
      change_tool(t, joined);
      changed_ = joined;
      any = true;
    }
    if (want(kSpindle, 30)) {
      use(kSpindle);
      spindle_ = rnd_.chance(70) ? 3 : 4;
      emit("S" + std::to_string(1000 * (3 + rnd_.below(8))) + " M0" + std::to_string(spindle_));
      any = true;
    }
    if (want(kCoolant, 20)) use(kCoolant), emit("M08"), any = true;
    if (want(kDwell, 15)) {
      use(kDwell);
      emit(rnd_.chance(50) ? "G04 P500" : "G04 X0.3");
    }
    if (any && after_comp) use(kWordsAfterComp);
    if (last && spindle_ && want(kSpindle, 70)) emit("M05");
  }
};

inline Program generate(uint64_t seed, FeatureSet allowed = kAllFeatures) { return Generator(seed, allowed).make(); }

}  // namespace equivalence
