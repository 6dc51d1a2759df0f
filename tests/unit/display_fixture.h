#pragma once
// Opening the X display for the tests that need a real window. Without a
// display (the plain ctest run) they skip; window_unit_test.sh runs them
// under Xvfb.
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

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

// Input made at the X server by another program (xdotool), as a user makes
// it, and pointer warps. Every display test of a run shares one server, and
// what one test leaves there is input to the next: a Shift left down, the
// pointer over where the next one opens its window. So when this ends it lets
// go of the keys and buttons it pressed, puts Caps Lock back and returns the
// pointer to where it found it, also when the test stops at a failed
// assertion halfway. Make it before the test's windows, so that it ends after
// them.
class ServerInput {
 public:
  static bool Available() { return std::system("command -v xdotool >/dev/null 2>&1") == 0; }

  ServerInput() { Read(start_x_, start_y_, start_locked_); }
  ServerInput(const ServerInput&) = delete;
  ServerInput& operator=(const ServerInput&) = delete;

  ~ServerInput() {
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) Xdo(it->first + " " + it->second);
    int x = 0, y = 0;
    bool locked = false;
    Read(x, y, locked);
    if (locked != start_locked_) Xdo("key Caps_Lock");
    if (x != start_x_ || y != start_y_) {
      gdk_display_warp_pointer(gdk_display_get_default(), gdk_screen_get_default(), start_x_, start_y_);
      gdk_display_sync(gdk_display_get_default());
    }
  }

  // Runs "xdotool Args" and returns whether it succeeded; xdotool syncs with
  // the server before it ends, so the input has happened by then. Presses
  // (keydown, mousedown) are remembered until their release.
  bool Run(const std::string& Args) {
    std::istringstream words(Args);
    std::string word;
    while (words >> word) {
      std::string what;
      if ((word == "keydown" || word == "keyup" || word == "mousedown" || word == "mouseup") &&
          words >> what) {
        const bool down = word.ends_with("down");
        const std::string release = down ? word.substr(0, word.size() - 4) + "up" : word;
        std::erase(held_, std::pair{release, what});
        if (down) held_.emplace_back(release, what);
      }
    }
    return Xdo(Args);
  }

 private:
  static bool Xdo(const std::string& Args) {
    return std::system(("xdotool " + Args + " >/dev/null 2>&1").c_str()) == 0;
  }
  static void Read(int& X, int& Y, bool& Locked) {
    GdkModifierType mask{};
    gdk_display_get_pointer(gdk_display_get_default(), nullptr, &X, &Y, &mask);
    Locked = (mask & GDK_LOCK_MASK) != 0;
  }

  int start_x_ = 0, start_y_ = 0;
  bool start_locked_ = false;
  std::vector<std::pair<std::string, std::string>> held_;  // release command, key or button
};

}  // namespace vistrel
