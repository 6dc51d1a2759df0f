#pragma once
// The terminal without a window, for the tests, the fuzz targets and the
// benchmarks: its state saved and put back as a whole, and both layers laid
// out as start-up lays them out (10 x 19 cells of "Monospace" at 16 pixels).
// No test framework here, so that the fuzzers and the benchmarks can use it.
#include <cstdint>
#include <tuple>

#include "common/types.h"
#include "graphics/commands.h"
#include "graphics/primitives.h"
#include "platform/controls.h"
#include "platform/graphics.h"
#include "terminal/char_output.h"
#include "terminal/csi.h"
#include "terminal/escape.h"
#include "terminal/receive.h"
#include "terminal/screen.h"
#include "terminal/terminal_state.h"

namespace vistrel::testing_support {

// Every variable the terminal reads or changes, besides the screen's cells:
// the screen, both interpreters, both layers' hooks, and the shared state the
// receive chain, the reset and the replies consult. The cells are not
// included: a test that needs a screen gives it a fresh one.
inline auto TerminalVariables() {
  return std::tie(CurAttr, DefaultFg, DefaultBg, DimMode, CursorCol, CursorRow, ScrollTop,
                  ScrollBottom, CursorVisible, InsertMode, SkipTextDraw, CellLabel, TextCanvas,
                  MouseMode, EscActive, EscBuf, SavedCursor, GraphicsActive, GraphicsBuf,
                  GraphicsSkipLF, GraphicsCanvas, GraphicsImage, LastRxChar, Palette, SwapBW,
                  DiagMode, CommPort, PasteBuffer, PasteCRsPending, RxBuffer.Head, RxBuffer.Tail,
                  LastEscTime, LastPasteDuration);
}

template <typename... T>
std::tuple<T...> CopyOf(const std::tuple<T&...>& Refs) {
  return Refs;
}

// Saves the terminal's state when made and puts it back when destroyed, so a
// fixture changes whatever it likes in between. The bell queue is kept too.
class SavedTerminalState {
 public:
  SavedTerminalState() = default;
  ~SavedTerminalState() {
    TerminalVariables() = saved_;
    BellCount = bells_;
  }
  SavedTerminalState(const SavedTerminalState&) = delete;
  SavedTerminalState& operator=(const SavedTerminalState&) = delete;

 private:
  decltype(CopyOf(TerminalVariables())) saved_ = TerminalVariables();
  uint8_t bells_ = BellCount.load();
};

// A text layer and a graphics layer of their own, with their cursor label and
// image, hooked in while it lives; everything the terminal had before is put
// back afterwards. The terminal is not brought to its start-up form here:
// call StartTerminalState (terminal/terminal_state.h) for that.
struct HeadlessScreen {
  SavedTerminalState saved;
  TBitmap bitmap{ScreenCols * 10, ScreenRows * 19};
  TControl label;
  TBitmap graphics{ScreenCols * 10, ScreenRows * 19};
  TControl image;

  HeadlessScreen() {
    bitmap.Canvas().Font.Name = "Monospace";
    bitmap.Canvas().Font.SetPixelHeight(16);
    label.Width = 10;
    label.Height = 19;
    CellLabel = &label;
    TextCanvas = &bitmap.Canvas();
    GraphicsCanvas = &graphics.Canvas();
    GraphicsImage = &image;
  }
  HeadlessScreen(const HeadlessScreen&) = delete;
  HeadlessScreen& operator=(const HeadlessScreen&) = delete;
};

}  // namespace vistrel::testing_support
