#include "platform/compression.h"

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <thread>
#include <vector>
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

// The block size the writer uses. LZMS costs about nine times its block in
// compressor memory and runs at a few MB/s, so the buffer is cut into 1 MiB
// blocks that are compressed on several threads; readers take any block size
// up to 64 MiB.
constexpr uint64_t kWriterBlock = 1 << 20;
uint64_t writer_block_size(size_t n) { return std::max<uint64_t>(1, std::min<uint64_t>(n, kWriterBlock)); }

// One compressor or decompressor per thread, kept for the thread's blocks of
// one call and freed when the thread ends.
struct ThreadCodec {
  struct wimlib_compressor* c = nullptr;
  struct wimlib_decompressor* d = nullptr;
  uint64_t c_block = 0, d_block = 0;
  ~ThreadCodec() {
    wimlib_free_compressor(c);
    wimlib_free_decompressor(d);
  }
  struct wimlib_compressor* compressor(uint64_t block) {
    if (c && c_block == block) return c;
    wimlib_free_compressor(c);
    c = nullptr;
    if (wimlib_create_compressor(WIMLIB_COMPRESSION_TYPE_LZMS, block, 0, &c) != 0) return nullptr;
    c_block = block;
    return c;
  }
  struct wimlib_decompressor* decompressor(uint64_t block) {
    if (d && d_block == block) return d;
    wimlib_free_decompressor(d);
    d = nullptr;
    if (wimlib_create_decompressor(WIMLIB_COMPRESSION_TYPE_LZMS, static_cast<size_t>(block), &d) != 0)
      return nullptr;
    d_block = block;
    return d;
  }
};
thread_local ThreadCodec t_codec;

// Runs job(i) for i in [0, count) on up to eight threads; false when a job failed.
template <typename Job>
bool run_blocks(uint64_t count, Job job) {
  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  uint64_t threads = std::min<uint64_t>({count, hw, 8});
  std::atomic<uint64_t> next{0};
  std::atomic<bool> ok{true};
  auto worker = [&] {
    for (uint64_t i; ok.load(std::memory_order_relaxed) && (i = next.fetch_add(1)) < count;)
      if (!job(i)) ok = false;
  };
  std::vector<std::thread> pool;
  for (uint64_t t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(worker);
    } catch (...) {
      break;  // fewer threads: the calling thread takes the rest
    }
  }
  worker();
  for (std::thread& t : pool) t.join();
  return ok;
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

// Walks the block records against the input before anything is allocated:
// as many records as the announced size needs, each stored size within the
// bytes left and within its block, nothing trailing the last. where (when
// given) gets each record's offset.
bool walk_records(const uint8_t* src, size_t n, const Header& h, std::vector<size_t>* where) {
  uint64_t blocks = block_count(h.total, h.block);
  // Every block costs at least its 4-byte record and one stored byte.
  if (blocks > (n - CODEC_HEADER_SIZE) / 5) return false;
  if (where) where->reserve(static_cast<size_t>(blocks));
  size_t pos = CODEC_HEADER_SIZE;
  for (uint64_t off = 0; off < h.total; off += h.block) {
    uint64_t len = std::min<uint64_t>(h.block, h.total - off);
    if (n - pos < 4) return false;
    uint64_t stored = get_u32(src + pos);
    if (stored > n - pos - 4 || stored > len || stored == 0) return false;
    if (where) where->push_back(pos);
    pos += 4 + static_cast<size_t>(stored);
  }
  return pos == n;
}

// Expands one block into dst (len bytes).
bool expand_block(const uint8_t* src, size_t at, uint64_t block, uint8_t* dst, size_t len) {
  size_t stored = get_u32(src + at);
  if (stored == len) {
    std::memcpy(dst, src + at + 4, len);
    return true;
  }
  struct wimlib_decompressor* d = t_codec.decompressor(block);
  return d && wimlib_decompress(src + at + 4, stored, dst, len, d) == 0;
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
  uint64_t blocks = block_count(n, block);
  uint8_t* h = dst;
  put_u32(h, kMagic);
  put_u16(h + 4, CODEC_HEADER_SIZE);
  h[7] = kAlgorithmLzms;
  put_u64(h + 8, n);
  put_u64(h + 16, block);
  h[6] = header_check(h);
  // Each block is compressed into its own slot of the worst-case layout
  // (header, then 4 + block bytes per block) and the slots are packed after.
  std::vector<uint32_t> made(blocks, 0);
  auto slot = [&](uint64_t i) { return dst + CODEC_HEADER_SIZE + i * (4 + block); };
  bool ok = run_blocks(blocks, [&](uint64_t i) {
    struct wimlib_compressor* c = t_codec.compressor(block);
    if (!c) return false;
    uint64_t off = i * block;
    size_t len = static_cast<size_t>(std::min<uint64_t>(block, n - off));
    uint8_t* rec = slot(i);
    // A chunk that does not come out smaller is stored as it is.
    size_t m = len > 1 ? wimlib_compress(src + off, len, rec + 4, len - 1, c) : 0;
    if (m == 0) {
      std::memcpy(rec + 4, src + off, len);
      m = len;
    }
    made[i] = static_cast<uint32_t>(m);
    return true;
  });
  if (!ok) return CODEC_ERROR;
  size_t pos = CODEC_HEADER_SIZE;
  for (uint64_t i = 0; i < blocks; ++i) {
    uint8_t* rec = slot(i);
    if (rec + 4 != dst + pos + 4) std::memmove(dst + pos + 4, rec + 4, made[i]);
    put_u32(dst + pos, made[i]);
    pos += 4 + made[i];
  }
  if (needed) *needed = pos;
  return CODEC_OK;
}

int codec_decompress(const void* in, size_t n, void* out, size_t cap, size_t* needed,
                     uint64_t max_output) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  Header h;
  if (parse_header(src, n, h)) return CODEC_ERROR;
  if (h.total > max_output || h.total > SIZE_MAX) return CODEC_ERROR;
  // The records are checked before the caller is asked for a buffer, so a
  // stream that announces more than it holds costs no memory.
  std::vector<size_t> where;
  if (!walk_records(src, n, h, &where)) return CODEC_ERROR;
  if (!out || cap < h.total) {
    if (needed) *needed = static_cast<size_t>(h.total);
    return CODEC_NEED_BUFFER;
  }
  uint8_t* dst = static_cast<uint8_t*>(out);
  bool ok = run_blocks(where.size(), [&](uint64_t i) {
    uint64_t off = i * h.block;
    size_t len = static_cast<size_t>(std::min<uint64_t>(h.block, h.total - off));
    return expand_block(src, where[static_cast<size_t>(i)], h.block, dst + off, len);
  });
  if (!ok) return CODEC_ERROR;
  if (needed) *needed = static_cast<size_t>(h.total);
  return CODEC_OK;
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
                            std::string* error, const CodecHeadCheck& accept, size_t head_bytes) {
  const uint8_t* src = static_cast<const uint8_t*>(in);
  out.clear();
  Header h;
  const char* why = parse_header(src, n, h);
  if (!why && (h.total > max_output || h.total > SIZE_MAX)) why = "larger than memory allows";
  std::vector<size_t> where;
  if (!why && !walk_records(src, n, h, &where)) why = "block records do not match the sizes";
  // The output grows block by block as the blocks expand; nothing is
  // allocated for what a block has not yet produced. The caller's check sees
  // the first head_bytes (or all, when shorter) before the rest is expanded.
  // Blocks are expanded a group at a time on the worker threads; the first
  // group is the single first block, so the head is checked early.
  bool head_checked = !accept;
  for (size_t first = 0; !why && first < where.size();) {
    size_t count = first == 0 ? 1 : std::min<size_t>(8, where.size() - first);
    uint64_t end = std::min<uint64_t>(h.total, (first + count) * h.block);
    try {
      out.resize(static_cast<size_t>(end));
    } catch (...) {
      why = "larger than memory allows";
      break;
    }
    uint8_t* dst = reinterpret_cast<uint8_t*>(out.data());
    bool ok = run_blocks(count, [&](uint64_t k) {
      size_t i = first + static_cast<size_t>(k);
      uint64_t off = i * h.block;
      size_t len = static_cast<size_t>(std::min<uint64_t>(h.block, h.total - off));
      return expand_block(src, where[i], h.block, dst + off, len);
    });
    if (!ok) {
      why = "corrupt compressed data";
      break;
    }
    first += count;
    if (!head_checked && (out.size() >= head_bytes || out.size() == h.total)) {
      head_checked = true;
      if (!accept(out.data(), out.size(), h.total)) {
        why = "the expanded size does not match its contents";
        break;
      }
      // The contents need the whole size: take it at once rather than by
      // doubling.
      try {
        out.reserve(static_cast<size_t>(h.total));
      } catch (...) {
        why = "larger than memory allows";
      }
    }
  }
  if (why) {
    out.clear();
    out.shrink_to_fit();
    if (error) *error = why;
    return CODEC_ERROR;
  }
  return CODEC_OK;
}
