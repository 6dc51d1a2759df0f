#pragma once
// A text screen on a real bitmap: "Monospace" at 16 pixels in 10 x 19 cells,
// default palette, the terminal in its start-up form. Puts the terminal's
// state back as a whole when the test ends.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/types.h"
#include "headless_terminal.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"
#include "terminal/char_output.h"
#include "terminal/screen.h"
#include "terminal/terminal_state.h"

namespace vistrel {

class TextScreenTest : public ::testing::Test {
 protected:
  static constexpr int kCellW = 10;
  static constexpr int kCellH = 19;

  TBitmap bmp{ScreenCols * kCellW, ScreenRows* kCellH};
  TControl label;

  void SetUp() override {
    saved_.emplace();
    bmp.Canvas().Font.Name = "Monospace";
    bmp.Canvas().Font.SetPixelHeight(16);
    label.Width = kCellW;
    label.Height = kCellH;
    label.Hide();
    TextCanvas = &bmp.Canvas();
    CellLabel = &label;
    // No graphics layer: a test that wants one installs its own.
    GraphicsCanvas = nullptr;
    GraphicsImage = nullptr;
    Palette = DefaultPalette;
    DimMode = DimEnabled;
    SkipTextDraw = false;
    PasteBuffer = TPasteBuffer{};
    BellCount = 0;
    LastRxChar = 0;
    StartTerminalState();
    label.Tag = 0;
    TakeShownMessages();
  }

  void TearDown() override {
    LogClose();
    TakeShownMessages();
    saved_.reset();
  }

  void Write(std::string_view s) {
    for (char c : s) WriteTextChar(static_cast<uint8_t>(c));
  }

  // Row r (1-based) of the shadow as text.
  static std::string Line(int r) {
    return std::string(reinterpret_cast<const char*>(ScreenText[r - 1]), ScreenCols);
  }
  // Columns c1..c2 of row r.
  static std::string Cells(int r, int c1, int c2) { return Line(r).substr(c1 - 1, c2 - c1 + 1); }

  TColor Pixel(int x, int y) {
    UpdateTextBitmap();
    return bmp.Canvas().GetPixel(x, y);
  }

 private:
  std::optional<testing_support::SavedTerminalState> saved_;
};

}  // namespace vistrel
