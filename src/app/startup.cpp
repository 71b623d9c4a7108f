#include "app/startup.h"

#include <algorithm>
#include <cstdio>

#include "app/batch_job.h"
#include "app/command_line.h"
#include "app/command_handlers.h"
#include "app/companion_windows.h"
#include "records/commands.h"
#include "app/environment.h"
#include "app/instance_sync.h"
#include "app/control_point.h"
#include "app/main_window.h"
#include "app/menus.h"
#include "app/message_file.h"
#include "app/sounds.h"
#include "app/wiring.h"
#include "common/message_pump.h"
#include "records/check_modes.h"
#include "engine/cutter.h"
#include "nc/nc_input.h"
#include "ncout/program_launch.h"
#include "platform/atomic_temps.h"
#include "platform/backend.h"
#include "platform/files.h"
#include "platform/menu.h"
#include "platform/message_box.h"
#include "platform/termination.h"
#include "plugins/plugins.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "settings/settings_hooks.h"
#include "tables/controller_table.h"
#include "tables/machine_table.h"
#include "tables/table_hooks.h"
#include "tables/tool_table.h"
#include "view/colors.h"
#include "view/render.h"
#include "view/view_state.h"
#include "workmodel/work_grid.h"

std::string g_startup_trace;

namespace {

void trace(const char* step) {
  g_startup_trace += step;
  g_startup_trace += ';';
}

// One set of path pens per reader plug-in slot: the plug-in's first path
// colour, or the tool-tip path colour when it names none.
void create_reader_path_pens() {
  std::vector<COLORREF> colours;
  const ReaderPlugins& r = g_reader_plugins;
  for (int s = 0; s < r.count && s < PLUGIN_SLOTS; ++s)
    colours.push_back(r.modules[s] && r.path_colour_counts[s] > 0 ? r.path_colours[s][0] : g_colors.top_path_color);
  create_plugin_path_pens(colours);
}

std::vector<uint64_t> g_thread_handles;
std::vector<int32_t> g_thread_exit_codes;

// A save killed half-way leaves its temporary beside the file it was writing:
// the folders the program writes into are cleared of those whose process is
// gone.
void remove_stale_temporaries() {
  const Settings& s = g_settings;
  std::string ini_dir = g_ini_path;
  const size_t sep = find_last_path_char(ini_dir, '/');
  ini_dir = sep == std::string::npos ? std::string() : ini_dir.substr(0, sep + 1);
  const std::string* folders[] = {&g_current_dir,
                                  &g_program_dir,
                                  &ini_dir,
                                  &s.table.target_ttl_dir,
                                  &s.table.target_ctl_dir,
                                  &s.table.target_mtl_dir,
                                  &s.dmf_data.target_dmf_dir,
                                  &s.nc_data.target_nc_dir,
                                  &s.output_data.target_log_dir,
                                  &s.output_data.target_length_dir,
                                  &s.output_data.target_verify_dir,
                                  &s.optimize.target_opt_nc_dir,
                                  &s.optimize.target_cut_data_dir};
  std::vector<std::string> done;
  for (const std::string* f : folders) {
    const std::string dir = get_full_path(to_native_path(f->empty() ? "." : *f).c_str());
    if (std::find(done.begin(), done.end(), dir) != done.end()) continue;
    done.push_back(dir);
    remove_stale_atomic_temps(dir);
  }
}

}  // namespace

void set_thread_ideal_processor() {
  // A hint only: the scheduler here places the thread well without it.
  int n = g_command_line.ideal_processor;
  if (n < 0 || g_cpu_count <= 1 || n >= g_cpu_count) return;
}

void probe_dwm_composition(int32_t& capable, int32_t& composition) {
  // No desktop composition service to ask: the frame needs no adjustment.
  capable = 0;
  composition = 0;
}

void allocate_thread_buffers() {
  // The cutting bands of [Define] threadnc, and one handle each for them and
  // for the offset bands.
  allocate_cut_bands(g_cut_band_count);
  int32_t n1 = g_cut_band_count;
  int32_t n2 = g_settings.define.multi_thread;
  size_t n = static_cast<size_t>(std::max<int32_t>(std::max<int32_t>(std::max<int32_t>(n1, n2), 0), 64));
  g_thread_handles.assign(n, 0);
  g_thread_exit_codes.assign(n, 0);
}

void free_thread_buffers() {
  free_cut_bands();
  g_thread_handles.clear();
  g_thread_exit_codes.clear();
}

int register_main_window_class(InstanceHandle) {
  WindowClass wc;
  wc.name = g_window_class_name;
  wc.proc = main_window_proc;
  wc.icon = 107;
  return register_class(wc);
}

namespace {

// The system's default placement lies on the screen's free area, however
// few pixels a high DPI leaves of it: a window larger than the area is made
// as large as it, then moved onto it.
void fit_to_screen(WindowHandle window) {
  const Rect screen = get_screen_rect(), r = get_window_rect(window);
  if (screen.empty()) return;
  const int32_t width = std::min(r.width(), screen.width()), height = std::min(r.height(), screen.height());
  const int32_t x = std::max(screen.left, std::min(r.left, screen.right - width));
  const int32_t y = std::max(screen.top, std::min(r.top, screen.bottom - height));
  if (x == r.left && y == r.top && width == r.width() && height == r.height()) return;
  set_window_pos(window, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

int create_main_window(InstanceHandle instance, int show_command) {
  g_instance = instance;
  const SaveSettings& s = g_settings.save;
  bool placed = s.display || g_command_line.window_rect_given;
  int x = CW_USEDEFAULT, y = CW_USEDEFAULT, w = CW_USEDEFAULT, h = CW_USEDEFAULT;
  if (placed && s.wide > 0 && s.height > 0) {
    x = s.x;
    y = s.y;
    w = s.wide;
    h = s.height;
  }
  register_main_menu();
  MenuHandle menu = load_menu(MAIN_MENU_ID, false);
  WindowHandle window = create_window(g_window_class_name.c_str(), "", WS_OVERLAPPEDWINDOW, x, y, w, h, nullptr,
                                      menu, nullptr, WS_EX_ACCEPTFILES);
  if (!window) return 0;
  if (w == CW_USEDEFAULT) {
    widen_for_companions(window);
    fit_to_screen(window);
  }
  if (g_batch_mode) show_window(window, SW_MINIMIZE);
  else show_window(window, placed ? s.show : show_command);
  g_main_window = window;
  update_window(window);
  return 1;
}

namespace {
int g_process_argc = 0;
char** g_process_argv = nullptr;
}  // namespace

void set_process_arguments(int argc, char** argv) {
  g_process_argc = argc;
  g_process_argv = argv;
}

namespace {

// The desktop for an interactive job, the model alone for a batch job. An
// interactive job that would wait on a window no one can see is refused,
// unless it ends by itself or the headless model was asked for by name.
bool start_display_backend() {
  const bool batch = g_batch_mode != 0;
  if (backend_init(g_process_argc, g_process_argv, batch) == BACKEND_DESKTOP || batch) return true;
  // Jobs that end by themselves: run-and-quit, and the silent verify report.
  if (g_quit_after_batch_run || g_command_line.verify_report == 5) return true;
  if (backend_headless_requested(g_process_argc, g_process_argv)) return true;
  std::fprintf(stderr,
               "voxmil: no display for the main window (DISPLAY is not set or cannot be reached).\n"
               "Start it on a desktop, or run a batch job, for example:\n"
               "  voxmil -X6 \"-D(150,100,0,-50,-50,-20)\" -O work.dmf -W work.png nc/default_mill.nc\n");
  return false;
}

}  // namespace

int win_main(InstanceHandle instance, const char* command_line, int show_command) {
  ensure_standard_descriptors();
  install_termination_cleanup();
  g_startup_trace.clear();
  g_os_bits = get_build_bitness();
  describe_os();
  trace("describe_os");
  load_plugin_modules();
  trace("load_plugin_modules");
  // The wheel of the system; there is no old wheel driver to look for.
  g_wheel_support = 2;
  g_wheel_scroll_lines = 3;
  g_work_load_path.clear();
  parse_command_line(command_line);
  trace("parse_command_line");
  // A job that ends by itself with the window shown has no one to close a
  // box, from the tables it reads on: what it meets is said in the log.
  set_reports_unattended(!g_batch_mode && (g_quit_after_batch_run || g_command_line.verify_report >= 5));
  // A batch job stays headless; an interactive one shows on the desktop when
  // there is one.
  if (g_process_argv && !start_display_backend()) {
    unload_plugin_modules();
    return 1;
  }
  g_cpu_count = get_processor_count();
  set_thread_ideal_processor();

  wire_program();
  trace("wire_program");
  read_ini_settings();
  trace("read_ini_settings");
  remove_stale_temporaries();
  read_tool_table();
  read_controller_table();
  read_machine_table();
  trace("read_tables");
  load_sounds();
  // The machine table may change the spindle's limits: the tool the tool
  // table put in the spindle is selected again for the work's pitch.
  reselect_spindle_tool(0);
  create_gdi_resources(instance);
  create_reader_path_pens();
  trace("create_gdi_resources");
  probe_dwm_composition(g_dwm_capable, g_dwm_composition);
  allocate_thread_buffers();
  trace("allocate_thread_buffers");
  // Without the shared memory the run goes on without synchronisation. A
  // batch job says so too: its box goes to the batch log and standard error.
  if (!open_instance_sync()) {
    const std::string text =
        instance_sync_error_text() +
        lang_text("\n[Sync]: running without synchronisation.", "\n[Sync]: 同期なしで実行します。");
    message_box(nullptr, text.c_str(), "VOXMILNC", MB_OK | MB_ICONWARNING);
  }

  register_main_window_class(instance);
  if (!create_main_window(instance, show_command)) {
    trace("no_window");
    return 0;
  }
  trace("main_window");
  int quit_code = run_message_loop(g_main_window, load_accelerators(109));
  trace("message_loop_end");
  // No one is left to be told later that a file the job opened found no
  // program: the job's log says it.
  if (g_batch_mode || g_quit_after_batch_run) log_unopened_files_of_job();

  close_instance_sync();

  free_thread_buffers();
  free_replace_pairs();
  delete_gdi_resources();
  free_tool_arrays();
  free_work_grids();
  free_basic_grid();
  free_sounds();
  if (g_table_hooks.reset_program_memory) g_table_hooks.reset_program_memory();
  unload_plugin_modules();
  if (g_process_argv) backend_shutdown();
  trace("freed");
  return g_exit_code == -1 ? -1 : quit_code;
}
