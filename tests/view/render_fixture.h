// The render state reset before and after each test of the view's renders.
#pragma once

#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "records/display_options.h"
#include "settings/settings.h"
#include "view/render.h"
#include "workmodel/work_grid.h"

namespace view_fixture {

class RenderStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_display_options();
    reset_render_state();
    g_render_threads = 0;
    g_settings.define.discoloration = DiscolorationSettings{};
  }
  void TearDown() override {
    g_view_target.offscreen = make_dc(&g_view_target.surface);
    g_render_threads = 0;
    reset_render_state();
    reset_work_grid();
  }
};

}  // namespace view_fixture
