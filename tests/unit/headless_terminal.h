#pragma once
// A text screen without a window, as start-up lays it out (10 x 19 cells of
// "Monospace" at 16 pixels), for the tests, the fuzz target and the benchmark
// of the escape interpreter. No test framework here, so that the fuzzer and
// the benchmark can use it too.
#include "common/types.h"
#include "platform/controls.h"
#include "platform/graphics.h"
#include "terminal/csi.h"
#include "terminal/escape.h"
#include "terminal/screen.h"

namespace vistrel::testing_support {

// Points CellLabel and TextCanvas at its own label and bitmap while it lives.
struct HeadlessScreen {
  TBitmap bitmap{ScreenCols * 10, ScreenRows * 19};
  TControl label;
  TControl* saved_label = CellLabel;
  TCanvas* saved_canvas = TextCanvas;

  HeadlessScreen() {
    bitmap.Canvas().Font.Name = "Monospace";
    bitmap.Canvas().Font.SetPixelHeight(16);
    label.Width = 10;
    label.Height = 19;
    CellLabel = &label;
    TextCanvas = &bitmap.Canvas();
  }
  ~HeadlessScreen() {
    CellLabel = saved_label;
    TextCanvas = saved_canvas;
  }
  HeadlessScreen(const HeadlessScreen&) = delete;
  HeadlessScreen& operator=(const HeadlessScreen&) = delete;
};

// The state of a freshly started terminal with an idle interpreter: default
// attributes, the full region, no modes, a blank screen, the cursor home.
inline void ResetTerminalState() {
  CurAttr = TTextAttributes{DefaultFg, DefaultBg, 0, false, false};
  ScrollTop = 1;
  ScrollBottom = ScreenRows;
  InsertMode = false;
  CursorVisible = true;
  MouseMode = 0;
  ClearTextArea(1, 1, ScreenCols, ScreenRows);
  SetCursorPos(1, 1);
  EscActive = false;
  EscBuf.clear();
  SavedCursor = TSavedCursor{};
}

}  // namespace vistrel::testing_support
