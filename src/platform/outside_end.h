#pragma once
// The ways the running program is ended from outside, so that it can keep
// what matters before it goes: the display connection breaks (the X server
// ends, or another client kills our connection, as xkill does), the main
// window is destroyed by another client, or SIGTERM or SIGHUP arrives (how the
// end of a desktop session usually reaches a program).

namespace vistrel {

class TForm;

enum class TOutsideEnd {
  DisplayLost,      // no X request may be made any more
  WindowDestroyed,  // the display still works; the main window is gone
  Signal,           // SIGTERM or SIGHUP; the window is still there
  ToolkitEnded,     // the toolkit calls exit(), as GDK does on an X error that
                    // nothing expected: a request on a window that another
                    // client has just destroyed gives one
};

// Called once on the first outside end; it must end the process and not
// return. For DisplayLost it runs inside Xlib's fatal I/O error handler, so
// it must not use the display (no GTK drawing, no dialogs).
using TOutsideEndHandler = void (*)(TOutsideEnd Why);

// Installs the watches: an Xlib I/O error handler, a handler of the
// destruction of MainForm's window (ignored once the application has been
// told to terminate, the program's own shutdown), SIGTERM and SIGHUP
// handlers that call Handler from the main loop (also from a nested loop
// such as a modal dialog's), and a handler of exit() (the program itself ends
// with _exit, which does not run it). Should Handler return, the process ends
// with status 1. Window thread, once, after Application.Initialize.
void WatchOutsideEnds(TForm& MainForm, TOutsideEndHandler Handler);

}  // namespace vistrel
