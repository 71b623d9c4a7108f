#include "app/batch_job.h"

#include <cstring>
#include <utility>

#include "app/batch_log.h"
#include "app/command_line.h"
#include "app/control_point.h"
#include "records/commands.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "records/run_state.h"
#include "app/work_commands.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "common/file_helpers.h"
#include "platform/files.h"
#include "platform/message_box.h"
#include "settings/settings.h"
#include "platform/window.h"
#include "tables/controller_table.h"
#include "tables/current_tool.h"
#include "tables/table_io.h"
#include "tables/tool_table.h"
#include "view/status_panels.h"
#include "workmodel/work_grid.h"

int g_work_file_probe = 0;

namespace {

LResult send(uint32_t id, LParam arg) { return send_message(g_main_window, WM_COMMAND, id, arg); }

void fail(int exit_code) {
  if (!g_batch_failure) g_batch_failure = exit_code;
}

// A job nobody watches: a batch job, or one that ends the program by itself
// (a run-and-quit, a report that ends it). What it meets is said in the log.
bool job_without_user() {
  return g_batch_mode || g_quit_after_batch_run || g_command_line.verify_report >= 5;
}

// The machine as the job's run started (the tools in the spindle and
// waiting, the control point, the work and tool offsets a G10 of the
// program may write): a report after the run checks the program from there,
// as a report alone does.
struct RunStart {
  bool kept = false;
  int32_t spindle = 0;
  int32_t next = 0;
  Vector control_point{};
  double work_offsets[CTL_WORK_OFFSET_ROWS][3] = {};
  ToolOffsetMemory tool_offsets;
};
RunStart s_run_start;

// The offsets of the machine now and those of *r swapped.
void swap_offsets(RunStart& r) {
  std::swap(r.work_offsets, g_work_offsets);
  std::swap(r.tool_offsets, g_tool_offsets);
}

// The run mode of a report after the run that waits for its run to end (the
// run paused at a stop block); 0 none.
int s_report_after_pause = 0;

// One step of the job: the command runs with the exit code it stands for and
// the file it works on, so that a problem it reports is logged under that
// file and ends the job with that code. True when it reported one.
bool step(int exit_code, const std::string& subject, uint32_t id, LParam arg) {
  begin_batch_step(exit_code, subject);
  const size_t boxes_before = message_box_log().size();
  send(id, arg);
  bool failed = batch_step_failed();
  // With the window shown (a run-and-quit job outside batch mode) the step's
  // problems are boxes the user saw; they count the same.
  const std::vector<MessageBoxRecord>& boxes = message_box_log();
  for (size_t i = boxes_before <= boxes.size() ? boxes_before : 0; i < boxes.size(); ++i) {
    const unsigned style = boxes[i].style;
    if ((style & MB_BUTTONS_MASK) == MB_OK && (style & MB_ICON_MASK) != MB_ICONINFORMATION) failed = true;
    if (job_without_user()) log_step_box(boxes[i]);
  }
  if (failed && exit_code) fail(exit_code);
  end_batch_step();
  return failed;
}

// The window's end asks the loop to quit with 0; a failed step's code takes
// its place (the escape key's -1 stays what it is).
void post_failure_code() {
  if (g_batch_failure && g_exit_code != -1) post_quit_message(g_batch_failure);
}

// The job ended the program (a job that leaves it to the user has one to
// close its boxes again).
bool s_job_ended = false;

void end_job() {
  s_job_ended = true;
  send_message(g_main_window, WM_DESTROY, 0, 0);
  post_failure_code();
}

// The load command wrote its one-off log line for a missing file; standard
// error gets it too.
void say_missing(const std::string& path, const char* en, const char* ja) {
  std::fprintf(stderr, "voxmil: %s%s\n", to_log_text(path).c_str(), lang_text(en, ja));
}

// Loads the work the job names. False when it is not there afterwards: the
// file is missing or was refused, or the block could not be made.
bool load_work_step() {
  CommandLineRequest& cl = g_command_line;
  const bool box = cl.work_given && cl.work_box_given;
  g_work_file_probe = 0;
  bool failed = step(BATCH_EXIT_WORK_LOAD, g_work_load_path, CMD_LOAD_WORK, 0);
  const bool asked = box || !g_work_load_path.empty();
  if (!g_work_load_path.empty() && !g_work_file_probe && !box) {
    say_missing(g_work_load_path, " - The Work data does not exist.", " - 被切削材データが存在しません");
    failed = true;
  }
  if (asked && g_work_grid.state == WORK_NONE) failed = true;
  if (failed) fail(BATCH_EXIT_WORK_LOAD);
  return !failed;
}

// The picture the command line asked for (-W). Only that option names one:
// the image name a loaded work presets is the save dialog's proposal.
void save_image_if_asked() {
  CommandLineRequest& cl = g_command_line;
  if (cl.image_path.empty()) return;
  step(BATCH_EXIT_OUTPUT, cl.image_path, CMD_SAVE_IMAGE, 1);
  cl.image_path.clear();
}

void save_if_asked() {
  CommandLineRequest& cl = g_command_line;
  if (cl.save_kind > 0) {
    step(BATCH_EXIT_SAVE, g_work_save_path, CMD_SAVE_WORK, cl.save_kind);
    cl.save_kind = 0;
  }
  save_image_if_asked();
}

void report_after_run(int mode) {
  CommandLineRequest& cl = g_command_line;
  if (cl.verify_report > 0 && cl.verify_after_run) send_verify_report_command(mode);
}

// The run command of a result run (modes 4 to 6).
uint32_t result_run_command() {
  CommandLineRequest& cl = g_command_line;
  if (cl.fast_run) {
    cl.fast_run = 0;
    return CMD_FAST_RUN_RESULT;
  }
  if (cl.simulator > 0) {
    uint32_t id = CMD_SIMULATOR_PLUGIN - 1 + cl.simulator;
    cl.simulator = 0;
    return id;
  }
  return CMD_RUN_RESULT;
}

bool edit_job() {
  CommandLineRequest& cl = g_command_line;
  struct Edit {
    int32_t* field;
    uint32_t command;
    bool argument;
  };
  Edit edits[] = {
      {&cl.offset_code, CMD_OFFSET_WORK, true},
      {&cl.merge_rule, CMD_MERGE_WORK, true},
      {&cl.move_mode, CMD_MOVE_WORK, true},
      {&cl.rotate_case, CMD_ROTATE_MIRROR_WORK, true},
      {&cl.paint_action, cl.paint_action == 1 ? CMD_PAINT_ALL : CMD_REMOVE_PAINT, false},
      {&cl.pen_to_clear, CMD_CLEAR_PEN_COLOR, true},
      {&cl.modifier_plugin, static_cast<uint32_t>(CMD_MODIFIER_PLUGIN - 1 + cl.modifier_plugin), false},
      {&cl.difference_paint, CMD_DIFFERENCE_PENKI, false},
  };
  for (Edit& e : edits) {
    if (!*e.field) continue;
    // A work that is missing or was refused is never edited or saved: an
    // edit of nothing would save nothing, or an empty work, under the name.
    if (!load_work_step()) {
      end_job();
      return true;
    }
    send_message(g_main_window, WM_PAINT, 0, 0);
    cl.work_given = 0;
    if (step(BATCH_EXIT_EDIT, g_work_load_path, e.command, e.argument ? *e.field : 0)) {
      // The edit said why it could not be made; the work is not saved.
      *e.field = 0;
      cl.save_kind = 0;
      end_job();
      return true;
    }
    *e.field = 0;
    save_if_asked();
    end_job();
    return true;
  }
  return false;
}

}  // namespace

void send_verify_report_command(int run_mode) {
  CommandLineRequest& cl = g_command_line;
  if (g_run_mode != RUN_IDLE) {
    // The run paused at a stop block and is still open: the report follows
    // when it ends (finish_report_after_run).
    s_report_after_pause = run_mode;
    return;
  }
  cl.verify_after_run = 0;
  const int32_t silent = (run_mode >= 5 || cl.no_open_reports) ? 1 : 0;
  if (g_nc_alarm != 0) {
    // The run raised an NC alarm: the report's check run would stop at it.
    const char* text = lang_text("The verify report was not written: the program raised an NC alarm.",
                                 "NCアラームが出たため帳票は出力されませんでした");
    if (job_without_user()) {
      report_batch_problem(g_nc_path, text);
      fail(BATCH_EXIT_OUTPUT);
    } else {
      message_box(g_main_window, text, g_nc_path.c_str(), MB_OK | MB_ICONWARNING);
    }
    cl.verify_report = 0;
    return;
  }
  // The check run starts from the machine of the run's start, not from the
  // tools and the point the run left, which are back afterwards.
  const int32_t spindle_after = g_spindle_tool, next_after = g_next_tool;
  const Vector point_after = g_control_point;
  if (s_run_start.kept) {
    g_spindle_tool = s_run_start.spindle;
    g_next_tool = s_run_start.next;
    g_control_point = s_run_start.control_point;
    swap_offsets(s_run_start);
    select_current_tool(g_spindle_tool, 0, g_work_grid.pitch);
  }
  step(BATCH_EXIT_OUTPUT, g_nc_path, CMD_VERIFY_REPORT, silent);
  if (s_run_start.kept) {
    swap_offsets(s_run_start);
    g_spindle_tool = spindle_after;
    g_next_tool = next_after;
    g_control_point = point_after;
    select_current_tool(g_spindle_tool, 0, g_work_grid.pitch);
    s_run_start.kept = false;
  }
  cl.verify_report = 0;
}

void finish_report_after_run() {
  if (!s_report_after_pause || g_run_mode != RUN_IDLE) return;
  const int mode = s_report_after_pause;
  s_report_after_pause = 0;
  send_verify_report_command(mode);
}

namespace {

// The shortcuts the command line named that are not used: a batch job logs
// them like its other problems (the job goes on without them, as it always
// did); a start with the window says them on standard error.
void tell_unused_shortcuts() {
  CommandLineRequest& cl = g_command_line;
  for (const std::string& path : cl.unused_shortcuts) {
    if (g_batch_mode) {
      report_batch_problem(path, unused_shortcut_text(path));
    } else {
      std::fprintf(stderr, "voxmil: %s - %s\n", to_log_text(path).c_str(), unused_shortcut_text(path).c_str());
      std::fflush(stderr);
    }
  }
  cl.unused_shortcuts.clear();
}

// The tables the job runs with. A table that was not read is a line of the
// log (a refused one said why as it was read); a job that reads a program
// does not go on: it would check, run or report with the tools, controller
// or machine of no table. True when the job stops.
bool stop_for_missing_tables() {
  if (!job_without_user()) return false;
  bool missing = false;
  // An INI the command line named that is not there: the job would run
  // with the settings of nothing. One refused as too large said so as it
  // was read.
  if (g_command_line.ini_given) {
    const bool too_large = get_file_size(g_ini_path.c_str()) > TEXT_FILE_MAX_BYTES;
    if (!too_large && !can_open_for_reading(g_ini_path))
      report_batch_problem(g_ini_path, lang_text("The INI file is not found.", "INIファイルが見つかりません。"));
    missing = too_large || !can_open_for_reading(g_ini_path);
  }
  for (int32_t kind : {TABLE_TTL, TABLE_CTL, TABLE_MTL, TABLE_ATL}) {
    const TableState table = table_state(kind);
    const int32_t status = table.status;
    // One refused as too large said so as it was read.
    if (status == -1 && get_file_size(table.path->c_str()) <= TEXT_FILE_MAX_BYTES) report_missing_table(kind, true);
    // An arbor table is read only when the tool table names one.
    if (kind == TABLE_ATL ? status == -1 : status != 1) missing = true;
  }
  if (!missing || !g_command_line.nc_given) return false;
  fail(BATCH_EXIT_NC);
  end_job();
  return true;
}

void carry_out_job() {
  tell_unused_shortcuts();
  CommandLineRequest& cl = g_command_line;
  if (cl.fault) {
    // Half a command line is not carried out: a name or value read wrong
    // would load, run or overwrite something the user did not mean.
    report_batch_problem(cl.fault_word, command_line_fault_text());
    fail(BATCH_EXIT_COMMAND_LINE);
    end_job();
    return;
  }
  if (stop_for_missing_tables()) return;
  if (edit_job()) return;

  // The select command clears the run mode when the program is missing; the
  // job's own decisions go by the mode it was started with.
  const int asked_mode = g_batch_run_mode;
  const bool ends_itself = asked_mode > 4 || g_batch_mode;

  if (cl.work_given) {
    // A job that ends by itself never goes on with a work it was not given
    // (the select command would make one from the program's extents).
    if (!load_work_step() && ends_itself) {
      end_job();
      return;
    }
  }
  if (cl.nc_given) {
    // A failure of the select command is that of the work it makes from the
    // program's extents; a missing program is told by its alarm.
    bool failed = step(0, g_nc_path, CMD_SELECT_NC, 0);
    if (g_nc_alarm == 101) {
      say_missing(g_nc_path, " - The NC data does not exist.", " - NCデータが存在しません");
      if (asked_mode > 4 || cl.verify_report > 4) {
        // The select command has ended the program; the job did nothing.
        fail(BATCH_EXIT_NC);
        s_job_ended = true;
        post_failure_code();
        return;
      }
      if (g_batch_mode) {
        // A job that saves the work made from the program has nothing to save.
        fail(cl.save_kind > 0 ? BATCH_EXIT_WORK_LOAD : BATCH_EXIT_NC);
        end_job();
        return;
      }
    } else if (g_nc_alarm > 0 && (ends_itself || cl.verify_report > 4)) {
      fail(BATCH_EXIT_NC);
      end_job();
      return;
    } else if (failed && ends_itself) {
      fail(BATCH_EXIT_WORK_LOAD);
      end_job();
      return;
    }
  }
  cl.work_given = 0;
  cl.nc_given = 0;
  // On the desktop the user sees the work and the program before any run.
  if (!g_batch_mode && g_main_window && is_window(g_main_window)) {
    if (!g_nc_path.empty() && g_nc_alarm == 0 && g_block_status_mode == BLOCK_STATUS_NO_PROGRAM)
      g_block_status_mode = BLOCK_STATUS_PROGRAM;
    show_work_in_view(g_main_window);
  }

  if (cl.verify_report > 0 && !cl.verify_after_run) {
    if (g_nc_alarm == 0)
      step(BATCH_EXIT_OUTPUT, g_nc_path, CMD_VERIFY_REPORT,
           (g_batch_run_mode >= 5 || cl.verify_report >= 5 || cl.no_open_reports) ? 1 : 0);
    if (g_batch_run_mode <= 0 && cl.verify_report >= 5) {
      if (g_nc_alarm > 0) fail(BATCH_EXIT_NC);  // the report's check run stopped: no report
      end_job();
      return;
    }
    if (g_batch_run_mode > 4 && g_nc_alarm > 0) {
      fail(BATCH_EXIT_NC);
      end_job();
      return;
    }
    cl.verify_report = 0;
  }

  int mode = g_batch_run_mode;
  uint32_t command = 0;
  switch (mode) {
    case 2:
      command = CMD_RUN_CUT;
      break;
    case 3:
      command = cl.fast_run ? CMD_FAST_RUN_SKIP : CMD_RUN_SKIP;
      cl.fast_run = 0;
      break;
    case 4:
    case 5:
    case 6:
      command = result_run_command();
      break;
    case 7:
      command = CMD_RUN_OPTIMIZE;
      break;
    default:
      if (cl.save_kind > 0) {
        save_if_asked();
        end_job();
        return;
      }
      save_image_if_asked();
      cl.no_open_reports = 0;
      return;
  }
  // The alarms of a run are its results, not a failure of the job; an
  // output the run could not write (optimized NC, cutting data, alarm list,
  // reported by a box) fails a job that ends by itself like a save.
  s_run_start.kept = true;
  s_run_start.spindle = g_spindle_tool;
  s_run_start.next = g_next_tool;
  s_run_start.control_point = g_control_point;
  std::memcpy(s_run_start.work_offsets, g_work_offsets, sizeof g_work_offsets);
  s_run_start.tool_offsets = g_tool_offsets;
  step(mode >= 5 ? BATCH_EXIT_SAVE : 0, g_nc_path, command, 0);
  // The run's line ends with the run: what the steps after it report are
  // lines of their own, under the files they write.
  if (mode >= 5) end_batch_log_line();
  if (mode >= 5 && g_run_cut_short) {
    // A work cut only part of the way is no result to report or save.
    fail(BATCH_EXIT_RUN);
    cl.save_kind = 0;
    cl.image_path.clear();
    cl.verify_report = 0;
    end_job();
    return;
  }
  report_after_run(mode);
  save_if_asked();
  if (mode >= 5) {
    end_job();
    return;
  }
  cl.no_open_reports = 0;
}

}  // namespace

void run_batch_job() {
  wire_batchfiles_hooks();
  g_batch_failure = 0;  // the job of this program start
  s_job_ended = false;
  carry_out_job();
  if (!s_job_ended) set_reports_unattended(false);
}
