// Timers that doze through ticks with nothing to do, on a real main loop and
// X display. Skipped without DISPLAY; the e2e script window_unit_test.sh runs
// them under a private Xvfb.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <vector>

#include "display_fixture.h"
#include "platform/forms.h"

namespace vistrel {
namespace {

gint64 PassTime() {
  return g_source_get_time(g_main_current_source());
}

class WindowDisplayTimer : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = OpenTestDisplay(false); !why.empty()) GTEST_SKIP() << why;
    // Nothing left over from earlier tests may wake a dozing timer.
    gdk_display_sync(gdk_display_get_default());
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    witness_.SetInterval(15);
    witness_.OnTimer = [this](TObject*) {
      ++witness_ticks_;
      witness_.Doze(0);
    };
  }
  void TearDown() override { Application.MainForm = nullptr; }

  // Ticks of a timer that does nothing: they wake nobody, so a dozing
  // timer that ticks meanwhile was woken by something else.
  bool WitnessTicks(int N) {
    witness_.SetEnabled(true);
    const int until = witness_ticks_ + N;
    const bool ok = PumpUntil([&] { return witness_ticks_ >= until; });
    witness_.SetEnabled(false);
    return ok;
  }

  TTimer witness_;
  int witness_ticks_ = 0;
};

TEST_F(WindowDisplayTimer, DozingSkipsTicksUntilItsTimeThenKeepsTheGrid) {
  TTimer timer;
  timer.SetInterval(15);
  std::vector<gint64> ticks;
  timer.OnTimer = [&](TObject*) {
    ticks.push_back(PassTime());
    if (ticks.size() == 1) timer.Doze(100);
  };
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks.size() >= 3; }));
  timer.SetEnabled(false);
  EXPECT_GE(ticks[1] - ticks[0], 100'000) << "a tick inside the doze";
  // Back on the 15 ms grid it shares with other timers: never two ticks in
  // one interval, and the one after the doze is the grid's.
  EXPECT_GT(ticks[2] / 15'000, ticks[1] / 15'000);
  EXPECT_GE(ticks[1] / 15'000, (ticks[0] + 100'000 + 14'999) / 15'000);
}

TEST_F(WindowDisplayTimer, EventsAndBusyTicksWakeADozingTimerButIdleTicksDoNot) {
  TForm form;
  Application.MainForm = &form;
  form.SetBounds(30, 40, 200, 150);
  form.ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(form.Widget()); }));
  gdk_display_sync(gdk_display_get_default());
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);

  TTimer dozer;
  dozer.SetInterval(15);
  int dozes = 0;
  dozer.OnTimer = [&](TObject*) {
    ++dozes;
    dozer.Doze(TTimer::UntilWoken);
  };
  dozer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return dozes == 1; }));
  ASSERT_TRUE(WitnessTicks(10));
  EXPECT_EQ(dozes, 1) << "woken by ticks that did nothing";

  // Moving the window comes back from the server as an event.
  form.SetBounds(60, 70, 200, 150);
  EXPECT_TRUE(PumpUntil([&] { return dozes == 2; }));
  ASSERT_TRUE(WitnessTicks(10));
  EXPECT_EQ(dozes, 2);

  // A tick that does not doze counts as the program doing something.
  TTimer busy;
  busy.SetInterval(15);
  int busy_ticks = 0;
  busy.OnTimer = [&](TObject*) {
    ++busy_ticks;
    busy.SetEnabled(false);
  };
  busy.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return busy_ticks == 1; }));
  EXPECT_TRUE(PumpUntil([&] { return dozes == 3; }));
  dozer.SetEnabled(false);
}

TEST_F(WindowDisplayTimer, ADescriptorBecomingReadableOrHangingUpWakesIt) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  TTimer dozer;
  dozer.SetInterval(15);
  int dozes = 0, bytes = 0;
  dozer.OnTimer = [&](TObject*) {
    ++dozes;
    char c;
    while (read(fds[0], &c, 1) == 1) ++bytes;
    dozer.Doze(TTimer::UntilWoken, fds[0]);
  };
  dozer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return dozes == 1; }));
  ASSERT_TRUE(WitnessTicks(10));
  EXPECT_EQ(dozes, 1);

  ASSERT_EQ(write(fds[1], "x", 1), 1);
  EXPECT_TRUE(PumpUntil([&] { return bytes == 1; }));
  EXPECT_EQ(dozes, 2);
  // Read empty again: it dozes on.
  ASSERT_TRUE(WitnessTicks(10));
  EXPECT_EQ(dozes, 2);

  close(fds[1]);
  EXPECT_TRUE(PumpUntil([&] { return dozes >= 3; }));
  dozer.SetEnabled(false);
  close(fds[0]);
}

TEST_F(WindowDisplayTimer, DozeOutsideATickAndAfterARestartFromTheTick) {
  TTimer timer;
  timer.SetInterval(15);
  timer.Doze(TTimer::UntilWoken);  // not in a tick: nothing to skip
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    if (ticks == 1) {
      // A new interval restarts the timer; the doze is the new one's.
      timer.SetInterval(20);
      timer.Doze(TTimer::UntilWoken);
    }
  };
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks == 1; }));
  ASSERT_TRUE(WitnessTicks(10));
  EXPECT_EQ(ticks, 1);
  timer.SetEnabled(false);
}

}  // namespace
}  // namespace vistrel
