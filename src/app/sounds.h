// The twenty wave sounds of runs, commands and hand work, read once into
// memory, and the play forms every caller uses. Every play and stop does
// nothing while [Define] SOUND is off.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/sound.h"

// A wave file's bytes as stored; empty when the file was not found.
struct SoundImage {
  std::vector<uint8_t> bytes;
};

extern int32_t g_sounds_loaded;  // 1 once the files have been read, for the rest of the process
extern SoundImage g_sound_aircut1, g_sound_cutting1, g_sound_grinder1, g_sound_grinder2,
    g_sound_grindoff, g_sound_hake, g_sound_hera1, g_sound_hera2, g_sound_heraoku, g_sound_kanoku,
    g_sound_paper, g_sound_paperoku, g_sound_pi, g_sound_pokin, g_sound_toolchg, g_sound_press,
    g_sound_touch, g_sound_welding, g_sound_weldoku, g_sound_workset;

// 0 (reads nothing) while SOUND is off; 1 otherwise, reading the files once.
int32_t load_sounds();
void free_sounds();

// The play forms: synchronous waits for the end; asynchronous and loop return
// at once. Starting a sound ends the one playing; an empty image only stops.
void play_sound_sync(const SoundImage& sound);
void play_sound_async(const SoundImage& sound);
void play_sound_loop(const SoundImage& sound);
// Ends the sound that is playing (the run loops' purge is the same).
void stop_sound();
// Stop, a short pause, then the closing sound asynchronously.
void stop_sound_and_close(const SoundImage& closing);
// The system alarm sound ("SystemHand"), synchronous.
void play_alarm_sound();

// The Sound command: sets [Define] SOUND; on loads the files when not yet
// loaded, off stops the sound that is playing (the images stay).
void switch_sounds(int32_t on);

// The image of a wave file name of the table ("pi.wav", any case); null for
// another name.
const SoundImage* sound_image_by_name(const char* file_name);
// For callers that name their sounds: a null name stops, "SystemHand" is the
// alarm, a wave file name of the table plays its image (an unknown one plays
// nothing and stops). Nothing while SOUND is off.
void play_named_sound(const char* name, SoundForm form);

// Fills the sound hooks of the view, the hand-work strokes and the tool
// display dialog (the interference alarm calls the sound service itself).
void wire_sound_hooks();

// Back to the start state (tests): images dropped, flag cleared.
void reset_sounds();
