// The output commands: printing the view, saving it as an image and writing
// the marking path as an NC program, with the full-detail refresh that both
// pictures take first.
#include <cmath>
#include <cstring>
#include <vector>

#include "app/command_handlers.h"
#include "app/command_line.h"
#include "app/control_point.h"
#include "app/dialogs/file_dialogs.h"
#include "app/edit_commands.h"
#include "app/edit_commands_internal.h"
#include "app/main_window.h"
#include "app/message_file.h"
#include "app/work_commands.h"
#include "ncout/cut_data.h"
#include "platform/message_box.h"
#include "platform/print.h"
#include "ini/ini_settings.h"
#include "settings/settings.h"
#include "view/colors.h"
#include "records/display_options.h"
#include "view/partial_redraw.h"
#include "view/png_export.h"
#include "view/render.h"
#include "view/tool_view.h"
#include "view/view_state.h"
#include "workmodel/work_grid.h"

PrinterSetup g_print_setup;
int32_t g_print_setup_made = 0;

namespace {

// The off-screen image is drawn for a screen of this resolution.
constexpr int kScreenDpi = 96;
// The picture's area when the window's view area is too small to show the
// work (a minimized window).
constexpr int32_t kBatchImageWidth = 800, kBatchImageHeight = 600;

// The tool at the control point and the axis triad, into the off-screen
// image, so that the printed or saved picture carries them.
void draw_overlays_into_offscreen() {
  if (g_tool_display && g_work_grid.state > WORK_NONE) {
    const double p[3] = {g_control_point.x, g_control_point.y, g_control_point.z};
    project_tool_mesh(p);
    draw_tool_on_view(g_view_target.offscreen);
  }
  draw_axis_triad(g_view_target.offscreen);
}

// Everything the picture of a job changes, so that it can be put back
// exactly as the user's view had it.
struct ViewSnapshot {
  ViewState view;
  Rect view_rect{};
  Surface surface;
  DisplayLattice lattice;
  GridRange drawn_range;
  DrawnRangeSteps steps;
  DrawOrder order;
  int32_t render_request, rendered_stride, rendered_mesh_mode, mesh_mode, changed_only;

  void take() {
    view = g_view;
    view_rect = g_view_target.view_rect;
    surface = g_view_target.surface;
    lattice = g_display_lattice;
    drawn_range = g_drawn_range;
    steps = g_drawn_range_steps;
    order = g_draw_order;
    render_request = g_render_request;
    rendered_stride = g_rendered_stride;
    rendered_mesh_mode = g_rendered_mesh_mode;
    mesh_mode = g_mesh_mode;
    changed_only = g_view_changed_only;
  }
  void restore() const {
    g_view = view;
    g_view_target.surface = surface;
    g_view_target.offscreen.surface = &g_view_target.surface;
    set_view_rect(view_rect);
    g_mesh_mode = mesh_mode;
    g_display_lattice = lattice;
    // The projected nodes follow the restored view again.
    if (g_work_grid.z) project_grid();
    g_display_lattice = lattice;
    g_drawn_range = drawn_range;
    g_drawn_range_steps = steps;
    g_draw_order = order;
    g_render_request = render_request;
    g_rendered_stride = rendered_stride;
    g_rendered_mesh_mode = rendered_mesh_mode;
    g_view_changed_only = changed_only;
  }
};

// The picture of a job: a view of its own, set up as the window's first
// paint sets up a new work (the view's angles, centred on the work, fitted
// to the view area), rendered at full detail with the tool (when it is shown;
// a batch job never shows it) and the axis triad as the save-image command
// saves them; then the user's view is put back. A batch job's view draws for
// this picture only, in the view area its window has.
int save_job_image(const char* path) {
  ViewSnapshot snapshot;
  snapshot.take();
  int saved = 0;
  {
    const PictureDrawing drawing;
    Rect r = g_view_target.view_rect;
    if (r.width() < 16 || r.height() < 16) r = {0, 0, kBatchImageWidth, kBatchImageHeight};
    if (g_view_target.surface.width < r.right || g_view_target.surface.height < r.bottom)
      grow_view_target(r.right, r.bottom);
    set_view_rect(r);
    g_view.origin[0] = (r.left + r.right) / 2 + 0.5;
    g_view.origin[1] = (r.top + r.bottom) / 2 + 0.5;
    update_view_rotation();
    set_view_centre_to_model_middle();
    // A batch job's new work took its eye distance from a centre that was
    // never put on the work.
    set_eye_distance_from_centre();
    fit_view_to_window();
    g_mesh_mode = 0;
    update_display_stride(0);
    project_grid();
    render_offscreen_image();
    draw_overlays_into_offscreen();
    saved = save_window_area_png(path, g_view_target.offscreen, r.left, r.top, r.width(), r.height());
    snapshot.restore();
  }
  return saved;
}

// One message for an image that could not be written, with the export's reason.
void refuse_unsaved_image(WindowHandle window) {
  const std::string en = "The image could not be saved: " + png_last_error();
  const std::string ja = "画像を保存できませんでした: " + png_last_error();
  editcmd::refuse(window, en.c_str(), ja.c_str(), "Save Image");
}

}  // namespace

void free_print_setup() {
  g_print_setup = PrinterSetup{};
  g_print_setup_made = 0;
}

int32_t refresh_full_detail_before_output(WindowHandle window) {
  if (g_rendered_stride <= 1 || g_rendered_mesh_mode) return 0;
  if (ask_detail_display(window) != 1) return 0;
  editcmd::busy();
  const int32_t mesh = g_mesh_mode;
  g_mesh_mode = 0;
  update_display_stride(0);
  const GridRange range = g_drawn_range;
  project_grid();
  redraw_view_area(window);
  g_mesh_mode = mesh;
  update_display_stride(1);
  g_drawn_range = range;
  update_drawn_range_steps();
  return 1;
}

LResult print_command(WindowHandle window) {
  refresh_full_detail_before_output(window);
  if (!g_print_setup_made) {
    PrinterSetup setup;
    editcmd::busy();
    if (!get_default_printer(setup)) {
      update_cursor();
      return 0;
    }
    setup.landscape = true;
    g_print_setup = setup;
    g_print_setup_made = 1;
  }
  editcmd::busy();
  if (!run_print_dialog(window, g_print_setup)) {
    update_cursor();
    return 0;
  }
  std::unique_ptr<PrintDocument> doc = start_print_document(g_print_setup, "VOXMILNC");
  if (!doc) {
    message_box(window, lang_text("The printer cannot be opened.", "プリンタを開けません"), "Error",
                MB_OK | MB_ICONERROR);
    update_cursor();
    return 0;
  }
  if (!doc->raster_capable()) {
    message_box(window, "Cannot Print Raster Images", "Error", MB_OK | MB_ICONERROR);
    update_cursor();
    return 0;
  }
  draw_overlays_into_offscreen();
  const double sx = static_cast<double>(g_print_setup.dpi_x) / kScreenDpi;
  const double sy = static_cast<double>(g_print_setup.dpi_y) / kScreenDpi;
  // The view rectangle of the off-screen image, as a top-down image of its own.
  const Rect v = g_view_target.view_rect;
  const Surface& s = g_view_target.surface;
  const int32_t left = std::max(0, v.left), top = std::max(0, v.top);
  const int32_t width = std::min(v.right, s.width) - left, height = std::min(v.bottom, s.height) - top;
  if (width <= 0 || height <= 0) {
    update_cursor();
    return 0;
  }
  std::vector<uint32_t> image(static_cast<size_t>(width) * height);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(image.data() + static_cast<size_t>(y) * width, s.row(top + y) + left, sizeof(uint32_t) * width);
  editcmd::busy();
  int dest_w = static_cast<int>(std::trunc(width * sx)), dest_h = static_cast<int>(std::trunc(height * sy));
  // A view larger than the page at the screen's size is made smaller, both
  // ways alike, rather than cut at the page's edges.
  int page_w = 0, page_h = 0;
  doc->printable_size(page_w, page_h);
  if (page_w > 0 && page_h > 0 && (dest_w > page_w || dest_h > page_h)) {
    const double fit = std::min(static_cast<double>(page_w) / dest_w, static_cast<double>(page_h) / dest_h);
    dest_w = std::max(1, static_cast<int>(std::trunc(dest_w * fit)));
    dest_h = std::max(1, static_cast<int>(std::trunc(dest_h * fit)));
  }
  bool ok = true;
  for (int copy = 0; copy < std::max(1, g_print_setup.copies) && ok; ++copy) {
    ok = doc->start_page() && doc->draw_image(image.data(), width, height, width, dest_w, dest_h) && doc->end_page();
  }
  if (!doc->end_document() || !ok)
    message_box(window, lang_text("The view could not be printed.", "印刷できませんでした"), "Error",
                MB_OK | MB_ICONERROR);
  update_cursor();
  return 0;
}

LResult save_view_image_command(WindowHandle window, LParam batch_argument) {
  if (batch_argument != 0) {
    // The command line's -W: the picture of the job.
    const std::string& path = g_command_line.image_path;
    if (path.empty()) return 0;
    if (g_work_grid.state == WORK_NONE || !g_work_grid.z) {
      editcmd::refuse(window, "There is no work to save as an image.", "画像にする被切削材がありません", "Save Image");
      return 0;
    }
    if (!save_job_image(path.c_str())) refuse_unsaved_image(window);
    return 0;
  }
  g_render_request = 0;
  if (!refresh_full_detail_before_output(window)) editcmd::busy();
  draw_overlays_into_offscreen();
  if (choose_save_file(window, 3, g_settings.dmf_data.target_dmf_dir, g_image_path) != 1) {
    update_cursor();
    return 0;
  }
  editcmd::busy();
  const Rect v = g_view_target.view_rect;
  if (!save_window_area_png(g_image_path.c_str(), g_view_target.offscreen, v.left, v.top, v.right - v.left,
                            v.bottom - v.top))
    refuse_unsaved_image(window);
  update_cursor();
  return 0;
}

LResult write_nc_command(WindowHandle window) {
  if (choose_save_file(window, 2, g_settings.nc_data.target_nc_dir, g_nc_output_path) != 1) return 0;
  editcmd::busy();
  write_marking_path_nc();
  update_cursor();
  return 0;
}
