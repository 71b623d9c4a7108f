// Wave images as the sound service gets them: the parser, the conversion to
// the device format, and the play forms through the recorder.
#include <cstdlib>
#include <vector>

#include "platform/sound.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sound_select_backend(SOUND_BACKEND_RECORD);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The service reads only the image it is given: a copy of exactly its size
  // makes any read past the end a sanitizer report.
  std::vector<uint8_t> image(data, data + size);
  WaveInfo info;
  if (parse_wave(image.data(), image.size(), &info)) {
    const size_t frame = static_cast<size_t>(info.channels) * (info.bits / 8u);
    if (info.samples < image.data() || info.samples + info.frames * frame > image.data() + image.size()) std::abort();
    std::vector<int16_t> out;
    if (convert_wave_for_device(info, out) && out.size() % 2 != 0) std::abort();
  }
  sound_play(image.data(), image.size(), static_cast<SoundForm>(size % 3));
  sound_stop();
  sound_clear_recorded_events();
  return 0;
}
