#pragma once
// Opening the X display for the tests that need a real window. Without a
// display (the plain ctest run) they skip; window_unit_test.sh runs them
// under Xvfb.
#include <cstdlib>
#include <string>

#include "platform/forms.h"

namespace vistrel {

// Empty when the display is open; otherwise why the test must skip.
// Tests that create the whole main window start the bell thread, so they
// also need VISTREL_DISPLAY_TESTS, which only the Xvfb script sets.
inline std::string OpenTestDisplay(bool WholeWindow) {
  const char* d = std::getenv("DISPLAY");
  if (WholeWindow) {
    if (!d || !*d || !std::getenv("VISTREL_DISPLAY_TESTS"))
      return "needs the X display of window_unit_test.sh";
  } else if (!d || !*d) {
    return "no X display";
  }
  int argc = 0;
  char** argv = nullptr;
  if (!Application.Initialize(&argc, &argv)) return "display cannot be opened";
  return {};
}

}  // namespace vistrel
