// Small looks at files for the tests of the writers: contents, mode, whether
// a name is a link, how many entries a folder holds; and files made to look
// left alone for a while.
#pragma once

#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace file_probes {

inline std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

// The file's times set `seconds` into the past.
inline bool make_old(const std::string& path, int seconds) {
  struct timeval now;
  gettimeofday(&now, nullptr);
  now.tv_sec -= seconds;
  const struct timeval times[2] = {now, now};
  return utimes(path.c_str(), times) == 0;
}

inline mode_t mode_of(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

inline bool is_link(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

inline int entries_in(const std::string& dir) {
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    (void)e;
    ++n;
  }
  return n;
}

}  // namespace file_probes
