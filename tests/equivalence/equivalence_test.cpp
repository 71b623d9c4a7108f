// Generated programs through the program as a user runs it, each checked for
// the relations every program keeps (equivalence_checks.h). A fixed seed and
// a few dozen programs run every time; the environment runs more:
//
//   VOXMIL_EQUIV_PROGRAMS=5000   how many programs (30 unless set)
//   VOXMIL_EQUIV_SEED=n          the first seed (a fixed one unless set)
//   VOXMIL_EQUIV_ONLY=i          only program i of the run
//   VOXMIL_EQUIV_WITH=name       only the programs holding a feature ("taper ball", "G68", ...)
//   VOXMIL_EQUIV_GATES=off       check also what today's program does not hold yet
//   VOXMIL_EQUIV_REDUCE=n        reduce at most n failures of each check per shard (2)
//   VOXMIL_EQUIV_OUT=folder      write each reduced program and each shard's tally there
//   VOXMIL_EQUIV_KEEP=1          keep each program's folder of tables and outputs
//
// The programs are dealt to six shards, one test each, so that ctest -j
// runs them side by side. A failing program is cut down to the fewest lines
// that still fail the same check and printed in full with the command lines
// that show it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "equivalence/equivalence_checks.h"
#include "equivalence/program_generator.h"

namespace equivalence {
namespace {

// The checks left out for programs holding the features named: what
// today's program does not hold yet (each is switched on once it holds).
const std::vector<Gate>& ci_gates() {
  static const std::vector<Gate> gates = {
  };
  static const std::vector<Gate> none;
  const char* env = std::getenv("VOXMIL_EQUIV_GATES");
  return env && std::string(env) == "off" ? none : gates;
}

long env_number(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v && *v ? std::strtol(v, nullptr, 10) : fallback;
}

constexpr int kShards = 6;
constexpr long kCiPrograms = 30;
constexpr uint64_t kCiSeed = 20261225;

uint64_t program_seed(uint64_t base, long index) { return Random(base + static_cast<uint64_t>(index)).next(); }

// The command lines that show a failure by hand, in a copy of the samples.
std::string how_to_run(const Program& p) {
  const char* atc[] = {"DIRECT", "WAIT", "WAIT2"};
  std::string s = "  tables: t.ttl = atc.ttl + \"" + std::string(tool_table_lines()) + "\", m.mtl = pemba.mtl + " +
                  "\"ATC TYPE=" + atc[p.atc] + "\", c<P>.ctl = " + p.table().table + " without H-CODE VALUE + \"" +
                  Generator::table_lines(p.table()) + "PRE READ=<P>\", t<n>.ini = voxmil.ini with threadnc=<n>\n";
  const std::string common = std::string(kBlock) + " -T t.ttl -M m.mtl";
  s += "  voxmil -X6 -VA -I t1.ini -C c0.ctl " + common + " -O n.dmf prog.nc\n";
  s += "  voxmil -X6F -I t1.ini -C c0.ctl " + common + " -O f.dmf prog.nc\n";
  s += "  voxmil -X7 -I t1.ini -C c" + p.pre_read + ".ctl " + common + " prog.nc, then -X6 ... -O o.dmf OPTNC.NC\n";
  s += "  voxmil -V6 -C c0.ctl " + common + " prog.nc\n";
  return s;
}

class EquivalenceTest : public ::testing::TestWithParam<int> {};

TEST_P(EquivalenceTest, GeneratedProgramsKeepTheirEquivalences) {
  const int shard = GetParam();
  const long programs = env_number("VOXMIL_EQUIV_PROGRAMS", kCiPrograms);
  const uint64_t seed = static_cast<uint64_t>(env_number("VOXMIL_EQUIV_SEED", static_cast<long>(kCiSeed)));
  const long only = env_number("VOXMIL_EQUIV_ONLY", -1);
  const long reduce_most = env_number("VOXMIL_EQUIV_REDUCE", 2);
  const char* out = std::getenv("VOXMIL_EQUIV_OUT");
  const FeatureSet with = feature_named(std::getenv("VOXMIL_EQUIV_WITH"));
  Checker checker(ci_gates());
  int ran = 0, skipped = 0, jobs = 0;
  std::map<int, int> failed, reduced;
  FeatureSet covered = 0;
  std::map<int, int> feature_count;
  for (long i = shard; i < programs; i += kShards) {
    if (only >= 0 && i != only) continue;
    const Program p = generate(program_seed(seed, i));
    if ((p.used & with) != with) continue;
    Folder f;
    f.set_up(p);
    const std::vector<Failure> failures = checker.run(f, p, kCheckCount, &skipped);
    jobs += f.jobs();
    ran++;
    covered |= p.used;
    for (int k = 0; k < kFeatureCount; ++k) feature_count[k] += (p.used >> k) & 1;
    for (const Failure& x : failures) {
      failed[x.check]++;
      std::string report = "program " + std::to_string(i) + " (seed " + std::to_string(p.seed) + ", " +
                           p.table().name + " table " + p.table().table + "): " + check_name(x.check) + "\n" +
                           "  holds: " + feature_list(p.used) + "\n  " + x.detail + "\n";
      if (reduced[x.check] < reduce_most) {
        reduced[x.check]++;
        Folder g;
        g.set_up(p);
        const Program small = reduce(g, checker, p, x);
        const std::vector<Failure> again = checker.run(g, small, x.check);
        report += "reduced to " + std::to_string(small.line_count()) + " of " + std::to_string(p.line_count()) +
                  " lines:\n" + small.text() + how_to_run(p);
        for (const Failure& y : again)
          if (y.check == x.check) report += "  " + y.detail.substr(0, 2000) + "\n";
        if (out) {
          file_probes::write_file(std::string(out) + "/program-" + std::to_string(i) + "-" + std::to_string(x.check) +
                                      ".nc",
                                  small.text());
        }
      } else {
        report += p.text();
      }
      ADD_FAILURE() << report;
    }
  }
  std::string tally = "shard " + std::to_string(shard) + ": " + std::to_string(ran) + " programs, " +
                      std::to_string(jobs) + " jobs, " + std::to_string(skipped) + " checks left out by a gate\n";
  for (int c = 0; c < kCheckCount; ++c)
    if (failed[c]) tally += "  " + std::string(check_name(c)) + ": " + std::to_string(failed[c]) + " programs failed\n";
  for (int k = 0; k < kFeatureCount; ++k)
    tally += "  " + std::string(feature_name(k)) + ": " + std::to_string(feature_count[k]) + "\n";
  std::printf("%s", tally.c_str());
  if (out) file_probes::write_file(std::string(out) + "/tally-" + std::to_string(shard) + ".txt", tally);
  if (only < 0) {
    EXPECT_GT(ran, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Shards, EquivalenceTest, ::testing::Range(0, kShards));

// The programs the suite runs every time hold every feature between them.
TEST(ProgramGenerator, TheFixedProgramsHoldEveryFeature) {
  FeatureSet covered = 0;
  for (long i = 0; i < kCiPrograms; ++i) covered |= generate(program_seed(kCiSeed, i)).used;
  EXPECT_EQ(covered, kAllFeatures) << "missing: " << feature_list(kAllFeatures & ~covered);
}

TEST(ProgramGenerator, TheSameSeedWritesTheSameProgram) {
  for (uint64_t seed : {1ull, 77ull, 123456789ull}) {
    EXPECT_EQ(generate(seed).text(), generate(seed).text());
    EXPECT_NE(generate(seed).text(), generate(seed + 1).text());
  }
}

// Features left out of the mask never appear, in what the program records
// nor in its words.
TEST(ProgramGenerator, AFeatureOutsideTheMaskIsNeverWritten) {
  const FeatureSet mask = kAllFeatures & ~(bit(kCompLineStart) | bit(kCompArcStart) | bit(kCompModalArcStart) |
                                           bit(kNurbs) | bit(kSubprograms) | bit(kRotation));
  for (uint64_t seed = 0; seed < 200; ++seed) {
    const Program p = generate(seed, mask);
    EXPECT_EQ(p.used & ~mask, 0u) << seed;
    const std::string text = p.text();
    for (const char* w : {"G41", "G42", "G06.2", "M98", "G68"}) {
      EXPECT_EQ(text.find(w), std::string::npos) << w;
    }
  }
}

// The words of a program and of its optimized NC are compared group by
// group, a group being the words between two moves: the same words in the
// same places match, a word moved across a move or left out does not.
TEST(EquivalenceChecks, WordsAreComparedBetweenTheSameMoves) {
  Program p;
  p.main = {Line{"T1 M06"},          Line{"S8000 M03"},         Line{"G00 X0 Y0 Z10.", true},
            Line{"G01 Z-1. F300.", true}, Line{"X20.", true},  Line{"G00 Z10.", true},
            Line{"M09"},             Line{"T2"},                Line{"M06"},
            Line{"S6000 M03", false}, Line{"G00 X30. Y0", true}, Line{"G01 Z-1.", true}};
  const WordGroups want = program_words(p);
  EXPECT_EQ(show_groups(want), "[T01 M06 M03 S8000] [M09 T02 M06 M03 S6000] [M30] ");
  const std::string in_place =
      "%\nT01M06\nM03S8000\nG00Z3.0\nX0.0Y0.0\nG01Z-1.0F300\nX20.0\nG00Z10.0\nM09\nT02\nM06\nM03S6000\n"
      "G00X30.0Y0.0\nG01Z-1.0\nM30\n%\n";
  EXPECT_EQ(optimized_words(in_place), want);
  // S and M03 written before the last move of tool 1, M09 left out.
  const std::string moved =
      "%\nT01M06\nM03S8000\nG00Z3.0\nX0.0Y0.0\nG01Z-1.0F300\nM03S6000\nX20.0\nG00Z10.0\nT02\nM06\n"
      "G00X30.0Y0.0\nG01Z-1.0\nM30\n%\n";
  EXPECT_NE(optimized_words(moved), want);
  // A subprogram's words are met where it is called.
  Program q;
  q.main = {Line{"T1 M06"}, Line{"G00 X0 Y0 Z10.", true}, Line{"M98 P100", true, 0}, Line{"M09"}};
  q.subs = {{Line{"G01 Z-1. F300.", true}, Line{"M08"}, Line{"X5.", true}}};
  EXPECT_EQ(show_groups(program_words(q)), "[T01 M06] [M08] [M09 M30] ");
  // Air moves that end where the tool stood (a cycle drilling inside an
  // earlier pocket, back up at its start height) leave an escape of a bare
  // G00 between the words: the block is there, it only moves no axis.
  Program r;
  r.main = {Line{"T1 M06"}, Line{"G00 X32. Y26. Z10.", true}, Line{"M08"}, Line{"G00 X18.", true},
            Line{"G81 X25. Z-0.3 R2.", true}, Line{"G80"}, Line{"G00 X32. Z10.", true}, Line{"M09"}};
  const std::string air = "%\nT01M06\nG00Z10.0\nX32.0Y26.0\nM08\nG00\nM09\nM30\n%\n";
  EXPECT_EQ(show_groups(optimized_words(air)), show_groups(program_words(r)));
}

// Heights that differ where a cut's rim crossed a cell's centre pass; a
// cell cut deeper in the middle of a cut, or too many rim cells, do not.
TEST(EquivalenceChecks, HeightsDifferOnlyAtTheRimsOfCuts) {
  Heights a;
  a.nx = 10;
  a.ny = 10;
  a.z.assign(100, 0.0);
  for (int r = 2; r < 8; ++r)
    for (int c = 2; c < 8; ++c) a.z[static_cast<size_t>(r * 10 + c)] = -1.0;
  Heights rim = a;
  rim.z[2 * 10 + 8] = -1.0;  // the cut reaches one cell further
  EXPECT_EQ(compare_heights(a, rim, 0.001, 1), "");
  EXPECT_NE(compare_heights(a, rim, 0.001, 0), "");
  Heights deeper = a;
  deeper.z[5 * 10 + 5] = -1.5;  // inside the cut: no neighbour stands that deep
  EXPECT_NE(compare_heights(a, deeper, 0.001, 100), "");
  EXPECT_EQ(compare_heights(a, deeper, 0.001, 100, 1), "");
}

// A program made to fail (an arc whose end is off its circle) is cut down to
// the lines that make it fail.
TEST(ProgramGenerator, AFailingProgramIsReducedToTheLinesThatFail) {
  Program p = generate(program_seed(kCiSeed, 3));
  // Put in where the tool stands at the safe height after a segment: down in
  // the work the rapid onto the arc would raise an alarm of its own.
  size_t at = p.main.size() / 2;
  while (at < p.main.size() && p.main[at - 1].text != "G00 Z10.") ++at;
  ASSERT_LT(at, p.main.size());
  p.main.insert(p.main.begin() + static_cast<long>(at),
                {Line{"G00 X20. Y20.", true}, Line{"G01 Z-1. F300.", true}, Line{"G02 X30. Y20. I4. J0", true}});
  Folder f;
  f.set_up(p);
  Checker checker({});
  const std::vector<Failure> failures = checker.run(f, p, kValid);
  ASSERT_EQ(failures.size(), 1u);
  ASSERT_EQ(failures[0].check, kValid);
  EXPECT_NE(failures[0].detail.find("prog.nc("), std::string::npos) << failures[0].detail;
  const Program small = reduce(f, checker, p, failures[0]);
  size_t start = 0;  // the lines every program keeps
  for (const Line& l : p.main) start += l.unit < 0;
  EXPECT_LE(small.line_count(), start + 3) << small.text();
  EXPECT_NE(small.text().find("G02 X30. Y20. I4. J0"), std::string::npos) << small.text();
  ASSERT_EQ(checker.run(f, small, kValid).size(), 1u);
}

}  // namespace
}  // namespace equivalence
