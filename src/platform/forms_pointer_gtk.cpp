// Where the pointer and the modifier keys are: one X query answers a tick,
// kept across ticks while the server reports changes; the X11 calls.
#include <gtk/gtk.h>

#include "platform/forms.h"
#include "platform/forms_internal_gtk.h"

namespace vistrel {

namespace {

PointerSnapshot pointer_snapshot;
// What the server reports (crossings, motion in our windows, raw motion
// anywhere, modifier changes, our window moving) forgets the answer at once.
// Nothing reports a warp by another program that neither starts nor ends in
// our windows, nor one made while another program grabs the pointer: a tick
// asks again when the answer is this old. No tick comes for that alone: the
// ticks the program makes anyway refresh it.
constexpr gint64 kMaxSnapshotAgeUs = 2'000'000;

// The X side, at the end of the file.
// One XQueryPointer against Window: the pointer on the screen and inside the
// window, and the modifier mask; false when the pointer is on another screen.
bool QueryPointerX11(GdkWindow* Window, TPoint& Root, TPoint& InWindow, unsigned& Mask);
// A moving mouse sends hundreds of raw motion reports a second. The first
// one switches them off; the next query switches them on again, so motion
// costs at most one report per query.
void ReportRawMotionX11(GdkDisplay* Display, bool On);

bool raw_motion_reported = false;

void ForgetPointerSnapshot() {
  pointer_snapshot.Valid = false;
  ++activity;
}

void RawMotionReported() {
  ForgetPointerSnapshot();
  if (!raw_motion_reported) return;
  ReportRawMotionX11(gdk_display_get_default(), false);
  raw_motion_reported = false;
}

bool SnapshotUsable(const PointerSnapshot& s, GdkWindow* Toplevel) {
  if (timer_depth == 0 || !s.Valid) return false;
  if (Toplevel && Toplevel != s.Toplevel) return false;
  if (pointer_watched) return g_get_monotonic_time() - s.TakenAt < kMaxSnapshotAgeUs;
  return s.TickSerial == tick_serial;
}

}  // namespace

const PointerSnapshot& QueryPointer(GdkWindow* Toplevel) {
  PointerSnapshot& s = pointer_snapshot;
  if (SnapshotUsable(s, Toplevel)) return s;
  GdkDisplay* display = gdk_display_get_default();
  // Switched on before the query, so motion after the answer is reported.
  if (pointer_watched && !raw_motion_reported) {
    ReportRawMotionX11(display, true);
    raw_motion_reported = true;
  }
  s = PointerSnapshot{};
  if (Toplevel) {
    TPoint in_window;
    // False: the pointer is on another screen, where the window has no
    // origin; the pointer's own position is still right.
    const bool same_screen = QueryPointerX11(Toplevel, s.Root, in_window, s.Mask);
    if (same_screen) {
      s.Toplevel = Toplevel;
      s.ToplevelOrigin = {s.Root.X - in_window.X, s.Root.Y - in_window.Y};
    }
  } else {
    gint x = 0, y = 0;
    GdkModifierType mask{};
    gdk_display_get_pointer(display, nullptr, &x, &y, &mask);
    s.Root = {x, y};
    s.Mask = mask;
  }
  s.Valid = true;
  s.TakenAt = g_get_monotonic_time();
  s.TickSerial = tick_serial;
  return s;
}

}  // namespace vistrel

// ------------------------------------------------------------ X11 calls
// Last in the file: Xlib's macros (Expose, KeyPress...) would replace names
// used above.
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace vistrel {
namespace {

int xi_opcode = -1;
int xkb_event_type = -1;

// Sees every event before GDK does. Anything that can move the pointer
// relative to our windows or change the modifiers makes the status tick ask
// again.
GdkFilterReturn WatchFilter(GdkXEvent* Native, GdkEvent*, gpointer) {
  const XEvent* e = static_cast<const XEvent*>(Native);
  switch (e->type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case ConfigureNotify:
      ForgetPointerSnapshot();
      return GDK_FILTER_CONTINUE;
    case GenericEvent:
      if (e->xcookie.extension != xi_opcode) return GDK_FILTER_CONTINUE;
      if (e->xcookie.evtype == XI_RawMotion) RawMotionReported();
      return GDK_FILTER_REMOVE;  // ours alone; GDK 2 has no use for them
    default:
      // GDK follows the keyboard group through the same reports.
      if (e->type == xkb_event_type) ForgetPointerSnapshot();
      return GDK_FILTER_CONTINUE;
  }
}

void ReportRawMotionX11(GdkDisplay* Display, bool On) {
  unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
  if (On) XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  ::Display* x = GDK_DISPLAY_XDISPLAY(Display);
  XISelectEvents(x, DefaultRootWindow(x), &mask, 1);
}

bool QueryPointerX11(GdkWindow* Window, TPoint& Root, TPoint& InWindow, unsigned& Mask) {
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  const bool same_screen = XQueryPointer(GDK_WINDOW_XDISPLAY(Window), GDK_WINDOW_XID(Window), &root,
                                         &child, &rx, &ry, &wx, &wy, &mask);
  Root = {rx, ry};
  InWindow = {wx, wy};
  Mask = mask;
  return same_screen;
}

}  // namespace

bool WatchPointerX11(GdkDisplay* Display) {
  gdk_window_add_filter(nullptr, WatchFilter, nullptr);
  ::Display* x = GDK_DISPLAY_XDISPLAY(Display);
  int xi = 0, event = 0, error = 0;
  if (!XQueryExtension(x, "XInputExtension", &xi, &event, &error)) return false;
  // 2.1: raw motion is reported even while another client grabs the pointer.
  int major = 2, minor = 1;
  if (XIQueryVersion(x, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
    return false;
  int xkb_opcode = 0, xkb_event = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
  if (!XkbQueryExtension(x, &xkb_opcode, &xkb_event, &error, &xkb_major, &xkb_minor))
    return false;
  // Only the modifier details are touched; GDK's own choice of XKB reports
  // stays as it is.
  if (!XkbSelectEventDetails(x, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask,
                             XkbModifierStateMask))
    return false;
  xi_opcode = xi;
  xkb_event_type = xkb_event;
  return true;
}

}  // namespace vistrel
