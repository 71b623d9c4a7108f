// INI access on a fuzzed file: every key the file holds reads the same
// before and after one key is written, and the written key reads back.
#include <strings.h>

#include <string>
#include <utility>
#include <vector>

#include "fuzz_util.h"
#include "platform/profile.h"

namespace {

// A carriage return goes from the back only, so CRLF lines lose theirs while a leading one stays
// part of the text.
std::string trimmed(std::string s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.erase(0, 1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

// Sections and keys as a reader of the file would list them (first 64).
std::vector<std::pair<std::string, std::string>> list_keys(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> out;
  std::string section;
  size_t pos = 0;
  while (pos < text.size() && out.size() < 64) {
    size_t nl = text.find('\n', pos);
    std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
    pos = nl == std::string::npos ? text.size() : nl + 1;
    std::string t = trimmed(line);
    if (t.empty() || t[0] == ';') continue;
    if (t[0] == '[') {
      size_t close = t.find(']');
      // For "[ab]" the bracket is at 3, so two characters are taken from 1. An unclosed header
      // takes the rest of the line.
      section = trimmed(t.substr(1, close == std::string::npos ? std::string::npos : close - 1));
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trimmed(t.substr(0, eq));
    // Names are later passed as C strings; one holding a zero byte would be cut short and ask for
    // a different key.
    if (!key.empty() && key.find('\0') == std::string::npos && section.find('\0') == std::string::npos)
      out.emplace_back(section, key);
  }
  return out;
}

// A plain name or value made of the input's bytes.
std::string plain(const uint8_t* data, size_t size, size_t& at, size_t length) {
  // No '=', ';', brackets or line breaks here, so a generated name or value cannot change the
  // structure of the file.
  static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefgh0123456789_ .()";
  std::string out;
  // The size less one leaves out the closing zero. Bytes used up here advance the caller's
  // position, even those trimmed afterwards.
  for (size_t i = 0; i < length && at < size; ++i) out += kChars[data[at++] % (sizeof kChars - 1)];
  return trimmed(out);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::enter_temp_dir();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The first bytes name the section, key and value written; the rest is the file.
  size_t at = 0;
  // The first byte gives both the length and the first character: 10 asks for 1 + 10 % 8 = 3
  // characters, starting with 'K'.
  std::string section = size ? plain(data, size, at, 1 + data[0] % 8) : "S";
  std::string key = plain(data, size, at, 1 + (at < size ? data[at] % 8 : 0));
  std::string value = plain(data, size, at, at < size ? data[at] % 300 : 0);
  // Trimming can leave a name of blanks empty, so both names need a fallback; an empty value is
  // kept as it is.
  if (section.empty()) section = "S";
  if (key.empty()) key = "K";
  const std::string text(reinterpret_cast<const char*>(data) + at, size - at);
  const std::string path = fuzz::write_input("p.ini", data + at, size - at);

  std::vector<std::pair<std::string, std::string>> keys = list_keys(text);
  std::vector<std::string> before;
  for (const auto& [s, k] : keys) {
    std::string v;
    int n = get_private_profile_string(s.c_str(), k.c_str(), "\x01", v, path.c_str());
    fuzz::expect(n == static_cast<int>(v.size()) && n <= PROFILE_VALUE_LIMIT, "value length");
    get_private_profile_int(s.c_str(), k.c_str(), -7, path.c_str());
    // Stays index for index with the key list, which the last loop relies on.
    before.push_back(v);
  }

  fuzz::expect(write_private_profile_string(section.c_str(), key.c_str(), value.c_str(), path.c_str()),
               "write succeeds");
  std::string back;
  get_private_profile_string(section.c_str(), key.c_str(), "\x01", back, path.c_str());
  // A missing key would return the \x01 default, which the generated alphabet cannot produce, so
  // it fails here. Values can reach 299 characters, hence the cut to the limit.
  fuzz::expect(back == value.substr(0, PROFILE_VALUE_LIMIT), "written value reads back");

  for (size_t i = 0; i < keys.size(); ++i) {
    const auto& [s, k] = keys[i];
    // Names match without regard to case, so an entry differing from the written key only in case
    // is skipped too: its value may rightly have changed.
    if (strcasecmp(s.c_str(), section.c_str()) == 0 && strcasecmp(k.c_str(), key.c_str()) == 0) continue;
    std::string v;
    get_private_profile_string(s.c_str(), k.c_str(), "\x01", v, path.c_str());
    fuzz::expect(v == before[i], "other keys unchanged by a write");
  }
  return 0;
}
