// TTimer: ticks on a shared grid through a GLib source, dozing, and what a
// tick flushes and paints when its handler returns.
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/forms.h"
#include "platform/forms_internal_gtk.h"

namespace vistrel {

// ------------------------------------------------------------------ timer

// A timer ticks at the multiples of its interval on the monotonic clock,
// not an interval after each dispatch: timers whose intervals are multiples
// of each other (the status tick, the render pump, the paste clock) then wake
// the program together instead of each on its own.
//
// A dozing timer skips ticks (TTimer::Doze). Whatever wakes it, it ticks on
// the same grid, at the tick it would have had anyway.
struct TTimerSource {
  static constexpr gint64 kNever = G_MAXINT64;

  GSource Base;
  TTimer* Timer;
  gint64 Count;      // the next tick is at Count intervals; kNever: none due
  gint64 LastCount;  // the tick last delivered
  bool Dozing;
  bool InTick;            // its handler runs; a loop inside it must not tick it again
  bool FdQuiet;           // the last wait watched WakeFd and saw nothing on it
  uint64_t SeenActivity;  // activity when it began dozing
  gpointer WakeFdTag;
  int WakeFd;

  gint64 IntervalUs() const { return static_cast<gint64>(Timer->Interval()) * 1000; }
  gint64 SlackUs() const { return static_cast<gint64>(Timer->slack_) * 1000; }
  gint64 DeadlineUs() const { return Count == kNever ? kNever : Count * IntervalUs(); }

  // The first tick at or after TimeUs, never one already delivered.
  gint64 TickAtOrAfter(gint64 TimeUs) const {
    if (TimeUs == kNever) return kNever;
    return std::max(LastCount + 1, (TimeUs + IntervalUs() - 1) / IntervalUs());
  }

  void DropWakeFd() {
    if (!WakeFdTag) return;
    g_source_remove_unix_fd(&Base, WakeFdTag);
    WakeFdTag = nullptr;
    WakeFd = -1;
  }

  void Doze(gint64 NowUs, uint32_t Ms, int Fd) {
    const gint64 until = Ms == TTimer::UntilWoken ? kNever : NowUs + static_cast<gint64>(Ms) * 1000;
    Count = std::max(Count, TickAtOrAfter(until));
    Dozing = true;
    SeenActivity = activity;
    if (Fd == WakeFd) return;
    DropWakeFd();
    if (Fd < 0) return;
    // Watched only while dozing: data waiting for a tick that is due anyway
    // would make every pass of the main loop return at once.
    WakeFdTag = g_source_add_unix_fd(
        &Base, Fd, static_cast<GIOCondition>(G_IO_IN | G_IO_PRI | G_IO_ERR | G_IO_HUP));
    WakeFd = Fd;
  }

  void Wake(gint64 NowUs) {
    Dozing = false;
    DropWakeFd();
    Count = std::min(Count, TickAtOrAfter(NowUs));
  }

  static gboolean Prepare(GSource* Source, gint* Timeout) {
    auto* s = reinterpret_cast<TTimerSource*>(Source);
    // Known only when this pass's check looks at the descriptor.
    s->FdQuiet = false;
    // A loop inside a tick's handler shows what the tick changed before it.
    if (tick_paint_depth >= 0) PaintQueuedInTick();
    if (s->InTick) {
      // A loop inside the handler: the port may have had data since.
      s->Timer->wake_fd_quiet_ = false;
      *Timeout = -1;
      return FALSE;
    }
    const gint64 now = g_source_get_time(Source);
    if (s->Dozing && s->SeenActivity != activity) s->Wake(now);
    const gint64 due = s->DeadlineUs();
    if (due <= now) {
      *Timeout = 0;
      // Watching the descriptor, the check after the wait decides: it sees
      // whether the descriptor had anything.
      return s->WakeFdTag == nullptr;
    }
    // Woken by nothing else, the program wakes for the tick at its latest.
    const gint64 wake = due == kNever ? kNever : due + s->SlackUs();
    const gint64 ms = wake == kNever ? -1 : std::min<gint64>((wake - now + 999) / 1000, G_MAXINT);
    *Timeout = static_cast<gint>(ms);
    return FALSE;
  }

  static gboolean Check(GSource* Source) {
    auto* s = reinterpret_cast<TTimerSource*>(Source);
    // The time GLib takes once after the poll, the same for every source of
    // the pass and the time its handlers see: a clock read for each timer
    // could split ticks due together into passes of their own.
    const gint64 now = g_source_get_time(Source);
    if (s->WakeFdTag) {
      s->FdQuiet = g_source_query_unix_fd(Source, s->WakeFdTag) == 0;
      if (!s->FdQuiet) s->Wake(now);
    }
    return !s->InTick && s->DeadlineUs() <= now;
  }

  static gboolean Dispatch(GSource* Source, GSourceFunc, gpointer) {
    auto* s = reinterpret_cast<TTimerSource*>(Source);
    // Ticks the program was too busy for are skipped, not made up in a burst.
    const gint64 now = g_source_get_time(Source);
    s->LastCount = std::max(s->Count, now / s->IntervalUs());
    s->Count = s->LastCount + 1;
    s->Dozing = false;
    s->InTick = true;
    s->Timer->wake_fd_quiet_ = s->FdQuiet;
    const bool keep = TTimer::Tick(s->Timer);
    s->InTick = false;
    return keep ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
};

namespace {
GSourceFuncs timer_source_funcs = {&TTimerSource::Prepare, &TTimerSource::Check,
                                   &TTimerSource::Dispatch, nullptr, nullptr, nullptr};

TTimerSource* FindTimerSource(unsigned Id) {
  GSource* g = Id ? g_main_context_find_source_by_id(nullptr, Id) : nullptr;
  return reinterpret_cast<TTimerSource*>(g);
}
}  // namespace

TTimer::~TTimer() {
  if (source_) g_source_remove(source_);
}

void TTimer::SetInterval(uint32_t Ms) {
  if (Ms == interval_) return;
  interval_ = Ms;
  if (enabled_) Restart();
}

void TTimer::SetEnabled(bool E) {
  if (E == enabled_) return;
  enabled_ = E;
  Restart();
}

void TTimer::SetSlack(uint32_t Ms) {
  slack_ = Ms;
}

void TTimer::Doze(uint32_t Ms, int WakeFd) {
  if (!in_tick_) return;
  doze_ = true;
  doze_ms_ = Ms;
  doze_fd_ = WakeFd;
}

void TTimer::Restart() {
  if (source_) {
    g_source_remove(source_);
    source_ = 0;
  }
  if (!enabled_ || interval_ == 0) return;
  GSource* g = g_source_new(&timer_source_funcs, sizeof(TTimerSource));
  auto* s = reinterpret_cast<TTimerSource*>(g);
  s->Timer = this;
  // The first tick comes one interval from now at the earliest, never
  // sooner, and within two.
  const gint64 interval_us = static_cast<gint64>(interval_) * 1000;
  s->Count = (g_get_monotonic_time() + 2 * interval_us - 1) / interval_us;
  s->LastCount = s->Count - 1;
  s->Dozing = false;
  s->InTick = false;
  s->FdQuiet = false;
  s->SeenActivity = activity;
  s->WakeFdTag = nullptr;
  s->WakeFd = -1;
  // GLib keeps a source from ticking inside its own handler by taking its
  // descriptors out of the main loop's set and putting them back, and each
  // of those changes wakes the loop for another pass: with the port watched,
  // every tick would cost two. InTick keeps it out instead.
  g_source_set_can_recurse(g, TRUE);
  source_ = g_source_attach(g, nullptr);
  g_source_unref(g);
}

int TTimer::Tick(void* Self) {
  auto* t = static_cast<TTimer*>(Self);
  const unsigned me = t->source_;
  ++tick_serial;
  ++timer_depth;
  const int outer_loop_depth = tick_loop_depth;
  tick_loop_depth = g_main_depth();
  const int outer_paint_depth = tick_paint_depth;
  tick_paint_depth = g_main_depth();
  t->in_tick_ = true;
  t->doze_ = false;
  Guarded([&] {
    if (t->OnTimer) t->OnTimer(t);
  });
  t->in_tick_ = false;
  tick_loop_depth = outer_loop_depth;
  --timer_depth;
  ++tick_serial;
  // The handler may have stopped or restarted the timer; then this source
  // is already gone or replaced, and a doze goes to the new one.
  if (!t->doze_) {
    ++activity;
    if (TTimerSource* s = FindTimerSource(t->source_)) s->DropWakeFd();
  } else if (TTimerSource* s = FindTimerSource(t->source_)) {
    s->Doze(g_get_monotonic_time(), t->doze_ms_, t->doze_fd_);
  }
  // Flushed and painted here, not from idle sources: at 67 ticks a second
  // each of those cost another pass of the main loop for every tick that
  // changed something.
  if (Application.Initialized()) Guarded([] { Application.FlushNow(); });
  PaintQueuedInTick();
  tick_paint_depth = outer_paint_depth;
  if (Application.Initialized()) {
    if (repaint_queued) gdk_window_process_all_updates();
    repaint_queued = false;
  }
  return t->source_ == me ? TRUE : FALSE;
}

}  // namespace vistrel
