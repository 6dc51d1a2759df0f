// Timers that doze through ticks with nothing to do, on a real main loop and
// X display. Skipped without DISPLAY; the e2e script window_unit_test.sh runs
// them under a private Xvfb.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <functional>
#include <vector>

#include "display_fixture.h"
#include "platform/forms.h"

namespace vistrel {
namespace {

gint64 PassTime() {
  return g_source_get_time(g_main_current_source());
}

// A non-blocking pipe for a timer to doze on, closed however the test ends.
struct TestPipe {
  int Read = -1, Write = -1;
  bool Open() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK) != 0) return false;
    Read = fds[0];
    Write = fds[1];
    return true;
  }
  void CloseWrite() {
    if (Write >= 0) close(Write);
    Write = -1;
  }
  ~TestPipe() {
    CloseWrite();
    if (Read >= 0) close(Read);
  }
};

// Blocking passes, so that only what the loop waits for wakes it; the
// test's own timers wake it often enough to see the deadline.
bool RunLoopUntil(const std::function<bool()>& Done) {
  const gint64 end = g_get_monotonic_time() + 5'000'000;
  while (!Done() && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  return Done();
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

  // Whether Dozes stays put through N witness ticks in a row. The window
  // manager and the server may still be busy with a new or moved window, and
  // each of their events rightly wakes a dozer, so a window with such an
  // event is tried again until the deadline; ticks that woke the dozer
  // themselves would spoil every window.
  bool DozesThroughIdleTicks(const int& Dozes, int N) {
    const gint64 deadline = g_get_monotonic_time() + 5'000'000;
    while (g_get_monotonic_time() < deadline) {
      const int before = Dozes;
      if (!WitnessTicks(N)) return false;
      if (Dozes == before) return true;
    }
    return false;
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

// The main loop's last wait: when it began, how long it was allowed, and
// whether a descriptor ended it.
struct TLastPoll {
  gint64 Entry = 0;
  gint TimeoutMs = -1;
  gint Result = 0;
};
TLastPoll last_poll;
GPollFunc real_poll = nullptr;

gint RecordingPoll(GPollFD* Fds, guint N, gint TimeoutMs) {
  last_poll.Entry = g_get_monotonic_time();
  last_poll.TimeoutMs = TimeoutMs;
  last_poll.Result = real_poll(Fds, N, TimeoutMs);
  return last_poll.Result;
}

TEST_F(WindowDisplayTimer, ATimerWithSlackWakesTheProgramOnlyAtItsLatestAndIsNeverEarly) {
  TTimer slack;
  slack.SetInterval(100);
  slack.SetSlack(30);
  std::vector<gint64> ticks;
  int own_wakes = 0;
  gint64 previous = g_get_monotonic_time();  // the last tick, or the start
  slack.OnTimer = [&](TObject*) {
    const gint64 now = PassTime();
    ticks.push_back(now);
    // A wait that ran out (rather than one ended at once or by a
    // descriptor) was one the loop planned for this tick: not before the
    // tick's time on the grid plus the slack. That is the first grid point
    // after the tick before; a loaded machine may run the tick later, on a
    // later grid point, than the wait was planned for.
    if (last_poll.Result == 0 && last_poll.TimeoutMs > 0) {
      ++own_wakes;
      const gint64 due = (previous / 100'000 + 1) * 100'000;
      EXPECT_GE(last_poll.Entry + gint64{last_poll.TimeoutMs} * 1000, due + 30'000);
    }
    previous = now;
    slack.Doze(0);
  };
  real_poll = g_main_context_get_poll_func(nullptr);
  g_main_context_set_poll_func(nullptr, RecordingPoll);
  slack.SetEnabled(true);
  const bool ticked = RunLoopUntil([&] { return ticks.size() >= 4; });
  slack.SetEnabled(false);
  g_main_context_set_poll_func(nullptr, real_poll);
  ASSERT_TRUE(ticked);
  EXPECT_GT(own_wakes, 0) << "nothing else wakes this loop";
  // At most one tick an interval, none before its time on the grid.
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GT(ticks[i] / 100'000, ticks[i - 1] / 100'000);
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
  ASSERT_TRUE(PumpUntil([&] { return dozes >= 1; }));
  EXPECT_TRUE(DozesThroughIdleTicks(dozes, 10)) << "woken by ticks that did nothing";

  // Moving the window comes back from the server as an event.
  int before = dozes;
  form.SetBounds(60, 70, 200, 150);
  EXPECT_TRUE(PumpUntil([&] { return dozes > before; }));
  EXPECT_TRUE(DozesThroughIdleTicks(dozes, 10));

  // A tick that does not doze counts as the program doing something.
  TTimer busy;
  busy.SetInterval(15);
  int busy_ticks = 0;
  busy.OnTimer = [&](TObject*) {
    ++busy_ticks;
    busy.SetEnabled(false);
  };
  busy.SetEnabled(true);
  before = dozes;
  ASSERT_TRUE(PumpUntil([&] { return busy_ticks == 1; }));
  EXPECT_TRUE(PumpUntil([&] { return dozes > before; }));
  dozer.SetEnabled(false);
}

TEST_F(WindowDisplayTimer, ADescriptorBecomingReadableOrHangingUpWakesIt) {
  TestPipe pipe;
  ASSERT_TRUE(pipe.Open());
  TTimer dozer;
  dozer.SetInterval(15);
  int dozes = 0, bytes = 0;
  dozer.OnTimer = [&](TObject*) {
    ++dozes;
    char c;
    while (read(pipe.Read, &c, 1) == 1) ++bytes;
    dozer.Doze(TTimer::UntilWoken, pipe.Read);
  };
  dozer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return dozes == 1; }));
  ASSERT_TRUE(WitnessTicks(10));
  EXPECT_EQ(dozes, 1);

  ASSERT_EQ(write(pipe.Write, "x", 1), 1);
  EXPECT_TRUE(PumpUntil([&] { return bytes == 1; }));
  EXPECT_EQ(dozes, 2);
  // Read empty again: it dozes on.
  ASSERT_TRUE(WitnessTicks(10));
  EXPECT_EQ(dozes, 2);

  pipe.CloseWrite();
  EXPECT_TRUE(PumpUntil([&] { return dozes >= 3; }));
  dozer.SetEnabled(false);
}

TEST_F(WindowDisplayTimer, ADescriptorIsQuietOnlyWhenTheLastWaitSawNothingOnIt) {
  TestPipe pipe;
  ASSERT_TRUE(pipe.Open());
  TTimer dozer;
  dozer.SetInterval(15);
  int ticks = 0, quiet_ticks = 0, bytes = 0;
  bool first_quiet = true;
  dozer.OnTimer = [&](TObject*) {
    const bool quiet = dozer.WakeFdQuiet();
    if (ticks++ == 0) first_quiet = quiet;
    char c;
    const bool got = read(pipe.Read, &c, 1) == 1;
    bytes += got;
    if (quiet) {
      ++quiet_ticks;
      EXPECT_FALSE(got) << "a quiet descriptor had data";
    }
    dozer.Doze(30, pipe.Read);
  };
  dozer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return quiet_ticks >= 3; }));
  EXPECT_FALSE(first_quiet) << "nothing was watched before the first tick";
  EXPECT_FALSE(dozer.WakeFdQuiet()) << "outside a tick";
  ASSERT_EQ(write(pipe.Write, "x", 1), 1);
  EXPECT_TRUE(PumpUntil([&] { return bytes == 1; }));
  dozer.SetEnabled(false);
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


// Counts the passes of the main loop: GLib prepares every source once a pass.
struct PassCounter {
  GSource Base;
  int* Passes;
  static gboolean Prepare(GSource* S, gint* Timeout) {
    ++*reinterpret_cast<PassCounter*>(S)->Passes;
    *Timeout = -1;
    return FALSE;
  }
  static gboolean Check(GSource*) { return FALSE; }
  static gboolean Dispatch(GSource*, GSourceFunc, gpointer) { return G_SOURCE_CONTINUE; }
};
GSourceFuncs pass_counter_funcs = {&PassCounter::Prepare, &PassCounter::Check,
                                   &PassCounter::Dispatch, nullptr, nullptr, nullptr};

TEST_F(WindowDisplayTimer, ATickWatchingADescriptorCostsOnePassOfTheMainLoop) {
  TestPipe pipe;
  ASSERT_TRUE(pipe.Open());
  TTimer dozer;
  dozer.SetInterval(15);
  int ticks = 0;
  dozer.OnTimer = [&](TObject*) {
    ++ticks;
    dozer.Doze(40, pipe.Read);
  };
  dozer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks == 1; }));
  int passes = 0;
  GSource* counter = g_source_new(&pass_counter_funcs, sizeof(PassCounter));
  reinterpret_cast<PassCounter*>(counter)->Passes = &passes;
  g_source_attach(counter, nullptr);
  // Blocking passes: a pass that changed the loop's descriptors wakes the
  // loop at once for another one.
  const int from = ticks;
  RunLoopUntil([&] { return ticks >= from + 20; });
  g_source_destroy(counter);
  g_source_unref(counter);
  dozer.SetEnabled(false);
  ASSERT_EQ(ticks, from + 20);
  EXPECT_LE(passes, 20 + 20 / 2) << "passes of the main loop for 20 ticks";
}

TEST_F(WindowDisplayTimer, ALoopInsideAHandlerTicksOtherTimersButNotItsOwn) {
  TestPipe pipe;
  ASSERT_TRUE(pipe.Open());
  TTimer outer;
  outer.SetInterval(15);
  int outer_ticks = 0, inner_passes = 0, ticks_after_loop = 0;
  bool nested_done = false;
  outer.OnTimer = [&](TObject*) {
    ++outer_ticks;
    if (outer_ticks == 1) {
      // The descriptor it watched while dozing becomes readable while its
      // handler runs a loop of its own, as a modal box does.
      outer.Doze(0, pipe.Read);
      return;
    }
    if (outer_ticks != 2) return;
    ASSERT_EQ(write(pipe.Write, "x", 1), 1);
    witness_.SetEnabled(true);
    const int until = witness_ticks_ + 10;
    const auto end = g_get_monotonic_time() + 5'000'000;
    while (witness_ticks_ < until && g_get_monotonic_time() < end) {
      g_main_context_iteration(nullptr, TRUE);
      ++inner_passes;
    }
    witness_.SetEnabled(false);
    nested_done = witness_ticks_ >= until;
    ticks_after_loop = outer_ticks;
  };
  outer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return outer_ticks >= 2 && !witness_.Enabled(); }));
  EXPECT_TRUE(nested_done) << "other timers tick inside the handler's loop";
  EXPECT_EQ(ticks_after_loop, 2) << "the timer ticked inside its own handler";
  // The readable descriptor must not keep the inner loop from sleeping.
  EXPECT_LT(inner_passes, 100);
  EXPECT_TRUE(PumpUntil([&] { return outer_ticks >= 3; })) << "ticks again after its handler";
  outer.SetEnabled(false);
}

}  // namespace
}  // namespace vistrel
