/*
 * Drives the progress indicator, the message pump and the batch log under a clock that moves only
 * when a test changes g_now. The indicator has two forms: a dialog of its own, or in batch mode
 * the title of the owner window, so the tests read either the dialog's controls or owner_'s
 * caption. A run goes through begin, add, update and end, and the text changes only in update,
 * which may decide to skip a repaint. Most of the state is global, so the fixture resets it on
 * both sides of each case, and tests that change other globals put them back themselves.
 */
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "app/batch_log.h"
#include "app/command_line.h"
#include "app/environment.h"
#include "app/message_file.h"
#include "common/message_pump.h"
#include "plugins/progress.h"
#include "nc/nc_input.h"
#include "platform/clock.h"
#include "platform/dialog.h"
#include "plugins/plugins.h"
#include "settings/settings.h"

namespace fs = std::filesystem;

namespace {

// Milliseconds, signed 32 bits like the clock it replaces, which lets the pump test step it across
// the wrap to negative values.
int32_t g_now = 0;
int32_t fake_clock() { return g_now; }
int g_reader_blocks = 0;
// Has the shape of a plug-in's block count entry: it ignores the path and hands back whatever the
// test last put in g_reader_blocks.
void reader_blocks(const char*, int* total) { *total = g_reader_blocks; }

LResult owner_proc(WindowHandle w, uint32_t m, WParam wp, LParam lp) { return def_window_proc(w, m, wp, lp); }

class ProgressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_window_system();
    reset_progress();
    reset_plugins();
    // A value of 0 would select the reader plug-in in slot 0; the tests that want one set it after
    // this.
    g_nc_reader_kind = -1;
    g_batch_mode = 0;
    g_language_english = 1;
    g_settings.define.progress_name.clear();
    g_now = 5000;
    set_clock_source_for_test(fake_clock);
    register_class(WindowClass{"Owner", owner_proc, 0, 0});
    owner_ = create_window("Owner", "VOXMIL", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 800, 600, nullptr,
                           nullptr, nullptr);
  }
  void TearDown() override {
    reset_progress();
    reset_plugins();
    reset_window_system();
    g_batch_mode = 0;
    g_language_english = 0;
    g_settings.define.progress_name.clear();
    // Passing null takes the fake clock out again, so later tests do not run on a g_now that
    // stands still.
    set_clock_source_for_test(nullptr);
  }
  // Both helpers look up g_progress.window at the time of the call, so they fit only the dialog
  // form, between progress_begin and progress_end.
  static const ControlState* bar() { return control_state(g_progress.window, IDC_PROGRESS_BAR); }
  static std::string text() { return get_dlg_item_text(g_progress.window, IDC_PROGRESS_TEXT); }
  WindowHandle owner_ = nullptr;
};

TEST_F(ProgressTest, DialogShowsPerMilleOnTheBarAndAsText) {
  progress_begin(owner_, PROGRESS_COUNT, 1000, nullptr, "実行", "Run");
  ASSERT_TRUE(is_window(g_progress.window));
  EXPECT_EQ(dialog_template_of(g_progress.window), IDD_PROGRESS);
  EXPECT_EQ(get_window_text(g_progress.window), "Run");
  EXPECT_TRUE(is_window_visible(g_progress.window));
  EXPECT_EQ(get_active_window(), owner_);  // the run keeps its window
  // The range ends one above the 1000 per mille of a full run. That extra step is where the bar
  // stops once the count passes the total, as the 1001 further down shows.
  EXPECT_EQ(bar()->range_high, 1001);

  progress_update();  // 0: shown once, the bar nudged and reset
  EXPECT_EQ(text(), "  0.0%");
  EXPECT_EQ(bar()->pos, 0);
  // Counting the position calls tells a repaint from a skipped one even when the position itself
  // ends up the same, as it does at 0.
  EXPECT_EQ(bar()->set_pos_count, 2);
  progress_update();  // no growth, no repaint
  EXPECT_EQ(bar()->set_pos_count, 2);

  progress_add(500);
  progress_update();
  EXPECT_EQ(text(), " 50.0%");
  EXPECT_EQ(bar()->pos, 500);
  // 500 + 800 = 1300 of 1000 gives 1300 per mille: the text follows it to 130.0%, while the bar is
  // held at 1001.
  progress_add(800);  // past the total: more than 100 % in the text
  progress_update();
  EXPECT_EQ(text(), "130.0%");
  EXPECT_EQ(bar()->pos, 1001);

  // Escape ends the dialog window; progress_end destroys it.
  WindowHandle d = g_progress.window;
  DialogDriver driver(d);
  EXPECT_EQ(driver.text(IDC_PROGRESS_TEXT), "130.0%");
  // Cancel only hides the dialog. The handle stays valid, so a run that goes on can still call
  // progress_update and progress_end; d keeps the handle for the check after the end.
  driver.press_cancel();
  EXPECT_FALSE(driver.visible(IDC_PROGRESS_BAR));
  EXPECT_TRUE(is_window(d));
  progress_end();
  EXPECT_FALSE(is_window(d));
}

TEST_F(ProgressTest, TotalsByKind) {
  struct Case {
    int kind;
    uint32_t count;
    uint32_t expected;
  };
  // A count of 0 becomes a total of 1, so the per mille division has a divisor other than zero.
  const Case cases[] = {{PROGRESS_COUNT, 0, 1}, {PROGRESS_COUNT, 1, 1}, {PROGRESS_COUNT, 7, 7},
                        {PROGRESS_READER_BLOCKS, 0, 1}, {PROGRESS_MEMORY_PROGRAM, 0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    progress_begin(owner_, c.kind, c.count, nullptr, "", "");
    EXPECT_EQ(g_progress.total, c.expected);
    progress_end();
  }
  std::string path = fs::temp_directory_path() / "voxmil_progress_size.nc";
  // The stream is a temporary that closes at the end of the statement, so all 7 bytes are on disk
  // before progress_begin measures the file. The expected total is that size, line end included.
  std::ofstream(path) << "G00X1.\n";
  progress_begin(owner_, 0, 0, path.c_str(), "", "");
  EXPECT_EQ(g_progress.total, 7u);
  progress_end();
  fs::remove(path);
  // A file that cannot be measured (or is no file) keeps the indicator at 0.
  const std::string folder = fs::temp_directory_path().string();
  for (const char* unmeasured : {"/nonexistent/voxmil.nc", folder.c_str()}) {
    progress_begin(owner_, 0, 0, unmeasured, "", "");
    // A large count is added on purpose: with a total of 1 it would show far more than 100 %, so a
    // text still at 0.0% proves that an unmeasured file is not treated like a count of 0.
    progress_add(100000);
    progress_update();
    progress_update();
    EXPECT_EQ(text(), "  0.0%") << unmeasured;
    progress_end();
  }
  // A reader plug-in's block count; one below zero counts as none.
  g_reader_plugins.count = 1;
  g_reader_plugins.modules[0] = reinterpret_cast<PluginModule>(1);
  g_nc_reader_kind = 0;
  for (const auto& [blocks, expected] : {std::pair{40, 40u}, std::pair{-5, 1u}}) {
    g_reader_blocks = blocks;
    // The entry is stored under the general plug-in type, so the signature of reader_blocks has to
    // match what the progress code calls it with.
    g_reader_plugins.totalblock[0] = reinterpret_cast<PluginEntry>(reader_blocks);
    progress_begin(owner_, PROGRESS_READER_BLOCKS, 0, "/p.nc", "", "");
    EXPECT_EQ(g_progress.total, expected) << blocks;
    progress_end();
  }
  reset_plugins();
}

TEST_F(ProgressTest, RunFormsFollowTheSelectedReader) {
  // A reader plug-in without a block count: no indicator outside batch mode.
  g_reader_plugins.count = 1;
  g_reader_plugins.modules[0] = reinterpret_cast<PluginModule>(1);
  g_nc_reader_kind = 0;
  progress_begin_for_run(owner_, "/nonexistent.nc", "", "Run");
  EXPECT_EQ(g_progress.window, nullptr);
  // Update and end are called although no window was made: callers need not check whether the
  // indicator exists.
  progress_update_for_run();
  progress_end_for_run();
  // In batch mode the title shows, and updates leave it.
  g_batch_mode = 1;
  progress_begin_for_run(owner_, "/nonexistent.nc", "", "Run");
  EXPECT_EQ(get_window_text(owner_), "Run");
  progress_update_for_run();
  EXPECT_EQ(get_window_text(owner_), "Run");
  reset_plugins();
}

TEST_F(ProgressTest, BatchTitleWithProgressName) {
  g_batch_mode = 1;
  // The configured name takes the place of both titles passed to progress_begin, the Japanese and
  // the English one.
  g_settings.define.progress_name = "JOB7";
  progress_begin(owner_, PROGRESS_COUNT, 1000, nullptr, "実行", "Run");
  EXPECT_EQ(get_window_text(owner_), "JOB7");
  // In batch mode there is no dialog: the indicator's window is the owner itself, so the owner has
  // to outlive progress_end.
  EXPECT_EQ(g_progress.window, owner_);
  progress_update();
  EXPECT_EQ(get_window_text(owner_), "JOB7:  0.0%");
  // Overwriting the title makes a skipped repaint visible, since a repaint would bring "JOB7:
  // 0.0%" back.
  set_window_text(owner_, "untouched");
  progress_update();
  EXPECT_EQ(get_window_text(owner_), "untouched");
  progress_end();  // the title keeps the last text
  EXPECT_EQ(get_window_text(owner_), "untouched");
}

TEST_F(ProgressTest, BatchTitleIsCutToFitTheText) {
  g_batch_mode = 1;
  g_language_english = 0;
  // With English off the first title is used. Each character takes 3 bytes in UTF-8, so the cut to
  // 24 bytes leaves 8 whole characters and splits none.
  progress_begin(owner_, PROGRESS_COUNT, 10, nullptr, "ああああああああああ", "unused");  // 30 bytes
  EXPECT_EQ(g_progress.title, "ああああああああ");                                        // 24 bytes
}

TEST_F(ProgressTest, BatchPacing) {
  g_batch_mode = 1;
  progress_begin(owner_, PROGRESS_COUNT, 1000, nullptr, "", "T");
  progress_update();
  EXPECT_EQ(get_window_text(owner_), "T:  0.0%");
  // The first growth is a due refresh (batch 1); 70 ms for it sets batch 10.
  g_now += 70;
  progress_add(10);
  progress_update();
  EXPECT_EQ(get_window_text(owner_), "T:  1.0%");
  EXPECT_EQ(g_progress.batch, 10);
  // Small growth within the batch: not shown.
  progress_add(90);
  progress_update();
  EXPECT_EQ(get_window_text(owner_), "T:  1.0%");
  // A jump of more than 200 per mille refreshes at once, whatever the batch.
  g_progress.batch = 1000000;
  // The count is now 10 + 90 + 250 = 350. The last one shown was 10, so the jump is 340 per mille
  // and the huge batch does not hold it back.
  progress_add(250);
  progress_update();
  EXPECT_EQ(get_window_text(owner_), "T: 35.0%");
  // Not above 200 per mille: within the batch still.
  progress_add(150);
  progress_update();
  EXPECT_EQ(get_window_text(owner_), "T: 35.0%");
  progress_add(350);
  progress_update();
  EXPECT_EQ(get_window_text(owner_), "T: 85.0%");
  // A slow stretch brings the batch back to 1.
  g_progress.batch = 3;
  g_now += 7000;
  // 850 + 150 = 1000 reaches the total. A growth of 150 alone would not force a refresh, and the
  // 7000 ms since the previous one are what lower the batch from 3 to 1.
  progress_add(150);
  progress_update();  // the end is always shown
  EXPECT_EQ(get_window_text(owner_), "T:100.0%");
  EXPECT_EQ(g_progress.batch, 1);
}

// ---------------------------------------------------------------- the message pump
std::vector<uint32_t> g_pumped;
LResult pump_proc(WindowHandle w, uint32_t m, WParam wp, LParam lp) {
  // Creating a window sends it messages of its own; the filter keeps those out of g_pumped.
  // WM_TIMER is let in so that a tick dispatched by mistake would be noticed.
  if (m >= WM_USER || m == WM_TIMER) g_pumped.push_back(m);
  return def_window_proc(w, m, wp, lp);
}

TEST_F(ProgressTest, PumpTakesOneMessageEveryThreeSecondsAndDropsTimers) {
  reset_message_pump();
  const int32_t saved_build = g_os_build;
  // 19041 is the lowest build in these tests for which the pump dispatches what it takes; on an
  // older one g_pumped would stay empty.
  g_os_build = 19041;
  g_pumped.clear();
  register_class(WindowClass{"Pumped", pump_proc, 0, 0});
  WindowHandle w = create_window("Pumped", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr);
  g_now = 3000;  // 3 s after the start stamp: not yet
  post_message(w, WM_USER + 1, 0, 0);
  post_message(w, WM_USER + 2, 0, 0);
  pump_messages();
  EXPECT_TRUE(g_pumped.empty());
  // The interval has to be exceeded, not just reached: 3000 ms is still too early and 3001 is
  // enough. Two messages are waiting and only the first may come out.
  g_now = 3001;
  pump_messages();
  EXPECT_EQ(g_pumped, (std::vector<uint32_t>{WM_USER + 1}));
  // Only 499 ms have passed since the pump last ran at 3001, so the second message keeps waiting.
  g_now = 3500;
  pump_messages();
  EXPECT_EQ(g_pumped.size(), 1u);
  // After the clock wraps (a negative difference) it runs at once.
  g_pump_stamp = 0x7FFFFF00;
  // Counted modulo 2^32 the two stamps are just 512 ms apart, below the interval. The second
  // message comes out all the same, so the negative difference has to be recognised as such and
  // not wrapped into a small positive one.
  g_now = -0x7FFFFF00;
  pump_messages();
  EXPECT_EQ(g_pumped.size(), 2u);
  // A timer tick is taken and dropped.
  set_timer(w, 1, 10, nullptr);
  // 4000 ms is beyond both the 10 ms timer period and the pump's three seconds, so the tick is due
  // and the pump is allowed to take it.
  g_now += 4000;
  pump_messages();
  EXPECT_EQ(g_pumped.size(), 2u);
  // An empty queue together with an unchanged g_pumped shows that the tick was removed and not
  // merely left waiting.
  EXPECT_EQ(queued_message_count(), 0u);
  // A quit request is put back for the main loop.
  post_quit_message(4);
  g_now += 4000;
  pump_messages();
  Msg m;
  ASSERT_TRUE(peek_message(&m, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, static_cast<uint32_t>(WM_QUIT));
  // The exit code travels in wparam, so putting the quit request back has to preserve it as well
  // as the message number.
  EXPECT_EQ(m.wparam, 4u);
  g_os_build = saved_build;
}

TEST_F(ProgressTest, PumpDropsWhatItTakesOnOlderBuildsAndWithTheOldInputMethod) {
  struct Case {
    int32_t build;
    int ime_new;
    bool dispatched;
  } cases[] = {{22631, 1, true}, {19041, 1, true}, {19040, 1, false}, {22631, 0, false}};
  const int32_t saved_build = g_os_build;
  register_class(WindowClass{"Pumped", pump_proc, 0, 0});
  WindowHandle w = create_window("Pumped", "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr);
  for (const Case& c : cases) {
    // Without this reset the second round would find the stamp of the first one, also at 4000, and
    // the pump would take nothing.
    reset_message_pump();
    g_os_build = c.build;
    g_pump_dispatch_ime_new = c.ime_new;
    g_pumped.clear();
    post_message(w, WM_USER + 1, 0, 0);
    g_now = 4000;
    pump_messages();
    EXPECT_EQ(g_pumped.size(), c.dispatched ? 1u : 0u) << c.build << " " << c.ime_new;
    EXPECT_EQ(queued_message_count(), 0u) << "the message is taken either way";
  }
  g_os_build = saved_build;
  reset_message_pump();
}

TEST(PumpFlagTest, OnOutsideBatchModeFromXpOn) {
  struct Case {
    int batch;
    int32_t os_code;
    int expected;
  };
  // 24 is the lowest code that turns the flag on and 23 the highest that does not; batch mode
  // turns it off even at 75.
  const Case cases[] = {{0, 75, 1}, {0, 24, 1}, {0, 23, 0}, {1, 75, 0}};
  int32_t saved = g_os_code;
  for (const Case& c : cases) {
    g_batch_mode = c.batch;
    g_os_code = c.os_code;
    init_pump_flag();
    EXPECT_EQ(g_pump_enabled, c.expected) << c.batch << " " << c.os_code;
  }
  g_os_code = saved;
  g_batch_mode = 0;
  reset_message_pump();
}

// ---------------------------------------------------------------- the batch log
TEST(BatchLogTest, EntriesAreAppendedWithTimeStampAndFullWidthColon) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  fs::path dir = fs::temp_directory_path() / ("voxmil_batch_log_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directory(dir);
  g_settings.output_data.target_log_dir = (dir / "logs").string();  // created on first use
  write_batch_log_entry("ignored");  // closed: nothing
  for (int i = 0; i < 2; ++i) {
    open_batch_log();
    ASSERT_NE(g_batch_log, nullptr);
    // An entry ends without a line break, so the caller can add the outcome on the same line
    // through g_batch_log, as the next call does.
    write_batch_log_entry("/nc/part.nc");
    std::fputs(" - The NC data does not exist.\n", g_batch_log);
    close_batch_log();
  }
  EXPECT_EQ(g_batch_log, nullptr);
  std::ifstream in(g_batch_log_path, std::ios::binary);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The raw string leaves the \x escapes to the regex, which matches them as the three UTF-8 bytes
  // of the full-width colon. \r?\n accepts either line end.
  std::regex line(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\xEF\xBC\x9A/nc/part\.nc - The NC data does not exist\.\r?\n)");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(all, m, line)) << all;
  // The date and time have a fixed width, so both entries are equally long. Twice one match is
  // therefore the whole file, which shows that the second opening appended and that the entry
  // written while closed left nothing behind.
  EXPECT_EQ(all.size(), 2 * static_cast<size_t>(m.length()));
  EXPECT_EQ(fs::path(g_batch_log_path).filename(), "voxmil.log");
  // A folder that cannot be made: silently no log.
  g_settings.output_data.target_log_dir = "/proc/voxmil/none";
  open_batch_log();
  EXPECT_EQ(g_batch_log, nullptr);
  write_batch_log_entry("x");
  close_batch_log();
  g_settings.output_data.target_log_dir.clear();
  fs::remove_all(dir);
}

}  // namespace
