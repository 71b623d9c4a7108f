// The work-file readers on a fuzzed DMFZ. An input that is not a compressed
// buffer is taken as the DMF inside one and compressed first, so DMF seeds
// reach the readers through the decoder; a compressed input gets its header
// check byte set, so mutations get past it.
#include "platform/compression.h"
#include "work_common.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (codec_looks_compressed(data, size)) {
    fuzz::fix_codec_header_check(bytes);
  } else {
    std::string packed;
    if (codec_compress_buffer(bytes.data(), bytes.size(), packed) != CODEC_OK) return 0;
    bytes.swap(packed);
  }
  const std::string path =
      fuzz::write_input("w.dmfz", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  fuzz::load_every_way(path, size % 2);
  // The file commands' decompression into a plain DMF.
  decompress_dmf_file(path.c_str(), fuzz::path_of("plain.dmf").c_str());
  return 0;
}
