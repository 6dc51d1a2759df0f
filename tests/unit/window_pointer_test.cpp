// The pointer, the modifier keys and screen positions as a timer's handler
// sees them, on a real X display. Skipped without DISPLAY; the e2e script
// window_unit_test.sh runs them under a private Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "display_fixture.h"
#include "platform/forms.h"
#include "platform/keys.h"

namespace vistrel {
namespace {

void WarpPointer(int X, int Y) {
  gdk_display_warp_pointer(gdk_display_get_default(), gdk_screen_get_default(), X, Y);
  gdk_display_sync(gdk_display_get_default());
}

bool operator==(const TPoint& A, const TPoint& B) {
  return A.X == B.X && A.Y == B.Y;
}

class WindowDisplayPointer : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = OpenTestDisplay(false); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override { Application.MainForm = nullptr; }
};

TEST_F(WindowDisplayPointer, OneTickSeesOnePointerStateAndLaterTicksTheNewOne) {
  ServerInput input;
  TForm form;
  Application.MainForm = &form;
  form.SetBounds(30, 40, 200, 150);
  TPanel panel;
  panel.SetParent(&form);
  panel.SetBounds(5, 7, 150, 100);
  TImage image;
  image.SetParent(&panel);
  image.SetBitmap(std::make_unique<TBitmap>(60, 40));
  image.SetBounds(3, 4, 60, 40);
  form.ShowForm();
  // Shown once the window manager has framed and placed the window: the
  // ticks start after that, so no answer a tick keeps comes from before.
  ASSERT_TRUE(PumpUntil([&] {
    return gtk_widget_get_realized(panel.Widget()) &&
           gdk_window_is_viewable(gtk_widget_get_window(form.Widget()));
  }));
  GdkWindow* panel_window = gtk_widget_get_window(panel.Widget());
  // Where the server puts the image, asked straight from GDK.
  auto server_origin = [&] {
    TPoint o;
    gdk_window_get_origin(panel_window, &o.X, &o.Y);
    return TPoint{o.X + image.Left, o.Y + image.Top};
  };
  WarpPointer(200, 150);

  TTimer timer;
  timer.SetInterval(10);
  int phase = 0;
  TPoint first, again, client, origin, origin_in_tick, second;
  timer.OnTimer = [&](TObject*) {
    if (phase == 0) {
      // The window manager may still be moving the window: a tick counts
      // once the server gives one place before and after its questions.
      const TPoint before = server_origin();
      first = MouseCursorPos();
      client = image.ScreenToClient(first);
      origin_in_tick = image.ClientToScreen({0, 0});
      origin = server_origin();
      if (!(before == origin)) return;
      WarpPointer(300, 250);
      again = MouseCursorPos();
      phase = 1;
    } else {
      // The pointer leaving the window is reported a little later; the
      // ticks from then on ask again.
      second = MouseCursorPos();
      if (second == (TPoint{300, 250})) {
        phase = 2;
        timer.SetEnabled(false);
      }
    }
  };
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return phase == 2; }));

  EXPECT_TRUE(first == (TPoint{200, 150})) << first.X << "," << first.Y;
  EXPECT_TRUE(again == first) << "one tick answers from one query";
  EXPECT_TRUE(origin_in_tick == origin)
      << origin_in_tick.X << "," << origin_in_tick.Y << " vs " << origin.X << "," << origin.Y;
  EXPECT_TRUE(client == (TPoint{200 - origin.X, 150 - origin.Y}));
  // Outside ticks every question goes to the server.
  WarpPointer(123, 45);
  EXPECT_TRUE(MouseCursorPos() == (TPoint{123, 45}));
}

// Runs an xdotool command, then handles what the server sent us meanwhile:
// xdotool syncs its connection before closing it, and our round trip comes
// back behind anything queued for us before. Timers may tick in that loop.
void RunAndTakeReports(ServerInput& Input, const char* Command) {
  ASSERT_TRUE(Input.Run(Command)) << "xdotool " << Command;
  gdk_display_sync(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

TEST_F(WindowDisplayPointer, TicksSeeMovesAndModifiersMadeElsewhere) {
  if (!ServerInput::Available()) GTEST_SKIP() << "no xdotool";
  ServerInput input;
  TForm form;
  Application.MainForm = &form;
  form.SetBounds(30, 40, 200, 150);
  form.ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(form.Widget()); }));

  // Ticks that doze between changes see the same as ticks that do not.
  for (const bool doze : {false, true}) {
    SCOPED_TRACE(doze ? "dozing ticks" : "every tick");
    // Away from our window, so moving the pointer sends the window nothing.
    WarpPointer(400, 300);
    TTimer timer;
    timer.SetInterval(10);
    struct Seen {
      TPoint Pointer;
      bool Shift;
    };
    std::vector<Seen> ticks;  // what each tick saw, in order
    // Our own warp above is not reported to us either.
    uint32_t doze_ms = 100;
    timer.OnTimer = [&](TObject*) {
      ticks.push_back({MouseCursorPos(), GetKeyState(VK_SHIFT) < 0});
      if (doze) timer.Doze(doze_ms);
    };
    // Whether the ticks after Command see what it changed. A tick may run
    // inside the loop that takes the reports, so they count from before
    // Command (nothing ticks while xdotool runs). One that runs there between
    // two of the server's events may still see the old state; once that loop
    // has taken every report, the next tick must see the new one. A dozing
    // timer that saw the change inside the loop sleeps until the next change,
    // so no later tick need come then.
    auto ticks_see = [&](const char* Command,
                         const std::function<bool(const Seen&)>& Changed) -> testing::AssertionResult {
      const size_t before = ticks.size();
      RunAndTakeReports(input, Command);
      const size_t taken = ticks.size();
      const bool seen_inside = std::any_of(ticks.begin() + before, ticks.end(), Changed);
      if (!seen_inside && !PumpUntil([&] { return ticks.size() > taken; }))
        return testing::AssertionFailure() << "no tick after " << Command;
      if (ticks.size() > taken && !Changed(ticks[taken]))
        return testing::AssertionFailure() << "the first tick after the reports of " << Command
                                           << " missed the change";
      return testing::AssertionSuccess();
    };
    timer.SetEnabled(true);
    // The answer lasts up to two seconds; the deadline leaves room for a
    // loaded machine.
    ASSERT_TRUE(PumpUntil([&] { return !ticks.empty() && ticks.back().Pointer == (TPoint{400, 300}); },
                          10'000));
    // Once a tick has dozed so, only a change wakes the timer.
    doze_ms = TTimer::UntilWoken;
    const size_t awake = ticks.size();
    ASSERT_TRUE(PumpUntil([&] { return ticks.size() > awake; }));

    // The tick right after a change sees it when the change came as input.
    EXPECT_TRUE(ticks_see("mousemove_relative 7 5",
                          [](const Seen& t) { return t.Pointer == (TPoint{407, 305}); }))
        << "last seen " << ticks.back().Pointer.X << "," << ticks.back().Pointer.Y;
    EXPECT_TRUE(ticks_see("keydown Shift_L", [](const Seen& t) { return t.Shift; }));
    // From the tick this wakes on, ticks come again by themselves, as the
    // program's do.
    doze_ms = 100;
    EXPECT_TRUE(ticks_see("keyup Shift_L", [](const Seen& t) { return !t.Shift; }));
    // A warp by another program is not reported to us: it wakes no dozing
    // tick, but the ticks that come anyway see it once the answer is old.
    RunAndTakeReports(input, "mousemove 450 320");
    EXPECT_TRUE(PumpUntil([&] { return ticks.back().Pointer == (TPoint{450, 320}); }, 10'000));
    timer.SetEnabled(false);
  }
}

}  // namespace
}  // namespace vistrel
