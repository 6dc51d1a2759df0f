// What the files behind forms.h share: the callback guard, colour and
// rectangle helpers, the tick state and the pointer snapshot.
#pragma once

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "platform/forms.h"

namespace vistrel {

// No exception may unwind through GTK's C frames.
template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vistrel: event handler failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vistrel: event handler failed\n");
  }
}

inline void SetSourceColor(cairo_t* cr, TColor c) {
  const uint32_t v = static_cast<uint32_t>(c);
  cairo_set_source_rgb(cr, (v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0,
                       ((v >> 16) & 0xFF) / 255.0);
}

inline GdkColor ToGdkColor(TColor c) {
  const uint32_t v = static_cast<uint32_t>(c);
  GdkColor g{};
  g.red = static_cast<guint16>((v & 0xFF) * 257);
  g.green = static_cast<guint16>(((v >> 8) & 0xFF) * 257);
  g.blue = static_cast<guint16>(((v >> 16) & 0xFF) * 257);
  return g;
}

// The status tick asks for the modifier keys, the pointer and a control's
// place on the screen 67 times a second, and a round trip to the X server
// for every tick was most of what an idle, connected terminal cost. One
// query answers all the questions of a tick. Where the server can report
// changes to us (raw pointer motion from XInput 2, modifier changes from
// XKB), the answer is also kept across ticks until a report, an input or
// configure event of one of our windows, or kMaxSnapshotAgeUs says it may be
// stale: the age limit catches what nothing reports, such as the pointer
// warped by another program inside a window that covers ours. Without the
// reports an answer lasts for the handler it was taken in. Outside timer
// handlers every question still asks the server.
struct PointerSnapshot {
  bool Valid = false;
  gint64 TakenAt = 0;       // monotonic microseconds
  unsigned TickSerial = 0;  // the timer tick it was taken in
  TPoint Root;              // the pointer on the screen
  unsigned Mask = 0;
  GdkWindow* Toplevel = nullptr;  // the window whose origin is known, if any
  TPoint ToplevelOrigin;
};

// Changes at the start and the end of every timer handler, nested ones too,
// so an answer taken in one handler is not used in another when nothing
// reports changes.
inline unsigned tick_serial = 0;
inline int timer_depth = 0;
// The main loop depth of the innermost tick; a deeper loop runs inside its
// handler (a modal box), which the tick's own flush would only reach late.
inline int tick_loop_depth = -1;

// Set when one of our controls asks for a repaint; a tick then paints before
// it returns. Asking GDK to paint when nothing waits still costs it a look at
// the X connection.
inline bool repaint_queued = false;

// What a tick changes on the screen it paints itself when it ends, straight
// from the changed rectangles: through GDK each repaint cost an invalid
// region, a pass over every window, a new off-screen pixmap and its Cairo
// surface, and an expose signal, several times what the painting costs.
// tick_paint_depth is the main loop depth of the tick that queues (-1: none);
// a loop run inside its handler paints what waits before it sleeps.
struct TQueuedPaint {
  TWinControl* Control;
  TRect Area;
};
inline std::vector<TQueuedPaint> tick_paints;
inline int tick_paint_depth = -1;

inline bool InTimerHandler() {
  return timer_depth > 0 && g_main_depth() == tick_loop_depth;
}

// Counts what the program does besides the empty ticks of dozing timers:
// events handled, reports of pointer motion and modifier changes, timer ticks
// that did not doze. A dozing timer that sees it change ticks again at its
// next tick, so skipping ticks never hides a change from it.
inline uint64_t activity = 0;

// Set once at start-up: whether the server reports pointer motion and
// modifier changes (forms_pointer_gtk.cpp).
inline bool pointer_watched = false;

// Asks the server to report pointer motion and modifier changes; false when
// it cannot.
bool WatchPointerX11(GdkDisplay* Display);

// Toplevel may be null; the origin is then unknown.
const PointerSnapshot& QueryPointer(GdkWindow* Toplevel);

// Paints what the running tick queued in tick_paints (forms_controls_gtk.cpp).
void PaintQueuedInTick();

// A GtkFixed with a window of its own, for panels and forms.
GtkWidget* NewFixedWithWindow();

}  // namespace vistrel
