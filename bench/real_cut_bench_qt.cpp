// Real Cutting against Cut and Show Result on a generated large program, as
// a user runs them: the real program (win_main with the desktop backend) in a
// copy of the samples folder, a block and the program given on the command
// line, the run command sent to the main window once it shows the block.
// Each run is a process of its own, so both start from the same uncut block.
//
// The program finishes a sine surface with a ball end mill in short linear
// moves (rows along X, 2 mm apart), at a work and move pitch of 0.1 mm.
//
//   real_cut_bench_qt [--large | --block WIDTH DEPTH | --raster] [--path-start | --path-cost]
//                     [--image PREFIX] [--keep DIR]
//
// Default: a 200 x 150 mm block and about 3,900 lines (157,000 steps).
// --large: the 400 x 300 mm block and about 22,500 lines (630,000 steps) of
// a long finishing job. --path-start: with the cut path shown while cutting
// ([Define] PATH(START)=YES in the copy's INI). Without a
// display the Qt platform "offscreen" is used. Printed per run: wall time,
// CPU time (all threads) and the view's redraws; then the ratio of the two
// wall times.
//
// --raster: a dense raster instead, a flat end mill over a 150 x 100 mm block
// in eight layers 1 mm apart, passes along X 0.36 mm apart (about 4,500
// lines), at the pitches of the samples' INI. --path-cost: Real Cutting without and with the cut path shown
// while cutting, and the ratio of the two (what showing the path costs).
// --image PREFIX: the main window's view at the end of each run is
// written to PREFIX-<run>.png, to compare the pixels of two builds.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QImage>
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
#include "platform/gdi_window.h"
#include "platform/qt/qt_backend.h"
#include "platform/window.h"
#include "view/render.h"
#include "view/status_panels.h"
#include "workmodel/work_grid.h"

namespace {

struct Job {
  double width, depth;  // block size in mm
  double segment;       // length of one linear move in mm
  bool raster = false;  // the dense raster in layers instead of the surface
};

std::string g_image_prefix;  // --image
std::string g_run_name;      // the picture's name in the runs of --path-cost

// The main window's view as the program drew it, written as PNG.
void save_window_image(const char* run) {
  if (g_image_prefix.empty() || !g_main_window) return;
  const Surface* s = get_window_surface(g_main_window);
  if (!s || s->width <= 0 || s->height <= 0) return;
  // The view alone: the status panel shows the run's times.
  const Rect& v = g_view_target.view_rect;
  QImage image = QImage(reinterpret_cast<const uchar*>(s->pixels.data()), s->width, s->height, s->width * 4,
                        QImage::Format_RGB32)
                     .copy(v.left, v.top, v.width(), v.height());
  image.save(QString::fromStdString(g_image_prefix + "-" + (g_run_name.empty() ? run : g_run_name) + ".png"));
}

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

// Eight layers 1 mm apart of passes along X over the block, 0.36 mm apart:
// every step of Real Cutting cuts, and every pass's path crosses the view.
std::string raster_program(const Job& j, int* lines) {
  std::string s = "%\nO7001\nG90 G17 G40 G49 G80\nT1 M06\nS8000 M03\nG00 X-5. Y0. Z10.\n";
  char buf[128];
  int n = 6;
  const int rows = static_cast<int>(j.depth / 0.36);
  for (int layer = 1; layer <= 8; ++layer) {
    std::snprintf(buf, sizeof buf, "G01 Z-%d. F3000.\n", layer);
    s += buf;
    for (int i = 0; i <= rows; ++i) {
      std::snprintf(buf, sizeof buf, "Y%.3f\nX%.3f\n", i * 0.36, (i % 2) ? -5.0 : j.width + 5.0);
      s += buf;
    }
    s += "G00 Z10.\nX-5. Y0.\n";
    n += 3 + 2 * (rows + 1);
  }
  s += "M30\n%\n";
  *lines = n + 2;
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
        save_window_image(command == CMD_RUN_RESULT ? "result" : "cut");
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
  // The raster at the pitches of the samples' INI, the surface at 0.1 mm.
  const std::string line = std::string(box) + (j.raster ? "" : " -P(0.1,0.1)") + " big.nc";
  std::vector<std::string> args = {"voxmil", box, "-P(0.1,0.1)", "big.nc"};
  if (j.raster) args.erase(args.begin() + 2);
  std::vector<char*> pointers;
  for (std::string& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  set_process_arguments(static_cast<int>(args.size()), pointers.data());
  win_main(nullptr, line.c_str(), 1);
  script.stop();
  set_process_arguments(0, nullptr);
  return r;
}

// [Define] PATH(START) of the folder's INI: the path shown while cutting.
bool set_path_start(const std::string& folder, bool on) {
  std::ifstream in(folder + "/voxmil.ini", std::ios::binary);
  std::string ini((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  const size_t at = ini.find("PATH(START)=");
  if (at == std::string::npos) return false;
  const size_t end = ini.find_first_of("\r\n", at);
  ini.replace(at, end - at, on ? "PATH(START)=YES" : "PATH(START)=NO");
  std::ofstream(folder + "/voxmil.ini", std::ios::binary) << ini;
  return true;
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
  bool path_start = false, path_cost = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--large") job = Job{400.0, 300.0, 2.7};
    else if (a == "--block" && i + 2 < argc) {
      job.width = std::atof(argv[++i]);
      job.depth = std::atof(argv[++i]);
    } else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
    else if (a == "--path-start") path_start = true;
    else if (a == "--path-cost") path_cost = true;
    else if (a == "--raster") job = Job{150.0, 100.0, 0.0, true};
    else if (a == "--image" && i + 1 < argc) g_image_prefix = argv[++i];
    else {
      std::fprintf(stderr,
                   "usage: real_cut_bench_qt [--large | --block WIDTH DEPTH | --raster] [--path-start | --path-cost] "
                   "[--image PREFIX] [--keep DIR]\n");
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
  if (path_start && !set_path_start(folder, true)) {
    std::fprintf(stderr, "no PATH(START) in the samples' INI\n");
    return 1;
  }
  int lines = 0;
  std::ofstream(folder + "/big.nc") << (job.raster ? raster_program(job, &lines) : surface_program(job, &lines));
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("block %.0f x %.0f mm, pitch %s, %d lines\n", job.width, job.depth, job.raster ? "of the INI" : "0.1 mm",
              lines);
  if (path_cost) {
    Result runs[2];
    for (int with_path = 0; with_path < 2; ++with_path) {
      if (!set_path_start(folder, with_path == 1)) return 1;
      g_run_name = with_path ? "cut-path" : "cut";
      runs[with_path] = run_in_child(folder, job, CMD_RUN_CUT);
      std::printf("Real Cutting %s: %8.2f s wall %8.2f s CPU %d redraws %s\n",
                  with_path ? "with the path   " : "without the path", runs[with_path].wall, runs[with_path].cpu,
                  runs[with_path].redraws, runs[with_path].ok ? "" : "(no run)");
    }
    if (runs[0].wall > 0.0) std::printf("with the path / without: %.2f\n", runs[1].wall / runs[0].wall);
    if (keep.empty()) fs::remove_all(folder);
    return runs[0].ok && runs[1].ok ? 0 : 1;
  }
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
