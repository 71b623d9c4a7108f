// Buffer compression for DMFZ: LZMS in the buffer layout of the Windows
// Compression API's buffer mode, so that compressed work files pass both ways.
//
// Layout (little-endian): a 24-byte header
//   u32 magic 0xC0E5510A, u16 header size 24, u8 check (low byte of the IEEE
//   CRC-32 of header bytes 0-5 and 7-23), u8 algorithm (5 LZMS),
//   u64 uncompressed size, u64 uncompressed block size (<= 64 MiB);
// then per block: u32 stored size and the block's bytes, stored as is when the
// stored size equals the block's output size, else one LZMS chunk.
//
// Both calls follow "ask the size, then fill": with out null (or cap too
// small) they return CODEC_NEED_BUFFER and set needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

enum : int {
  CODEC_OK = 1,
  CODEC_NEED_BUFFER = 0,
  CODEC_ERROR = -1,    // bad stream, or the codec failed
  CODEC_MISSING = -2,  // no compressor on this system
};

constexpr size_t CODEC_HEADER_SIZE = 24;
constexpr uint64_t CODEC_MAX_BLOCK = 0x4000000;

// 1 when the codec can be used (replaces the probe of the system API).
int codec_available();

int codec_compress(const void* in, size_t n, void* out, size_t cap, size_t* needed);
// Refuses a stream whose announced size exceeds max_output.
int codec_decompress(const void* in, size_t n, void* out, size_t cap, size_t* needed,
                     uint64_t max_output = UINT64_MAX);

// Whole-buffer forms. Return CODEC_OK or an error; error (when non-null) gets
// a short reason.
int codec_compress_buffer(const void* in, size_t n, std::string& out);
//
// codec_decompress_buffer checks every block record against the input before
// it allocates, refuses an announced size above max_output, and grows out as
// the blocks expand. accept (when given) sees the first head_bytes of the
// output (all of it when shorter) and the announced total before the rest is
// expanded; false refuses the stream.
using CodecHeadCheck = std::function<bool(const char* head, size_t head_size, uint64_t total)>;
int codec_decompress_buffer(const void* in, size_t n, std::string& out, uint64_t max_output,
                            std::string* error = nullptr, const CodecHeadCheck& accept = {},
                            size_t head_bytes = 0);

// 1 when data begins with the header magic's first byte (0x0A).
int codec_looks_compressed(const void* data, size_t n);
