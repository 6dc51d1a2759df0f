// CPU of one pass of the main loop in which a timer's tick changes status
// captions: the two elapsed-time fields of an idle, connected terminal change
// ten times a second in its first minute, and each change is such a pass.
// Needs an X display (status_paint_bench.sh runs it under Xvfb); the time
// counted is this process's, the X server's is not.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "platform/forms.h"
#include "shell/status_line.h"

namespace vistrel {
namespace {

bool DisplayOpen() {
  static const bool open = [] {
    const char* d = std::getenv("DISPLAY");
    int argc = 0;
    char** argv = nullptr;
    return d && *d && Application.Initialize(&argc, &argv);
  }();
  return open;
}

// A status bar as the window has it: labels in the status face on a panel.
struct StatusBar {
  TForm form;
  TPanel panel;
  TLabel fields[4];
  StatusBar() {
    form.SetBounds(10, 10, 400, 60);
    panel.SetParent(&form);
    panel.SetBounds(0, 0, 400, 20);
    TFont f;
    f.Name = "Courier 10 Pitch";
    f.SetPixelHeight(11);
    f.Style = fsBold;
    int left = 2;
    for (TLabel& l : fields) {
      l.SetParent(&panel);
      l.SetFont(f);
      l.SetColor(clSilver);
      l.SetCaption("00.0s");
      l.SetBounds(left, 0, 35, 13);
      left += 40;
    }
    form.ShowForm();
    while (!gtk_widget_get_realized(form.Widget()) || gtk_events_pending())
      gtk_main_iteration_do(TRUE);
  }
};

// Ticks, each changing Changed of the fields, until the benchmark is done.
void RunTicks(benchmark::State& State, int Changed) {
  if (!DisplayOpen()) {
    State.SkipWithError("no X display");
    return;
  }
  StatusBar bar;
  TTimer timer;
  timer.SetInterval(1);
  int64_t ms = 0;
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    ms += 100;
    for (int i = 0; i < Changed; ++i) bar.fields[i].SetCaption(ElapsedText(ms + i));
    ++ticks;
  };
  timer.SetEnabled(true);
  for (auto _ : State) {
    const int before = ticks;
    while (ticks == before) g_main_context_iteration(nullptr, TRUE);
  }
  timer.SetEnabled(false);
  State.SetItemsProcessed(State.iterations());
}

void BM_TickChangingNothing(benchmark::State& State) {
  RunTicks(State, 0);
}
void BM_TickChangingOneField(benchmark::State& State) {
  RunTicks(State, 1);
}
void BM_TickChangingTwoFields(benchmark::State& State) {
  RunTicks(State, 2);
}
BENCHMARK(BM_TickChangingNothing);
BENCHMARK(BM_TickChangingOneField);
BENCHMARK(BM_TickChangingTwoFields);

}  // namespace
}  // namespace vistrel

BENCHMARK_MAIN();
