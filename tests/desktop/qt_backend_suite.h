// Suites that drive the window model on the Qt backend itself: the backend
// started for the suite as the program starts it, and each test skipped
// where there is no X display.
#pragma once

#include <gtest/gtest.h>

#include "platform/backend.h"

namespace qt_backend_suite {

template <class Base>
class Test : public Base {
 protected:
  static void SetUpTestSuite() {
    static char arg0[] = "test_desktop", arg1[] = "--backend=qt";
    static char* argv[] = {arg0, arg1, nullptr};
    backend_init(2, argv, false);
  }
  static void TearDownTestSuite() { backend_shutdown(); }

  void SetUp() override {
    if (backend_kind() != BACKEND_DESKTOP) GTEST_SKIP() << "no X display";
    Base::SetUp();
  }
};

}  // namespace qt_backend_suite
