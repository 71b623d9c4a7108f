// The twenty wave sounds: where they are read from, when, and what the play
// forms hand the sound service (seen through its recorder).
#include "app/sounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/dialogs/tool_display_dialog.h"
#include "view/hand_work.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "view/mouse_view.h"
#include "view/render.h"

namespace fs = std::filesystem;

namespace {

// The names `sound_image_by_name` is asked for in the tests below. A name added here must also be
// a file among the bundled samples, since `BundledSoundsAreShortPlayableWaves` parses each one
// from there.
const char* const kNames[] = {"aircut1.wav", "cutting1.wav", "grinder1.wav", "grinder2.wav", "grindoff.wav",
                              "hake.wav",    "hera1.wav",    "hera2.wav",    "heraoku.wav",  "kanoku.wav",
                              "paper.wav",   "paperoku.wav", "pi.wav",       "pokin.wav",    "toolchg.wav",
                              "press.wav",   "touch.wav",    "welding.wav",  "weldoku.wav",  "workset.wav"};

// A wave whose length tells the folder and the version it came from.
std::vector<uint8_t> tagged_wave(size_t frames) { return make_wave_image(8000, std::vector<int16_t>(frames, 100)); }

// Opening the stream truncates an existing file, so a second write replaces the wave. The stream
// closes on return, so the bytes are on disk before the next load.
void write_file(const fs::path& p, const std::vector<uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Gives each test an empty current folder, `work`, beside a separate program folder, so a test
// decides which of the two holds a sound. Plays go to the recorder, and the globals changed here
// are put back in `TearDown`.
class SoundsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because `mkdtemp` replaces the X's in place with the name it made.
    char pattern[] = "/tmp/voxmil_sounds_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    here_ = root_ / "work";
    program_ = root_ / "program";
    fs::create_directories(here_);
    fs::create_directories(program_);
    // `getcwd` returns the buffer it was given on success and null on failure, so comparing the
    // pointers checks the call.
    ASSERT_EQ(getcwd(old_cwd_, sizeof old_cwd_), old_cwd_);
    ASSERT_EQ(chdir(here_.c_str()), 0);
    old_program_dir_ = g_program_dir;
    g_program_dir = program_.string() + "/";
    reset_settings();
    reset_sounds();
    sound_select_backend(SOUND_BACKEND_RECORD);
    sound_clear_recorded_events();
  }
  void TearDown() override {
    sound_clear_recorded_events();
    sound_select_backend(SOUND_BACKEND_AUTO);
    reset_sounds();
    reset_settings();
    g_program_dir = old_program_dir_;
    // Out of the temporary tree before it is deleted; otherwise the process would be left in a
    // removed folder and later relative paths would fail.
    ASSERT_EQ(chdir(old_cwd_), 0);
    fs::remove_all(root_);
  }
  // Every sound in the program folder, pi.wav of `pi_frames` frames.
  void fill_program_folder(size_t pi_frames = 30) {
    // Only `pi.wav` gets its own length, so its frame count tells which copy was loaded; the
    // others have 10 frames.
    for (const char* n : kNames) write_file(program_ / n, tagged_wave(std::string(n) == "pi.wav" ? pi_frames : 10));
  }
  // Gives 0 for bytes `parse_wave` rejects, so an image that did not load fails a frame comparison
  // instead of leaving `info` to be read.
  static size_t frames_of(const SoundImage& s) {
    WaveInfo info;
    return parse_wave(s.bytes.data(), s.bytes.size(), &info) ? info.frames : 0;
  }

  fs::path root_, here_, program_;
  char old_cwd_[4096];
  std::string old_program_dir_;
};

TEST_F(SoundsTest, OffAtStartReadsNothingUntilTheFirstSwitchOn) {
  fill_program_folder();
  g_settings.define.sound = 0;
  EXPECT_EQ(load_sounds(), 0);
  EXPECT_EQ(g_sounds_loaded, 0);
  EXPECT_TRUE(g_sound_pi.bytes.empty());

  // Nothing plays or stops while the switch is off.
  play_sound_sync(g_sound_pi);
  play_sound_loop(g_sound_aircut1);
  stop_sound();
  stop_sound_and_close(g_sound_weldoku);
  play_alarm_sound();
  play_named_sound("pi.wav", SOUND_ASYNC);
  EXPECT_TRUE(sound_recorded_events().empty());

  // Switching on both stores the setting and reads the files, with no separate `load_sounds` call.
  switch_sounds(1);
  EXPECT_EQ(g_settings.define.sound, 1);
  EXPECT_EQ(g_sounds_loaded, 1);
  for (const char* n : kNames) {
    SCOPED_TRACE(n);
    EXPECT_EQ(frames_of(*sound_image_by_name(n)), std::string(n) == "pi.wav" ? 30u : 10u);
  }
}

TEST_F(SoundsTest, SwitchingOffAndOnAgainDoesNotReread) {
  fill_program_folder(30);
  switch_sounds(1);
  play_sound_loop(g_sound_cutting1);
  ASSERT_TRUE(sound_is_playing());

  switch_sounds(0);  // stops the loop although the switch is now off
  EXPECT_FALSE(sound_is_playing());
  EXPECT_EQ(sound_recorded_events().back().kind, SOUND_EVENT_STOP);
  EXPECT_EQ(frames_of(g_sound_pi), 30u);  // the images stay

  // The file now has 99 frames while the loaded image has 30, so a reread would show in the count
  // below.
  write_file(program_ / "pi.wav", tagged_wave(99));
  switch_sounds(1);
  // With the sounds already loaded, the call still reports 1, but the image keeps its 30 frames.
  EXPECT_EQ(load_sounds(), 1);
  EXPECT_EQ(frames_of(g_sound_pi), 30u);
}

TEST_F(SoundsTest, CurrentFolderWinsAndMissingFilesStayEmpty) {
  fill_program_folder(30);
  // `pi.wav` is now in both folders, 50 frames here and 30 in the program folder, so the count
  // names the winner.
  write_file(here_ / "pi.wav", tagged_wave(50));
  fs::remove(program_ / "hake.wav");
  // A folder of a sound's name is no sound: the program folder's is taken.
  fs::create_directory(here_ / "touch.wav");
  g_settings.define.sound = 1;
  ASSERT_EQ(load_sounds(), 1);
  EXPECT_EQ(frames_of(g_sound_pi), 50u);
  EXPECT_EQ(frames_of(g_sound_touch), 10u);
  EXPECT_TRUE(g_sound_hake.bytes.empty());

  // The missing sound plays nothing and ends the loop that was playing.
  play_sound_loop(g_sound_aircut1);
  play_sound_async(g_sound_hake);
  EXPECT_FALSE(sound_is_playing());
  const SoundEvent& e = sound_recorded_events().back();
  EXPECT_EQ(e.size, 0u);
  EXPECT_FALSE(e.accepted);

  free_sounds();
  EXPECT_TRUE(g_sound_pi.bytes.empty());
  EXPECT_EQ(g_sounds_loaded, 1);  // freeing at exit does not clear the flag
}

TEST_F(SoundsTest, PlayFormsReachTheServiceWithTheirImages) {
  fill_program_folder();
  switch_sounds(1);
  // Drops whatever switching on may have recorded, so that index 0 is the first play below.
  sound_clear_recorded_events();
  play_sound_sync(g_sound_toolchg);
  play_sound_async(g_sound_pokin);
  play_sound_loop(g_sound_welding);
  // Records two events, a stop and then an async play of the given image. The eight calls here
  // therefore give nine events.
  stop_sound_and_close(g_sound_weldoku);
  stop_sound();
  play_alarm_sound();
  // The upper-case name still finds the `toolchg.wav` image, and the null name on the next line is
  // recorded as a stop.
  play_named_sound("TOOLCHG.WAV", SOUND_SYNC);
  play_named_sound(nullptr, SOUND_SYNC);

  struct Want {
    SoundEventKind kind;
    SoundForm form;
    const SoundImage* image;
  };
  // One row per event, in call order. The form in a stop row is only a filler, as the loop skips
  // it; a null image in a play row means the wave pointer is not compared.
  const Want want[] = {
      {SOUND_EVENT_PLAY, SOUND_SYNC, &g_sound_toolchg}, {SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_pokin},
      {SOUND_EVENT_PLAY, SOUND_LOOP, &g_sound_welding}, {SOUND_EVENT_STOP, SOUND_SYNC, nullptr},
      {SOUND_EVENT_PLAY, SOUND_ASYNC, &g_sound_weldoku}, {SOUND_EVENT_STOP, SOUND_SYNC, nullptr},
      {SOUND_EVENT_PLAY, SOUND_SYNC, nullptr},  // the alarm
      {SOUND_EVENT_PLAY, SOUND_SYNC, &g_sound_toolchg}, {SOUND_EVENT_STOP, SOUND_SYNC, nullptr},
  };
  const auto& e = sound_recorded_events();
  // Must stop the test on a mismatch, because the loop indexes `want` by the number of events.
  ASSERT_EQ(e.size(), std::size(want));
  for (size_t i = 0; i < e.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i].kind, want[i].kind);
    if (e[i].kind != SOUND_EVENT_PLAY) continue;
    EXPECT_EQ(e[i].form, want[i].form);
    EXPECT_TRUE(e[i].accepted);
    // Compares addresses, not contents: the service must be handed the loaded image's own buffer.
    // Several waves here have equal bytes, so comparing contents could not tell them apart.
    if (want[i].image) { EXPECT_EQ(e[i].wave, want[i].image->bytes.data()); }
  }
  // Index 6 is the alarm, which is asked for by a system alias instead of an image.
  EXPECT_EQ(e[6].alias, "SystemHand");
}

TEST_F(SoundsTest, WiredHooksPlayTheirSounds) {
  fill_program_folder();
  switch_sounds(1);
  wire_sound_hooks();
  sound_clear_recorded_events();
  // The second argument selects looping: 1 is recorded as `SOUND_LOOP`, and 0 on the next line as
  // `SOUND_ASYNC`.
  g_hand_work_hooks.play_sound("hera2.wav", 1);
  g_hand_work_hooks.play_sound("paper.wav", 0);
  g_render_hooks.play_tool_change_sound();
  g_mouse_view_hooks.play_touch_sound();
  g_mouse_view_hooks.play_work_set_sound();
  // Both tool display hooks play `toolchg.wav`, but the tool change is recorded as sync and the
  // table change as async.
  g_tool_display_hooks.tool_change_sound();
  g_tool_display_hooks.table_change_sound();
  const std::pair<const SoundImage*, SoundForm> want[] = {
      {&g_sound_hera2, SOUND_LOOP},   {&g_sound_paper, SOUND_ASYNC},   {&g_sound_toolchg, SOUND_SYNC},
      {&g_sound_touch, SOUND_ASYNC},  {&g_sound_workset, SOUND_ASYNC}, {&g_sound_toolchg, SOUND_SYNC},
      {&g_sound_toolchg, SOUND_ASYNC}};
  const auto& e = sound_recorded_events();
  ASSERT_EQ(e.size(), std::size(want));
  for (size_t i = 0; i < e.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(e[i].wave, want[i].first->bytes.data());
    EXPECT_EQ(e[i].form, want[i].second);
  }
  // The hooks are globals that `TearDown` does not touch, so they are cleared here to keep later
  // tests from playing through them. In the render and tool display hooks only the sound members
  // are reset, which leaves their other members as they were.
  g_hand_work_hooks = HandWorkHooks{};
  g_render_hooks.play_tool_change_sound = nullptr;
  g_mouse_view_hooks = MouseViewHooks{};
  g_tool_display_hooks.tool_change_sound = nullptr;
  g_tool_display_hooks.table_change_sound = nullptr;
}

TEST_F(SoundsTest, BundledSoundsAreShortPlayableWaves) {
  // Points the program folder at the samples. The current folder is the empty `work`, so no file
  // there can take precedence; `TearDown` restores the old value.
  g_program_dir = std::string(VOXMIL_SAMPLES) + "/";
  switch_sounds(1);
  for (const char* n : kNames) {
    SCOPED_TRACE(n);
    const SoundImage& s = *sound_image_by_name(n);
    WaveInfo info;
    ASSERT_TRUE(parse_wave(s.bytes.data(), s.bytes.size(), &info));
    EXPECT_EQ(info.channels, 1);
    EXPECT_EQ(info.bits, 16);
    // Frames divided by the rate is the length in seconds: at 8000 Hz, 7999 frames pass and 8000
    // fail.
    EXPECT_LT(info.frames, info.sample_rate);  // under a second
  }
  // The alarm's wave is not in `kNames`, so it is read straight from the samples and only has to
  // parse.
  std::ifstream alarm(std::string(VOXMIL_SAMPLES) + "/systemhand.wav", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(alarm)), std::istreambuf_iterator<char>());
  WaveInfo info;
  EXPECT_TRUE(parse_wave(bytes.data(), bytes.size(), &info));
}

}  // namespace
