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
