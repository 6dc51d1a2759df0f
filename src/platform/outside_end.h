#pragma once
// The ways the running program is ended from outside, so that it can keep
// what matters before it goes: the display connection breaks (the X server
// ends, or another client kills our connection, as xkill does), the main
// window is destroyed by another client, or SIGTERM or SIGHUP arrives (how the
// end of a desktop session usually reaches a program), or SIGINT (Ctrl+C in
// the terminal that started it).

namespace vistrel {

class TForm;

enum class TOutsideEnd {
  DisplayLost,      // no X request may be made any more
  WindowDestroyed,  // the display still works; the main window is gone
  Signal,           // SIGTERM, SIGHUP or SIGINT; the window is still there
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
// told to terminate, the program's own shutdown), SIGTERM, SIGHUP and SIGINT
// handlers that call Handler from the main loop (also from a nested loop
// such as a modal dialog's), and a handler of exit() (the program itself ends
// with _exit, which does not run it). A signal that is ignored when this is
// called, as the process was started (nothing before changes them), is left
// ignored. Should Handler return, the process ends with status 1. Window
// thread, once, after Application.Initialize.
void WatchOutsideEnds(TForm& MainForm, TOutsideEndHandler Handler);

}  // namespace vistrel
