// Full render of a 1000 x 1000-cell shaped work, at full detail and at the
// default lattice, against the same polygons filled into a QImage by
// QPainter. The last line printed is our speed over QPainter's.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "../tests/view/shaped_work.h"
#include "records/display_options.h"

#ifdef VOXMIL_BENCH_QT
#include <QtGui/QImage>
#include <QtGui/QPainter>
#include <QtGui/QPolygon>
#endif

namespace {

// Two timings run one after the other: the registered benchmarks first, then a stopwatch pass in
// main that gives the printed ratio. Both depend on prepare, which must run before a render
// because the work, the view and the drawing options are globals. collect_polygons renders once
// into a recording context and flattens the log into a PolygonSet; qt_fill replays that set
// through QPainter, so both sides draw the same shapes. The QPainter half is compiled only with
// VOXMIL_BENCH_QT defined.
constexpr int kWidth = 1600, kHeight = 900;

// Sets up the view once per detail level.
void prepare(bool full_detail) {
  // The work is built on the first call only; later calls change just the options and the view, so
  // switching detail level does not build the cells again.
  static bool made = false;
  if (!made) {
    view_fixture::make_shaped_work(1000, 1000, 0.1);
    made = true;
  }
  g_optimize_drawing = 1;
  g_optimize_dots = 3.0f;
  view_fixture::set_up_view(kWidth, kHeight, 315.0f, 45.0f, 0, full_detail ? 1 : 0);
}

// The polygons of one render with their colours, as a recording DC sees them.
struct PolygonSet {
  // The vertices of the polygons lie end to end and counts[i] tells how many belong to polygon i:
  // with counts 4 and 3, the second polygon starts at points[4].
  std::vector<Point> points;
  std::vector<int32_t> counts;
  std::vector<ColorRef> colours;  // one per polygon
  ColorRef background = 0;
};

PolygonSet collect_polygons() {
  std::vector<DrawRecord> log;
  // The recording context is given the address of the local log, so the saved context must be back
  // in place before this function returns.
  DeviceContext saved = g_view_target.offscreen;
  g_view_target.offscreen = make_recording_dc(&log);
  render_offscreen_image();
  g_view_target.offscreen = saved;
  PolygonSet set;
  set.background = g_colors.background_color;
  for (const DrawRecord& r : log) {
    // One such record holds several outlines under one brush. Its colour is repeated per outline,
    // which keeps counts and colours the same length; qt_fill indexes both with one i.
    if (r.kind == DrawKind::poly_polygon) {
      set.points.insert(set.points.end(), r.points.begin(), r.points.end());
      for (int32_t c : r.counts) {
        set.counts.push_back(c);
        set.colours.push_back(r.brush.color);
      }
    } else if (r.kind == DrawKind::polygon) {
      set.points.insert(set.points.end(), r.points.begin(), r.points.end());
      set.counts.push_back(static_cast<int32_t>(r.points.size()));
      set.colours.push_back(r.brush.color);
    }
  }
  return set;
}

void BM_Render(benchmark::State& state) {
  prepare(state.range(0) != 0);
  for (auto _ : state) {
    render_offscreen_image();
    benchmark::DoNotOptimize(g_view_target.surface.pixels.data());
  }
  // Counted after the timed loop, so the extra recorded render is not in the measured time.
  state.counters["polygons"] = static_cast<double>(collect_polygons().counts.size());
}
BENCHMARK(BM_Render)->Arg(1)->Arg(0)->ArgName("full")->Unit(benchmark::kMillisecond);

// Projecting the lattice, which every view change does before a render.
void BM_ProjectGrid(benchmark::State& state) {
  prepare(state.range(0) != 0);
  for (auto _ : state) {
    project_grid();
    benchmark::DoNotOptimize(g_screen_grid);
  }
}
BENCHMARK(BM_ProjectGrid)->Arg(1)->Arg(0)->ArgName("full")->Unit(benchmark::kMillisecond);

#ifdef VOXMIL_BENCH_QT
void qt_fill(QImage& img, const PolygonSet& set) {
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(0, 0, kWidth, kHeight, QColor(color_red(set.background), color_green(set.background), color_blue(set.background)));
  p.setPen(Qt::NoPen);
  const Point* pts = set.points.data();
  QPolygon poly;
  ColorRef current = 0xFFFFFFFFu;
  for (size_t i = 0; i < set.counts.size(); ++i) {
    // The brush is changed only where the colour differs from the polygon before, so a run of
    // equal colours costs one setBrush.
    if (set.colours[i] != current) {
      current = set.colours[i];
      p.setBrush(QColor(color_red(current), color_green(current), color_blue(current)));
    }
    // One QPolygon is reused for the whole set; pts moves on by counts[i] after each draw and so
    // points at the first vertex of the next polygon.
    poly.resize(set.counts[i]);
    for (int32_t k = 0; k < set.counts[i]; ++k) poly.setPoint(k, pts[k].x, pts[k].y);
    p.drawPolygon(poly, Qt::OddEvenFill);
    pts += set.counts[i];
  }
}

void BM_QPainter(benchmark::State& state) {
  prepare(state.range(0) != 0);
  // Recorded before the loop, so only the filling is timed.
  const PolygonSet set = collect_polygons();
  QImage img(kWidth, kHeight, QImage::Format_RGB32);
  for (auto _ : state) {
    qt_fill(img, set);
    benchmark::DoNotOptimize(img.bits());
  }
}
BENCHMARK(BM_QPainter)->Arg(1)->Arg(0)->ArgName("full")->Unit(benchmark::kMillisecond);
#endif

// Best of a few runs, in milliseconds.
template <class F>
double best_ms(F&& f, int runs) {
  // The minimum is kept, not the mean, so a run slowed by other load does not spoil the figure.
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double ours_total = 0, qt_total = 0;
  for (int full = 1; full >= 0; --full) {
    prepare(full != 0);
    const double ours = best_ms([] { render_offscreen_image(); }, 10);
    ours_total += ours;
#ifdef VOXMIL_BENCH_QT
    const PolygonSet set = collect_polygons();
    QImage img(kWidth, kHeight, QImage::Format_RGB32);
    const double qt = best_ms([&] { qt_fill(img, set); }, 5);
    qt_total += qt;
    std::printf("%s: %zu polygons, ours %.2f ms, QPainter %.2f ms, ratio %.1f\n", full ? "full detail" : "default lattice",
                set.counts.size(), ours, qt, qt / ours);
#else
    std::printf("%s: ours %.2f ms\n", full ? "full detail" : "default lattice", ours);
#endif
  }
#ifdef VOXMIL_BENCH_QT
  // A ratio of sums, so the slower level weighs more: QPainter at 100 and 10 ms against ours at 20
  // and 5 ms gives 110 / 25 = 4.4, not the mean of 5 and 2.
  std::printf("speed over QPainter: %.1f\n", qt_total / ours_total);
#else
  std::printf("speed over QPainter: not measured (built without Qt)\n");
#endif
  return 0;
}
