#include "app/sounds.h"

int32_t g_sounds_loaded = 0;
SoundImage g_sound_aircut1, g_sound_cutting1, g_sound_grinder1, g_sound_grinder2, g_sound_grindoff,
    g_sound_hake, g_sound_hera1, g_sound_hera2, g_sound_heraoku, g_sound_kanoku, g_sound_paper,
    g_sound_paperoku, g_sound_pi, g_sound_pokin, g_sound_toolchg, g_sound_press, g_sound_touch,
    g_sound_welding, g_sound_weldoku, g_sound_workset;

// Placeholder bodies: the sound service fills these in.
int32_t load_sounds() { return 0; }
void free_sounds() {}
void play_sound_sync(const SoundImage&) {}
void play_sound_async(const SoundImage&) {}
void play_sound_loop(const SoundImage&) {}
void stop_sound() {}
void stop_sound_and_close(const SoundImage&) {}
void play_alarm_sound() {}
void reset_sounds() { g_sounds_loaded = 0; }
