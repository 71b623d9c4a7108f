/*
 * Plays one wave image at a time, through SDL audio or into a recorded list of events, as
 * resolve_backend() decides at each call. Both public play calls end in play_image(), which parses
 * the image, stops the current sound and then starts or records the new one. For SDL, audio_play()
 * converts the whole wave to the device's form and hands the buffer to audio_callback(), which
 * runs on SDL's thread. g_audio is shared between the two threads, so the buffer, position,
 * looping and active fields change under the device lock while a device is open. The recorder's
 * list and flag and the alarm image belong to the calling thread and take no lock.
 */
#include "platform/sound.h"

#define SDL_MAIN_HANDLED
#include <SDL.h>

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "platform/backend.h"
#include "platform/files.h"

namespace {

// ---------------------------------------------------------------- wave images

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift: a top byte of 0x80 or more shifted by 24 as a plain int
// would reach the sign bit.
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
// Low byte first, as RIFF needs on a host of either byte order. The casts drop the bits above 16,
// so a wider value is cut and not refused.
void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// ---------------------------------------------------------------- state

SoundBackend g_selected = SOUND_BACKEND_AUTO;
std::vector<SoundEvent> g_events;
// Stands in for a playing device. No time passes in the recorder, so an asynchronous sound counts
// as playing until a stop, another play or a change of backend.
bool g_recorder_playing = false;

// The built-in alarm, or the wave file that replaces it.
bool g_alarm_read = false;
std::vector<uint8_t> g_alarm_wave;

// An explicit choice wins over VOXMIL_SOUND, which wins over the kind of desktop backend. An
// environment value that is neither word falls through to the last test. Nothing is cached, so the
// answer can change between calls while the choice is AUTO.
SoundBackend resolve_backend() {
  if (g_selected != SOUND_BACKEND_AUTO) return g_selected;
  if (const char* env = std::getenv("VOXMIL_SOUND")) {
    if (strcasecmp(env, "audio") == 0) return SOUND_BACKEND_AUDIO;
    if (strcasecmp(env, "record") == 0) return SOUND_BACKEND_RECORD;
  }
  return backend_kind() == BACKEND_DESKTOP ? SOUND_BACKEND_AUDIO : SOUND_BACKEND_RECORD;
}

// ---------------------------------------------------------------- SDL audio
//
// One device, opened on the first play, always fed 16-bit stereo at
// kOutputRate: every wave is converted to that before it starts, so the
// callback only copies. The callback runs on SDL's thread; the main thread
// changes the playing buffer under the device lock.

constexpr int kOutputRate = 44100;
constexpr int kOutputChannels = 2;
// Longer waves are refused rather than converted (memory).
constexpr size_t kMaxOutputFrames = static_cast<size_t>(kOutputRate) * 300;

// The callback reads buffer, position, looping and active; device, subsystem_up and failed are
// used outside it and need no lock. While active is true, position stays below the buffer's size.
struct AudioState {
  SDL_AudioDeviceID device = 0;
  bool subsystem_up = false;
  bool failed = false;            // no device: stay silent, do not retry
  std::vector<int16_t> buffer;    // interleaved stereo
  size_t position = 0;            // in samples
  bool looping = false;
  bool active = false;            // false once a one-shot reached its end
};
AudioState g_audio;

// SDL holds the device lock around this call. With a buffer of 6 samples and 8 wanted, a loop
// copies 6, wraps, copies 2 and leaves position at 2; a one-shot copies 6, turns inactive and gets
// 2 zero samples.
void audio_callback(void*, Uint8* stream, int len) {
  auto* out = reinterpret_cast<int16_t*>(stream);
  size_t wanted = static_cast<size_t>(len) / sizeof(int16_t);
  size_t done = 0;
  AudioState& a = g_audio;
  // The test for an empty buffer matters for a loop: n would be 0 on each turn and the callback
  // would never return.
  while (done < wanted && a.active && !a.buffer.empty()) {
    size_t n = std::min(wanted - done, a.buffer.size() - a.position);
    std::memcpy(out + done, a.buffer.data() + a.position, n * sizeof(int16_t));
    done += n;
    a.position += n;
    if (a.position >= a.buffer.size()) {
      a.position = 0;
      if (!a.looping) a.active = false;
    }
  }
  // SDL2 leaves the stream's old contents in place, so whatever is not filled has to be silenced
  // here.
  if (done < wanted) std::memset(out + done, 0, (wanted - done) * sizeof(int16_t));
}

void audio_close();

// Opens the device if it is not open yet. A failure is remembered in failed, so later plays return
// at once until audio_close() clears the flag.
bool audio_open() {
  AudioState& a = g_audio;
  if (a.device) return true;
  if (a.failed) return false;
  // Needed because SDL_MAIN_HANDLED leaves the program's own main in place, and SDL has to be told
  // that startup is done.
  SDL_SetMainReady();
  // Set before the subsystem starts, or SDL would install its own handlers for SIGINT and SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "VOXMIL");
  if (!a.subsystem_up) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      a.failed = true;
      return false;
    }
    a.subsystem_up = true;
  }
  SDL_AudioSpec want{};
  want.freq = kOutputRate;
  want.format = AUDIO_S16SYS;
  want.channels = kOutputChannels;
  // In sample frames: 1024 at 44100 Hz is about 23 ms for each callback.
  want.samples = 1024;
  want.callback = audio_callback;
  SDL_AudioSpec have{};
  // The last 0 permits no change of format, so SDL converts for the hardware itself and the
  // callback can rely on what want asks for.
  a.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (!a.device) {
    a.failed = true;
    return false;
  }
  // A device opens paused; without this the callback would not run and a synchronous play would
  // wait until its deadline.
  SDL_PauseAudioDevice(a.device, 0);
  // A program that ends without closing the device must not leave SDL's
  // thread reading a buffer that the exit is destroying.
  static bool close_at_exit = false;
  // Registered once, however often the device is reopened. g_audio was constructed before this
  // registration, so the exit runs the close before it destroys the buffer.
  if (!close_at_exit) {
    close_at_exit = true;
    std::atexit([] { audio_close(); });
  }
  return true;
}

// The device is closed first: SDL ends its callback thread there, and after that the buffer can be
// cleared without a lock. It can be called again when nothing is open, and clearing failed lets
// the next play try the device afresh.
void audio_close() {
  AudioState& a = g_audio;
  if (a.device) SDL_CloseAudioDevice(a.device);
  a.device = 0;
  if (a.subsystem_up) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  a.subsystem_up = false;
  a.failed = false;
  a.buffer.clear();
  a.active = false;
}

// The device stays open and the buffer stays allocated; with active false the callback writes
// silence until the next play.
void audio_stop() {
  AudioState& a = g_audio;
  if (!a.device) return;
  SDL_LockAudioDevice(a.device);
  a.active = false;
  a.looping = false;
  a.position = 0;
  SDL_UnlockAudioDevice(a.device);
}

// A sample of the wave as a value in -32768..32767.
int32_t sample_at(const WaveInfo& w, size_t frame, int channel) {
  // Samples are interleaved, so frame 3, channel 1 of a stereo wave is index 7. Eight-bit samples
  // are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
  const size_t index = frame * w.channels + static_cast<size_t>(channel);
  if (w.bits == 8) return (static_cast<int32_t>(w.samples[index]) - 128) << 8;
  return static_cast<int16_t>(le16(w.samples + index * 2));
}

// The conversion comes before the lock because it may take long and the callback would have to
// wait for it. False means either a refused wave or no device.
bool audio_play(const WaveInfo& w, SoundForm form) {
  std::vector<int16_t> pcm;
  if (!convert_wave_for_device(w, pcm)) return false;
  if (!audio_open()) return false;  // silence
  AudioState& a = g_audio;
  const size_t samples = pcm.size();
  SDL_LockAudioDevice(a.device);
  // The swap is quick under the lock; the old samples move into pcm and are freed after the
  // unlock.
  a.buffer.swap(pcm);
  a.position = 0;
  a.looping = form == SOUND_LOOP;
  a.active = true;
  SDL_UnlockAudioDevice(a.device);
  if (form == SOUND_SYNC) {
    // Wait for the callback to drain it, but never for ever on a device
    // that stopped pulling data.
    const uint64_t length_ms = samples / kOutputChannels * 1000 / kOutputRate;
    // 88200 samples are 44100 frames or 1000 ms, so that wave is given 3000 ms before the wait is
    // given up.
    const uint64_t deadline = SDL_GetTicks64() + length_ms + 2000;
    for (;;) {
      // The lock is dropped before the delay below, since the callback needs it to make progress.
      SDL_LockAudioDevice(a.device);
      const bool active = a.active;
      SDL_UnlockAudioDevice(a.device);
      if (!active) break;
      if (SDL_GetTicks64() > deadline) {
        audio_stop();
        break;
      }
      SDL_Delay(2);
    }
  }
  return true;
}

bool audio_playing() {
  AudioState& a = g_audio;
  if (!a.device) return false;
  SDL_LockAudioDevice(a.device);
  const bool active = a.active;
  SDL_UnlockAudioDevice(a.device);
  return active;
}

// ---------------------------------------------------------------- playing

void stop_playing(SoundBackend backend) {
  // The recorder's flag is cleared for either backend.
  if (backend == SOUND_BACKEND_AUDIO) audio_stop();
  g_recorder_playing = false;
}

// A null, empty or unplayable image still stops the current sound and, with the recorder, still
// leaves an event, with accepted false. The event keeps the wave's address and not its bytes.
// alias is null for a sound played from memory.
bool play_image(const void* wave, size_t size, SoundForm form, const char* alias) {
  const SoundBackend backend = resolve_backend();
  WaveInfo info;
  const bool playable = wave && size && parse_wave(wave, size, &info);
  // One sound at a time: whatever was playing ends first.
  stop_playing(backend);
  bool started = false;
  if (playable) {
    if (backend == SOUND_BACKEND_AUDIO)
      started = audio_play(info, form);
    else
      started = true;
  }
  if (backend == SOUND_BACKEND_RECORD) {
    SoundEvent e;
    e.kind = SOUND_EVENT_PLAY;
    e.form = form;
    e.wave = wave;
    e.size = size;
    if (alias) e.alias = alias;
    e.accepted = started;
    g_events.push_back(std::move(e));
    // A synchronous sound would be over by the time the call returns, so it does not count as
    // playing.
    g_recorder_playing = started && form != SOUND_SYNC;
  }
  return started;
}

std::vector<uint8_t> read_wave_file(const std::string& path) {
  std::vector<uint8_t> bytes;
  // A folder or a pipe of that name is not a sound (and a pipe would block).
  if (!is_regular_file(path.c_str())) return bytes;
  const int64_t size = get_file_size(path.c_str());
  // Empty files and files above 16 MiB (16 << 20 bytes) give an empty result, which the caller
  // sees as no wave.
  if (size <= 0 || size > (16 << 20)) return bytes;
  FILE* f = platform_fopen(path.c_str(), "rb");
  if (!f) return bytes;
  bytes.resize(static_cast<size_t>(size));
  // Shrinks the buffer to what was really read, in case the file became shorter after its size was
  // taken.
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  std::fclose(f);
  return bytes;
}

// The result keeps its last slash, so a file name can be appended directly: "/opt/app/prog" gives
// "/opt/app/". It is empty when the link cannot be read.
std::string executable_dir() {
  char exe[4096];
  // readlink writes no terminator; the byte held back is for the zero added below.
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n <= 0) return {};
  exe[n] = '\0';
  std::string path(exe);
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A falling two-tone beep, a quarter of a second.
std::vector<uint8_t> builtin_alarm() {
  constexpr uint32_t rate = 11025;
  // 11025 / 4 gives 2756 samples; the first 1378 have the higher tone and the rest the lower one.
  std::vector<int16_t> s(rate / 4);
  for (size_t i = 0; i < s.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    const double f = i < s.size() / 2 ? 988.0 : 740.0;
    // The decay leaves about 22 percent at the end, and the second factor takes the last 200
    // samples (18 ms) down to nearly zero so that the tone does not end in a click.
    const double env = std::exp(-6.0 * t) * std::min(1.0, static_cast<double>(s.size() - i) / 200.0);
    s[i] = static_cast<int16_t>(std::lround(12000.0 * env * std::sin(2.0 * std::numbers::pi * f * t)));
  }
  return make_wave_image(rate, s);
}

// Tries the current folder, then the program's folder, then the built-in tone, moving on when a
// file is absent or does not parse. The flag makes this happen once, so a file added later is not
// noticed, and the returned reference keeps the same contents from then on.
const std::vector<uint8_t>& alarm_wave() {
  if (!g_alarm_read) {
    g_alarm_read = true;
    static const char kName[] = "systemhand.wav";
    g_alarm_wave = read_wave_file(kName);
    WaveInfo info;
    if (!parse_wave(g_alarm_wave.data(), g_alarm_wave.size(), &info)) {
      const std::string dir = executable_dir();
      g_alarm_wave = dir.empty() ? std::vector<uint8_t>() : read_wave_file(dir + kName);
    }
    if (!parse_wave(g_alarm_wave.data(), g_alarm_wave.size(), &info)) g_alarm_wave = builtin_alarm();
  }
  return g_alarm_wave;
}

}  // namespace

// Walks the chunks until the first data chunk that follows a valid format. Results gather in w and
// are copied out at success, which is what keeps info untouched on failure. The samples pointer
// refers to the caller's image and lives no longer than it.
bool parse_wave(const void* wave, size_t size, WaveInfo* info) {
  if (!wave || size < 12) return false;
  const auto* p = static_cast<const uint8_t*>(wave);
  if (std::memcmp(p, "RIFF", 4) != 0 || std::memcmp(p + 8, "WAVE", 4) != 0) return false;
  // The RIFF size may lie; the image's own size bounds every chunk.
  size_t end = size;
  // Computed in 64 bits, because a size field near the 32-bit maximum would wrap when 8 is added.
  const uint64_t riff_end = static_cast<uint64_t>(le32(p + 4)) + 8;
  // A stated end below 12 would lie inside the header and is ignored; a usable one can shorten the
  // range but not extend it.
  if (riff_end >= 12 && riff_end < end) end = static_cast<size_t>(riff_end);

  bool have_format = false;
  WaveInfo w;
  uint16_t block_align = 0;
  size_t pos = 12;
  // pos does not pass end, here or after a step, so this unsigned subtraction cannot wrap. A tail
  // of fewer than 8 bytes holds no chunk header and ends the walk.
  while (end - pos >= 8) {
    const uint8_t* chunk = p + pos;
    const uint32_t chunk_size = le32(chunk + 4);
    const size_t body = pos + 8;
    const size_t available = end - body;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (chunk_size < 16 || available < 16) return false;
      uint16_t tag = le16(chunk + 8);
      w.channels = le16(chunk + 10);
      w.sample_rate = le32(chunk + 12);
      block_align = le16(chunk + 20);
      w.bits = le16(chunk + 22);
      if (tag == kFormatExtensible) {
        // The sub-format GUID's first two bytes carry the real tag.
        if (chunk_size < 40 || available < 40) return false;
        static const uint8_t kPcmGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        if (std::memcmp(chunk + 8 + 26, kPcmGuidTail, sizeof kPcmGuidTail) != 0) return false;
        tag = le16(chunk + 8 + 24);
        // Zero counts as not stated. Otherwise all bits of the container must be in use: 12 valid
        // bits in a 16-bit sample are refused.
        const uint16_t valid_bits = le16(chunk + 8 + 18);
        if (valid_bits != 0 && valid_bits != w.bits) return false;
      }
      if (tag != kFormatPcm) return false;
      if (w.channels < 1 || w.channels > 2) return false;
      if (w.bits != 8 && w.bits != 16) return false;
      if (w.sample_rate < 1000 || w.sample_rate > 192000) return false;
      // Stereo at 16 bits must give 4. The check also keeps block_align from being zero in the
      // division that counts the frames.
      if (block_align != w.channels * (w.bits / 8)) return false;
      have_format = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      // Without a format the size of a frame is unknown, so a data chunk that comes first refuses
      // the image.
      if (!have_format) return false;
      // A data chunk longer than the image holds what is there.
      const size_t bytes = std::min<size_t>(chunk_size, available);
      w.samples = chunk + 8;
      // A trailing part of a frame is dropped: 10 bytes at 4 per frame give 2 frames.
      w.frames = bytes / block_align;
      if (w.frames == 0) return false;
      *info = w;
      return true;
    }
    // Chunks are padded to an even size.
    const uint64_t next = static_cast<uint64_t>(body) + chunk_size + (chunk_size & 1);
    // next is held in 64 bits, so a huge chunk size cannot wrap back into the image. Each step
    // advances by at least 8 bytes, so the walk ends.
    if (next > end) break;
    pos = static_cast<size_t>(next);
  }
  return false;
}

// At the device's rate by linear interpolation; mono goes to both sides.
bool convert_wave_for_device(const WaveInfo& w, std::vector<int16_t>& out) {
  out.clear();
  const double step = static_cast<double>(w.sample_rate) / kOutputRate;
  // Output frames are input frames divided by step: at 11025 Hz step is 0.25, and 2756 frames
  // become 11024.
  const double frames_d = std::floor(static_cast<double>(w.frames) / step);
  // Compared as a double, before the cast and the allocation. A wave too short to give one output
  // frame is refused as well.
  if (frames_d < 1 || frames_d > static_cast<double>(kMaxOutputFrames)) return false;
  const size_t frames = static_cast<size_t>(frames_d);
  out.assign(frames * kOutputChannels, 0);
  for (size_t i = 0; i < frames; ++i) {
    const double src = static_cast<double>(i) * step;
    // With step 0.25, output frame 5 lies at 1.25: f0 is 1, f1 is 2, and the result is three
    // quarters of the first plus one quarter of the second. At the end f1 is held at the last
    // frame, so nothing past the image is read.
    size_t f0 = std::min(static_cast<size_t>(src), w.frames - 1);
    size_t f1 = std::min(f0 + 1, w.frames - 1);
    const double t = src - static_cast<double>(f0);
    for (int c = 0; c < kOutputChannels; ++c) {
      const int ch = w.channels == 1 ? 0 : c;
      const double v = sample_at(w, f0, ch) * (1.0 - t) + sample_at(w, f1, ch) * t;
      out[i * kOutputChannels + c] = static_cast<int16_t>(std::clamp(std::lround(v), -32768L, 32767L));
    }
  }
  return true;
}

// The header takes 44 bytes. The RIFF size leaves out its own first 8, which gives 36 plus the
// data. The format fields must follow in this order: tag, channels, rate, bytes per second, bytes
// per frame, bits.
std::vector<uint8_t> make_wave_image(uint32_t sample_rate, const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  const uint32_t data_bytes = static_cast<uint32_t>(samples.size() * 2);
  out.reserve(44 + data_bytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put32(out, 36 + data_bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put32(out, 16);
  put16(out, kFormatPcm);
  put16(out, 1);
  put32(out, sample_rate);
  put32(out, sample_rate * 2);
  put16(out, 2);
  put16(out, 16);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put32(out, data_bytes);
  for (int16_t s : samples) put16(out, static_cast<uint16_t>(s));
  return out;
}

bool sound_play(const void* wave, size_t size, SoundForm form) { return play_image(wave, size, form, nullptr); }

bool sound_play_alias(const char* alias, SoundForm form) {
  if (alias && strcasecmp(alias, "SystemHand") == 0) {
    // The name matches in any letter case, but the event records it in this one spelling. The
    // image lives in g_alarm_wave, so the address in the event stays valid.
    const std::vector<uint8_t>& w = alarm_wave();
    return play_image(w.data(), w.size(), form, "SystemHand");
  }
  // An unknown name plays nothing, as an empty sound.
  return play_image(nullptr, 0, form, alias);
}

// The recorder notes a stop even when nothing was playing.
void sound_stop() {
  const SoundBackend backend = resolve_backend();
  stop_playing(backend);
  if (backend == SOUND_BACKEND_RECORD) {
    SoundEvent e;
    e.kind = SOUND_EVENT_STOP;
    g_events.push_back(std::move(e));
  }
}

bool sound_is_playing() {
  return resolve_backend() == SOUND_BACKEND_AUDIO ? audio_playing() : g_recorder_playing;
}

// The old device is closed before the choice changes, because a later stop would go to the new
// backend and leave the old sound running. Recorded events are kept.
void sound_select_backend(SoundBackend backend) {
  audio_close();
  g_recorder_playing = false;
  g_selected = backend;
}

SoundBackend sound_backend() { return resolve_backend(); }

void sound_shutdown() {
  audio_close();
  g_recorder_playing = false;
}

// The reference shows later events too, but an element taken from it may move when another sound
// is played or stopped.
const std::vector<SoundEvent>& sound_recorded_events() { return g_events; }
void sound_clear_recorded_events() { g_events.clear(); }
