// The compression layer: a fuzzed compressed buffer decodes or is refused
// with a reason, and whatever decodes (or any plain input) comes back
// unchanged through compress and decompress.
#include <string>

#include "fuzz_util.h"
#include "platform/compression.h"

namespace {
constexpr uint64_t kMaxOutput = 64ull << 20;

void round_trip(const std::string& plain) {
  std::string packed, back, error;
  fuzz::expect(codec_compress_buffer(plain.data(), plain.size(), packed) == CODEC_OK, "compress");
  fuzz::expect(codec_decompress_buffer(packed.data(), packed.size(), back, kMaxOutput, &error) == CODEC_OK,
               "own output decodes");
  fuzz::expect(back == plain, "round trip");
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size && data[0] == 0x0A) {
    fuzz::fix_codec_header_check(bytes);
    std::string out, error;
    if (codec_decompress_buffer(bytes.data(), bytes.size(), out, kMaxOutput, &error) == CODEC_OK) {
      round_trip(out);
    } else {
      fuzz::expect(!error.empty() && out.empty(), "refusal with a reason");
    }
    // The two-step form agrees on the size it asks for.
    size_t need = 0;
    if (codec_decompress(bytes.data(), bytes.size(), nullptr, 0, &need, kMaxOutput) == CODEC_NEED_BUFFER) {
      std::string buf(need, '\0');
      size_t got = 0;
      if (codec_decompress(bytes.data(), bytes.size(), buf.data(), buf.size(), &got, kMaxOutput) == CODEC_OK)
        fuzz::expect(got == need, "filled size");
    }
  } else {
    round_trip(bytes);
  }
  return 0;
}
