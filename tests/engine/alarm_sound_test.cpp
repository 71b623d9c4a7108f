// The end of a block with an interference sounds the system alarm, only
// while [Define] SOUND is on.
#include <unistd.h>

#include <cstdlib>

#include "engine_fixture.h"
#include "platform/sound.h"

using namespace enginetest;

namespace {

TEST(AlarmSound, BlockSummarySoundsTheAlarmUnderTheSoundSwitch) {
  reset_all();
  // mkdtemp writes the final name over the X's, so this must be a writable array.
  char tmpl[] = "/tmp/voxmil_alarm_sound_XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  // Given a null buffer, getcwd allocates the string, which is freed at the end.
  char* old_dir = getcwd(nullptr, 0);
  ASSERT_EQ(chdir(dir.c_str()), 0);
  sound_select_backend(SOUND_BACKEND_RECORD);

  for (int on = 0; on < 2; ++on) {
    SCOPED_TRACE(on ? "SOUND on" : "SOUND off");
    sound_clear_recorded_events();
    g_settings.define.sound = on;
    g_interference_log = InterferenceLog();
    // A flag together with state 1 is what the stop decision leaves after a finding; it is set by
    // hand here so that no cut is needed.
    g_interference_log.flags[IFLAG_RAPID] = 1;
    g_interference_log.state = 1;
    write_interference_summary();
    close_interference_log();
    const auto& e = sound_recorded_events();
    ASSERT_EQ(e.size(), on ? 1u : 0u);
    if (on) {
      EXPECT_EQ(e[0].alias, "SystemHand");
      EXPECT_EQ(e[0].form, SOUND_SYNC);
      EXPECT_TRUE(e[0].accepted);
    }
  }

  g_settings.define.sound = 0;
  sound_clear_recorded_events();
  sound_select_backend(SOUND_BACKEND_AUTO);
  // Leaves the temporary directory before it is removed.
  ASSERT_EQ(chdir(old_dir), 0);
  std::free(old_dir);
  std::system(("rm -rf " + dir).c_str());
  reset_all();
}

}  // namespace
