#include "app/batch_job.h"

#include "app/batch_log.h"
#include "app/command_line.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "app/work_commands.h"
#include "nc/motion.h"
#include "nc/nc_input.h"
#include "platform/window.h"
#include "view/status_panels.h"

int g_work_file_probe = 0;

namespace {

LResult send(uint32_t id, LParam arg) { return send_message(g_main_window, WM_COMMAND, id, arg); }
void end_job() { send_message(g_main_window, WM_DESTROY, 0, 0); }

void save_if_asked() {
  CommandLineRequest& cl = g_command_line;
  if (cl.save_kind > 0) {
    send(CMD_SAVE_WORK, cl.save_kind);
    cl.save_kind = 0;
  }
  if (!g_image_path.empty()) send(CMD_SAVE_IMAGE, 1);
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
    send(CMD_LOAD_WORK, 0);
    if (!g_work_load_path.empty() && !g_work_file_probe) {
      end_job();
      return true;
    }
    send_message(g_main_window, WM_PAINT, 0, 0);
    cl.work_given = 0;
    send(e.command, e.argument ? *e.field : 0);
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
  if (g_nc_alarm == 0) send(CMD_VERIFY_REPORT, (run_mode >= 5 || cl.no_open_reports) ? 1 : 0);
  cl.verify_after_run = 0;
  cl.verify_report = 0;
}

void run_batch_job() {
  CommandLineRequest& cl = g_command_line;
  if (edit_job()) return;

  if (cl.work_given) {
    g_work_file_probe = 0;
    send(CMD_LOAD_WORK, 0);
    if (g_batch_run_mode > 4 && !g_work_load_path.empty() && !g_work_file_probe) {
      end_job();
      return;
    }
  }
  if (cl.nc_given) {
    send(CMD_SELECT_NC, 0);
    if ((g_batch_run_mode > 4 || cl.verify_report > 4) && g_nc_alarm > 0) {
      if (g_nc_alarm == 101) return;  // the select command has ended the program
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
      send(CMD_VERIFY_REPORT, (g_batch_run_mode >= 5 || cl.verify_report >= 5 || cl.no_open_reports) ? 1 : 0);
    if (g_batch_run_mode <= 0 && cl.verify_report >= 5) {
      end_job();
      return;
    }
    if (g_batch_run_mode > 4 && g_nc_alarm > 0) {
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
      if (!g_image_path.empty()) send(CMD_SAVE_IMAGE, 1);
      cl.no_open_reports = 0;
      return;
  }
  send(command, 0);
  report_after_run(mode);
  save_if_asked();
  if (mode >= 5) {
    if (g_batch_log) {
      std::fputs("\n", g_batch_log);
      close_batch_log();
    }
    end_job();
    return;
  }
  cl.no_open_reports = 0;
}
