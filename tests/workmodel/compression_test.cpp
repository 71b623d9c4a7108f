#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include <zlib.h>

#include "platform/compression.h"

namespace {

uint64_t u64_at(const std::string& d, size_t off) {
  uint64_t v;
  std::memcpy(&v, d.data() + off, 8);
  return v;
}
uint32_t u32_at(const std::string& d, size_t off) {
  uint32_t v;
  std::memcpy(&v, d.data() + off, 4);
  return v;
}

}  // namespace

TEST(Compression, HeaderAndBlockRecords) {
  ASSERT_EQ(codec_available(), 1);
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "G01 X" + std::to_string(i % 97) + " Y12.5\n";
  std::string packed;
  ASSERT_EQ(codec_compress_buffer(text.data(), text.size(), packed), CODEC_OK);
  ASSERT_GT(packed.size(), CODEC_HEADER_SIZE + 4);
  EXPECT_LT(packed.size(), text.size() / 4);
  const unsigned char head[6] = {0x0A, 0x51, 0xE5, 0xC0, 0x18, 0x00};
  EXPECT_EQ(std::memcmp(packed.data(), head, 6), 0);
  EXPECT_EQ(static_cast<uint8_t>(packed[7]), 5);  // LZMS
  EXPECT_EQ(u64_at(packed, 8), text.size());
  EXPECT_EQ(u64_at(packed, 16), text.size());  // one block
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(packed.data()), 6);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(packed.data()) + 7, 17);
  EXPECT_EQ(static_cast<uint8_t>(packed[6]), crc & 0xFF);
  EXPECT_EQ(u32_at(packed, 24), packed.size() - 28);  // the one record fills the rest
  std::string out;
  ASSERT_EQ(codec_decompress_buffer(packed.data(), packed.size(), out, UINT64_MAX), CODEC_OK);
  EXPECT_EQ(out, text);
}

TEST(Compression, SizeFirstThenFillAndStoredBlocks) {
  std::mt19937 rng(7);
  std::string noise(3000, '\0');
  for (char& c : noise) c = static_cast<char>(rng());
  size_t need = 0;
  EXPECT_EQ(codec_compress(noise.data(), noise.size(), nullptr, 0, &need), CODEC_NEED_BUFFER);
  std::string buf(need, '\0');
  size_t made = 0;
  ASSERT_EQ(codec_compress(noise.data(), noise.size(), buf.data(), buf.size(), &made), CODEC_OK);
  buf.resize(made);
  // Noise does not shrink: it is stored as it is.
  EXPECT_EQ(u32_at(buf, 24), noise.size());
  EXPECT_EQ(buf.substr(28), noise);
  size_t size = 0;
  EXPECT_EQ(codec_decompress(buf.data(), buf.size(), nullptr, 0, &size), CODEC_NEED_BUFFER);
  EXPECT_EQ(size, noise.size());
  std::string out(size, '\0');
  EXPECT_EQ(codec_decompress(buf.data(), buf.size(), out.data(), out.size(), &size), CODEC_OK);
  EXPECT_EQ(out, noise);
  // A stream announcing more than the caller allows is refused before any allocation.
  EXPECT_EQ(codec_decompress(buf.data(), buf.size(), nullptr, 0, &size, 100), CODEC_ERROR);
  // Empty input round-trips as a header alone.
  std::string empty_packed, empty_out = "x";
  ASSERT_EQ(codec_compress_buffer("", 0, empty_packed), CODEC_OK);
  EXPECT_EQ(empty_packed.size(), CODEC_HEADER_SIZE);
  EXPECT_EQ(codec_decompress_buffer(empty_packed.data(), empty_packed.size(), empty_out, UINT64_MAX), CODEC_OK);
  EXPECT_TRUE(empty_out.empty());
}

TEST(Compression, ForgedHeadersAreRefused) {
  std::string text(10000, 'a');
  std::string packed;
  ASSERT_EQ(codec_compress_buffer(text.data(), text.size(), packed), CODEC_OK);
  auto refit_check = [](std::string& d) {
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(d.data()), 6);
    crc = crc32(crc, reinterpret_cast<const Bytef*>(d.data()) + 7, 17);
    d[6] = static_cast<char>(crc & 0xFF);
  };
  struct Case {
    const char* what;
    size_t offset;
    uint64_t value;
    int bytes;
  } cases[] = {
      {"total larger than the blocks", 8, 20000, 8},
      {"total of 2^62", 8, 1ull << 62, 8},
      {"block size zero", 16, 0, 8},
      {"block size beyond 64 MiB", 16, 0x4000001, 8},
      {"small blocks: more records than bytes", 16, 1, 8},
      {"algorithm", 7, 4, 1},
      {"header size", 4, 20, 1},
  };
  for (const Case& c : cases) {
    std::string d = packed;
    std::memcpy(d.data() + c.offset, &c.value, c.bytes);
    refit_check(d);
    std::string out;
    std::string why;
    EXPECT_EQ(codec_decompress_buffer(d.data(), d.size(), out, UINT64_MAX, &why), CODEC_ERROR) << c.what;
    EXPECT_FALSE(why.empty());
  }
  std::string out;
  EXPECT_EQ(codec_decompress_buffer(packed.data(), 10, out, UINT64_MAX), CODEC_ERROR);
}

TEST(Compression, ManyBlocksMixStoredAndPacked) {
  // 3.5 MiB: a block of text, a block of noise that is stored as it is, then text.
  std::string data;
  while (data.size() < (1u << 20)) data += "X10.000 Y20.000 Z-1.500 F800\n";
  data.resize(1u << 20);
  std::mt19937 rng(11);
  for (int i = 0; i < (1 << 20); ++i) data += static_cast<char>(rng());
  while (data.size() < (7u << 20) / 2) data += "G02 X5 Y5 I2.5 J0\n";
  std::string packed;
  ASSERT_EQ(codec_compress_buffer(data.data(), data.size(), packed), CODEC_OK);
  EXPECT_EQ(u64_at(packed, 16), 1u << 20);  // blocks of 1 MiB
  // Walk the records: four blocks, the one of pure noise stored whole.
  size_t pos = CODEC_HEADER_SIZE;
  std::vector<uint32_t> stored;
  while (pos < packed.size()) {
    stored.push_back(u32_at(packed, pos));
    pos += 4 + stored.back();
  }
  EXPECT_EQ(pos, packed.size());
  ASSERT_EQ(stored.size(), 4u);
  EXPECT_LT(stored[0], 1u << 19);
  EXPECT_EQ(stored[1], 1u << 20);
  EXPECT_EQ(packed.compare(CODEC_HEADER_SIZE + 4 + stored[0] + 4, 1u << 20, data, 1u << 20, 1u << 20), 0);
  EXPECT_LT(stored[3], data.size() - 3 * (1u << 20));
  std::string out;
  ASSERT_EQ(codec_decompress_buffer(packed.data(), packed.size(), out, UINT64_MAX), CODEC_OK);
  EXPECT_EQ(out, data);
  // A record in the middle that claims more than its block is refused.
  std::string bad = packed;
  uint32_t too_big = (1u << 20) + 1;
  std::memcpy(bad.data() + CODEC_HEADER_SIZE + 4 + stored[0], &too_big, 4);
  EXPECT_EQ(codec_decompress_buffer(bad.data(), bad.size(), out, UINT64_MAX), CODEC_ERROR);
}

// ---- hostile streams --------------------------------------------------------

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "workmodel/dmf_file.h"
#include "workmodel/work_grid.h"
#include "work_fixture.h"

namespace {

void put_u32(std::string& d, size_t off, uint32_t v) { std::memcpy(d.data() + off, &v, 4); }
void put_u64(std::string& d, size_t off, uint64_t v) { std::memcpy(d.data() + off, &v, 8); }

// A header announcing total bytes in blocks of block, with its check byte.
std::string stream_header(uint64_t total, uint64_t block) {
  std::string h(CODEC_HEADER_SIZE, '\0');
  put_u32(h, 0, 0xC0E5510A);
  h[4] = static_cast<char>(CODEC_HEADER_SIZE);
  h[7] = 5;
  put_u64(h, 8, total);
  put_u64(h, 16, block);
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(h.data()), 6);
  crc = crc32(crc, reinterpret_cast<const Bytef*>(h.data()) + 7, 17);
  h[6] = static_cast<char>(crc & 0xFF);
  return h;
}

// Records of one stored byte each until the stream is size bytes long.
std::string with_tiny_records(std::string s, size_t size) {
  while (s.size() + 5 <= size) {
    std::string r(5, '\x01');
    put_u32(r, 0, 1);
    s += r;
  }
  return s;
}

// Runs check in a child whose address space is limited to what it uses now
// and 512 MiB more, so that nothing near the announced sizes could be
// allocated; the child's exit code is check's result.
int in_limited_child(const std::function<int()>& check) {
  pid_t pid = fork();
  if (pid == 0) {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    struct rlimit lim = {now + (512ull << 20), now + (512ull << 20)};
    if (setrlimit(RLIMIT_AS, &lim) != 0) _exit(99);
    _exit(check());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

}  // namespace

// Small files that announce gigabytes are refused on their block records,
// before anything is allocated: the refusal must not be the allocator's.
TEST(Compression, SmallStreamsAnnouncingGigabytesCostNoMemory) {
  struct Case {
    const char* what;
    std::string stream;
  } cases[] = {
      {"216 bytes announcing 3 GB", with_tiny_records(stream_header(3000000000ull, 0x4000000), 216)},
      {"1.2 kB announcing 18 GiB", with_tiny_records(stream_header(18ull << 30, 0x4000000), 1200)},
      {"1.2 kB announcing 18 GiB in 1 MiB blocks", with_tiny_records(stream_header(18ull << 30, 1 << 20), 1200)},
  };
  for (const Case& c : cases) {
    int r = in_limited_child([&] {
      std::string out, why;
      if (codec_decompress_buffer(c.stream.data(), c.stream.size(), out, UINT64_MAX, &why) != CODEC_ERROR) return 1;
      if (why != "block records do not match the sizes") return 2;
      size_t need = 0;
      if (codec_decompress(c.stream.data(), c.stream.size(), nullptr, 0, &need, UINT64_MAX) != CODEC_ERROR) return 3;
      return 0;
    });
    EXPECT_EQ(r, 0) << c.what;
  }
}

// A stream whose records are sound but whose first block is the header of a
// small work: the rest is never expanded, and the work reader names the
// header's fault.
TEST(Compression, ExpansionStopsWhenTheWorkHeaderDoesNotNeedTheSize) {
  using namespace worktest;
  reset_work_grid();
  ASSERT_TRUE(make_block(12, 10, 1.0, 30.0));
  std::string image;
  ASSERT_EQ(build_dmf_image(image), 1);
  std::string first = image;
  first.resize(1 << 20, '\0');
  std::string packed_first;
  ASSERT_EQ(codec_compress_buffer(first.data(), first.size(), packed_first), CODEC_OK);
  ASSERT_EQ(u64_at(packed_first, 16), 1u << 20);
  const uint64_t total = 256ull << 20;
  std::string stream = stream_header(total, 1 << 20) + packed_first.substr(CODEC_HEADER_SIZE);
  for (int i = 1; i < 256; ++i) {
    std::string r(5, '\x07');
    put_u32(r, 0, 1);
    stream += r;
  }
  std::string out, why;
  // The caller's check sees the head once, before the second block.
  int heads_seen = 0;
  auto accept = [&](const char*, size_t size, uint64_t announced) {
    ++heads_seen;
    return size == (1u << 20) && announced == image.size();
  };
  EXPECT_EQ(codec_decompress_buffer(stream.data(), stream.size(), out, UINT64_MAX, &why, accept, DMF_HEADER_SIZE),
            CODEC_ERROR);
  EXPECT_EQ(why, "the expanded size does not match its contents");
  EXPECT_EQ(heads_seen, 1);
  EXPECT_TRUE(out.empty());

  // Through the work reader, under the limit: refused with the header's
  // reason, the work kept.
  char pattern[] = "/tmp/voxmil_dmfz_XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string path = std::string(pattern) + "/big.dmfz";
  std::ofstream(path, std::ios::binary) << stream;
  int r = in_limited_child([&] {
    int why_load = -1;
    if (load_dmf_work(path.c_str(), &why_load) != 0) return 1;
    if (why_load != DMF_LENGTH_MISMATCH) return 10 + why_load;
    return g_work_grid.nx == 12 ? 0 : 3;
  });
  EXPECT_EQ(r, 0);
  std::remove(path.c_str());
  rmdir(pattern);
  reset_work_grid();
}
