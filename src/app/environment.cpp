/*
 * Collects the operating system, processor count and memory figures of the running machine and
 * prints them as a report. probe_environment fills the shared globals and must run before
 * write_environment_report, which prints them next to memory figures read afresh. A separate group
 * of functions turns a Windows version record into a numeric code and a readable name, with 100
 * added to the code for WOW64. The probe does not use that group: it stores a fixed code and build
 * together with the name of the Linux distribution.
 */
#include "app/environment.h"

#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <strings.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/c_locale.h"

int32_t g_is_wow64 = 0;
int32_t g_update_level = 0;

namespace {

// The pair fits the Windows tables below: nt6_name(75, 22631) takes the branch for builds from
// 21996 up and gives "11 Build22631".
constexpr int32_t kLinuxOsCode = 75;
constexpr int32_t kLinuxOsBuild = 22631;

std::string build_text(const char* prefix, int32_t build) {
  // The longest prefix used here has 12 characters and a 32-bit number at most 11, so 32 bytes
  // hold the text and its end mark.
  char buf[32];
  c_snprintf(buf, sizeof buf, "%s%d", prefix, build);
  return buf;
}

std::string nt6_name(int32_t code, int32_t build) {
  // The WOW64 offset is removed first, so 175 and 75 give the same name; describe_os_version
  // appends the WOW64 mark itself.
  switch (code >= 100 ? code - 100 : code) {
    case 40: return "Vista";
    case 41: return "Server 2008";
    case 50: return "7";
    case 51: return "Server 2008 R2";
    case 60: return "8";
    case 61: return "Server 2012";
    case 65: return "8.1";
    case 66: return "Server 2012(R2)";
    case 70: return "10" + describe_windows10_release(build);
    case 71: return "Server 2016";
    case 75:
      // Code 75 covers two products, and the build separates them: 19045 gives "10 Build19045",
      // while 22000 gives "11 Ver 21H2".
      if (build < 21996) return "10" + describe_windows10_release(build);
      return "11" + describe_windows11_release(build);
    case 76:
      switch (build) {
        case 17763: return "Server 2019";
        case 18363: return "Server,version1909";
        case 19041: return "Server,version2004";
        case 19042: return "Server,version20H2";
        case 20348: return "Server 2022 21H2";
        default: return build_text("Server Build", build);
      }
    default: return "";
  }
}

const char* update_suffix(int level) {
  switch (level) {
    case 1: return "_2K";
    case 2: return "_XP";
    case 3: return "_S2";
    default: return "";
  }
}

}  // namespace

std::string describe_windows10_release(int32_t build) {
  static const struct { int32_t build; const char* release; } kTable[] = {
      {10240, "1507"}, {10586, "1511"}, {14393, "1607"}, {15063, "1703"}, {16299, "1709"},
      {17134, "1803"}, {17763, "1809"}, {18363, "1909"}, {19041, "2004"}, {19042, "20H2"},
      {19043, "21H1"}, {19044, "21H2"}, {21382, "21H2"}};
  // Only exact builds have a release name. Any other build is shown as a number, for example "
  // Build18362", and 0, meaning unknown, adds nothing.
  for (const auto& row : kTable)
    if (row.build == build) return std::string(" Ver ") + row.release;
  return build ? build_text(" Build", build) : "";
}

std::string describe_windows11_release(int32_t build) {
  if (build == 21996) return " Ver PREV";
  if (build == 22000) return " Ver 21H2";
  return build ? build_text(" Build", build) : "";
}

// Returns the product code, or 0 if the record has no extended data or the combination is not
// known. build is set only where the version comes from the rtl fields and stays 0 otherwise.
int32_t get_os_product_code(const OsVersionInfo& v, int32_t& build) {
  build = 0;
  if (!v.have_ex) return 0;
  bool server = v.product_type == 3;
  bool workstation = v.product_type == 1;
  int wow = v.is_wow64 ? 100 : 0;
  auto pick = [&](int s, int w) { return (server ? s : w) + wow; };
  if (v.major == 5) {
    if (v.minor == 1) {
      if (!workstation) return 0;
      // Suite bit 0x200 marks the Home edition: it gives 24 here and 124 below, and
      // describe_os_version names both "XP Home".
      return (v.suite_mask & 0x200) ? 24 : 25;
    }
    if (v.minor == 2) {
      // These two codes already contain the 100 for WOW64, so wow is not added to them.
      if (workstation) return (v.suite_mask & 0x200) ? 124 : 125;
      if (v.product_type == 2 || v.product_type == 3) return 30 + wow;
      return 0;
    }
    return 0;
  }
  if (v.major == 6) {
    switch (v.minor) {
      case 0: return pick(41, 40);
      case 1: return pick(51, 50);
      // Windows reports 6.2 to programs that do not declare support for a later version, so the
      // rtl fields decide where they are present. A workstation with rtl version 10 and build
      // 22631 gives code 75 and passes the build on for naming. A server with build 14393 is below
      // 17763 and gives 71.
      case 2: {
        if (!v.have_rtl) return pick(61, 60);
        if (v.rtl_major == 10) {
          build = v.rtl_build;
          return v.rtl_build >= 17763 ? pick(76, 75) : pick(71, 70);
        }
        if (v.rtl_minor == 3) return pick(66, 65);
        return pick(61, 60);
      }
      case 3: return pick(66, 65);
      default: return pick(76, 75);
    }
  }
  if (v.major == 10) return pick(71, 70);
  return pick(76, 75);
}

OsDescription describe_os_version(const OsVersionInfo& v) {
  OsDescription d;
  const char* suffix = update_suffix(v.update_level);
  auto sp_begins = [&](const char* prefix) { return strncasecmp(v.service_pack.c_str(), prefix, strlen(prefix)) == 0; };
  // Adds the update suffix only when the condition holds. The level from which it applies differs
  // by product: 1 for the 95 family and NT4.0, 2 for 2000, and exactly 3 for XP.
  auto with_suffix = [&](const char* name, bool cond) { return std::string(name) + (cond ? suffix : ""); };
  int level = v.update_level;

  if (v.family_95) {
    if (v.major < 4) {
      d.code = 1;
      d.name = "3.1 with Win32s";
    } else if (v.minor == 0) {
      if (sp_begins(" B")) {
        d.code = 11;
        d.name = "95 OSR2";
      } else {
        d.code = 10;
        d.name = with_suffix("95", level >= 1);
      }
    } else if (v.minor == 10) {
      if (sp_begins(" A")) {
        d.code = 13;
        d.name = with_suffix("98 Second Edition", level >= 1);
      } else {
        d.code = 12;
        d.name = with_suffix("98", level >= 1);
      }
    } else if (v.minor == 90) {
      d.code = 14;
      d.name = with_suffix("Me", level >= 1);
    }
  } else if (v.major == 3) {
    d.code = v.nt3_minor_byte == 50 ? 20 : 21;
    d.name = v.nt3_minor_byte == 50 ? "NT3.50" : "NT3.51";
  } else if (v.major == 4) {
    d.code = 22;
    d.name = with_suffix("NT4.0", level >= 1);
  } else if (v.major == 5) {
    int32_t build = 0;
    if (v.minor == 0) {
      d.code = 23;
      d.name = with_suffix("2000", level >= 2);
    } else if (v.minor == 1) {
      d.code = get_os_product_code(v, build);
      const char* n = d.code == 24 ? "XP Home" : d.code == 25 ? "XP Pro" : "XP";
      d.name = with_suffix(n, level == 3);
    } else if (v.minor == 2) {
      d.code = get_os_product_code(v, build);
      d.name = d.code == 124 ? "XP Home" : d.code == 125 ? "XP" : "Server 2003";
    }
  } else if (v.major == 6) {
    // The call fills d.build, which nt6_name needs for the release text, so the code must be
    // obtained first.
    d.code = get_os_product_code(v, d.build);
    d.name = nt6_name(d.code, d.build);
  }

  // The prefix has 13 characters, so index 13 is the first one after it, and the length test
  // guards that access. "Service Pack 3" adds "(SP3)".
  if (sp_begins("Service Pack ") && v.service_pack.size() >= 14) {
    d.name += "(SP";
    d.name += v.service_pack[13];
    d.name += ")";
  }
  if (v.is_wow64) {
    // Codes from get_os_product_code may already include the 100. The test keeps it from being
    // added twice: 175 stays 175, while 23 becomes 123.
    if (d.code < 100) d.code += 100;
    d.name += "[WOW64]";
  }
  return d;
}

std::string get_linux_distribution() {
  std::ifstream in("/etc/os-release");
  std::string line, pretty, name, version;
  // Values in os-release may stand in single or double quotes; a pair is removed only if both ends
  // match.
  auto unquote = [](std::string s) {
    if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front())
      s = s.substr(1, s.size() - 2);
    return s;
  };
  while (std::getline(in, line)) {
    // Each key is compared from the start of the line and with its equals sign, so "NAME=" does
    // not match PRETTY_NAME and "VERSION=" does not match VERSION_ID.
    if (line.rfind("PRETTY_NAME=", 0) == 0) pretty = unquote(line.substr(12));
    else if (line.rfind("NAME=", 0) == 0) name = unquote(line.substr(5));
    else if (line.rfind("VERSION=", 0) == 0) version = unquote(line.substr(8));
  }
  // The ready-made name is preferred, then name and version. If the file is absent or has none of
  // these keys, the result is "Linux".
  if (!pretty.empty()) return pretty;
  if (!name.empty()) return version.empty() ? name : name + " " + version;
  return "Linux";
}

std::string get_kernel_release() {
  struct utsname u {};
  // If uname fails, the text is empty and the report shows a blank kernel entry.
  if (uname(&u) != 0) return "";
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

void describe_os() {
  g_is_wow64 = 0;
  g_update_level = 0;
  g_os_code = kLinuxOsCode;
  g_os_build = kLinuxOsBuild;
  g_os_name = get_linux_distribution();
}

int32_t get_build_bitness() { return static_cast<int32_t>(sizeof(void*) * 8); }

int32_t get_processor_count() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // The affinity mask counts the processors this process may run on, which can be fewer than the
  // machine has. If the call fails, the number online is used, and the result is never below 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    int n = CPU_COUNT(&set);
    if (n > 0) return n;
  }
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int32_t>(n) : 1;
}

namespace {
// A "Key:  value kB" figure of a /proc file; -1 when absent.
double read_proc_kb(const char* file, const char* key) {
  std::ifstream in(file);
  std::string line;
  size_t n = strlen(key);
  while (std::getline(in, line)) {
    // The colon must follow the key directly, so a longer key with the same beginning does not
    // match. The conversion skips the leading blanks and stops at the unit.
    if (line.compare(0, n, key) == 0 && line.size() > n && line[n] == ':')
      return c_atof(line.c_str() + n + 1);
  }
  return -1;
}
}  // namespace

void get_memory_status_kb(double& total_phys, double& avail_phys, double& total_page, double& avail_page,
                          double& total_virtual, double& avail_virtual) {
  total_phys = read_proc_kb("/proc/meminfo", "MemTotal");
  avail_phys = read_proc_kb("/proc/meminfo", "MemAvailable");
  // Kernels without MemAvailable report only the free memory, which leaves out reclaimable cache
  // and is therefore lower.
  if (avail_phys < 0) avail_phys = read_proc_kb("/proc/meminfo", "MemFree");
  // The commit limit plays the part of the page file: memory plus swap.
  double swap_total = read_proc_kb("/proc/meminfo", "SwapTotal");
  double swap_free = read_proc_kb("/proc/meminfo", "SwapFree");
  // A missing swap entry comes back as -1 and counts as 0, so it does not reduce the sum.
  total_page = total_phys + (swap_total > 0 ? swap_total : 0);
  avail_page = avail_phys + (swap_free > 0 ? swap_free : 0);
  // User address space of the process: 128 TiB on x86-64 (47 bits).
  total_virtual = sizeof(void*) == 8 ? 137438953472.0 : 2097152.0;
  // The available address space is the total less the current virtual size of this process; if
  // that size cannot be read, the whole space is reported.
  double used = read_proc_kb("/proc/self/status", "VmSize");
  avail_virtual = total_virtual - (used > 0 ? used : 0);
}

// describe_os sets the code, build and name, and the other two globals are set here. Nothing is
// refreshed later unless this is called again.
void probe_environment() {
  g_os_bits = get_build_bitness();
  describe_os();
  g_cpu_count = get_processor_count();
}

void write_environment_report(FILE* out) {
  double tp, ap, tpg, apg, tv, av;
  get_memory_status_kb(tp, ap, tpg, apg, tv, av);
  c_fprintf(out, "OS            : %s\n", g_os_name.c_str());
  c_fprintf(out, "Kernel        : %s\n", get_kernel_release().c_str());
  c_fprintf(out, "OS code       : %d (build %d)\n", g_os_code, g_os_build);
  c_fprintf(out, "Bits          : %d\n", g_os_bits);
  c_fprintf(out, "Processors    : %d\n", g_cpu_count);
  c_fprintf(out, "Memory        : %.0f KB total, %.0f KB available\n", tp, ap);
  c_fprintf(out, "Commit limit  : %.0f KB total, %.0f KB available\n", tpg, apg);
  c_fprintf(out, "Address space : %.0f KB total, %.0f KB available\n", tv, av);
}
