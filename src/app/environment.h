// Probes of the machine the program runs on: the OS code and name that other
// modules key their behaviour to, bitness, processors and memory.
//
// Linux reports the OS code and build of a current desktop Windows (code 75,
// build 22631), so every rule keyed to them takes the path of a current
// system; the name shown is the Linux distribution and kernel.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/handles.h"
#include "platform/program_state.h"  // g_os_code, g_os_build, g_os_name, g_os_bits, g_cpu_count

extern int32_t g_is_wow64;
extern int32_t g_update_level;  // 0 none, 1 2000, 2 XP, 3 Server 2003 update key

// What the version calls of a Windows system report; describe_os_version
// classifies it. Kept as data so that every row of the classification is
// testable on any system.
struct OsVersionInfo {
  bool family_95 = false;       // GetVersion bit 31
  int major = 0;
  int minor = 0;                // from the extended version call
  int nt3_minor_byte = 0;       // second byte of GetVersion on NT 3
  std::string service_pack;     // szCSDVersion
  bool have_ex = true;          // the extended call succeeded
  int product_type = 1;         // 1 workstation, 2 domain controller, 3 server
  unsigned suite_mask = 0;
  bool have_rtl = false;        // RtlGetVersion present and succeeded
  int rtl_major = 0;
  int rtl_minor = 0;
  int rtl_build = 0;
  bool is_wow64 = false;
  int update_level = 0;         // which update key exists (see g_update_level)
};

struct OsDescription {
  int32_t code = 0;
  int32_t build = 0;
  std::string name;
};

OsDescription describe_os_version(const OsVersionInfo& info);
int32_t get_os_product_code(const OsVersionInfo& info, int32_t& build);
std::string describe_windows10_release(int32_t build);
std::string describe_windows11_release(int32_t build);

// Fills g_os_code, g_os_build, g_os_name (and g_is_wow64, g_update_level)
// for the running system.
void describe_os();

int32_t get_build_bitness();
int32_t get_processor_count();

// Total and available physical memory, page file and virtual address space,
// in KB.
void get_memory_status_kb(double& total_phys, double& avail_phys, double& total_page, double& avail_page,
                          double& total_virtual, double& avail_virtual);

// Linux distribution ("PRETTY_NAME" of os-release) and kernel release.
std::string get_linux_distribution();
std::string get_kernel_release();

// Fills every global above, as start-up does.
void probe_environment();

// The number of top-level windows (visible or not) other than `own_window`.
int32_t list_other_windows(WindowHandle own_window);

// The environment report as text.
void write_environment_report(FILE* out);
