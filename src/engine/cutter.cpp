// The cutting step: window, bands, worker threads and the merge of the bands'
// findings.
#include "engine/cutter.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif
#include <sched.h>

#include "records/check_modes.h"
#include "records/run_state.h"
#include "engine/engine_internal.h"
#include "engine/engine_links.h"
#include "engine/radius_cutters.h"

StepResult g_step_result;
ChangedBox g_cut_dirty_box;
InterferenceRecord g_interference_record;
ToolLengthNeeds g_tool_length_needs;

CutBand* g_cut_bands = nullptr;
CutBand g_inline_band;
int64_t g_band_min_cells = 32768;
int32_t g_step_follows_previous = 0;
int32_t g_step_of_same_move = 0;
int32_t g_blocks_may_wait = 0;

namespace engine {

// On lines of their own: the cutting threads read the envelope for every
// step while the calling thread writes the next step's context.
alignas(64) Envelope g_env;
alignas(64) CellContext g_ctx;
std::vector<double> g_row_volume;
std::vector<double> g_row_moment;

namespace {

std::unique_ptr<CutBand[]> g_band_store;
int32_t g_band_capacity = 0;  // bands allocated
// Threads that claim chunks, and the lanes of the queued steps: one per
// band, and the calling thread alone when there are no bands (it then cuts a
// queue of steps as a single band does). Apart from what the calling thread
// writes for every step: the cutting threads read it for every batch.
alignas(64) int32_t g_lanes = 1;
// Findings of each band, and of the inline band (index g_cut_band_count).
std::unique_ptr<BandFindings[]> g_band_findings;

BandFindings g_inline_findings;
// One per band with a worker, with its band: stopping does not depend on the
// band count, which the settings may change while workers run.
struct Worker {
  std::thread thread;
  CutBand* band;
};
std::vector<Worker> g_workers;
int32_t g_thread_limit = -1;
std::vector<double> g_coord;
double g_coord_pitch = -1.0;

// The step's tool position; lives until the wait ends. Written for every
// step: apart from what the cutting threads read.
alignas(64) double g_tool_pos[3];

// Steps queued for one hand-off to the bands, where the run reads no result
// of them: each band later cuts its rows of every queued step in step order.
// A step that may stop the run or that the caller must see at once empties
// the queue first and is cut on its own.
// The grid every queued step or block shares: another grid or pitch empties
// the queue.
struct QueueGrid {
  float* z = nullptr;
  uint8_t* attr = nullptr;
  int32_t* nc_line = nullptr;
  int32_t nx = 0, ny = 0;
  double pitch = 0.0;
  bool operator==(const QueueGrid&) const = default;
};
// The lines of a launched queue's steps (each step's from its neighbours)
// are made by the lanes, a segment of steps at a time.
constexpr int32_t kLineSegment = 64;
constexpr int32_t kLineSegments = kMaxQueuedSteps / kLineSegment;
// What the calling thread hands over of a queued step that follows a step of
// the same run state in the queue (the template): where the tool stands and
// how it moved, and the window's radius. The lanes make the rest of its
// set-up (the window, the centre columns) from the template's.
struct StepSeed {
  int32_t templ = -1;  // the queue's index of the template; -1: the step's context is whole already
  int32_t direction = 0;
  int32_t move_zero = 1;
  float depth_limit = 0.0f;
  double tool[3] = {0.0, 0.0, 0.0};
  double corner_centre_z = 0.0;
  double dx = 0.0, dy = 0.0;
  double move_x = 0.0, move_y = 0.0;
  double radius = 0.0;
  // A step of a level line handed over whole (the queue's moves[move], the
  // queue's index of its first step): the lanes make the fields above from
  // the line.
  int32_t move = -1;
};
// A straight move as the step walk makes its steps: step i ends at from +
// i * step, the last (n) at to; the tip from the frame, less the tool's Z
// shift on the grid's Z axis.
struct LineWalk {
  StepFrame frame;
  int32_t z_axis = 2;
  int32_t motion_type = 1;
  double z_shift = 0.0;
  double from[3] = {0.0, 0.0, 0.0}, step[3] = {0.0, 0.0, 0.0}, to[3] = {0.0, 0.0, 0.0};
  int64_t n = 0;
};
// A level line's steps handed over at once: what every step of it shares.
struct LineMove {
  LineWalk walk;
  int64_t first = 0;  // the walk's step at the move's queue index
  int32_t templ = -1;
  float depth_limit = 0.0f;
  double corner_centre_z = 0.0;
  double radius = 0.0;
};
// A line of its own each: the calling thread counts the steps joining one
// while the lanes read another's.
struct alignas(64) StepQueue {
  std::unique_ptr<CellContext[]> steps;  // a seeded step's made by the lanes
  std::unique_ptr<StepSeed[]> seeds;
  std::unique_ptr<StepLines[]> lines;  // made by the lanes
  std::unique_ptr<StepBrief[]> briefs;  // made with the lines
  // A level line handed over whole, at the queue's index of its first step.
  std::unique_ptr<LineMove[]> moves;
  int32_t count = 0;
  // The rows the steps' windows may reach (of a seeded step's, a bound).
  int32_t first_row = 0, last_row = -1;
  // The last whole step queued, which the steps after it may take as their
  // template; -1 none.
  int32_t templ = -1;
  QueueGrid grid;
  std::atomic<uint8_t> segments[kLineSegments] = {};  // 0 not begun, 1 being made, 2 made
  std::atomic<uint8_t> made[kLineSegments] = {};      // the seeded steps' contexts: the same states
};
// Batch runs (nothing shows the work while they run) fill one queue while
// the bands cut those launched before it; elsewhere nothing is being cut
// between calls. Queue b of the run's batches is g_queues[b % kRingQueues].
constexpr uint32_t kRingQueues = 4;
StepQueue g_queues[kRingQueues];
StepQueue* g_fill = &g_queues[0];   // the queue steps join
StepQueue* g_flight = nullptr;      // the queue launched last, while any is being cut
int32_t g_flight_chunks = 0;        // the chunks of the blocks being cut

// The queued steps are cut in lanes: lane l of g_lanes takes the rows r
// with r % g_lanes == l of every batch, batch after batch. The batches of a
// lane go in order, one at a time, to whichever thread claims the next (its
// own band's thread first, then any that has nothing else): no two threads
// cut a row at once and every row sees the batches, and their steps, in the
// run's order, whatever the threads. Nothing waits for a batch's slowest
// lane but the calling thread, and only when it needs the queue again or the
// heights: a batch is taken in (its findings merged) once every lane is past
// it.
struct alignas(64) LaneClaim {
  // Low 32 bits: the next batch the lane cuts; bit 32: a thread cuts it.
  std::atomic<uint64_t> word{0};
};
constexpr uint64_t kLaneBusy = uint64_t{1} << 32;
// A value on a cache line of its own (with nothing after it either).
template <class T>
struct alignas(64) OwnLine {
  T value{};
};
// Each on a line of its own: the cutting threads read them over and over,
// and a line they share with what the calling thread writes for every step
// makes each of its writes wait for them.
OwnLine<std::unique_ptr<LaneClaim[]>> g_lane_claims;      // g_lanes
OwnLine<std::unique_ptr<BandFindings[]>> g_lane_findings;  // kRingQueues * g_lanes, by queue
OwnLine<std::atomic<uint32_t>> g_batches_out;              // batches launched
OwnLine<std::atomic<uint32_t>> g_lane_batches;             // lanes' batches cut, for a waiting caller
OwnLine<std::atomic<int32_t>> g_caller_waits;              // the calling thread sleeps on g_lane_batches
OwnLine<std::atomic<bool>> g_lanes_busy;                   // batches are out
OwnLine<uint32_t> g_batches_in;                            // batches taken in (calling thread)
std::vector<int64_t> g_row_work;  // per line of queued blocks: cells of the windows over it

// Whole blocks of the fast run queued for one hand-off, as steps are: the
// lines of one way (rows or columns) of every queued block, each piece of
// lines cut for every block in block order. Filled and cut as the step
// queues are (one fills while the bands cut the other in batch runs).
struct BlockQueue {
  std::vector<QueuedBlock> blocks;
  int32_t along_columns = 0;
  int64_t cells = 0;  // of the blocks' windows
  QueueGrid grid;
};
BlockQueue g_block_queues[2];
BlockQueue* g_block_fill = &g_block_queues[0];
BlockQueue* g_block_flight = nullptr;
// A queue goes to the bands at this many blocks (at most kMaxQueuedSteps,
// one bit each in the findings) or window cells: enough for every thread to
// cut for a while without a hand-off, little enough that the rows of a batch
// stay in the caches.
constexpr int32_t kMaxQueuedBlocks = kMaxQueuedSteps;
constexpr int64_t kBatchCells = int64_t{1} << 22;

// What the bands do when released, besides the lanes of the queued steps:
// the step in g_ctx, a whole block's lines, or the queued blocks.
enum : int32_t { JOB_STEP = 0, JOB_LINES = 2, JOB_BLOCKS = 3 };
int32_t g_job = JOB_STEP;
// A whole-block cut's lines (rows or columns): the function cuts lines
// first..last of the block with the given findings.
LineCutter g_line_fn = nullptr;
void* g_line_ctx = nullptr;

// The rows a job is cut in: the bands of a single step, or more and smaller
// pieces of a whole block or of queued blocks, so that threads which finish
// early take more of them.
struct Chunk {
  int32_t first_row = 0, last_row = -1;
};
constexpr int32_t kChunksPerBand = 8;
std::unique_ptr<Chunk[]> g_chunks;  // g_band_capacity * kChunksPerBand
// A job's chunks fall into one block per band, in row order. A thread takes
// the chunks of its own block first (the rows it cut in the last batch are
// still in its caches), then helps with the other blocks. Each block's claim
// holds its end (16 bits) and next chunk (32 bits) in one word, so that a
// chunk is handed out once, also to a thread that comes late from the job
// before (it then cuts the new job's chunk, published before the claim).
struct alignas(64) BlockClaim {
  std::atomic<uint64_t> word{0};
};
std::unique_ptr<BlockClaim[]> g_blocks;  // g_band_capacity
alignas(64) std::atomic<int32_t> g_done{0};    // chunks of the job cut
std::atomic<int32_t> g_job_chunks{0};          // chunks of the job
alignas(64) std::atomic<uint32_t> g_wake{0};   // bumped for every job and for the exit
std::atomic<bool> g_next_job_soon{false};       // the last job's caller prepares the next
std::atomic<int32_t> g_exit{0};

// What the cutter has used since the bands were allocated: the widest split
// of a job, the most workers at once and, one bit per lane, which threads
// cut rows.
int32_t g_used_bands = 0;
int32_t g_used_workers = 0;
int64_t g_queued_steps = 0, g_queued_cut_steps = 0, g_seeded_steps = 0;
int64_t g_queued_blocks = 0, g_queued_cut_blocks = 0;
alignas(64) std::atomic<uint64_t> g_used_lanes{0};

void forget_usage() {
  g_used_bands = 0;
  g_used_workers = 0;
  g_queued_steps = 0;
  g_queued_cut_steps = 0;
  g_seeded_steps = 0;
  g_queued_blocks = 0;
  g_queued_cut_blocks = 0;
  g_used_lanes.store(0, std::memory_order_relaxed);
}

void note_lane(int32_t lane) {
  const uint64_t bit = uint64_t{1} << (lane % 64);
  // Read first: the word is written once per thread, not once per chunk.
  if (!(g_used_lanes.load(std::memory_order_relaxed) & bit)) g_used_lanes.fetch_or(bit, std::memory_order_relaxed);
}

// A worker or the calling thread spins this long (some tens of microseconds)
// for a state change before it sleeps on it: handing a band its next batch
// then costs no system call while the caller is quick, and a worker without
// work gives its processor back soon (to the calling thread, or to the other
// workers when the machine is shared).
constexpr int32_t kSpinRounds = 1000;
// After a job whose caller went on to prepare the next one (the queued
// steps of a batch job), the next job is due within about the time that
// preparation takes (some hundreds of microseconds): a worker that slept
// through it would take longer to wake than the preparation itself, so it
// spins that long instead.
constexpr int32_t kSpinRoundsBeforeNextBatch = 20000;

// The processors this process may run on: more workers than these only take
// turns on them, and a worker preempted inside a chunk holds up the step.
int32_t usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  const unsigned n = std::thread::hardware_concurrency();
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

BandFindings& findings_of(CutBand* band) {
  if (band == &g_inline_band || !g_cut_bands) return g_inline_findings;
  return g_band_findings[band - g_cut_bands];
}

int32_t floor_to_int(double v) {
  double f = std::floor(v);
  if (f > 2147483647.0) return 2147483647;
  if (f < -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(f);
}
int32_t ceil_to_int(double v) {
  double f = std::ceil(v);
  if (f > 2147483647.0) return 2147483647;
  if (f < -2147483648.0) return -2147483647 - 1;
  return static_cast<int32_t>(f);
}

// The lines of chunk ch of every queued block, in block order; one bit per
// block that lowered a cell of them.
void cut_block_chunk(const Chunk& ch, BandFindings& f) {
  const std::vector<QueuedBlock>& blocks = g_block_flight->blocks;
  const int32_t was_cut = f.cut;
  for (size_t k = 0; k < blocks.size(); ++k) {
    const QueuedBlock& b = blocks[k];
    const int32_t first = std::max(b.first, ch.first_row), last = std::min(b.last, ch.last_row);
    if (first > last) continue;
    f.cut = 0;
    for (int32_t line = first; line <= last; ++line) b.line(line, f);
    if (f.cut) f.steps_cut[k / 64] |= uint64_t{1} << (k % 64);
  }
  f.cut = was_cut;
  for (uint64_t w : f.steps_cut) f.cut |= w != 0;
}

void cut_chunk(int32_t i) {
  const Chunk& ch = g_chunks[i];
  if (g_job == JOB_BLOCKS)
    cut_block_chunk(ch, g_band_findings[i]);
  else if (g_job == JOB_LINES)
    g_line_fn(g_line_ctx, ch.first_row, ch.last_row, g_band_findings[i]);
  else
    cut_rows(CUTTER_BAND, ch.first_row, ch.last_row, g_band_findings[i]);
}

// Claims and cuts chunks of the current job until none is left, from the
// block of band home first.
void work_on_chunks(int32_t home) {
  const int32_t blocks = g_lanes;
  bool noted = false;
  for (int32_t b = 0; b < blocks; ++b) {
    std::atomic<uint64_t>& word = g_blocks[(home + b) % blocks].word;
    for (;;) {
      const uint64_t v = word.fetch_add(1, std::memory_order_acq_rel);
      const int32_t end = static_cast<int32_t>((v >> 32) & 0xffffu);
      const int32_t i = static_cast<int32_t>(v & 0xffffffffu);
      if (i >= end) break;
      if (!noted) note_lane(home), noted = true;
      cut_chunk(i);
      // The job's chunk count is in g_job_chunks only for the count of cut
      // chunks: read after the claim, it is this job's.
      const int32_t n = g_job_chunks.load(std::memory_order_relaxed);
      if (g_done.fetch_add(1, std::memory_order_acq_rel) + 1 == n) g_done.notify_all();
    }
  }
}

// Claims lane l's next batch when one below limit is out and no thread cuts
// the lane.
bool claim_lane(int32_t l, uint32_t limit, uint32_t& batch) {
  std::atomic<uint64_t>& word = g_lane_claims.value[l].word;
  uint64_t v = word.load(std::memory_order_acquire);
  for (;;) {
    if (v & kLaneBusy) return false;
    const uint32_t next = static_cast<uint32_t>(v);
    if (static_cast<int32_t>(next - limit) >= 0) return false;
    if (word.compare_exchange_weak(v, v | kLaneBusy, std::memory_order_acq_rel, std::memory_order_acquire)) {
      batch = next;
      return true;
    }
  }
}

void expand_seed(StepQueue& q, int32_t i);

// Makes the contexts of the seeded steps of segment s of queue q unless
// another thread has begun them.
void make_segment_steps(StepQueue& q, int32_t s) {
  uint8_t state = 0;
  if (q.made[s].load(std::memory_order_relaxed) != 0 ||
      !q.made[s].compare_exchange_strong(state, 1, std::memory_order_acq_rel))
    return;
  const int32_t first = s * kLineSegment, last = std::min(q.count, first + kLineSegment) - 1;
  for (int32_t i = first; i <= last; ++i)
    if (q.seeds[i].templ >= 0) expand_seed(q, i);
  q.made[s].store(2, std::memory_order_release);
}

// Makes the lines of segment s of queue q unless another thread has begun
// them: false when it has. A step's lines look at the steps before and after
// it: the contexts of the segments beside it are waited for.
bool make_segment_lines(StepQueue& q, int32_t s) {
  uint8_t state = 0;
  if (q.segments[s].load(std::memory_order_relaxed) != 0 ||
      !q.segments[s].compare_exchange_strong(state, 1, std::memory_order_acq_rel))
    return false;
  const int32_t segments = (q.count + kLineSegment - 1) / kLineSegment;
  for (int32_t k = std::max(s - 1, 0); k <= std::min(s + 1, segments - 1); ++k)
    while (q.made[k].load(std::memory_order_acquire) != 2) cpu_relax();
  const int32_t first = s * kLineSegment, last = std::min(q.count, first + kLineSegment) - 1;
  batch_lines(q.steps.get(), first, last, q.count, q.lines.get(), q.briefs.get());
  q.segments[s].store(2, std::memory_order_release);
  return true;
}

// Lane l's rows of a claimed batch, by the thread of band home. The lane
// first makes the lines of the segments no other has begun, from its own
// share on, then cuts segment by segment, each once its lines are made, and
// with it the segments after it whose lines are made already (in one call:
// a run of steps of one kind is cut whole, not a segment at a time).
void cut_lane(int32_t l, uint32_t batch, int32_t home) {
  note_lane(home);
  const uint32_t slot = batch % kRingQueues;
  StepQueue& q = g_queues[slot];
  BandFindings& f = g_lane_findings.value[slot * static_cast<uint32_t>(g_lanes) + static_cast<uint32_t>(l)];
  const int32_t segments = (q.count + kLineSegment - 1) / kLineSegment;
  const int32_t own = static_cast<int32_t>(static_cast<int64_t>(segments) * l / g_lanes);
  for (int32_t k = 0; k < segments; ++k) make_segment_steps(q, (own + k) % segments);
  for (int32_t k = 0; k < segments; ++k) make_segment_lines(q, (own + k) % segments);
  for (int32_t s = 0; s < segments;) {
    while (q.segments[s].load(std::memory_order_acquire) != 2) cpu_relax();
    int32_t e = s + 1;
    while (e < segments && q.segments[e].load(std::memory_order_acquire) == 2) ++e;
    const int32_t first = s * kLineSegment, n = std::min(q.count, e * kLineSegment) - first;
    cut_batch_rows(q.first_row, q.last_row, f, q.steps.get() + first, q.lines.get() + first, q.briefs.get() + first, n,
                   l, g_lanes, first);
    s = e;
  }
  g_lane_claims.value[l].word.store(batch + 1, std::memory_order_release);
  g_lane_batches.value.fetch_add(1, std::memory_order_seq_cst);
  if (g_caller_waits.value.load(std::memory_order_seq_cst)) g_lane_batches.value.notify_all();
}

// Cuts one lane's next batch below limit: false when there is none to
// claim. The lane furthest behind goes first (from lane home on where
// several are as far): there are more lanes than workers, and a lane left
// to whichever thread has nothing of its own would fall behind the others,
// with it the batch the calling thread waits for, which it then cuts itself
// while the workers wait for its next batch.
bool cut_some_lane(int32_t home, uint32_t limit) {
  const int32_t lanes = g_lanes;
  int32_t behind = -1;
  uint32_t behind_next = 0;
  for (int32_t k = 0; k < lanes; ++k) {
    const int32_t l = (home + k) % lanes;
    const uint64_t v = g_lane_claims.value[l].word.load(std::memory_order_relaxed);
    const uint32_t next = static_cast<uint32_t>(v);
    if ((v & kLaneBusy) || static_cast<int32_t>(next - limit) >= 0) continue;
    if (behind < 0 || static_cast<int32_t>(next - behind_next) < 0) behind = l, behind_next = next;
  }
  if (behind < 0) return false;
  uint32_t batch = 0;
  if (claim_lane(behind, limit, batch)) {
    cut_lane(behind, batch, home);
    return true;
  }
  for (int32_t k = 0; k < lanes; ++k) {
    const int32_t l = (home + k) % lanes;
    uint32_t batch = 0;
    if (claim_lane(l, limit, batch)) {
      cut_lane(l, batch, home);
      return true;
    }
  }
  return false;
}

// A worker's part of the batches out: cuts lanes while there are any to
// claim, and waits a while for more as long as batches are out and no
// other job came (a new wake-up count).
void work_on_lanes(int32_t home, uint32_t seen) {
  int32_t idle = 0;
  // A lane can be claimed only after a launch or after a lane's batch is
  // done: the lanes' words, which the cutting threads write, are read again
  // only then.
  uint32_t scanned_out = 0, scanned_done = 0;
  bool scanned = false;
  while (idle < kSpinRoundsBeforeNextBatch) {
    // The exit moves the wake-up count too.
    if (g_wake.load(std::memory_order_acquire) != seen) return;
    const uint32_t out = g_batches_out.value.load(std::memory_order_acquire);
    const uint32_t done = g_lane_batches.value.load(std::memory_order_acquire);
    if (!scanned || out != scanned_out || done != scanned_done) {
      if (cut_some_lane(home, out)) {
        idle = 0;
        scanned = false;
        continue;
      }
      scanned = true;
      scanned_out = out;
      scanned_done = done;
    }
    if (!g_lanes_busy.value.load(std::memory_order_acquire)) return;
    cpu_relax();
    ++idle;
  }
}

// 1 when every lane is past batch b.
bool batch_cut(uint32_t b) {
  for (int32_t l = 0; l < g_lanes; ++l) {
    const uint32_t next = static_cast<uint32_t>(g_lane_claims.value[l].word.load(std::memory_order_acquire));
    if (static_cast<int32_t>(next - b) <= 0) return false;
  }
  return true;
}

}  // namespace

// 1 when the heights of rows iy0..iy1, columns ix0..ix1 all lie at or below
// level.
bool window_not_above(const float* z, int32_t nx, int32_t ix0, int32_t ix1, int32_t iy0, int32_t iy1,
                      double level) {
  if (!(level == level)) return false;
  for (int32_t r = iy0; r <= iy1; ++r) {
    const float* row = z + static_cast<int64_t>(r) * nx;
    if (ix1 >= ix0 && static_cast<double>(highest_height(row + ix0, ix1 - ix0 + 1)) > level) return false;
  }
  return true;
}

namespace {

// A worker: waits for a job (spinning a bounded while first), helps with its
// chunks, and waits again until told to exit.
void worker_loop(CutBand* band) {
  const int32_t home = static_cast<int32_t>(band - g_cut_bands);
  uint32_t seen = g_wake.load(std::memory_order_acquire);
  for (;;) {
    // The exit is stored before the wake-up count moves: a worker that
    // starts after it sees it here.
    if (g_exit.load(std::memory_order_acquire)) return;
    uint32_t w = g_wake.load(std::memory_order_acquire);
    const int32_t rounds =
        g_next_job_soon.load(std::memory_order_relaxed) ? kSpinRoundsBeforeNextBatch : kSpinRounds;
    for (int32_t i = 0; i < rounds && w == seen; ++i) {
      cpu_relax();
      w = g_wake.load(std::memory_order_acquire);
    }
    while (w == seen) {
      g_wake.wait(w, std::memory_order_acquire);
      w = g_wake.load(std::memory_order_acquire);
    }
    seen = w;
    if (g_exit.load(std::memory_order_acquire)) return;
    // The wake-up spreads as a tree: each worker on its way wakes two more,
    // so that the calling thread pays for one wake-up per job instead of one
    // per sleeping worker (tens of microseconds each on a busy machine, and
    // on the path of every batch).
    g_wake.notify_one();
    g_wake.notify_one();
    work_on_lanes(home, w);
    work_on_chunks(home);
  }
}

// Runs a job of n chunks (their rows in g_chunks): the workers are woken and
// the calling thread claims chunks like any of them, then waits for the
// chunks others are still cutting. Which thread cuts a chunk does not matter:
// the chunks share no row and each has its own findings. With caller_away
// the calling thread goes on with other work (the next batch) before it
// helps, so the chunks go to the blocks of the threads that start at once:
// a block of its own would wait for it and hold up the job, while it still
// takes whatever a late worker left when it comes back.
void publish_job(int32_t n, bool caller_away = false) {
  g_done.store(0, std::memory_order_relaxed);
  g_job_chunks.store(n, std::memory_order_relaxed);
  const int32_t blocks = g_lanes;
  if (g_band_capacity > g_used_bands) g_used_bands = g_band_capacity;
  const bool workers_only = caller_away && !g_workers.empty();
  auto owns = [&](int32_t b) { return !workers_only || (b < g_band_capacity && g_cut_bands[b].has_worker); };
  int32_t owners = 0;
  for (int32_t b = 0; b < blocks; ++b) owners += owns(b);
  int32_t k = 0;
  for (int32_t b = 0; b < blocks; ++b) {
    const uint64_t begin = static_cast<uint64_t>(static_cast<int64_t>(n) * k / owners);
    k += owns(b);
    const uint64_t end = static_cast<uint64_t>(static_cast<int64_t>(n) * k / owners);
    g_blocks[b].word.store((end << 32) | begin, std::memory_order_release);
  }
  if (!g_workers.empty()) {
    g_next_job_soon.store(caller_away, std::memory_order_relaxed);
    g_wake.fetch_add(1, std::memory_order_release);
    g_wake.notify_one();
  }
}

// Helps with the job's chunks until none is left to claim, then waits for
// the ones others still cut.
void finish_job(int32_t n) {
  // The calling thread's own block is the last band's (it has no worker).
  work_on_chunks(g_lanes - 1);
  int32_t d = g_done.load(std::memory_order_acquire);
  for (int32_t i = 0; i < kSpinRounds && d != n; ++i) {
    cpu_relax();
    d = g_done.load(std::memory_order_acquire);
  }
  while (d != n) {
    g_done.wait(d, std::memory_order_acquire);
    d = g_done.load(std::memory_order_acquire);
  }
}

void run_job(int32_t n) {
  if (n <= 0) return;
  publish_job(n);
  finish_job(n);
}

// Splits lines y0..y0+rows-1, whose work g_row_work holds as differences
// (each window adds its width at its first line and takes it off after its
// last), into count chunks of about the same work, with their findings
// begun. A chunk may be empty (more chunks than lines).
int32_t split_by_work(int32_t y0, int32_t rows, int32_t count) {
  int64_t total = 0;
  for (int32_t r = 0; r < rows; ++r) {
    if (r > 0) g_row_work[r] += g_row_work[r - 1];
    total += g_row_work[r];
  }
  if (count < 1) count = 1;
  int64_t done = 0;
  int32_t row = 0;
  for (int32_t i = 0; i < count; ++i) {
    Chunk& ch = g_chunks[i];
    ch.first_row = y0 + row;
    const double target = static_cast<double>(total) * (i + 1) / count;
    if (i == count - 1) {
      row = rows;
    } else {
      while (row < rows && static_cast<double>(done + g_row_work[row]) <= target) done += g_row_work[row++];
    }
    ch.last_row = y0 + row - 1;
    begin_findings(g_band_findings[i]);
  }
  return count;
}

// Merges the n findings of queued steps or blocks (with their marks when
// `marks`), and tells how many of the steps or blocks lowered a cell. Their
// results were read (as empty) when they were queued; the caller's current
// result stays what it is.
int64_t take_in_findings(BandFindings* f, int32_t n, bool marks) {
  const StepResult keep = g_step_result;
  uint64_t cut_bits[kMaxQueuedSteps / 64] = {};
  for (int32_t i = 0; i < n; ++i) {
    merge_findings(f[i]);
    for (int32_t w = 0; w < kMaxQueuedSteps / 64; ++w) cut_bits[w] |= f[i].steps_cut[w];
  }
  if (marks)
    for (int32_t i = 0; i < n; ++i) apply_marks(f[i]);
  int64_t cut_count = 0;
  for (uint64_t w : cut_bits) cut_count += __builtin_popcountll(w);
  const int32_t cut = g_step_result.cut;
  g_step_result = keep;
  if (cut) link_mark_work_shaped();
  return cut_count;
}

// Takes in the oldest batch out once every lane is past it. Until then the
// calling thread cuts lanes (its own first) of any batch out: it waits here
// only while the lanes are behind it.
void take_in_batch() {
  const uint32_t b = g_batches_in.value;
  const int32_t home = g_lanes - 1;
  while (!batch_cut(b)) {
    if (cut_some_lane(home, g_batches_out.value.load(std::memory_order_relaxed))) continue;
    // The lanes left are being cut: a short spin, then sleep until a
    // lane's batch is done.
    bool cut = false;
    for (int32_t i = 0; i < kSpinRounds && !(cut = batch_cut(b)); ++i) cpu_relax();
    if (cut) break;
    g_caller_waits.value.store(1, std::memory_order_seq_cst);
    const uint32_t done = g_lane_batches.value.load(std::memory_order_seq_cst);
    if (!batch_cut(b)) g_lane_batches.value.wait(done, std::memory_order_seq_cst);
    g_caller_waits.value.store(0, std::memory_order_relaxed);
  }
  StepQueue& q = g_queues[b % kRingQueues];
  g_queued_steps += q.count;
  g_queued_cut_steps +=
      take_in_findings(&g_lane_findings.value[(b % kRingQueues) * static_cast<uint32_t>(g_lanes)], g_lanes, false);
  q.count = 0;
  ++g_batches_in.value;
}

// Every batch out cut and taken in.
void take_in_batches() {
  while (g_batches_in.value != g_batches_out.value.load(std::memory_order_relaxed)) take_in_batch();
  g_lanes_busy.value.store(false, std::memory_order_relaxed);
  g_flight = nullptr;
}

// The queue steps join (g_fill) to the lanes, which start on it at once;
// steps then join the next queue. Batches cut already are taken in now; past
// the queues the ring holds (one without workers, where the calling thread
// cuts each batch before it launches the next but one) the oldest is waited
// for.
void launch() {
  StepQueue& q = *g_fill;
  for (std::atomic<uint8_t>& s : q.segments) s.store(0, std::memory_order_relaxed);
  for (std::atomic<uint8_t>& s : q.made) s.store(0, std::memory_order_relaxed);
  q.templ = -1;
  if (g_band_capacity > g_used_bands) g_used_bands = g_band_capacity;
  g_flight = &q;
  if (!g_lanes_busy.value.load(std::memory_order_relaxed)) g_lanes_busy.value.store(true, std::memory_order_relaxed);
  // The findings begin here, with what the run holds now (which the calling
  // thread goes on writing while the lanes cut).
  const uint32_t out = g_batches_out.value.load(std::memory_order_relaxed) + 1;
  BandFindings* lanes = &g_lane_findings.value[((out - 1) % kRingQueues) * static_cast<uint32_t>(g_lanes)];
  for (int32_t l = 0; l < g_lanes; ++l) begin_findings(lanes[l]);
  g_batches_out.value.store(out, std::memory_order_release);
  if (!g_workers.empty()) {
    const bool soon = g_ctx.batch != 0;
    if (g_next_job_soon.load(std::memory_order_relaxed) != soon) g_next_job_soon.store(soon, std::memory_order_relaxed);
    g_wake.fetch_add(1, std::memory_order_release);
    g_wake.notify_one();
  }
  while (g_batches_in.value != out && batch_cut(g_batches_in.value)) take_in_batch();
  const uint32_t ahead = g_workers.empty() ? 1 : kRingQueues - 1;
  while (out - g_batches_in.value > ahead) take_in_batch();
  // The next queue is free now.
  g_fill = &g_queues[out % kRingQueues];
}

// Fewer cells than this are cut on the calling thread: waking the workers
// costs more than they would save.
constexpr int64_t kMinParallelCells = 4096;

// The workers a whole block's lines may use, started at the first block that
// wants them (the fast run starts none of its own). False: the calling
// thread cuts alone.
bool block_workers();

// A queue of blocks to the bands: their lines split into chunks of about the
// same number of window cells, each cut for every block in block order.
void launch_blocks(BlockQueue& q) {
  int32_t y0 = INT_MAX, y1 = INT_MIN;
  for (const QueuedBlock& b : q.blocks) {
    y0 = std::min(y0, b.first);
    y1 = std::max(y1, b.last);
  }
  const int32_t rows = y1 - y0 + 1;
  g_row_work.assign(static_cast<size_t>(rows) + 1, 0);
  for (const QueuedBlock& b : q.blocks) {
    g_row_work[b.first - y0] += b.width;
    g_row_work[b.last - y0 + 1] -= b.width;
  }
  // Pieces of at least about kMinParallelCells / 2 cells, as a block cut on
  // its own is split.
  int32_t count = 1;
  if (block_workers()) {
    count = g_band_capacity * kChunksPerBand;
    const int64_t by_size = q.cells / (kMinParallelCells / 2);
    if (count > by_size) count = static_cast<int32_t>(by_size < 1 ? 1 : by_size);
  }
  count = split_by_work(y0, rows, count);
  g_block_flight = &q;
  g_flight_chunks = count;
  g_job = JOB_BLOCKS;
  publish_job(count, g_ctx.batch != 0);
}

// Waits for what the bands cut, and takes in its findings.
void finish_flight() {
  if (g_flight) take_in_batches();
  if (!g_block_flight) return;
  finish_job(g_flight_chunks);
  g_job = JOB_STEP;
  // Queued blocks leave no marks (a block that would waits for none), but
  // what a piece gathered is applied as a block cut on its own applies it.
  g_queued_blocks += static_cast<int64_t>(g_block_flight->blocks.size());
  g_queued_cut_blocks += take_in_findings(g_band_findings.get(), g_flight_chunks, true);
  g_block_flight->blocks.clear();
  g_block_flight->cells = 0;
  g_block_flight = nullptr;
}

// Every queued step cut.
void flush_queue() {
  finish_flight();
  if (g_fill->count > 0) {
    launch();
    finish_flight();
  }
  if (!g_block_fill->blocks.empty()) {
    launch_blocks(*g_block_fill);
    finish_flight();
  }
}

bool steps_pending() { return g_flight != nullptr || g_fill->count > 0; }
bool blocks_pending() { return g_block_flight != nullptr || !g_block_fill->blocks.empty(); }

// The grid and pitch the pending steps were queued with.
const StepQueue& pending_queue() { return g_fill->count > 0 ? *g_fill : *g_flight; }

// 1 when the step just prepared in g_ctx can join the queue: a display mode
// that shows the work only at the end, nothing the caller reads after the
// step (volumes, contacts, marks, OUTPUT lengths, a watched cell), and no
// check that could stop the run on it, by a cheap bound on the heights under
// its window.
bool step_may_wait(int32_t display_mode) {
  const CellContext& c = g_ctx;
  // Without bands the calling thread cuts the queue alone, as one band does:
  // the batch saves as much there as on one band.
  if (!g_band_findings || link_fast_run()) return false;
  if (display_mode != 3) return false;
  if (!c.batch && c.watched_cell >= 0) return false;
  if (c.sum_volume || c.contact_check || c.penki_marks || c.peak_active) return false;
  if (c.arbor_mode == 1 || c.height_mode == 1 || c.chip_mode == 1) return false;
  if (c.rapid_mode >= 1 && c.rapid_motion) return false;
  if (c.chip_mode >= 2 && g_env.non_cutting_r2 > 0.0) return false;
  if (g_check_modes.spindle >= 1 && link_spindle_stopped()) return false;
  if (link_tool_limit_hit()) return false;
  // The neck, arbor and holder cannot reach the material (their cut would be
  // an alarm), nor can a cell above the depth limit be cut.
  if (c.arbor_mode >= 3 && !c.outer_clear) return false;
  if (c.height_mode >= 2) {
    const double level = c.depth_limit;
    if (!(link_top_z() <= level)) {
      finish_flight();  // the heights are read
      if (!window_not_above(c.z, c.nx, c.ix0, c.ix1, c.iy0, c.iy1, level)) return false;
    }
  }
  return true;
}

// The step the last call of cut_tool_step queued (or found above the work
// after a queued one): its queue, the queue's count after it and the
// template it shares. The next step of the same move whose queue still
// stands so shares its run state without looking again.
struct QueueChain {
  const StepQueue* queue = nullptr;
  int32_t count = 0, templ = -1;
};
QueueChain g_chain;

void note_chain() {
  g_chain.queue = g_fill;
  g_chain.count = g_fill->count;
  g_chain.templ = g_fill->templ;
}

bool chain_holds() {
  return g_chain.queue == g_fill && g_fill->count == g_chain.count && g_chain.templ >= 0 &&
         g_fill->templ == g_chain.templ;
}

// Rows first..last join the rows the queue's windows may reach.
void widen_queue_rows(StepQueue& q, int32_t first, int32_t last) {
  if (q.count == 0) {
    q.first_row = first;
    q.last_row = last;
    return;
  }
  q.first_row = std::min(q.first_row, first);
  q.last_row = std::max(q.last_row, last);
}

// The queue is full: to the lanes.
void launch_full_queue() {
  if (g_block_flight) finish_flight();
  launch();
  // Where the work may be shown between calls, nothing is left being cut.
  if (!g_ctx.batch) finish_flight();
}

void queue_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny, double pitch) {
  StepQueue& q = *g_fill;
  if (!q.steps) {
    q.steps.reset(new CellContext[kMaxQueuedSteps]);
    q.seeds.reset(new StepSeed[kMaxQueuedSteps]);
    q.lines.reset(new StepLines[kMaxQueuedSteps]);
    q.briefs.reset(new StepBrief[kMaxQueuedSteps]);
    q.moves.reset(new LineMove[kMaxQueuedSteps]);
  }
  if (q.count == 0) q.grid = QueueGrid{z, attr, nc_line, nx, ny, pitch};
  widen_queue_rows(q, g_ctx.iy0, g_ctx.iy1);
  q.steps[q.count] = g_ctx;
  q.seeds[q.count].templ = -1;
  q.seeds[q.count].move = -1;
  q.templ = q.count;
  ++q.count;
  if (q.count < kMaxQueuedSteps) {
    note_chain();
    return;
  }
  launch_full_queue();
}

}  // namespace

const double* grid_coord(double pitch, int32_t count) {
  if (pitch != g_coord_pitch || static_cast<int32_t>(g_coord.size()) < count) {
    g_coord.resize(count > 0 ? count : 0);
    for (int32_t i = 0; i < count; ++i) g_coord[i] = i * pitch;
    g_coord_pitch = pitch;
  }
  return g_coord.data();
}

void queue_block(QueuedBlock&& block, int32_t along_columns, double pitch) {
  forget_previous_step();
  if (!g_block_fill->blocks.empty() && g_block_fill->along_columns != along_columns) flush_queue();
  // A queue is cut with the findings of the bands (one piece without them).
  if (!g_band_findings) allocate_cut_bands(g_cut_band_count);
  BlockQueue& q = *g_block_fill;
  if (q.blocks.empty()) {
    // Started before the first block joins: starting them cuts what is queued.
    block_workers();
    q.along_columns = along_columns;
    q.grid = QueueGrid{g_ctx.z, g_ctx.attr, g_ctx.nc_line, g_ctx.nx, g_ctx.ny, pitch};
  }
  q.cells += static_cast<int64_t>(block.last - block.first + 1) * block.width;
  q.blocks.push_back(std::move(block));
  if (static_cast<int32_t>(q.blocks.size()) < kMaxQueuedBlocks && q.cells < kBatchCells) return;
  finish_flight();
  launch_blocks(q);
  g_block_fill = g_block_fill == &g_block_queues[0] ? &g_block_queues[1] : &g_block_queues[0];
  // Where the work may be shown between calls, nothing is left being cut.
  if (!g_ctx.batch) finish_flight();
}

void settle_queues_for_block(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny, double pitch) {
  if (steps_pending()) flush_queue();
  if (!blocks_pending()) return;
  const BlockQueue& q = !g_block_fill->blocks.empty() ? *g_block_fill : *g_block_flight;
  if (!(q.grid == QueueGrid{z, attr, nc_line, nx, ny, pitch}) || envelope_differs())
    flush_queue();
}

void settle_heights() { finish_flight(); }

void begin_findings(BandFindings& f) {
  std::vector<int64_t> marks = std::move(f.marks);
  marks.clear();
  f = BandFindings();
  f.marks = std::move(marks);
  f.needs = g_tool_length_needs;
}

void merge_findings(BandFindings& f) {
  StepResult& s = g_step_result;
  s.cut |= f.cut;
  s.taper_hit |= f.taper_hit;
  s.arbor_hit |= f.arbor_hit;
  s.attachment_hit |= f.attachment_hit;
  s.over_length_hit |= f.over_length_hit;
  s.over_chip_hit |= f.over_chip_hit;
  if (f.contact != 0) s.contact = f.contact;
  s.cut_side = combine_cut_side(s.cut_side, f.cut_side);
  if (f.touched) {
    InterferenceRecord& ir = g_interference_record;
    ir.tool = link_spindle_tool();
    if (f.min_radius < ir.min_radius) {
      ir.min_radius = f.min_radius;
      ir.min_height = f.min_height;
    }
    if (f.max_radius > ir.max_radius) {
      ir.max_radius = f.max_radius;
      ir.max_height = f.max_height;
    }
    link_control_point(ir.position);
  }
  ToolLengthNeeds& n = g_tool_length_needs;
  const ToolLengthNeeds& b = f.needs;
  if (b.stick_out > n.stick_out) n.stick_out = b.stick_out;
  if (b.under_neck > n.under_neck) n.under_neck = b.under_neck;
  if (n.lt != -1.0) {
    if (b.lt == -1.0) {
      n.lt = -1.0;
    } else if (b.lt > n.lt) {
      n.lt = b.lt;
    }
  }
  if (b.lt_slope > n.lt_slope) n.lt_slope = b.lt_slope;
  if (b.flute_length > n.flute_length) n.flute_length = b.flute_length;
  if (b.tip_width > n.tip_width) n.tip_width = b.tip_width;
  if (b.centre_height > n.centre_height) n.centre_height = b.centre_height;
  if (f.alarm_paint) link_set_paint_alarm();
  if (f.watched_cut) link_set_watched_cut();
  link_merge_changed_box(f);
}

void apply_marks(const BandFindings& f) {
  // A band that found an alarm marked its hit cells (with the paint marks,
  // when those are kept, which are cells of the same step).
  const bool hits = f.alarm_paint != 0;
  for (int64_t idx : f.marks) {
    if (hits) note_step_hit_cell(idx);
    int32_t row = static_cast<int32_t>(idx / g_ctx.nx);
    int32_t col = static_cast<int32_t>(idx - static_cast<int64_t>(row) * g_ctx.nx);
    mark_interference_cells(idx, col, row);
  }
}

void add_row_volumes(int32_t rows) {
  double v = 0.0, m = 0.0;
  for (int32_t i = 0; i < rows; ++i) {
    v += g_row_volume[i];
    m += g_row_moment[i];
  }
  g_step_result.removed_volume += v;
  g_step_result.removed_moment += m;
}

}  // namespace engine

using namespace engine;

namespace {

// The band count allocate_cut_bands makes of a requested one. A job's chunk
// count is kept in 16 bits.
int32_t usable_band_count(int32_t count) {
  if (count < 0) return 0;
  return count > 65535 / kChunksPerBand ? 65535 / kChunksPerBand : count;
}

// The settings may change the band count after the bands were made; the
// bands follow at the next run or cut while no worker runs.
void follow_band_count() {
  if (!g_workers.empty()) return;
  if (g_band_findings && g_band_capacity == usable_band_count(g_cut_band_count)) return;
  allocate_cut_bands(g_cut_band_count);
}

}  // namespace

void allocate_cut_bands(int32_t count) {
  stop_cutter_threads();
  count = usable_band_count(count);
  g_band_store.reset(count > 0 ? new CutBand[count] : nullptr);
  g_band_findings.reset(new BandFindings[static_cast<size_t>(count) * kChunksPerBand + 1]);
  g_chunks.reset(new Chunk[static_cast<size_t>(count) * kChunksPerBand + 1]);
  g_blocks.reset(new BlockClaim[static_cast<size_t>(count) + 1]);
  g_cut_bands = g_band_store.get();
  g_band_capacity = count;
  g_lanes = count > 1 ? count : 1;
  // No batch is out (stopping the threads cut the queues): every lane starts
  // at the next.
  g_lane_claims.value.reset(new LaneClaim[static_cast<size_t>(g_lanes)]);
  for (int32_t l = 0; l < g_lanes; ++l)
    g_lane_claims.value[l].word.store(g_batches_out.value.load(std::memory_order_relaxed), std::memory_order_relaxed);
  g_lane_findings.value.reset(new BandFindings[static_cast<size_t>(g_lanes) * kRingQueues]);
  g_cut_band_count = count;
  g_cut_worker_count = count > 0 ? count - 1 : 0;
  forget_usage();
}

void free_cut_bands() {
  stop_cutter_threads();
  g_band_store.reset();
  g_band_findings.reset();
  g_chunks.reset();
  g_blocks.reset();
  g_lane_claims.value.reset();
  g_lane_findings.value.reset();
  g_cut_bands = nullptr;
  g_band_capacity = 0;
  g_lanes = 1;
}

CutterUsage cutter_usage() {
  CutterUsage u;
  u.bands = g_used_bands;
  u.workers = g_used_workers;
  u.threads = __builtin_popcountll(g_used_lanes.load(std::memory_order_relaxed));
  u.queued_steps = g_queued_steps;
  u.queued_cut_steps = g_queued_cut_steps;
  u.seeded_steps = g_seeded_steps;
  u.queued_blocks = g_queued_blocks;
  u.queued_cut_blocks = g_queued_cut_blocks;
  return u;
}

void set_cutter_thread_limit(int32_t limit) { g_thread_limit = limit; }

int32_t cutter_threads_running() { return static_cast<int32_t>(g_workers.size()); }

void start_cutter_threads() {
  stop_cutter_threads();
  follow_band_count();
  // The calling thread cuts too: one worker fewer than the processors. The
  // blocks of the bands beyond them go to the threads that run, chunk by
  // chunk, as a late worker's do.
  const int32_t workers = std::min(g_band_capacity > 0 ? g_band_capacity - 1 : 0, usable_processors() - 1);
  g_exit.store(0, std::memory_order_relaxed);
  for (int32_t i = 0; i < g_band_capacity; ++i) {
    CutBand& b = g_cut_bands[i];
    b.has_worker = 0;
    if (i >= workers) continue;
    if (g_thread_limit >= 0 && static_cast<int32_t>(g_workers.size()) >= g_thread_limit) continue;
    b.has_worker = 1;
    try {
      g_workers.push_back(Worker{std::thread(worker_loop, &b), &b});
    } catch (const std::system_error&) {
      // Its share goes to the threads that run.
      b.has_worker = 0;
    }
  }
  if (static_cast<int32_t>(g_workers.size()) > g_used_workers) g_used_workers = static_cast<int32_t>(g_workers.size());
}

void flush_cut_steps() { flush_queue(); }

namespace {

// Workers started by a whole-block cut (the fast run starts none of its own)
// stay parked between blocks; they must be joined before the program's
// statics go, or a joinable thread ends the program.
void stop_threads_at_exit() { stop_cutter_threads(); }

}  // namespace

namespace engine {
namespace {

bool block_workers() {
  if (g_cut_band_count == 0 || g_band_capacity <= 1) return false;
  if (g_workers.empty() && g_thread_limit != 0) {
    static bool exit_hook = false;
    if (!exit_hook) {
      exit_hook = true;
      std::atexit(stop_threads_at_exit);
    }
    start_cutter_threads();
  }
  return !g_workers.empty();
}

}  // namespace
}  // namespace engine

void engine::cut_lines(int32_t first, int32_t last, int64_t cells, LineCutter fn, void* ctx) {
  forget_previous_step();
  if (first > last) return;
  follow_band_count();
  const int32_t lines = last - first + 1;
  // A block cut on its own wakes the bands only for as many cells as a step
  // cut on its own does (queued blocks share one wake-up).
  const bool split = cells >= std::max(kMinParallelCells, g_band_min_cells) && lines > 1 && block_workers();
  if (!split) {
    note_lane(g_lanes - 1);
    begin_findings(g_inline_findings);
    fn(ctx, first, last, g_inline_findings);
    merge_findings(g_inline_findings);
    apply_marks(g_inline_findings);
    return;
  }
  // Lines are independent (a walk reads and writes only its own line), so
  // any split gives the same cells; findings merge in line order.
  // Pieces of at least about kMinParallelCells / 2 cells: more of them cost
  // more in claims than they save in balance.
  int32_t count = g_band_capacity * kChunksPerBand;
  const int64_t by_size = cells / (kMinParallelCells / 2);
  if (count > by_size) count = static_cast<int32_t>(by_size);
  if (count > lines) count = lines;
  if (count < 2) count = 2;
  int32_t next = first;
  for (int32_t i = 0; i < count; ++i) {
    g_chunks[i].first_row = next;
    g_chunks[i].last_row = first + static_cast<int32_t>(static_cast<int64_t>(lines) * (i + 1) / count) - 1;
    next = g_chunks[i].last_row + 1;
    begin_findings(g_band_findings[i]);
  }
  g_line_fn = fn;
  g_line_ctx = ctx;
  g_job = JOB_LINES;
  run_job(count);
  g_job = JOB_STEP;
  g_line_fn = nullptr;
  g_line_ctx = nullptr;
  for (int32_t i = 0; i < count; ++i) merge_findings(g_band_findings[i]);
  for (int32_t i = 0; i < count; ++i) apply_marks(g_band_findings[i]);
}

void stop_cutter_threads() {
  flush_queue();
  if (!g_workers.empty()) {
    g_exit.store(1, std::memory_order_release);
    g_wake.fetch_add(1, std::memory_order_release);
    g_wake.notify_all();
    for (Worker& w : g_workers) {
      if (w.thread.joinable()) w.thread.join();
      w.band->has_worker = 0;
    }
    g_exit.store(0, std::memory_order_relaxed);
  }
  g_workers.clear();
}

int32_t cut_row_band(CutBand* band) {
  if (band->has_worker) {
    worker_loop(band);
    return 0;
  }
  cut_rows(CUTTER_BAND, band->first_row, band->last_row, findings_of(band));
  return 0;
}

namespace {

// Makes every page of a new work's layers resident on the calling thread. A
// layer page that was never written is the shared zero page: the first write
// to it, from one of several cutting threads, costs a fault and a TLB
// shootdown on every processor the run uses (seconds over a fresh fine
// grid), where one pass here costs a few milliseconds once per work.
void make_layers_resident(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny) {
  static const void* last[3] = {nullptr, nullptr, nullptr};
  static int64_t last_cells = -1;
  const int64_t cells = nx > 0 && ny > 0 ? static_cast<int64_t>(nx) * ny : 0;
  if (last[0] == z && last[1] == attr && last[2] == nc_line && last_cells == cells) return;
  last[0] = z, last[1] = attr, last[2] = nc_line, last_cells = cells;
  auto touch = [](void* p, int64_t bytes) {
    if (!p) return;
    volatile unsigned char* b = static_cast<unsigned char*>(p);
    for (int64_t i = 0; i < bytes; i += 4096) b[i] = b[i];
  };
  touch(z, cells * static_cast<int64_t>(sizeof(float)));
  touch(attr, cells);
  touch(nc_line, cells * static_cast<int64_t>(sizeof(int32_t)));
}

}  // namespace

void set_cutter_model(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                      int32_t last_col, int32_t last_row, double cell_area) {
  make_layers_resident(z, attr, nc_line, nx, ny);
  g_ctx.z = z;
  g_ctx.attr = attr;
  g_ctx.nc_line = nc_line;
  g_ctx.nx = nx;
  g_ctx.ny = ny;
  g_ctx.last_col = last_col;
  g_ctx.last_row = last_row;
  g_ctx.cell_area = cell_area;
}

namespace {

void set_step_fields(CellContext& c, int32_t display_mode, int32_t left_present, int32_t right_present, int32_t ix0,
                     int32_t ix1, int32_t left_start, int32_t right_start, int32_t contact_check,
                     const double* tool_pos, double corner_centre_z, int32_t direction, float depth_limit) {
  c.display_mode = display_mode;
  c.left_present = left_present;
  c.right_present = right_present;
  c.ix0 = ix0;
  c.ix1 = ix1;
  c.left_start = left_start;
  c.right_start = right_start;
  c.contact_check = contact_check;
  c.tool_x = tool_pos[0];
  c.tool_y = tool_pos[1];
  c.tip_z = tool_pos[2];
  c.corner_centre_z = corner_centre_z;
  c.direction = direction;
  c.depth_limit = depth_limit;
}

}  // namespace

void set_cutter_step(int32_t display_mode, int32_t left_present, int32_t right_present,
                     int32_t ix0, int32_t ix1, int32_t left_start, int32_t right_start,
                     int32_t contact_check, const double* tool_pos, double corner_centre_z,
                     int32_t direction, float depth_limit) {
  set_step_fields(g_ctx, display_mode, left_present, right_present, ix0, ix1, left_start, right_start,
                  contact_check, tool_pos, corner_centre_z, direction, depth_limit);
}

int32_t get_tool_cell_window(const double* pos, double radius, double pitch, int32_t nx,
                             int32_t ny, int32_t direction, double dx, double dy,
                             int32_t* ix0, int32_t* ix1, int32_t* iy0, int32_t* iy1) {
  // Upper bounds round down, not toward zero: a tool centre within one pitch
  // left of (or below) the grid origin must not reach column (or row) 0.
  *ix0 = direction == 1 ? ceil_to_int((pos[0] - dx) / pitch) : ceil_to_int((pos[0] - radius) / pitch);
  if (*ix0 >= nx) return 0;
  *ix1 = direction == -1 ? floor_to_int((pos[0] - dx) / pitch) : floor_to_int((pos[0] + radius) / pitch);
  if (*ix1 < 0) return 0;
  *iy0 = direction == 2 ? ceil_to_int((pos[1] - dy) / pitch) : ceil_to_int((pos[1] - radius) / pitch);
  if (*iy0 >= ny) return 0;
  *iy1 = direction == -2 ? floor_to_int((pos[1] - dy) / pitch) : floor_to_int((pos[1] + radius) / pitch);
  if (*iy1 < 0) return 0;
  return 1;
}

void record_interference(double r2, double contact_z, double tip_z) {
  InterferenceRecord& ir = g_interference_record;
  ir.tool = link_spindle_tool();
  double r = std::sqrt(r2);
  if (r < ir.min_radius) {
    ir.min_radius = r;
    ir.min_height = contact_z - tip_z;
  }
  if (r > ir.max_radius) {
    ir.max_radius = r;
    ir.max_height = contact_z - tip_z;
  }
  link_control_point(ir.position);
}

void mark_interference_cells(int64_t cell, int32_t column, int32_t row) {
  uint8_t* a = g_ctx.attr;
  const int32_t nx = g_ctx.nx;
  for (int32_t r = row - 1; r <= row + 1; ++r) {
    if (r < 0 || r > g_ctx.last_row) continue;
    for (int32_t c = column - 1; c <= column + 1; ++c) {
      if (c < 0 || c > g_ctx.last_col) continue;
      a[cell + static_cast<int64_t>(r - row) * nx + (c - column)] |= 0x01;
    }
  }
}

void stamp_cell_line(int32_t* slot) { *slot = link_cell_line_value(); }

void reset_step_result() {
  g_step_result = StepResult();
  clear_step_hit_cells();
  g_interference_record.min_radius = 100000.0;
  g_interference_record.max_radius = 0.0;
}

void reset_dirty_box() { link_reset_changed_box(); }

void reset_engine() {
  // The queued steps belong to a grid that may be gone; the bands must be
  // done with what they cut.
  g_fill->count = 0;
  g_fill->templ = -1;
  g_block_fill->blocks.clear();
  g_block_fill->cells = 0;
  finish_flight();
  free_cut_bands();
  forget_usage();
  g_cut_band_count = 0;
  g_cut_worker_count = 0;
  g_thread_limit = -1;
  g_blocks_may_wait = 0;
  g_step_follows_previous = 0;
  g_step_of_same_move = 0;
  g_chain = QueueChain();
  forget_previous_step();
  g_step_result = StepResult();
  g_interference_record = InterferenceRecord();
  g_tool_length_needs = ToolLengthNeeds();
  g_ctx = CellContext();
  g_env = Envelope();
  forget_envelope_source();
}

namespace {

// Direction code of a step: non-zero only for a straight level move along
// one axis (dx and dy as settle_step leaves them: a line turned onto an axis
// keeps its code). A straight move is the same whatever plane its arcs
// would take: the plane does not decide.
int32_t step_direction(int32_t motion_type, double dx, double dy, double dz) {
  if (motion_type != 0 && motion_type != 1) return 0;
  if (settled(dz) != 0.0) return 0;
  if (dx != 0.0 && dy == 0.0) return dx > 0.0 ? 1 : -1;
  if (dy != 0.0 && dx == 0.0) return dy > 0.0 ? 2 : -2;
  return 0;
}

// The step's X and Y motion as the difference of its settled ends
// (link_tool_tip), so that the step's start is where the previous step's
// tip was settled and a motion that is only rounding noise is none.
void settle_step(double& dx, double& dy) {
  double tip[3];
  link_tool_tip(tip, 0.0);
  dx = tip[0] - settled(tip[0] - dx);
  dy = tip[1] - settled(tip[1] - dy);
}

// Window radius: the widest part of the tool that can reach below the top.
double window_radius(const double* pos, double top_z, int32_t contact) {
  const Envelope& t = g_env;
  const int32_t arbor = g_check_modes.arbor;
  const double out_shift = g_tool_length_needs.stick_out - t.profile_height[0];
  if (t.square_holder && arbor >= 1) {
    for (int32_t j = t.holder_steps; j >= 1; --j) {
      double bottom = pos[2] + t.holder_bottom[j - 1] + (arbor == 1 ? out_shift : 0.0);
      if (bottom < top_z) return t.holder_half_width[j];
    }
  }
  if (t.arbor_defined && arbor >= 1) {
    for (int32_t k = t.arbor_steps; k >= 1; --k) {
      double bottom = pos[2] + t.profile_height[k - 1] + (arbor == 1 ? out_shift : 0.0);
      if (bottom < top_z) {
        if (t.arbor_kind == 2 && t.arbor_taper_flag[k - 1]) return t.profile_radius[k + 1];
        return t.profile_radius[k];
      }
    }
  }
  if (arbor >= 1) {
    if (contact && t.cutting_radius == t.outer_radius) return t.check_radius;
    return t.outer_radius;
  }
  return contact ? t.check_radius : t.cutting_radius;
}

// The window of a swept step: the box of the windows at both ends of the
// step (one that misses the grid left out), and along an arc those at the
// arc's points farthest in X and Y. Kept out of line, so that the steps of
// every other tool take the window as they did.
__attribute__((noinline)) int32_t swept_cell_window(double radius, double pitch, int32_t nx, int32_t ny, double dx,
                                                    double dy, int32_t* ix0, int32_t* ix1, int32_t* iy0,
                                                    int32_t* iy1) {
  int32_t here = get_tool_cell_window(g_tool_pos, radius, pitch, nx, ny, 0, dx, dy, ix0, ix1, iy0, iy1);
  auto take = [&](const double* at) {
    int32_t b[4];
    if (!get_tool_cell_window(at, radius, pitch, nx, ny, 0, 0.0, 0.0, &b[0], &b[1], &b[2], &b[3])) return;
    if (here) {
      b[0] = std::min(b[0], *ix0);
      b[1] = std::max(b[1], *ix1);
      b[2] = std::min(b[2], *iy0);
      b[3] = std::max(b[3], *iy1);
    }
    *ix0 = b[0];
    *ix1 = b[1];
    *iy0 = b[2];
    *iy1 = b[3];
    here = 1;
  };
  const double before[3] = {g_tool_pos[0] - dx, g_tool_pos[1] - dy, g_tool_pos[2]};
  take(before);
  if (g_ctx.swept_arc) {
    const ArcPath& a = g_ctx.arc;
    static const double kAxes[4][2] = {{1.0, 0.0}, {0.0, 1.0}, {-1.0, 0.0}, {0.0, -1.0}};
    for (const auto& u : kAxes) {
      if (arc_angle_of(a, u[0], u[1]) > a.sweep) continue;
      const double at[3] = {a.cx + a.r * u[0], a.cy + a.r * u[1], g_tool_pos[2]};
      take(at);
    }
  }
  return here;
}

void size_row_sums(int32_t rows) {
  if (static_cast<int32_t>(g_row_volume.size()) < rows) {
    g_row_volume.resize(rows);
    g_row_moment.resize(rows);
  }
}

}  // namespace

namespace {

// The step's window (clamped to the grid), its centre columns and its tool
// position into c.
void frame_step(CellContext& c, int32_t ix0, int32_t ix1, int32_t iy0, int32_t iy1, double pitch, int32_t last_col,
                int32_t display_mode, int32_t contact, const double* pos, double corner_centre_z, int32_t direction,
                double dx, double dy, float depth_limit) {
  const int32_t centre = floor_to_int(pos[0] / pitch);
  const int32_t left_present = centre >= 0;
  const int32_t left_start = centre < last_col ? centre : last_col;
  const int32_t right_present = centre + 1 <= last_col;
  const int32_t right_start = centre + 1 > 0 ? centre + 1 : 0;
  c.iy0 = iy0;
  c.iy1 = iy1;
  c.step_dx = dx;
  c.step_dy = dy;
  set_step_fields(c, display_mode, left_present, right_present, ix0, ix1, left_start, right_start, contact, pos,
                  corner_centre_z, direction, depth_limit);
}

// The window of radius around pos, clamped to the grid: false when it misses
// the grid or has no cell.
// A window clamped to the grid: false when it has no cell. A window of no
// width (a reach below zero) has no cell to cut; its rows would run
// backwards through the sums and the queue.
bool clamp_window(int32_t nx, int32_t ny, int32_t last_col, int32_t last_row, int32_t* ix0, int32_t* ix1,
                  int32_t* iy0, int32_t* iy1) {
  if (*ix0 < 0) *ix0 = 0;
  if (*iy0 < 0) *iy0 = 0;
  if (*ix1 >= nx) *ix1 = last_col;
  if (*iy1 >= ny) *iy1 = last_row;
  return *ix0 <= *ix1 && *iy0 <= *iy1;
}

bool clamped_window(const double* pos, double radius, double pitch, int32_t nx, int32_t ny, int32_t last_col,
                    int32_t last_row, int32_t direction, double dx, double dy, int32_t* ix0, int32_t* ix1,
                    int32_t* iy0, int32_t* iy1) {
  return get_tool_cell_window(pos, radius, pitch, nx, ny, direction, dx, dy, ix0, ix1, iy0, iy1) &&
         clamp_window(nx, ny, last_col, last_row, ix0, ix1, iy0, iy1);
}

}  // namespace

// Steps 3 to 11 of a band-cutter step, shared with the radius mill. Returns 0
// when nothing is to be cut.
int32_t engine::prepare_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                             int32_t last_col, int32_t last_row, double pitch, double cell_area,
                             int32_t display_mode, int32_t step_no, int32_t direction, double dx,
                             double dy, bool envelope_current, bool swept) {
  reset_step_result();
  if (display_mode == 1 || (display_mode == 2 && step_no == 1)) reset_dirty_box();
  if (!envelope_current) load_envelope();
  link_tool_tip(g_tool_pos, g_env.z_shift);
  float depth_limit = 0.0f;
  if (g_check_modes.height > 0) depth_limit = static_cast<float>(g_tool_pos[2] + g_env.flute_length);
  const double top_z = link_top_z();
  if (g_tool_pos[2] > top_z) return 0;
  const int32_t contact =
      link_optimize_run() || (link_motion_type() == 0 && !link_fast_run() && g_check_modes.clearance_mode != 0);
  double radius = window_radius(g_tool_pos, top_z, contact);
  const int32_t arbor = g_check_modes.arbor;
  const bool outer_may_clear = !contact && arbor != 1 && link_tool_shape() != 9;
  const double cutting_reach = std::sqrt(g_env.side_r2 > 0.0 ? g_env.side_r2 : 0.0) + 1e-6;
  // Where neither neck nor arbor nor holder can reach the material under the
  // window (cut or checked alike), only the cutting part counts: the window
  // shrinks to it and the half-rows end with it. The OUTPUT lengths of the
  // arbor check and the contact search look beyond it, and the radius mill
  // has its own rules. Without the arbor check, or with the work's top below
  // the lowest outer part, that is known before the window is: the smaller
  // window is the only one taken (it lies within the larger, so it misses
  // the grid wherever that one does).
  const double outer_level = g_tool_pos[2] + g_env.lowest_outer;
  int32_t outer_clear = 0;
  if (outer_may_clear && (arbor == 0 || top_z <= outer_level)) {
    outer_clear = 1;
    if (cutting_reach < radius) radius = cutting_reach;
  }
  int32_t ix0, ix1, iy0, iy1;
  auto window = [&] {
    return (swept ? swept_cell_window(radius, pitch, nx, ny, dx, dy, &ix0, &ix1, &iy0, &iy1)
                  : get_tool_cell_window(g_tool_pos, radius, pitch, nx, ny, direction, dx, dy, &ix0, &ix1, &iy0,
                                         &iy1)) &&
           clamp_window(nx, ny, last_col, last_row, &ix0, &ix1, &iy0, &iy1);
  };
  if (!window()) return 0;
  if (outer_may_clear && !outer_clear) {
    finish_flight();  // the heights are read
    outer_clear = window_not_above(z, nx, ix0, ix1, iy0, iy1, outer_level);
  }
  if (outer_clear && cutting_reach < radius) {
    radius = cutting_reach;
    if (!window()) return 0;
  }
  set_cutter_model(z, attr, nc_line, nx, ny, last_col, last_row, cell_area);
  g_ctx.coord = grid_coord(pitch, nx > ny ? nx : ny);
  g_ctx.swept = swept ? 1 : 0;
  frame_step(g_ctx, ix0, ix1, iy0, iy1, pitch, last_col, display_mode, contact, g_tool_pos,
             g_tool_pos[2] + g_env.corner_centre_height, direction, dx, dy, depth_limit);
  load_run_context(display_mode);
  g_ctx.outer_clear = outer_clear;
  size_row_sums(iy1 - iy0 + 1);
  return 1;
}

namespace engine {
namespace {

// The run state a step of the band cutter reads besides its own position, as
// load_run_context and the model leave it: two steps that agree on it make
// the same context from the same position.
bool same_run_state(const CellContext& a, const CellContext& b) {
  return a.z == b.z && a.attr == b.attr && a.nc_line == b.nc_line && a.nx == b.nx && a.ny == b.ny &&
         a.last_col == b.last_col && a.last_row == b.last_row && a.cell_area == b.cell_area && a.coord == b.coord &&
         a.display_mode == b.display_mode && a.arbor_mode == b.arbor_mode && a.rapid_mode == b.rapid_mode &&
         a.height_mode == b.height_mode && a.chip_mode == b.chip_mode && a.rapid_motion == b.rapid_motion &&
         a.fast_run == b.fast_run && a.optimizing == b.optimizing && a.sum_volume == b.sum_volume &&
         a.torque == b.torque && a.peak_active == b.peak_active && a.peak_min_height == b.peak_min_height &&
         a.peak_reach == b.peak_reach && a.peak_factor == b.peak_factor && a.penki_marks == b.penki_marks &&
         a.line_value == b.line_value && a.batch == b.batch && a.watched_cell == b.watched_cell &&
         a.watched_level_only == b.watched_level_only && a.watched_height == b.watched_height &&
         a.stride == b.stride && a.bottom_z == b.bottom_z && a.screen == b.screen &&
         a.points_later == b.points_later && a.screen_count == b.screen_count && a.length_needs == b.length_needs;
}

// A result-mode step that joins the queue after a whole step of the same run
// state (the queue's template) and whose window cannot miss the grid: the
// calling thread takes only its position and motion, and the lanes make its
// context from the template's (expand_seed), as prepare_step would have
// made it. False, with nothing queued, where the step must take the long
// way: another run state, a window that may leave the grid or that only the
// heights under it can shrink, or a check that the heights decide.
// With known_state the step is the next of the move of the step queued
// last (chain_holds): its run state is that one's.
// The step's XY motion, as link_step_motion gives it.
struct StepMotion {
  double x = 0.0, y = 0.0;
  int32_t zero = 1;
};

// The control point of step i of a line walk.
inline void line_point(const LineWalk& w, int64_t i, double* p) {
  for (int a = 0; a < 3; ++a) p[a] = i == w.n ? w.to[a] : w.from[a] + i * w.step[a];
}

// Step i of a line walk as the step records would give it: the tip less the
// tool's Z shift (link_tool_tip), the motion (link_step_motion), the settled
// motion (settle_step) and the direction code.
struct LineStep {
  double pos[3];
  StepMotion motion;
  double dx, dy;
  int32_t direction;
};
inline void line_step_at(const LineWalk& w, const double* prev, const double* p, LineStep& s) {
  double tip[3];
  frame_tip(w.frame, p, tip);
  std::memcpy(s.pos, tip, sizeof s.pos);
  s.pos[w.z_axis] -= w.z_shift;
  s.motion = StepMotion{p[0] - prev[0], p[1] - prev[1], p[0] == prev[0] && p[1] == prev[1]};
  s.dx = tip[0] - settled(tip[0] - (p[0] - prev[0]));
  s.dy = tip[1] - settled(tip[1] - (p[1] - prev[1]));
  s.direction = step_direction(w.motion_type, s.dx, s.dy, p[2] - prev[2]);
}

// Step k of a line walk, from the walk's points before and at it (prev, p).
inline void line_step_of(const LineWalk& w, int64_t k, double* prev, double* p, LineStep& s) {
  line_point(w, k - 1, prev);
  line_point(w, k, p);
  line_step_at(w, prev, p, s);
}

// Step k of a line walk as the last one taken: the results reset and the
// tool where it stands, as every step taken leaves them.
inline void leave_line_step(const LineWalk& w, int64_t k, double* prev, double* p, LineStep& s) {
  line_step_of(w, k, prev, p, s);
  reset_step_result();
  std::memcpy(g_tool_pos, s.pos, sizeof g_tool_pos);
  forget_previous_step();
}

// The seed of step i of a level line handed over whole, as seed_step_at
// makes it for that step.
void seed_of_line_step(const LineMove& m, int64_t i, StepSeed& seed) {
  double prev[3], p[3];
  LineStep st;
  line_step_of(m.walk, i, prev, p, st);
  seed.templ = m.templ;
  seed.direction = st.direction;
  seed.move_zero = st.motion.zero;
  seed.depth_limit = m.depth_limit;
  std::memcpy(seed.tool, st.pos, sizeof seed.tool);
  seed.corner_centre_z = m.corner_centre_z;
  seed.dx = st.dx;
  seed.dy = st.dy;
  seed.move_x = st.motion.x;
  seed.move_y = st.motion.y;
  seed.radius = m.radius;
}

// The queue's template for a seeded step of this grid in display mode 3,
// or null where no step may join the queue seeded now.
const CellContext* seed_template(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny, int32_t last_col,
                                 int32_t last_row, double pitch, double cell_area, int32_t display_mode) {
  const StepQueue& q = *g_fill;
  if (display_mode != 3 || q.count == 0 || q.templ < 0 || link_fast_run()) return nullptr;
  if (!(q.grid == QueueGrid{z, attr, nc_line, nx, ny, pitch})) return nullptr;
  const CellContext& t = q.steps[q.templ];
  if (t.cell_area != cell_area || t.last_col != last_col || t.last_row != last_row) return nullptr;
  return &t;
}

// No contact search (it is never queued), and the neck, arbor and holder
// known to stay above the work by the tip's height (pos[2]) alone under a
// work top of top_z.
inline bool seed_clear(const double* pos, double top_z) {
  if (link_optimize_run() || (link_motion_type() == 0 && g_check_modes.clearance_mode != 0)) return false;
  const int32_t arbor = g_check_modes.arbor;
  return !(arbor == 1 || !(arbor == 0 || top_z <= pos[2] + g_env.lowest_outer));
}

// What a seeded step's window and depth limit take from the tip's height:
// false where the heights decide a check or the window is narrower than a
// cell.
inline bool seed_reach(const CellContext& t, double pitch, const double* pos, double top_z, float& depth_limit,
                       double& radius) {
  depth_limit = 0.0f;
  if (g_check_modes.height > 0) depth_limit = static_cast<float>(pos[2] + g_env.flute_length);
  if (t.height_mode >= 2 && !(top_z <= static_cast<double>(depth_limit))) return false;
  radius = window_radius(pos, top_z, 0);
  const double cutting_reach = std::sqrt(g_env.side_r2 > 0.0 ? g_env.side_r2 : 0.0) + 1e-6;
  if (cutting_reach < radius) radius = cutting_reach;
  return radius >= pitch;
}

// A centre a cell inside the grid: with a reach of a cell at least, the
// window holds the centre's cell whatever the direction code.
inline bool seed_centre_inside(int32_t last_col, int32_t last_row, double pitch, const double* pos) {
  return pos[0] >= pitch && pos[0] <= (last_col - 1) * pitch && pos[1] >= pitch && pos[1] <= (last_row - 1) * pitch;
}

// The rows a seeded step's window may reach: within the radius, or the
// step's motion behind the tool, of the centre.
inline void widen_for_seed(StepQueue& q, int32_t last_row, double pitch, double y, double radius, double dx,
                           double dy) {
  const double reach = std::max(radius, std::max(std::fabs(dx), std::fabs(dy))) + pitch;
  widen_queue_rows(q, std::max(0, floor_to_int((y - reach) / pitch)),
                   std::min(last_row, ceil_to_int((y + reach) / pitch)));
}

// The step that joins the queue last: its count, and the next queue where
// it fills this one (the step after it then shares no chain).
inline void count_queued_steps(StepQueue& q, int32_t k) {
  q.count += k;
  g_seeded_steps += k;
  if (q.count == kMaxQueuedSteps) {
    g_chain = QueueChain();
    launch_full_queue();
  } else {
    note_chain();
  }
}

// The rest of queue_seeded_step, with the queue's template t, the tool tip
// (link_tool_tip) and, for a step of known run state, its motion.
inline bool seed_step_at(const CellContext& t, int32_t last_col, int32_t last_row, double pitch,
                         int32_t display_mode, int32_t direction, double dx, double dy, const double* pos,
                         double top_z, const StepMotion* known_motion) {
  const bool known_state = known_motion != nullptr;
  StepQueue& q = *g_fill;
  if (pos[2] > top_z) {
    // As prepare_step: the results reset, nothing to cut.
    reset_step_result();
    std::memcpy(g_tool_pos, pos, sizeof g_tool_pos);
    forget_previous_step();
    // Its run state is the queued step's only where it shares that one's move.
    if (known_state) note_chain();
    return true;
  }
  if (!seed_clear(pos, top_z)) return false;
  double move_x, move_y;
  int32_t move_zero;
  if (known_state) {
    move_x = known_motion->x, move_y = known_motion->y, move_zero = known_motion->zero;
  } else {
    load_run_context(display_mode);
    if (!same_run_state(g_ctx, t)) return false;
    if (g_check_modes.spindle >= 1 && link_spindle_stopped()) return false;
    if (link_tool_limit_hit()) return false;
    move_x = g_ctx.move_x, move_y = g_ctx.move_y, move_zero = g_ctx.move_zero;
  }
  float depth_limit;
  double radius;
  if (!seed_reach(t, pitch, pos, top_z, depth_limit, radius) || !seed_centre_inside(last_col, last_row, pitch, pos))
    return false;
  reset_step_result();
  std::memcpy(g_tool_pos, pos, sizeof g_tool_pos);
  forget_previous_step();
  StepSeed& seed = q.seeds[q.count];
  seed.templ = q.templ;
  seed.move = -1;
  seed.direction = direction;
  seed.move_zero = move_zero;
  seed.depth_limit = depth_limit;
  std::memcpy(seed.tool, pos, sizeof seed.tool);
  seed.corner_centre_z = pos[2] + g_env.corner_centre_height;
  seed.dx = dx;
  seed.dy = dy;
  seed.move_x = move_x;
  seed.move_y = move_y;
  seed.radius = radius;
  widen_for_seed(q, last_row, pitch, pos[1], radius, dx, dy);
  count_queued_steps(q, 1);
  return true;
}

bool queue_seeded_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny, int32_t last_col,
                       int32_t last_row, double pitch, double cell_area, int32_t display_mode, int32_t direction,
                       double dx, double dy, bool known_state) {
  const CellContext* t = seed_template(z, attr, nc_line, nx, ny, last_col, last_row, pitch, cell_area, display_mode);
  if (!t) return false;
  double pos[3];
  link_tool_tip(pos, g_env.z_shift);
  StepMotion motion;
  if (known_state) link_step_motion(&motion.x, &motion.y, &motion.zero);
  return seed_step_at(*t, last_col, last_row, pitch, display_mode, direction, dx, dy, pos, link_top_z(),
                      known_state ? &motion : nullptr);
}

// Step i of queue q, seeded: its context from its template's and its seed,
// as prepare_step makes it.
void expand_seed(StepQueue& q, int32_t i) {
  StepSeed s = q.seeds[i];
  if (s.move >= 0) {
    const LineMove& m = q.moves[s.move];
    seed_of_line_step(m, m.first + (i - s.move), s);
  }
  CellContext& c = q.steps[i];
  c = q.steps[s.templ];
  int32_t ix0, ix1, iy0, iy1;
  // The seed's test keeps the window on the grid.
  clamped_window(s.tool, s.radius, q.grid.pitch, c.nx, c.ny, c.last_col, c.last_row, s.direction, s.dx, s.dy, &ix0,
                 &ix1, &iy0, &iy1);
  frame_step(c, ix0, ix1, iy0, iy1, q.grid.pitch, c.last_col, c.display_mode, 0, s.tool, s.corner_centre_z,
             s.direction, s.dx, s.dy, s.depth_limit);
  c.swept = 0;
  c.outer_clear = 1;
  c.move_x = s.move_x;
  c.move_y = s.move_y;
  c.move_zero = s.move_zero;
}

}  // namespace
}  // namespace engine

void engine::finish_step(int32_t rows) {
  if (g_ctx.sum_volume) add_row_volumes(rows);
  if (g_step_result.cut) link_mark_work_shaped();
}

void cut_tool_step(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny,
                   int32_t last_col, int32_t last_row, double pitch, double cell_area,
                   int32_t display_mode, int32_t step_no, double dx, double dy, double dz) {
  follow_band_count();
  const bool follows = g_step_follows_previous != 0 && step_no > 1;
  g_step_follows_previous = 0;
  // The run state of the step queued last holds for this one.
  const bool known_state = g_step_of_same_move != 0 && chain_holds();
  g_step_of_same_move = 0;
  g_chain = QueueChain();
  settle_step(dx, dy);
  const int32_t direction = step_direction(link_motion_type(), dx, dy, dz);
  const int32_t shape = link_tool_shape();
  // Queued blocks come before any step.
  if (blocks_pending()) flush_queue();
  // Queued steps are cut with the tool and grid they were queued with. Where
  // they share this step's envelope, g_env is already the current tool's.
  bool envelope_current = false;
  if (steps_pending()) {
    const StepQueue& q = pending_queue();
    envelope_current = shape != 99 && shape != 9 && q.grid == QueueGrid{z, attr, nc_line, nx, ny, pitch} &&
                       (known_state || !envelope_differs());
    if (!envelope_current) flush_queue();
  }
  if (shape == 99 || shape == 9) forget_previous_step();
  if (shape == 99) {
    // The scriber resets only what it writes itself.
    g_step_result.scribed = 0;
    if (link_motion_type() > 0) cut_kegaki_step(z, attr, nc_line, display_mode, step_no);
    return;
  }
  if (shape == 9) {
    cut_radius_mill_step(z, attr, nc_line, nx, ny, last_col, last_row, pitch, cell_area, display_mode, step_no,
                         direction, dx, dy, dz);
    return;
  }
  if (envelope_current && queue_seeded_step(z, attr, nc_line, nx, ny, last_col, last_row, pitch, cell_area,
                                            display_mode, direction, dx, dy, known_state))
    return;
  if (!prepare_step(z, attr, nc_line, nx, ny, last_col, last_row, pitch, cell_area, display_mode, step_no,
                    direction, dx, dy, envelope_current)) {
    forget_previous_step();
    return;
  }

  if (step_may_wait(display_mode)) {
    forget_previous_step();
    queue_step(z, attr, nc_line, nx, ny, pitch);
    return;
  }
  flush_queue();
  const int32_t iy0 = g_ctx.iy0, iy1 = g_ctx.iy1;
  const int64_t window_cells = static_cast<int64_t>(iy1 - iy0 + 1) * (g_ctx.ix1 - g_ctx.ix0 + 1);
  // The bands as allocated: a band count changed while workers run takes
  // effect when they stop.
  if (g_cut_band_count != 0 && g_band_capacity > 0 && !link_fast_run() && window_cells >= g_band_min_cells) {
    const int32_t count = g_band_capacity;
    int32_t first = iy0;
    for (int32_t i = 0; i < count; ++i) {
      CutBand& b = g_cut_bands[i];
      b.first_row = first;
      b.last_row = iy0 + static_cast<int32_t>(static_cast<int64_t>(iy1 - iy0) * (i + 1) / count);
      first = b.last_row + 1;
      g_chunks[i].first_row = b.first_row;
      g_chunks[i].last_row = b.last_row;
      begin_findings(g_band_findings[i]);
    }
    forget_previous_step();
    run_job(count);
    for (int32_t i = 0; i < count; ++i) merge_findings(g_band_findings[i]);
    for (int32_t i = 0; i < count; ++i) apply_marks(g_band_findings[i]);
  } else {
    g_inline_band.first_row = iy0;
    g_inline_band.last_row = iy1;
    g_inline_band.has_worker = 0;
    note_lane(g_lanes - 1);
    begin_findings(g_inline_findings);
    cut_step_rows(iy0, iy1, g_inline_findings, follows);
    merge_findings(g_inline_findings);
    apply_marks(g_inline_findings);
  }
  finish_step(iy1 - iy0 + 1);
}

namespace engine {
namespace {

// Steps first..last of level line m.walk, every one of which is known to
// join the queue seeded with the run state of the step before: each gets
// only its number, and the lanes make its seed (seed_of_line_step). The
// line is straight and level, so every step stands at one height (the same
// window radius, depth limit and corner centre), and its control points go
// one way along each axis from step first to step n - 1: the rows they may
// reach lie within those of these steps and of the last.
void queue_level_line(const LineMove& m, int64_t first, int64_t last, int32_t last_row, double pitch,
                      const double* y_range) {
  StepQueue& q = *g_fill;
  const int32_t slot = q.count;
  q.moves[slot] = m;
  q.moves[slot].first = first;
  const int32_t k = static_cast<int32_t>(last - first + 1);
  for (int32_t j = 0; j < k; ++j) {
    StepSeed& seed = q.seeds[slot + j];
    seed.templ = m.templ;
    seed.move = slot;
  }
  // A step's settled motion differs from the line's step by the settling of
  // its two ends and the rounding of its points, far less than this.
  const double motion = std::max(std::fabs(m.walk.step[0]), std::fabs(m.walk.step[1])) + 1e-9;
  widen_for_seed(q, last_row, pitch, y_range[0], m.radius, motion, motion);
  widen_for_seed(q, last_row, pitch, y_range[1], m.radius, motion, motion);
  count_queued_steps(q, k);
}

// Steps first.. of level line w, as many as may join the queue seeded with
// the run state of the step before (template t) as the step walk takes
// them: the first step not taken (first where none is). prev holds the
// point of the step before it.
int64_t take_level_line(const LineWalk& w, const CellContext& t, int64_t first, int32_t last_col, int32_t last_row,
                        double pitch, double top_z, double* prev) {
  const int64_t n = w.n;
  double p[3];
  LineStep st;
  // Every step at the tip height of the first.
  line_point(w, first, p);
  line_step_at(w, prev, p, st);
  if (st.pos[2] > top_z) {
    // No step cuts: each resets the results and keeps the chain.
    leave_line_step(w, n, prev, p, st);
    note_chain();
    std::memcpy(prev, p, sizeof p);
    return n + 1;
  }
  LineMove m;
  m.walk = w;
  m.templ = g_fill->templ;
  if (!seed_clear(st.pos, top_z) || !seed_centre_inside(last_col, last_row, pitch, st.pos) ||
      !seed_reach(t, pitch, st.pos, top_z, m.depth_limit, m.radius))
    return first;
  m.corner_centre_z = st.pos[2] + g_env.corner_centre_height;
  double kp[3], kprev[3];
  auto inside = [&](int64_t k, LineStep& e) {
    line_step_of(w, k, kprev, kp, e);
    return seed_centre_inside(last_col, last_row, pitch, e.pos);
  };
  // The steps join as long as their centres stay a cell inside the grid.
  // Those from first to the step before n go one way along each axis, so
  // they stay inside up to some step and no further: the last of them
  // inside, then n on its own.
  const int64_t room = std::min<int64_t>(n, first + (kMaxQueuedSteps - g_fill->count) - 1);
  int64_t lo = first, hi = std::min(room, n - 1);
  LineStep e;
  double y_range[2] = {st.pos[1], st.pos[1]};
  if (hi > lo) {
    if (inside(hi, e)) {
      lo = hi;
    } else {
      // Inside at lo, outside at hi.
      while (hi - lo > 1) {
        const int64_t mid = lo + (hi - lo) / 2;
        (inside(mid, e) ? lo : hi) = mid;
      }
      inside(lo, e);
    }
    y_range[0] = std::min(y_range[0], e.pos[1]);
    y_range[1] = std::max(y_range[1], e.pos[1]);
  }
  int64_t last = lo;
  if (lo == n - 1 && room == n && inside(n, e)) {
    last = n;
    y_range[0] = std::min(y_range[0], e.pos[1]);
    y_range[1] = std::max(y_range[1], e.pos[1]);
  }
  // The results the last step leaves.
  leave_line_step(w, last, prev, p, e);
  queue_level_line(m, first, last, last_row, pitch, y_range);
  std::memcpy(prev, p, sizeof p);
  return last + 1;
}

}  // namespace
}  // namespace engine

int64_t queue_line_steps(float* z, uint8_t* attr, int32_t* nc_line, int32_t nx, int32_t ny, int32_t last_col,
                         int32_t last_row, double pitch, double cell_area, const double* from, const double* step,
                         const double* to, int64_t first, int64_t n) {
  // What cut_tool_step looks at before a step of known run state is queued,
  // which no step of the move changes: the bands as allocated, no queued
  // block, the tool, and the queue's grid (a new queue breaks the chain).
  if (first < 2 || first > n || !chain_holds() || blocks_pending()) return first;
  if (g_workers.empty() && !(g_band_findings && g_band_capacity == usable_band_count(g_cut_band_count))) return first;
  const int32_t shape = link_tool_shape();
  if (shape == 99 || shape == 9) return first;
  if (!(g_fill->grid == QueueGrid{z, attr, nc_line, nx, ny, pitch})) return first;
  const CellContext* t = seed_template(z, attr, nc_line, nx, ny, last_col, last_row, pitch, cell_area, 3);
  if (!t) return first;
  const double top_z = link_top_z();
  LineWalk w;
  link_step_frame(w.frame);
  w.z_axis = w.frame.z_axis >= 0 && w.frame.z_axis < 3 ? w.frame.z_axis : 2;
  w.motion_type = link_motion_type();
  w.z_shift = g_env.z_shift;
  std::memcpy(w.from, from, sizeof w.from);
  std::memcpy(w.step, step, sizeof w.step);
  std::memcpy(w.to, to, sizeof w.to);
  w.n = n;
  double prev[3];
  line_point(w, first - 1, prev);
  int64_t i = first;
  if (step[2] == 0.0 && from[2] == to[2]) i = take_level_line(w, *t, first, last_col, last_row, pitch, top_z, prev);
  LineStep st;
  double p[3];
  for (; i <= n; ++i) {
    if (!chain_holds()) break;
    line_point(w, i, p);
    line_step_at(w, prev, p, st);
    // A step that does not join leaves the chain as it was, for the long
    // way it takes in cut_tool_step.
    if (!seed_step_at(*t, last_col, last_row, pitch, 3, st.direction, st.dx, st.dy, st.pos, top_z, &st.motion)) break;
    std::memcpy(prev, p, sizeof p);
  }
  // The records of the last step taken.
  if (i > first) {
    double before[3];
    line_point(w, i - 2, before);
    link_set_step_points(before, prev);
  }
  g_step_follows_previous = 0;
  g_step_of_same_move = 0;
  return i;
}
