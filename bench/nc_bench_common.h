// What the NC benchmarks share: a generated program in a temporary file, and
// a main whose last line is the rate of the counter "blocks_per_second".
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

// Creates a temporary file named after tag and opens it for writing; the
// path is stored in path ("" when it cannot be made).
inline FILE* create_bench_program(const char* tag, std::string& path) {
  std::string pattern = std::string("/tmp/") + tag + "_XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  int fd = mkstemp(name.data());
  if (fd < 0) {
    path.clear();
    return nullptr;
  }
  path = name.data();
  return fdopen(fd, "w");
}

// Runs the registered benchmarks, removes the program and prints the
// blocks-per-second rate the last one reported as the last line.
inline int run_rate_benchmarks(int argc, char** argv, void (*write_program)(), const std::string& path) {
  struct RateReporter : benchmark::ConsoleReporter {
    double rate = 0;
    RateReporter() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& r : runs) {
        auto it = r.counters.find("blocks_per_second");
        if (it != r.counters.end()) rate = it->second;
      }
      ConsoleReporter::ReportRuns(runs);
    }
  };
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  write_program();
  RateReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  if (!path.empty()) unlink(path.c_str());
  std::printf("blocks per second: %.0f\n", reporter.rate);
  return 0;
}
