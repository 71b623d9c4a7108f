#include "app/sounds.h"

#include <strings.h>

#include <cstdio>
#include <string>
#include <thread>

#include "app/dialogs/tool_display_dialog.h"
#include "view/hand_work.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "settings/settings.h"
#include "view/mouse_view.h"
#include "view/render.h"

int32_t g_sounds_loaded = 0;
SoundImage g_sound_aircut1, g_sound_cutting1, g_sound_grinder1, g_sound_grinder2, g_sound_grindoff,
    g_sound_hake, g_sound_hera1, g_sound_hera2, g_sound_heraoku, g_sound_kanoku, g_sound_paper,
    g_sound_paperoku, g_sound_pi, g_sound_pokin, g_sound_toolchg, g_sound_press, g_sound_touch,
    g_sound_welding, g_sound_weldoku, g_sound_workset;

namespace {

struct SoundFile {
  const char* name;
  SoundImage* image;
};

// Read and freed in this order.
const SoundFile kSoundFiles[] = {
    {"aircut1.wav", &g_sound_aircut1},   {"cutting1.wav", &g_sound_cutting1}, {"grinder1.wav", &g_sound_grinder1},
    {"grinder2.wav", &g_sound_grinder2}, {"grindoff.wav", &g_sound_grindoff}, {"hake.wav", &g_sound_hake},
    {"hera1.wav", &g_sound_hera1},       {"hera2.wav", &g_sound_hera2},       {"heraoku.wav", &g_sound_heraoku},
    {"kanoku.wav", &g_sound_kanoku},     {"paper.wav", &g_sound_paper},       {"paperoku.wav", &g_sound_paperoku},
    {"pi.wav", &g_sound_pi},             {"pokin.wav", &g_sound_pokin},       {"toolchg.wav", &g_sound_toolchg},
    {"press.wav", &g_sound_press},       {"touch.wav", &g_sound_touch},       {"welding.wav", &g_sound_welding},
    {"weldoku.wav", &g_sound_weldoku},   {"workset.wav", &g_sound_workset},
};

// A file larger than this is not a short sound; it is left empty as a block
// that could not be allocated would be.
constexpr int64_t kMaxSoundFileBytes = 16 << 20;

bool sound_on() { return g_settings.define.sound != 0; }

// The whole file into the image; false when it cannot be opened.
bool read_sound_file(const std::string& path, SoundImage& image) {
  // Only a plain file: a folder or a pipe of that name is no sound (and
  // opening a pipe would wait for a writer).
  if (!is_regular_file(path.c_str())) return false;
  FILE* f = platform_fopen(path.c_str(), "rb");
  if (!f) return false;
  const int64_t size = get_file_size(path.c_str());
  if (size > 0 && size <= kMaxSoundFileBytes) {
    image.bytes.assign(static_cast<size_t>(size), 0);
    // A short read keeps what came; the rest stays zero.
    (void)std::fread(image.bytes.data(), 1, image.bytes.size(), f);
  }
  std::fclose(f);
  return true;
}

void play(const SoundImage& sound, SoundForm form) {
  if (!sound_on()) return;
  sound_play(sound.bytes.data(), sound.bytes.size(), form);
  // The asynchronous forms give the player a moment to start.
  if (form != SOUND_SYNC) std::this_thread::yield();
}

}  // namespace

int32_t load_sounds() {
  if (!sound_on()) return 0;
  if (g_sounds_loaded) return 1;
  // Set first: a call while loading finds the sounds loaded.
  g_sounds_loaded = 1;
  for (const SoundFile& file : kSoundFiles) {
    file.image->bytes.clear();
    if (read_sound_file(file.name, *file.image)) continue;
    read_sound_file(g_program_dir + file.name, *file.image);
  }
  return 1;
}

void free_sounds() {
  if (g_sounds_loaded) {
    for (const SoundFile& file : kSoundFiles) {
      file.image->bytes.clear();
      file.image->bytes.shrink_to_fit();
    }
  }
  // Exit: the device goes with the images (a later play would reopen it).
  sound_shutdown();
}

void play_sound_sync(const SoundImage& sound) { play(sound, SOUND_SYNC); }
void play_sound_async(const SoundImage& sound) { play(sound, SOUND_ASYNC); }
void play_sound_loop(const SoundImage& sound) { play(sound, SOUND_LOOP); }

void stop_sound() {
  if (sound_on()) sound_stop();
}

void stop_sound_and_close(const SoundImage& closing) {
  if (!sound_on()) return;
  sound_stop();
  platform_sleep(200);
  play(closing, SOUND_ASYNC);
}

void play_alarm_sound() {
  if (sound_on()) sound_play_alias("SystemHand", SOUND_SYNC);
}

void switch_sounds(int32_t on) {
  g_settings.define.sound = on ? 1 : 0;
  if (on)
    load_sounds();
  else
    sound_stop();  // the switch is already off: stop directly
}

const SoundImage* sound_image_by_name(const char* file_name) {
  if (!file_name) return nullptr;
  for (const SoundFile& file : kSoundFiles)
    if (strcasecmp(file.name, file_name) == 0) return file.image;
  return nullptr;
}

void play_named_sound(const char* name, SoundForm form) {
  if (!sound_on()) return;
  if (!name) {
    sound_stop();
    return;
  }
  if (strcasecmp(name, "SystemHand") == 0) {
    sound_play_alias(name, form);
    return;
  }
  static const SoundImage kEmpty;
  const SoundImage* image = sound_image_by_name(name);
  play(image ? *image : kEmpty, form);
}

void wire_sound_hooks() {
  // The strokes play their sounds asynchronously, or as a loop that the
  // mouse-mode handling ends with its closing sound.
  g_hand_work_hooks.play_sound = [](const char* name, int32_t loop) {
    play_named_sound(name, loop ? SOUND_LOOP : SOUND_ASYNC);
  };
  g_render_hooks.play_tool_change_sound = [] { play_sound_sync(g_sound_toolchg); };
  g_mouse_view_hooks.play_touch_sound = [] { play_sound_async(g_sound_touch); };
  g_mouse_view_hooks.play_work_set_sound = [] { play_sound_async(g_sound_workset); };
  g_tool_display_hooks.tool_change_sound = [] { play_sound_sync(g_sound_toolchg); };
  g_tool_display_hooks.table_change_sound = [] { play_sound_async(g_sound_toolchg); };
}

void reset_sounds() {
  for (const SoundFile& file : kSoundFiles) file.image->bytes.clear();
  g_sounds_loaded = 0;
}
