#include "platform/compression.h"

#include <algorithm>
#include <cstring>
#include <wimlib.h>
#include <zlib.h>

namespace {

constexpr uint32_t kMagic = 0xC0E5510A;
constexpr uint8_t kAlgorithmLzms = 5;

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put_u64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
uint64_t get_u64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Low byte of the CRC-32 of header bytes 0-5 and 7-23.
uint8_t header_check(const uint8_t* h) {
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, h, 6);
  crc = crc32(crc, h + 7, static_cast<uInt>(CODEC_HEADER_SIZE - 7));
  return static_cast<uint8_t>(crc & 0xFF);
}

// The block size the writer uses: the whole buffer up to 64 MiB per block.
uint64_t writer_block_size(size_t n) {
  return std::max<uint64_t>(1, std::min<uint64_t>(n, CODEC_MAX_BLOCK));
}

uint64_t block_count(uint64_t total, uint64_t block) { return total == 0 ? 0 : (total + block - 1) / block; }

uint64_t compress_bound(size_t n) {
  uint64_t block = writer_block_size(n);
  return CODEC_HEADER_SIZE + 4 * block_count(n, block) + n;
}

struct Header {
  uint64_t total = 0;
  uint64_t block = 0;
};

const char* parse_header(const uint8_t* in, size_t n, Header& h) {
  if (n < CODEC_HEADER_SIZE) return "shorter than its header";
  if (get_u32(in) != kMagic) return "not a compressed buffer";
  if (in[4] != CODEC_HEADER_SIZE || in[5] != 0) return "unknown header size";
  if (in[6] != header_check(in)) return "header check failed";
  if (in[7] != kAlgorithmLzms) return "not LZMS";
  h.total = get_u64(in + 8);
  h.block = get_u64(in + 16);
  if (h.block == 0 || h.block > CODEC_MAX_BLOCK) {
    if (h.total != 0 || h.block > CODEC_MAX_BLOCK) return "bad block size";
  }
  return nullptr;
}

}  // namespace

int codec_available() {
  struct wimlib_compressor* c = nullptr;
  if (wimlib_create_compressor(WIMLIB_COMPRESSION_TYPE_LZMS, 4096, 0, &c) != 0) return 0;
  wimlib_free_compressor(c);
  return 1;
}

int codec_looks_compressed(const void* data, size_t n) {
  return n >= 1 && static_cast<const uint8_t*>(data)[0] == 0x0A;
}

int codec_compress(const void* in, size_t n, void* out, size_t cap, size_t* needed) {
  uint64_t bound = compress_bound(n);
  if (!out || cap < bound) {
    if (needed) *needed = static_cast<size_t>(bound);
    return CODEC_NEED_BUFFER;
  }
  const uint8_t* src = static_cast<const uint8_t*>(in);
  uint8_t* dst = static_cast<uint8_t*>(out);
  uint64_t block = writer_block_size(n);
  struct wimlib_compressor* c = nullptr;
  if (n > 0 && wimlib_create_compressor(WIMLIB_COMPRESSION_TYPE_LZMS, block, 0, &c) != 0)
    return CODEC_ERROR;
  uint8_t* h = dst;
  put_u32(h, kMagic);
  put_u16(h + 4, CODEC_HEADER_SIZE);
  h[7] = kAlgorithmLzms;
  put_u64(h + 8, n);
  put_u64(h + 16, block);
  h[6] = header_check(h);
  size_t pos = CODEC_HEADER_SIZE;
  for (uint64_t off = 0; off < n; off += block) {
    size_t len = static_cast<size_t>(std::min<uint64_t>(block, n - off));
    // A chunk that does not come out smaller is stored as it is.
    size_t made = len > 1 ? wimlib_compress(src + off, len, dst + pos + 4, len - 1, c) : 0;
    if (made == 0) {
      std::memcpy(dst + pos + 4, src + off, len);
      made = len;
    }
    put_u32(dst + pos, static_cast<uint32_t>(made));
    pos += 4 + made;
  }
  wimlib_free_compressor(c);
  if (needed) *needed = pos;
  return CODEC_OK;
}

int codec_decompress(const void* in, size_t n, void* out, size_t cap, size_t* needed,
                     uint64_t max_output) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  Header h;
  if (parse_header(src, n, h)) return CODEC_ERROR;
  if (h.total > max_output || h.total > SIZE_MAX) return CODEC_ERROR;
  // Every block costs at least its 4-byte record, so the count is bounded by
  // the input before anything is allocated.
  uint64_t blocks = block_count(h.total, h.block);
  if (blocks > (n - CODEC_HEADER_SIZE) / 4) return CODEC_ERROR;
  if (!out || cap < h.total) {
    if (needed) *needed = static_cast<size_t>(h.total);
    return CODEC_NEED_BUFFER;
  }
  uint8_t* dst = static_cast<uint8_t*>(out);
  struct wimlib_decompressor* d = nullptr;
  if (h.total > 0 &&
      wimlib_create_decompressor(WIMLIB_COMPRESSION_TYPE_LZMS, static_cast<size_t>(h.block), &d) != 0)
    return CODEC_ERROR;
  size_t pos = CODEC_HEADER_SIZE;
  int result = CODEC_OK;
  for (uint64_t off = 0; off < h.total; off += h.block) {
    size_t len = static_cast<size_t>(std::min<uint64_t>(h.block, h.total - off));
    if (n - pos < 4) { result = CODEC_ERROR; break; }
    size_t stored = get_u32(src + pos);
    pos += 4;
    if (stored > n - pos || stored > len || stored == 0) { result = CODEC_ERROR; break; }
    if (stored == len) {
      std::memcpy(dst + off, src + pos, len);
    } else if (wimlib_decompress(src + pos, stored, dst + off, len, d) != 0) {
      result = CODEC_ERROR;
      break;
    }
    pos += stored;
  }
  if (result == CODEC_OK && pos != n) result = CODEC_ERROR;  // bytes trail the last block
  wimlib_free_decompressor(d);
  if (result == CODEC_OK && needed) *needed = static_cast<size_t>(h.total);
  return result;
}

int codec_compress_buffer(const void* in, size_t n, std::string& out) {
  size_t need = 0;
  codec_compress(in, n, nullptr, 0, &need);
  try {
    out.resize(need);
  } catch (...) {
    out.clear();
    return CODEC_ERROR;
  }
  int r = codec_compress(in, n, out.data(), out.size(), &need);
  if (r != CODEC_OK) {
    out.clear();
    return r;
  }
  out.resize(need);
  return CODEC_OK;
}

int codec_decompress_buffer(const void* in, size_t n, std::string& out, uint64_t max_output,
                            std::string* error) {
  Header h;
  const char* why = parse_header(static_cast<const uint8_t*>(in), n, h);
  if (!why && h.total > max_output) why = "larger than memory allows";
  size_t need = 0;
  if (!why && codec_decompress(in, n, nullptr, 0, &need, max_output) != CODEC_NEED_BUFFER)
    why = "block records do not match the sizes";
  if (!why) {
    try {
      out.resize(need);
    } catch (...) {
      why = "larger than memory allows";
    }
  }
  if (!why && codec_decompress(in, n, out.data(), out.size(), &need, max_output) != CODEC_OK)
    why = "corrupt compressed data";
  if (why) {
    out.clear();
    if (error) *error = why;
    return CODEC_ERROR;
  }
  return CODEC_OK;
}
