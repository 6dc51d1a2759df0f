#pragma once
// Opening the X display for the tests that need a real window. Without a
// display (the plain ctest run) they skip; window_unit_test.sh runs them
// under Xvfb.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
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

// Handles events until Done() or the deadline; true when Done() held.
inline bool PumpUntil(const std::function<bool()>& Done, int Ms = 5000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(Ms);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    Application.FlushNow();
    if (Done()) return true;
    g_usleep(2000);
  }
  return true;
}

}  // namespace vistrel
