#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>

#include "platform/forms.h"
#include "platform/outside_end.h"

// Last: Xlib's macros would replace names GTK uses.
#include <X11/Xlib.h>

namespace vistrel {

namespace {

TOutsideEndHandler end_handler = nullptr;
std::atomic<bool> ending{false};

// Only the first outside end is acted on: the save must happen once, and a
// second end (the X server dying while the handler saves after SIGTERM)
// must not run it again.
[[noreturn]] void EndFromOutside(TOutsideEnd Why) {
  if (!ending.exchange(true) && end_handler) end_handler(Why);
  _exit(1);
}

// Xlib calls this when the connection is gone and ends the process should it
// return; GTK's own handler would end it without our save.
int DisplayLost(Display*) {
  EndFromOutside(TOutsideEnd::DisplayLost);
}

// The program's own shutdown destroys nothing before it ends, but should it
// ever, it has been told to terminate first.
void WindowDestroyed(GtkWidget*, gpointer) {
  if (Application.Terminated()) return;
  EndFromOutside(TOutsideEnd::WindowDestroyed);
}

gboolean SignalArrived(gpointer) {
  EndFromOutside(TOutsideEnd::Signal);
}

void ExitCalled(int, void*) {
  EndFromOutside(TOutsideEnd::ToolkitEnded);
}

// Whoever started the program with a signal ignored (nohup ignores SIGHUP, a
// shell ignores SIGINT in a job it runs in the background) asked for the
// program to outlive it.
bool IgnoredAtStart(int Sig) {
  struct sigaction now {};
  return sigaction(Sig, nullptr, &now) == 0 && now.sa_handler == SIG_IGN;
}

}  // namespace

void WatchOutsideEnds(TForm& MainForm, TOutsideEndHandler Handler) {
  end_handler = Handler;
  XSetIOErrorHandler(DisplayLost);
  g_signal_connect(MainForm.Widget(), "destroy", G_CALLBACK(WindowDestroyed), nullptr);
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    if (!IgnoredAtStart(sig)) g_unix_signal_add(sig, SignalArrived, nullptr);
  }
  on_exit(ExitCalled, nullptr);
}

}  // namespace vistrel
