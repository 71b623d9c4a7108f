// Real Cutting against Cut and Show Result on a generated large program, as
// a user runs them: the real program (win_main with the desktop backend) in a
// copy of the samples folder, a block and the program given on the command
// line, the run command sent to the main window once it shows the block.
// Each run is a process of its own, so both start from the same uncut block.
//
// The program finishes a sine surface with a ball end mill in short linear
// moves (rows along X, 2 mm apart), at a work and move pitch of 0.1 mm.
//
//   real_cut_bench_qt [--large | --block WIDTH DEPTH] [--path-start] [--keep DIR]
//
// Default: a 200 x 150 mm block and about 3,900 lines (157,000 steps).
// --large: the 400 x 300 mm block and about 22,500 lines (630,000 steps) of
// a long finishing job. --path-start: with the cut path shown while cutting
// ([Define] PATH(START)=YES in the copy's INI). Without a
// display the Qt platform "offscreen" is used. Printed per run: wall time,
// CPU time (all threads) and the view's redraws; then the ratio of the two
// wall times.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/run_loop.h"
#include "app/startup.h"
#include "records/run_state.h"
#include "nc/nc_input.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "workmodel/work_grid.h"

namespace {

struct Job {
  double width, depth;  // block size in mm
  double segment;       // length of one linear move in mm
};

struct Result {
  double wall = 0.0, cpu = 0.0;
  int32_t redraws = 0;
  int ok = 0;
};

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

// R3 ball over z = -3 + 2 sin(x/15) cos(y/15), rows 2 mm apart, alternating.
std::string surface_program(const Job& j, int* lines) {
  std::string s = "%\nO7000\nG90 G17 G40 G49 G80\nT2 M06\nS8000 M03\nG00 X0. Y0. Z10.\n";
  char buf[128];
  auto z_at = [](double x, double y) { return -3.0 + 2.0 * std::sin(x / 15.0) * std::cos(y / 15.0); };
  std::snprintf(buf, sizeof buf, "G01 Z%.3f F600.\n", z_at(0, 0));
  s += buf;
  int n = 7;
  const int steps = static_cast<int>(j.width / j.segment);
  bool right = true;
  for (double y = 0.0; y <= j.depth + 1e-9; y += 2.0) {
    for (int k = 0; k <= steps; ++k) {
      const double x = right ? k * j.segment : j.width - k * j.segment;
      if (y == 0.0 && k == 0) continue;
      std::snprintf(buf, sizeof buf, "X%.3f Y%.3f Z%.3f F3000.\n", x, y, z_at(x, y));
      s += buf;
      ++n;
    }
    right = !right;
  }
  s += "G00 Z10.\nM30\n%\n";
  *lines = n + 3;
  return s;
}

// One run in this process: start the program, send the command once the block
// and the program are shown, time it to the run's end, close the window.
Result run_once(const std::string& folder, const Job& j, int32_t command) {
  Result r;
  if (chdir(folder.c_str()) != 0) return r;
  int argc = 1;
  char arg0[] = "voxmil";
  char* argv[] = {arg0, nullptr};
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  enum { kWait, kRunning, kDone } step = kWait;
  bool started = false;
  std::chrono::steady_clock::time_point t0;
  double c0 = 0.0;
  int32_t redraws0 = 0;
  QTimer script;
  std::function<void()> tick = [&] {
    if (step == kWait) {
      QWidget* top = g_main_window ? qt_widget_of(g_main_window) : nullptr;
      if (!top || !top->isVisible() || !g_first_paint_done || g_work_grid.state == WORK_NONE ||
          g_block_status_mode != BLOCK_STATUS_PROGRAM)
        return;
      redraws0 = g_run_redraw_count;
      t0 = std::chrono::steady_clock::now();
      c0 = cpu_seconds();
      step = kRunning;
      // The run loop turns inside this send; the timer keeps ticking in its pump.
      send_message(g_main_window, WM_COMMAND, static_cast<WParam>(command), 0);
      if (step == kRunning) {
        r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.cpu = cpu_seconds() - c0;
        r.redraws = g_run_redraw_count - redraws0;
        r.ok = started || g_run_redraw_count > redraws0 || command == CMD_RUN_RESULT;
        step = kDone;
        post_message(g_main_window, WM_CLOSE, 0, 0);
      }
    } else if (step == kRunning && g_run_mode != 0) {
      started = true;
    }
  };
  QObject::connect(&script, &QTimer::timeout, tick);
  script.start(50);
  char box[128];
  std::snprintf(box, sizeof box, "-D(%g,%g,0,0,0,-20)", j.width, j.depth);
  const std::string line = std::string(box) + " -P(0.1,0.1) big.nc";
  std::vector<std::string> args = {"voxmil", box, "-P(0.1,0.1)", "big.nc"};
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  set_process_arguments(static_cast<int>(args.size()), pointers.data());
  win_main(nullptr, line.c_str(), 1);
  script.stop();
  set_process_arguments(0, nullptr);
  return r;
}

Result run_in_child(const std::string& folder, const Job& j, int32_t command) {
  int fd[2];
  Result r;
  if (pipe(fd) != 0) return r;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fd[0]);
    const Result got = run_once(folder, j, command);
    if (write(fd[1], &got, sizeof got) != static_cast<ssize_t>(sizeof got)) _exit(2);
    _exit(0);
  }
  close(fd[1]);
  if (pid < 0 || read(fd[0], &r, sizeof r) != static_cast<ssize_t>(sizeof r)) r = Result{};
  close(fd[0]);
  int status = 0;
  if (pid > 0) waitpid(pid, &status, 0);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  Job job{200.0, 150.0, 4.0};
  std::string keep;
  bool path_start = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--large") job = Job{400.0, 300.0, 2.7};
    else if (a == "--block" && i + 2 < argc) {
      job.width = std::atof(argv[++i]);
      job.depth = std::atof(argv[++i]);
    } else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--path-start") path_start = true;
    else {
      std::fprintf(stderr, "usage: real_cut_bench_qt [--large | --block WIDTH DEPTH] [--path-start] [--keep DIR]\n");
      return 2;
    }
  }
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  setenv("VOXMIL_BACKEND", "qt", 1);
  namespace fs = std::filesystem;
  std::string folder = keep;
  if (folder.empty()) {
    char pattern[] = "/tmp/voxmil_realcut_XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    folder = pattern;
  }
  fs::create_directories(folder);
  fs::copy(VOXMIL_SAMPLES, folder, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  if (path_start) {
    std::ifstream in(folder + "/voxmil.ini", std::ios::binary);
    std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t at = ini.find("PATH(START)=NO");
    if (at == std::string::npos) {
      std::fprintf(stderr, "no PATH(START)=NO in the samples' INI\n");
      return 1;
    }
    ini.replace(at, 14, "PATH(START)=YES");
    std::ofstream(folder + "/voxmil.ini", std::ios::binary) << ini;
  }
  int lines = 0;
  std::ofstream(folder + "/big.nc") << surface_program(job, &lines);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("block %.0f x %.0f mm, pitch 0.1 mm, %d lines\n", job.width, job.depth, lines);
  const Result result = run_in_child(folder, job, CMD_RUN_RESULT);
  std::printf("Cut and Show Result : %8.2f s wall %8.2f s CPU %s\n", result.wall, result.cpu,
              result.ok ? "" : "(no run)");
  const Result cut = run_in_child(folder, job, CMD_RUN_CUT);
  std::printf("Real Cutting        : %8.2f s wall %8.2f s CPU %d redraws %s\n", cut.wall, cut.cpu, cut.redraws,
              cut.ok ? "" : "(no run)");
  if (result.wall > 0.0) std::printf("Real Cutting / result run: %.2f\n", cut.wall / result.wall);
  if (keep.empty()) fs::remove_all(folder);
  return result.ok && cut.ok ? 0 : 1;
}
