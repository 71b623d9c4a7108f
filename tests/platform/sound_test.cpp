// The sound service: which wave images it accepts, the play forms as the
// recorder sees them, and the SDL player on its dummy and missing devices.
#include "platform/sound.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>

namespace {

std::vector<int16_t> ramp(size_t n) {
  std::vector<int16_t> s(n);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<int16_t>(i * 37);
  return s;
}

void set16(std::vector<uint8_t>& w, size_t at, uint16_t v) {
  w[at] = static_cast<uint8_t>(v);
  w[at + 1] = static_cast<uint8_t>(v >> 8);
}
void set32(std::vector<uint8_t>& w, size_t at, uint32_t v) {
  set16(w, at, v & 0xFFFF);
  set16(w, at + 2, v >> 16);
}

// Offsets in the plain 44-byte header make_wave_image writes.
constexpr size_t kRiffSize = 4, kTag = 20, kChannels = 22, kRate = 24, kAlign = 32, kBits = 34, kDataSize = 40;

// A wave whose fmt chunk is WAVE_FORMAT_EXTENSIBLE with the given sub-format tag.
std::vector<uint8_t> extensible_wave(uint16_t sub_tag) {
  std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 40, 0, 0, 0};
  std::vector<uint8_t> fmt(40, 0);
  set16(fmt, 0, 0xFFFE);
  set16(fmt, 2, 1);
  set32(fmt, 4, 8000);
  set32(fmt, 8, 16000);
  set16(fmt, 12, 2);
  set16(fmt, 14, 16);
  set16(fmt, 16, 22);
  set16(fmt, 18, 16);
  const uint8_t guid[16] = {0, 0, 0, 0, 0, 0, 0x10, 0, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71};
  std::memcpy(fmt.data() + 24, guid, 16);
  set16(fmt, 24, sub_tag);
  w.insert(w.end(), fmt.begin(), fmt.end());
  w.insert(w.end(), {'d', 'a', 't', 'a', 8, 0, 0, 0, 1, 0, 2, 0, 3, 0, 4, 0});
  set32(w, 4, static_cast<uint32_t>(w.size() - 8));
  return w;
}

struct WaveCase {
  const char* name;
  std::function<void(std::vector<uint8_t>&)> edit;
  bool accepted;
  size_t frames;  // when accepted
};

TEST(WaveParse, AcceptsPlainPcmAndRefusesTheRest) {
  const WaveCase cases[] = {
      {"plain 16-bit mono", [](auto&) {}, true, 100},
      {"8-bit stereo", [](auto& w) { set16(w, kChannels, 2); set16(w, kBits, 8); set16(w, kAlign, 2); }, true, 100},
      {"data longer than the image is cut", [](auto& w) { set32(w, kDataSize, 1u << 30); }, true, 100},
      {"odd byte at the end is no frame", [](auto& w) { w.push_back(0); set32(w, kDataSize, 201); }, true, 100},
      {"RIFF size larger than the image", [](auto& w) { set32(w, kRiffSize, 0xFFFFFFFFu); }, true, 100},
      {"compressed format", [](auto& w) { set16(w, kTag, 2); }, false, 0},
      {"no channels", [](auto& w) { set16(w, kChannels, 0); set16(w, kAlign, 0); }, false, 0},
      {"six channels", [](auto& w) { set16(w, kChannels, 6); set16(w, kAlign, 12); }, false, 0},
      {"24-bit", [](auto& w) { set16(w, kBits, 24); set16(w, kAlign, 3); }, false, 0},
      {"block align disagrees", [](auto& w) { set16(w, kAlign, 7); }, false, 0},
      {"rate zero", [](auto& w) { set32(w, kRate, 0); }, false, 0},
      {"rate absurd", [](auto& w) { set32(w, kRate, 4000000000u); }, false, 0},
      {"empty data", [](auto& w) { set32(w, kDataSize, 0); w.resize(44); }, false, 0},
      {"not RIFF", [](auto& w) { w[0] = 'X'; }, false, 0},
      {"not WAVE", [](auto& w) { w[8] = 'A'; }, false, 0},
      {"header only", [](auto& w) { w.resize(12); }, false, 0},
      {"fmt cut short", [](auto& w) { w.resize(30); }, false, 0},
      {"fmt size below 16", [](auto& w) { set32(w, 16, 8); }, false, 0},
      {"fmt size past the end", [](auto& w) { set32(w, 16, 0xFFFFFFF0u); }, false, 0},
  };
  for (const WaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> w = make_wave_image(8000, ramp(100));
    c.edit(w);
    WaveInfo info;
    EXPECT_EQ(parse_wave(w.data(), w.size(), &info), c.accepted);
    if (c.accepted) { EXPECT_EQ(info.frames, c.frames); }
  }
  WaveInfo info;
  EXPECT_FALSE(parse_wave(nullptr, 100, &info));
}

TEST(WaveParse, WalksOtherChunksAndTheExtensibleFormat) {
  // A list chunk of odd size (padded) between fmt and data.
  std::vector<uint8_t> w = make_wave_image(11025, ramp(10));
  std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
  w.insert(w.begin() + 36, list.begin(), list.end());
  WaveInfo info;
  // The RIFF size bounds the chunks: until it counts the list, data is cut.
  ASSERT_TRUE(parse_wave(w.data(), w.size(), &info));
  EXPECT_EQ(info.frames, 4u);
  set32(w, kRiffSize, static_cast<uint32_t>(w.size() - 8));
  ASSERT_TRUE(parse_wave(w.data(), w.size(), &info));
  EXPECT_EQ(info.sample_rate, 11025u);
  EXPECT_EQ(info.frames, 10u);
  EXPECT_EQ(info.samples, w.data() + 44 + list.size());

  // A data chunk before any fmt is not playable.
  std::vector<uint8_t> d = make_wave_image(8000, ramp(4));
  std::vector<uint8_t> swapped(d.begin(), d.begin() + 12);
  swapped.insert(swapped.end(), d.begin() + 36, d.end());
  swapped.insert(swapped.end(), d.begin() + 12, d.begin() + 36);
  EXPECT_FALSE(parse_wave(swapped.data(), swapped.size(), &info));

  std::vector<uint8_t> ext = extensible_wave(1);
  ASSERT_TRUE(parse_wave(ext.data(), ext.size(), &info));
  EXPECT_EQ(info.frames, 4u);
  ext = extensible_wave(3);  // float samples
  EXPECT_FALSE(parse_wave(ext.data(), ext.size(), &info));
}

TEST(WaveParse, NoCutOrChangedByteReadsOutsideTheImage) {
  // Every cut of a wave, and many random byte changes, either parse to
  // samples inside the image or are refused (ASan sees any stray read).
  std::vector<uint8_t> good = extensible_wave(1);
  for (size_t n = 0; n <= good.size(); ++n) {
    std::vector<uint8_t> cut(good.begin(), good.begin() + n);
    WaveInfo info;
    if (parse_wave(cut.data(), cut.size(), &info)) {
      const size_t frame = info.channels * (info.bits / 8u);
      EXPECT_LE(info.samples + info.frames * frame, cut.data() + cut.size());
    }
  }
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    std::vector<uint8_t> w = make_wave_image(8000, ramp(8));
    const int changes = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < changes; ++k) w[rng() % w.size()] = static_cast<uint8_t>(rng());
    WaveInfo info;
    if (parse_wave(w.data(), w.size(), &info)) {
      const size_t frame = info.channels * (info.bits / 8u);
      EXPECT_LE(info.samples + info.frames * frame, w.data() + w.size());
    }
  }
}

TEST(WaveConvert, DeviceFormatKeepsSidesLevelsAndLength) {
  // 8-bit stereo at 22050 Hz: left full scale up, right at the centre value.
  std::vector<uint8_t> w = make_wave_image(22050, std::vector<int16_t>(50, 0));
  set16(w, kChannels, 2);
  set16(w, kBits, 8);
  set16(w, kAlign, 2);
  for (size_t i = 44; i < w.size(); i += 2) {
    w[i] = 255;
    w[i + 1] = 128;
  }
  WaveInfo info;
  ASSERT_TRUE(parse_wave(w.data(), w.size(), &info));
  ASSERT_EQ(info.frames, 50u);
  std::vector<int16_t> out;
  ASSERT_TRUE(convert_wave_for_device(info, out));
  ASSERT_EQ(out.size(), 2u * 100);  // twice the rate, two sides
  for (size_t i = 0; i < out.size(); i += 2) {
    EXPECT_EQ(out[i], 127 << 8);
    EXPECT_EQ(out[i + 1], 0);
  }
  // Mono goes to both sides; a linear ramp stays linear between the samples.
  std::vector<uint8_t> m = make_wave_image(22050, {0, 1000, 2000});
  ASSERT_TRUE(parse_wave(m.data(), m.size(), &info));
  ASSERT_TRUE(convert_wave_for_device(info, out));
  ASSERT_EQ(out.size(), 2u * 6);
  const int16_t want[] = {0, 500, 1000, 1500, 2000, 2000};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(out[2 * i], want[i]) << i;
    EXPECT_EQ(out[2 * i + 1], want[i]) << i;
  }
}

class SoundRecorderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    sound_select_backend(SOUND_BACKEND_RECORD);
    sound_clear_recorded_events();
  }
  void TearDown() override {
    sound_clear_recorded_events();
    sound_select_backend(SOUND_BACKEND_AUTO);
  }
  std::vector<uint8_t> wave_ = make_wave_image(8000, ramp(800));
  std::vector<uint8_t> other_ = make_wave_image(8000, ramp(400));
};

TEST_F(SoundRecorderTest, EachFormIsRecordedAndOneSoundPlaysAtATime) {
  EXPECT_TRUE(sound_play(wave_.data(), wave_.size(), SOUND_LOOP));
  EXPECT_TRUE(sound_is_playing());
  // A new sound replaces the loop; a synchronous one leaves nothing playing.
  EXPECT_TRUE(sound_play(other_.data(), other_.size(), SOUND_SYNC));
  EXPECT_FALSE(sound_is_playing());
  EXPECT_TRUE(sound_play(other_.data(), other_.size(), SOUND_ASYNC));
  EXPECT_TRUE(sound_is_playing());
  sound_stop();
  EXPECT_FALSE(sound_is_playing());

  const auto& e = sound_recorded_events();
  ASSERT_EQ(e.size(), 4u);
  EXPECT_EQ(e[0].kind, SOUND_EVENT_PLAY);
  EXPECT_EQ(e[0].form, SOUND_LOOP);
  EXPECT_EQ(e[0].wave, wave_.data());
  EXPECT_EQ(e[0].size, wave_.size());
  EXPECT_TRUE(e[0].accepted);
  EXPECT_EQ(e[1].form, SOUND_SYNC);
  EXPECT_EQ(e[1].wave, other_.data());
  EXPECT_EQ(e[2].form, SOUND_ASYNC);
  EXPECT_EQ(e[3].kind, SOUND_EVENT_STOP);
}

TEST_F(SoundRecorderTest, EmptyOrRefusedSoundOnlyEndsTheOnePlaying) {
  std::vector<uint8_t> bad = wave_;
  bad[8] = 'X';
  const std::vector<std::pair<const void*, size_t>> silent = {
      {nullptr, 0}, {wave_.data(), 0}, {bad.data(), bad.size()}, {wave_.data(), 20}};
  for (const auto& [data, size] : silent) {
    ASSERT_TRUE(sound_play(wave_.data(), wave_.size(), SOUND_LOOP));
    EXPECT_FALSE(sound_play(data, size, SOUND_ASYNC));
    EXPECT_FALSE(sound_is_playing());
    EXPECT_FALSE(sound_recorded_events().back().accepted);
  }
}

TEST_F(SoundRecorderTest, AlarmIsAlwaysPlayable) {
  EXPECT_TRUE(sound_play_alias("SystemHand", SOUND_SYNC));
  EXPECT_TRUE(sound_play_alias("systemhand", SOUND_SYNC));  // names without regard to case
  EXPECT_FALSE(sound_play_alias("SystemNothing", SOUND_SYNC));
  const auto& e = sound_recorded_events();
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].alias, "SystemHand");
  WaveInfo info;
  EXPECT_TRUE(parse_wave(e[0].wave, e[0].size, &info));
  EXPECT_FALSE(e[2].accepted);
}

// The SDL player itself, on SDL's dummy driver (it consumes in real time
// and makes no noise) and on a driver that does not exist (no device).
class SoundAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = getenv("SDL_AUDIODRIVER");
    had_driver_ = old != nullptr;
    if (old) old_driver_ = old;
  }
  void TearDown() override {
    sound_select_backend(SOUND_BACKEND_AUTO);
    if (had_driver_)
      setenv("SDL_AUDIODRIVER", old_driver_.c_str(), 1);
    else
      unsetenv("SDL_AUDIODRIVER");
  }
  bool had_driver_ = false;
  std::string old_driver_;
};

TEST_F(SoundAudioTest, NoDeviceIsSilence) {
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  sound_select_backend(SOUND_BACKEND_AUDIO);
  std::vector<uint8_t> w = make_wave_image(8000, ramp(80));
  EXPECT_FALSE(sound_play(w.data(), w.size(), SOUND_SYNC));
  EXPECT_FALSE(sound_play(w.data(), w.size(), SOUND_LOOP));
  EXPECT_FALSE(sound_is_playing());
  sound_stop();
  EXPECT_FALSE(sound_play_alias("SystemHand", SOUND_ASYNC));
}

TEST_F(SoundAudioTest, PlaysFormsOnTheDummyDevice) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  sound_select_backend(SOUND_BACKEND_AUDIO);
  std::vector<uint8_t> w = make_wave_image(8000, ramp(800));  // 0.1 s
  if (!sound_play(w.data(), w.size(), SOUND_LOOP)) GTEST_SKIP() << "SDL has no dummy audio driver";
  // The image may go: the player holds its own copy.
  w.assign(w.size(), 0xEE);
  EXPECT_TRUE(sound_is_playing());
  sound_stop();
  EXPECT_FALSE(sound_is_playing());

  w = make_wave_image(8000, ramp(400));  // 50 ms
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(sound_play(w.data(), w.size(), SOUND_SYNC));
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_FALSE(sound_is_playing());
  // Synchronous means the caller waited for the sound (a lower bound only).
  EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(waited).count(), 20);

  // A malformed image stops the loop and plays nothing.
  ASSERT_TRUE(sound_play(w.data(), w.size(), SOUND_LOOP));
  std::vector<uint8_t> bad(w.begin(), w.begin() + 30);
  EXPECT_FALSE(sound_play(bad.data(), bad.size(), SOUND_ASYNC));
  EXPECT_FALSE(sound_is_playing());
  sound_shutdown();
}

}  // namespace
