// Wave sounds played from memory, one at a time.
//
// A sound is a whole RIFF/WAVE file image (PCM, 8 or 16 bit, mono or
// stereo). Starting a sound ends the one playing; an empty image, or one
// that is not a wave we can play, only ends the one playing and plays
// nothing. No audio device means silence, never an error.
//
// Two backends:
// - recorder: nothing is heard; every play and stop is kept in a list for
//   tests. The default without a desktop (tests, batch jobs).
// - audio: SDL2 audio, opened on the first play. Taken when the desktop
//   backend runs, or when VOXMIL_SOUND=audio asks for it (VOXMIL_SOUND=record
//   keeps the recorder even on a desktop).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum SoundForm : int32_t {
  SOUND_SYNC = 0,   // returns when the sound has finished
  SOUND_ASYNC = 1,  // returns at once
  SOUND_LOOP = 2,   // returns at once; repeats until stopped or replaced
};

enum SoundBackend : int32_t {
  SOUND_BACKEND_AUTO = 0,  // decided on the first play (see above)
  SOUND_BACKEND_RECORD = 1,
  SOUND_BACKEND_AUDIO = 2,
};

// Plays a wave image. The bytes are copied (converted) before the call
// returns, so the caller may free them while the sound plays. True when a
// sound was started (with the recorder: when the image is a playable wave);
// false for an empty or refused image, which still ends the one playing.
bool sound_play(const void* wave, size_t size, SoundForm form);
// Plays a named system sound: "SystemHand" (the alarm) is the wave file
// "systemhand.wav" from the current folder or the program's folder, read
// once, else a short built-in tone. Unknown names play nothing.
bool sound_play_alias(const char* alias, SoundForm form);
// Ends the sound that is playing; nothing when none is.
void sound_stop();
// True while an asynchronous or looping sound is still sounding.
bool sound_is_playing();

// The backend: the choice is kept until the next call. Choosing closes an
// open audio device.
void sound_select_backend(SoundBackend backend);
SoundBackend sound_backend();
// Closes the audio device and SDL's audio (exit). A later play opens it again.
void sound_shutdown();

// What the recorder kept, in order.
enum SoundEventKind : int32_t { SOUND_EVENT_PLAY = 0, SOUND_EVENT_STOP = 1 };
struct SoundEvent {
  SoundEventKind kind = SOUND_EVENT_PLAY;
  SoundForm form = SOUND_SYNC;
  const void* wave = nullptr;  // the caller's image (identity only; may be freed since)
  size_t size = 0;
  std::string alias;           // for sound_play_alias
  bool accepted = false;       // a playable wave that was started
};
const std::vector<SoundEvent>& sound_recorded_events();
void sound_clear_recorded_events();

// The decoded form of a wave image, for the players and tests.
struct WaveInfo {
  uint32_t sample_rate = 0;
  uint16_t channels = 0;
  uint16_t bits = 0;
  const uint8_t* samples = nullptr;  // into the image
  size_t frames = 0;                 // whole frames available
};
// Checks the RIFF/WAVE structure; false (info untouched) for anything but
// uncompressed PCM of 8 or 16 bits, 1 or 2 channels, 1000..192000 Hz, with at
// least one frame. A data chunk longer than the image is cut to what is there.
bool parse_wave(const void* wave, size_t size, WaveInfo* info);

// The wave as the audio device is fed: 16-bit stereo at 44100 Hz,
// interleaved. False (out emptied) for a wave longer than five minutes.
bool convert_wave_for_device(const WaveInfo& wave, std::vector<int16_t>& out);

// Builds a mono 16-bit PCM wave image (tests, the built-in alarm tone).
std::vector<uint8_t> make_wave_image(uint32_t sample_rate, const std::vector<int16_t>& samples);
