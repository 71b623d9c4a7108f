// Shared by the harnesses: a temporary folder per process (made the current
// folder, so lists a reader leaves behind land there and are removed at
// exit), and the input written to a file for readers that take a path.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <zlib.h>

#include "platform/compression.h"
#include "platform/message_box.h"

namespace fuzz {

inline std::string& temp_dir() {
  static std::string dir;
  return dir;
}

// Called once from LLVMFuzzerInitialize.
inline void enter_temp_dir() {
  if (!temp_dir().empty()) return;
  char pattern[] = "/tmp/voxmil-fuzz-XXXXXX";
  if (!mkdtemp(pattern)) std::abort();
  temp_dir() = pattern;
  if (chdir(pattern) != 0) std::abort();
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(temp_dir(), ec);
  });
}

inline std::string path_of(const std::string& name) { return temp_dir() + "/" + name; }

inline std::string write_input(const std::string& name, const uint8_t* data, size_t size) {
  std::string path = path_of(name);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
  return path;
}

inline std::string read_whole(const std::string& path) {
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return out;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return out;
}

// A check the harness makes on the reader's result: abort so the fuzzer keeps
// the input.
inline void expect(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Sets the header check byte of a compressed buffer, so that mutated headers
// reach the checks after it.
inline void fix_codec_header_check(std::string& b) {
  if (b.size() < CODEC_HEADER_SIZE) return;
  const auto* h = reinterpret_cast<const uint8_t*>(b.data());
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, h, 6);
  crc = crc32(crc, h + 7, static_cast<uInt>(CODEC_HEADER_SIZE - 7));
  b[6] = static_cast<char>(crc & 0xFF);
}

}  // namespace fuzz
