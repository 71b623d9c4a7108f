/*
 * Checks the window system by letting small window procedures write what they receive into a
 * shared string log, which the tests compare with an expected list. Time comes from a counter that
 * tests and handlers move by hand, so a timer falls due at an exact, repeatable moment. The
 * fixture builds one visible window and empties its pending paint, its focus and the log before
 * each test, so a test sees just what it causes. Some tests send messages directly, others pump
 * the queue themselves or hand control to the message box or main loop. The last test adds a
 * backend that holds input back until the loop asks for it.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "platform/window.h"
#include "platform/window_enum.h"

namespace {

// The fake time in milliseconds. SetUp puts it at 1000, and nothing becomes due until a test, a
// handler, an idle hook or the backend adds to it.
int32_t g_now = 0;
int32_t fake_clock() { return g_now; }

// Shared by the window procedures and the tests. Creating, focusing or activating a window also
// writes here, so tests clear it right before the step they measure.
std::vector<std::string> g_events;

void record(const std::string& e) { g_events.push_back(e); }

enum : uint32_t { MSG_OUTER = WM_USER + 1, MSG_INNER, MSG_POSTED, MSG_ASK };

// Turns each message of interest into one log entry. The log does not say which window received
// the message, so a test with two windows must tell them apart by order or count.
LResult test_proc(WindowHandle w, uint32_t msg, WParam wp, LParam lp) {
  switch (msg) {
    case WM_CREATE: record("create"); return 0;
    case WM_SIZE: record("size " + std::to_string(wp)); return 0;
    case WM_MOVE: record("move"); return 0;
    case WM_DESTROY: record("destroy"); return 0;
    // A sent message is handled before send_message returns, so "inner" falls between begin and
    // end, while the posted one stays queued. The 7 shows that the handler's result reaches the
    // sender.
    case MSG_OUTER:
      record("outer begin");
      send_message(w, MSG_INNER, 0, 0);
      post_message(w, MSG_POSTED, 0, 0);
      record("outer end");
      return 7;
    case MSG_INNER: record("inner"); return 0;
    case MSG_POSTED: record("posted"); return 0;
    // The box runs before record is called, so anything its own loop dispatches is logged ahead of
    // the "box" entry.
    case MSG_ASK:
      record("box " + std::to_string(message_box(w, "question", "caption", MB_YESNO)));
      return 0;
    // The depth tells who dispatched the tick: 0 for an outer loop, 1 for the loop inside a
    // message box.
    case WM_TIMER: record("timer " + std::to_string(wp) + " depth " + std::to_string(modal_depth())); return 0;
    // Logs the size of the rectangle to repaint, not of the window, which lets a test see how
    // invalid areas were joined.
    case WM_PAINT: {
      PaintInfo p = begin_paint(w);
      record("paint " + std::to_string(p.paint.width()) + "x" + std::to_string(p.paint.height()));
      end_paint(w, p);
      return 0;
    }
    case WM_SETFOCUS: record("setfocus"); return 0;
    case WM_KILLFOCUS: record("killfocus"); return 0;
    // Activation is logged and still passed on, unlike the messages above, so the default handling
    // of it runs too.
    case WM_ACTIVATE: record(loword(wp) == WA_INACTIVE ? "inactive" : "active"); return def_window_proc(w, msg, wp, lp);
    case WM_CAPTURECHANGED: record("capturechanged"); return 0;
    case WM_KEYDOWN: record("keydown " + std::to_string(wp)); return 0;
    case WM_CHAR: record("char " + std::string(1, static_cast<char>(wp))); return 0;
    default: return def_window_proc(w, msg, wp, lp);
  }
}

// Paints without begin_paint: the loop must not offer WM_PAINT forever.
LResult lazy_paint_proc(WindowHandle w, uint32_t msg, WParam wp, LParam lp) {
  // Returning without begin_paint leaves the handler itself doing nothing to empty the update
  // region, so ending the repetition is up to the loop.
  if (msg == WM_PAINT) {
    record("lazy paint");
    return 0;
  }
  return def_window_proc(w, msg, wp, lp);
}

class WindowTest : public ::testing::Test {
 protected:
  // The order matters: the reset comes first because it would undo later setup, the classes must
  // exist before create_window, and the log is cleared last because creation and focus changes
  // write to it.
  void SetUp() override {
    reset_window_system();
    g_batch_mode = 0;
    g_now = 1000;
    set_clock_source_for_test(fake_clock);
    set_message_box_responder(nullptr);
    clear_message_box_log();
    register_class(WindowClass{"Test", test_proc, 0, 0});
    register_class(WindowClass{"Lazy", lazy_paint_proc, 0, 0});
    main_ = create_window("Test", "main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 20, 400, 300, nullptr, nullptr,
                          nullptr);
    // A new visible window has a paint pending. Without this, the first drain of a timer test
    // would log a paint as well.
    validate_rect(main_, nullptr);
    set_focus(nullptr);
    g_events.clear();
  }
  // The clock, the responder and the batch flag are globals that outlive the fixture, so they are
  // put back for whatever test runs next.
  void TearDown() override {
    reset_window_system();
    set_clock_source_for_test(nullptr);
    set_message_box_responder(nullptr);
    g_batch_mode = 0;
  }
  // Dispatches everything due now, like one turn of a loop.
  static void drain() {
    // Ends because the clock stands still while it runs: a timer that has ticked is not due again.
    // The assertion leaves just this function when it fails, and the calling test goes on.
    Msg m;
    while (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
      ASSERT_NE(m.message, static_cast<uint32_t>(WM_QUIT));
      dispatch_message(&m);
    }
  }
  WindowHandle main_ = nullptr;
};

TEST_F(WindowTest, CreationSendsCreateSizeMoveAndMinusOneRefuses) {
  g_events.clear();
  // The expected "size 1" is the minimized code in wParam, sent during creation because of
  // WS_MINIMIZE.
  WindowHandle w = create_window("Test", "t", WS_OVERLAPPEDWINDOW | WS_MINIMIZE, 0, 0, 100, 100, nullptr, nullptr, nullptr);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(g_events, (std::vector<std::string>{"create", "size 1", "move"}));
  EXPECT_TRUE(is_iconic(w));
  // Answering -1 to WM_CREATE vetoes the window, so create_window returns null, as it does for a
  // class that was not registered.
  register_class(WindowClass{"Refuse", [](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
                               return m == WM_CREATE ? -1 : def_window_proc(w, m, wp, lp);
                             }, 0, 0});
  EXPECT_EQ(create_window("Refuse", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(create_window("NoSuchClass", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr), nullptr);
}

TEST_F(WindowTest, SendRunsAtOnceInsideAHandlerAndPostWaitsForTheLoop) {
  EXPECT_EQ(send_message(main_, MSG_OUTER, 0, 0), 7);
  EXPECT_EQ(g_events, (std::vector<std::string>{"outer begin", "inner", "outer end"}));
  EXPECT_EQ(queued_message_count(), 1u);
  drain();
  EXPECT_EQ(g_events.back(), "posted");
  // A null target gives 0 instead of the handler's 7, and posting to a handle that no window has
  // is refused with 0.
  EXPECT_EQ(send_message(nullptr, MSG_OUTER, 0, 0), 0);
  EXPECT_EQ(post_message(reinterpret_cast<WindowHandle>(0x10), MSG_POSTED, 0, 0), 0);
}

TEST_F(WindowTest, LoopOrderIsPostedThenQuitThenPaintThenTimers) {
  // The four sources are armed in nearly the reverse of the expected order, so the result can come
  // from priority alone and not from age.
  set_timer(main_, 3, 100, nullptr);
  g_now += 100;
  invalidate_rect(main_, nullptr, false);
  post_quit_message(5);
  post_message(main_, MSG_POSTED, 0, 0);
  Msg m;
  std::vector<uint32_t> order;
  for (int i = 0; i < 4; ++i) {
    ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_REMOVE));
    order.push_back(m.message);
    // WM_QUIT belongs to no window and is not dispatched. The others are, so that the paint
    // handler empties the update region before the next peek.
    if (m.message != WM_QUIT) dispatch_message(&m);
  }
  EXPECT_EQ(order, (std::vector<uint32_t>{MSG_POSTED, WM_QUIT, WM_PAINT, WM_TIMER}));
  EXPECT_FALSE(peek_message(&m, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(WindowTest, TimersCoalesceRearmAndHaveAFloor) {
  set_timer(main_, 1, 50, nullptr);
  // A period of 0 is raised to a minimum: no tick after 5 ms, one after 10 ms. Timer 1 needs 50 ms
  // and stays silent in both drains.
  set_timer(main_, 2, 0, nullptr);  // the system minimum
  g_now += 5;
  drain();
  EXPECT_TRUE(g_events.empty());
  g_now += 5;
  drain();
  EXPECT_EQ(g_events, (std::vector<std::string>{"timer 2 depth 0"}));
  g_events.clear();
  kill_timer(main_, 2);
  g_now += 10000;  // far behind: one tick, not two hundred
  drain();
  EXPECT_EQ(g_events, (std::vector<std::string>{"timer 1 depth 0"}));
  g_events.clear();
  // Re-arming counts the new period from now: 499 ms brings nothing and the 500th brings the tick.
  // The old period of 50 would have fired long before.
  set_timer(main_, 1, 500, nullptr);  // the same id re-arms with the new period
  g_now += 499;
  drain();
  EXPECT_TRUE(g_events.empty());
  g_now += 1;
  drain();
  EXPECT_EQ(g_events.size(), 1u);
  // The result says whether a timer was there to remove, so a second kill and an unknown id both
  // give 0.
  EXPECT_EQ(kill_timer(main_, 1), 1);
  EXPECT_EQ(kill_timer(main_, 1), 0);
  EXPECT_EQ(kill_timer(main_, 99), 0);
}

TEST_F(WindowTest, TimerTickDuringAMessageBoxIsDispatchedThere) {
  set_timer(main_, 4, 100, nullptr);
  g_now += 100;
  int depth_seen = -1;
  bool owner_enabled = true;
  // Called while the box is open, which is the one moment when the owner is disabled and the depth
  // is 1. It captures locals by reference, so it must not be called after the test body ends.
  set_message_box_responder([&](const MessageBoxRecord& r) {
    depth_seen = modal_depth();
    owner_enabled = is_window_enabled(main_);
    return IDNO;
  });
  send_message(main_, MSG_ASK, 0, 0);
  EXPECT_EQ(g_events, (std::vector<std::string>{"timer 4 depth 1", "box " + std::to_string(IDNO)}));
  EXPECT_EQ(depth_seen, 1);
  EXPECT_FALSE(owner_enabled);
  EXPECT_TRUE(is_window_enabled(main_));
  EXPECT_EQ(modal_depth(), 0);
  ASSERT_EQ(message_box_log().size(), 1u);
  EXPECT_EQ(message_box_log()[0].caption, "caption");
}

TEST_F(WindowTest, BatchModeBoxRunsNoLoop) {
  g_batch_mode = 1;
  post_message(main_, MSG_POSTED, 0, 0);
  // With no loop to ask anyone, the default button answers: the second of Yes and No is No. The
  // posted message stays queued, yet the box is still logged.
  EXPECT_EQ(message_box(main_, "t", "c", MB_YESNO | MB_DEFBUTTON2), IDNO);
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(queued_message_count(), 1u);
  EXPECT_EQ(message_box_log().size(), 1u);
}

TEST_F(WindowTest, QuitTakenByAnInnerLoopIsPutBack) {
  post_message(main_, MSG_POSTED, 0, 0);
  post_quit_message(3);
  // The box's loop first dispatches the posted message, then meets the quit and closes. The quit
  // must survive with its code, or the outer loop would go on running after the program was told
  // to end.
  EXPECT_EQ(message_box(main_, "t", "c", MB_OK), IDOK);
  EXPECT_EQ(g_events, (std::vector<std::string>{"posted"}));
  Msg m;
  EXPECT_EQ(get_message(&m, nullptr, 0, 0), 0);
  EXPECT_EQ(m.wparam, 3u);
  // With the queue empty and no timer set, waiting would block for good, so the call reports -1
  // instead.
  EXPECT_EQ(get_message(&m, nullptr, 0, 0), -1);  // nothing can arrive any more
}

TEST_F(WindowTest, MainLoopWaitsForTimersThroughTheIdleHook) {
  set_timer(main_, 7, 100, nullptr);
  // Each idle call moves time by 10, so the timer set at 1000 fires at 1100. The next idle call
  // makes it 1110, sees the logged tick and quits, which gives the final time checked below.
  set_idle_hook([] {
    g_now += 10;
    if (!g_events.empty()) post_quit_message(9);
    return true;
  });
  EXPECT_EQ(run_message_loop(nullptr, nullptr), 9);
  EXPECT_EQ(g_events, (std::vector<std::string>{"timer 7 depth 0"}));
  EXPECT_EQ(g_now, 1100 + 10);
}

TEST_F(WindowTest, PaintComesFromTheUpdateRegionAndUpdateWindowIsSynchronous) {
  drain();
  g_events.clear();
  // The update region is one bounding rectangle: left 10, top 5, right 40, bottom 20, hence 30x15,
  // although the two areas do not touch.
  Rect a{10, 10, 20, 20}, b{30, 5, 40, 15};
  invalidate_rect(main_, &a, false);
  invalidate_rect(main_, &b, false);
  update_window(main_);
  EXPECT_EQ(g_events, (std::vector<std::string>{"paint 30x15"}));
  update_window(main_);  // nothing left to paint
  drain();
  EXPECT_EQ(g_events.size(), 1u);
  // A minimized window gets no paint; restoring repaints it whole.
  show_window(main_, SW_MINIMIZE);
  invalidate_rect(main_, nullptr, false);
  g_events.clear();
  drain();
  EXPECT_TRUE(std::none_of(g_events.begin(), g_events.end(), [](auto& e) { return e.rfind("paint", 0) == 0; }));
  show_window(main_, SW_RESTORE);
  drain();
  EXPECT_EQ(g_events.back().rfind("paint", 0), 0u);

  // This drain would not return if an unanswered WM_PAINT were offered again. One entry and an
  // empty update region show that a single offer uses it up.
  WindowHandle lazy = create_window("Lazy", "", WS_VISIBLE | WS_POPUP, 0, 0, 50, 50, nullptr, nullptr, nullptr);
  g_events.clear();
  drain();
  EXPECT_EQ(g_events, (std::vector<std::string>{"lazy paint"}));
  EXPECT_FALSE(get_update_rect(lazy, nullptr));
}

TEST_F(WindowTest, DestroyInsideItsOwnHandlerDropsQueueAndTimers) {
  register_class(WindowClass{"Closer", [](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
                               if (m == MSG_POSTED) {
                                 destroy_window(w);
                                 // The handle stays safe to pass around until the handler returns.
                                 EXPECT_FALSE(is_window(w));
                                 EXPECT_EQ(send_message(w, MSG_POSTED, 0, 0), 0);
                                 return 0;
                               }
                               return def_window_proc(w, m, wp, lp);
                             }, 0, 0});
  WindowHandle w = create_window("Closer", "", WS_POPUP, 0, 0, 10, 10, main_, nullptr, nullptr);
  set_timer(w, 1, 10, nullptr);
  post_message(w, MSG_POSTED, 0, 0);
  // The second copy is still queued when the first destroys the window. It must be dropped with
  // the window, or the loop would dispatch to a dead handle.
  post_message(w, MSG_POSTED, 0, 0);
  Msg m;
  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_REMOVE));
  dispatch_message(&m);
  EXPECT_EQ(queued_message_count(), 0u);
  EXPECT_FALSE(has_timer(w, 1));
  // Owned windows go with their owner, and every destroy is announced.
  static std::vector<WindowHandle> destroyed;
  // The hook is a lambda without captures and can reach only static storage, which keeps its
  // contents if the test is repeated in one process.
  destroyed.clear();
  add_window_destroy_hook([](WindowHandle w) { destroyed.push_back(w); });
  WindowHandle owned = create_window("Test", "", WS_POPUP, 0, 0, 10, 10, main_, nullptr, nullptr);
  g_events.clear();
  // WM_CLOSE falls through test_proc to the default handling, which destroys the window. The owned
  // window goes first, so its owner still exists while it is torn down.
  send_message(main_, WM_CLOSE, 0, 0);
  EXPECT_FALSE(is_window(owned));
  EXPECT_FALSE(is_window(main_));
  EXPECT_EQ(g_events, (std::vector<std::string>{"destroy", "destroy"}));
  EXPECT_EQ(destroyed, (std::vector<WindowHandle>{owned, main_}));
}

TEST_F(WindowTest, FocusActivationCaptureAndForeground) {
  WindowHandle other = create_window("Test", "other", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr);
  set_focus(main_);
  EXPECT_EQ(get_active_window(), main_);
  g_events.clear();
  // Focusing a window in another top-level window also switches activation, and both activation
  // messages arrive before the focus pair.
  set_focus(other);
  EXPECT_EQ(g_events, (std::vector<std::string>{"inactive", "active", "killfocus", "setfocus"}));
  EXPECT_EQ(get_active_window(), other);
  EXPECT_EQ(get_foreground_window(), other);
  set_foreground_window(nullptr);  // another program comes to the front
  EXPECT_EQ(get_foreground_window(), nullptr);
  set_foreground_window(main_);
  EXPECT_EQ(get_foreground_window(), main_);

  g_events.clear();
  // Nobody held the capture, so this logs nothing. The two entries expected below come from main_
  // losing it to other, and from other losing it on release.
  set_capture(main_);
  set_capture(other);
  EXPECT_EQ(get_capture(), other);
  release_capture();
  EXPECT_EQ(get_capture(), nullptr);
  EXPECT_EQ(g_events, (std::vector<std::string>{"capturechanged", "capturechanged"}));
}

TEST_F(WindowTest, KeyStateTableIsIndependentOfTheQueue) {
  EXPECT_EQ(get_async_key_state(VK_ESCAPE), 0);
  set_key_down(VK_ESCAPE, true);
  // Bit 0x8000 means down now and bit 0x0001 means pressed since the last read. Reading clears the
  // low bit, so the same call gives a different answer the second time.
  EXPECT_EQ(get_async_key_state(VK_ESCAPE) & 0x8001, 0x8001);
  EXPECT_EQ(get_async_key_state(VK_ESCAPE) & 0x8001, 0x8000);  // "pressed since" is read once
  set_key_down(VK_ESCAPE, false);
  EXPECT_EQ(get_async_key_state(VK_ESCAPE), 0);
  // The right-hand key also counts as the general Shift. The down state is the top bit of a 16-bit
  // value, which makes the result negative.
  set_key_down(VK_RSHIFT, true);
  EXPECT_LT(get_key_state(VK_SHIFT), 0);
  set_key_down(VK_RSHIFT, false);
  EXPECT_EQ(get_key_state(VK_SHIFT), 0);
  EXPECT_EQ(get_async_key_state(-1), 0);
  EXPECT_EQ(get_async_key_state(4096), 0);

  // Keys go to the focused window, and the fixture leaves none focused.
  set_focus(main_);
  g_events.clear();
  inject_key('G', true);
  Msg m;
  while (peek_message(&m, nullptr, 0, 0, PM_REMOVE)) {
    // The character message is made here from the key message, which is why drain, having no such
    // step, is not used. 'G' is key 71, and with Shift up it gives a lower-case g.
    translate_message(&m);
    dispatch_message(&m);
  }
  EXPECT_EQ(g_events, (std::vector<std::string>{"keydown 71", "char g"}));
}

TEST_F(WindowTest, SizeMoveAndCoordinates) {
  g_events.clear();
  // The two zeros for width and height are ignored because of SWP_NOSIZE, so only a move is
  // reported.
  set_window_pos(main_, nullptr, 50, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  EXPECT_EQ(g_events, (std::vector<std::string>{"move"}));
  FrameMetrics f = get_frame_metrics();
  Point p = client_to_screen(main_, Point{1, 2});
  // The client area starts inside the frame: one border from the left, a border plus the caption
  // from the top.
  EXPECT_EQ(p.x, 50 + f.border + 1);
  EXPECT_EQ(p.y, 60 + f.border + f.caption + 2);
  Point back = screen_to_client(main_, p);
  EXPECT_EQ(back.x, 1);
  EXPECT_EQ(back.y, 2);
  set_window_pos(main_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(is_topmost(main_));
}

TEST_F(WindowTest, DroppedFilesArriveInOneSynchronousCall) {
  static std::vector<std::string> got;
  static bool ctrl = false;
  got.clear();
  register_class(WindowClass{"Drop", [](WindowHandle w, uint32_t m, WParam wp, LParam lp) -> LResult {
                               if (m == WM_DROPFILES) {
                                 got = reinterpret_cast<const DropFiles*>(wp)->paths;
                                 // Read inside the handler, because the key table is reset as soon
                                 // as delivery returns. With no loop run in this test, a posted
                                 // delivery would leave got empty and ctrl false.
                                 ctrl = get_key_state(VK_CONTROL) < 0;
                               }
                               return def_window_proc(w, m, wp, lp);
                             }, 0, 0});
  WindowHandle w = create_window("Drop", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, WS_EX_ACCEPTFILES);
  EXPECT_EQ(deliver_dropped_files(main_, {"/a.nc"}, Point{1, 1}), 0);  // does not accept files
  set_key_down(VK_CONTROL, true);
  EXPECT_EQ(deliver_dropped_files(w, {"/a.nc", "/b.dmf"}, Point{1, 1}), 1);
  reset_key_state();
  EXPECT_EQ(got, (std::vector<std::string>{"/a.nc", "/b.dmf"}));
  EXPECT_TRUE(ctrl);
}

TEST_F(WindowTest, OtherTopLevelWindowsAreCounted) {
  WindowHandle a = create_window("Test", "a", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr);
  create_window("Test", "b", WS_POPUP, 0, 0, 10, 10, main_, nullptr, nullptr);
  // For a child window the menu argument carries its control id, here 5. Being a child keeps it
  // out of the counts below.
  create_window("Test", "child", WS_CHILD, 0, 0, 10, 10, a, reinterpret_cast<MenuHandle>(5), nullptr);
  // The top-level windows are main_, a and b; b counts although main_ owns it. Leaving out main_
  // gives 2, leaving out nothing gives 3.
  EXPECT_EQ(list_other_windows(main_), 2);
  EXPECT_EQ(list_other_windows(nullptr), 3);
  // The class was registered as "Test", so this lookup ignores case, as do the registered message
  // names below.
  EXPECT_EQ(find_window("test", "b") != nullptr, true);
  EXPECT_EQ(register_window_message("MSWHEEL_ROLLMSG"), register_window_message("mswheel_rollmsg"));
  EXPECT_GE(register_window_message("X"), static_cast<uint32_t>(WM_REGISTERED_FIRST));
}

}  // namespace

namespace {

// A timer whose handler outlasts its period (a render of a large work), and
// input that the backend holds meanwhile.
constexpr uint32_t MSG_CLICK = WM_USER + 50;
constexpr uint64_t kSlowTimer = 5;
int g_slow_ticks = 0;

// Models a system whose input reaches the queue only when the loop asks for it. A loop that keeps
// serving due timers without calling wait_for_input would leave the click here for good.
struct HeldInputBackend : WindowBackend {
  WindowHandle window = nullptr;
  bool holding = false;
  bool wait_for_input(int timeout_ms) override {
    // A call with timeout 0 is a mere poll and takes no time; a real wait is assumed to last its
    // full length.
    if (timeout_ms > 0) g_now += timeout_ms;  // the wait, on the test's clock
    if (holding) {
      // Cleared before posting, so one click yields exactly one message.
      holding = false;
      post_message(window, MSG_CLICK, 0, 0);
    }
    return true;
  }
};
HeldInputBackend g_held_input;

LResult slow_timer_proc(WindowHandle w, uint32_t msg, WParam wp, LParam lp) {
  if (msg == WM_TIMER && wp == kSlowTimer) {
    // The period is 10, so when the handler returns the timer is already due again, and the loop
    // has no idle moment in which it would naturally wait for input.
    g_now += 30;  // three periods
    // The user clicks while the first render runs.
    if (++g_slow_ticks == 1) g_held_input.holding = true;
    // Turns an endless loop into a failure: the exit code 1 differs from the 0 that the click
    // posts.
    if (g_slow_ticks > 1000) post_quit_message(1);  // give up: the click was never read
    return 0;
  }
  if (msg == MSG_CLICK) {
    record("click after " + std::to_string(g_slow_ticks));
    post_quit_message(0);
    return 0;
  }
  return def_window_proc(w, msg, wp, lp);
}

}  // namespace

TEST_F(WindowTest, ATimerSlowerThanItsPeriodLetsHeldInputBeRead) {
  register_class(WindowClass{"Slow", slow_timer_proc, 0, 0});
  WindowHandle w = create_window("Slow", "slow", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                 nullptr);
  validate_rect(w, nullptr);
  // The count and the backend are globals because a plain window procedure has no other way to
  // reach them, so leftovers of an earlier run are cleared here.
  g_slow_ticks = 0;
  g_held_input = HeldInputBackend{};
  g_held_input.window = w;
  set_window_backend(&g_held_input);
  set_timer(w, kSlowTimer, 10, nullptr);
  g_events.clear();
  const int code = run_message_loop(nullptr, nullptr);
  // Removed before the assertions, since a failing ASSERT leaves the test at once and would skip
  // it.
  set_window_backend(nullptr);
  EXPECT_EQ(code, 0) << "the held click was never read";
  ASSERT_EQ(g_events.size(), 1u);
  // How many ticks pass before the click is read is left open; it is enough that the click
  // arrives.
  EXPECT_EQ(g_events[0].rfind("click after ", 0), 0u);
}
