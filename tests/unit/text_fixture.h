#pragma once
// A text screen on a real bitmap: "Monospace" at 16 pixels in 10 x 19 cells,
// default palette and attributes, cleared and homed. Restores the shared
// state it changed when the test ends.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "common/types.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"
#include "terminal/char_output.h"
#include "terminal/screen.h"

namespace vistrel {

class TextScreenTest : public ::testing::Test {
 protected:
  static constexpr int kCellW = 10;
  static constexpr int kCellH = 19;

  TBitmap bmp{ScreenCols * kCellW, ScreenRows* kCellH};
  TControl label;

  void SetUp() override {
    bmp.Canvas().Font.Name = "Monospace";
    bmp.Canvas().Font.SetPixelHeight(16);
    label.Width = kCellW;
    label.Height = kCellH;
    label.Hide();
    TextCanvas = &bmp.Canvas();
    CellLabel = &label;
    Palette = DefaultPalette;
    CurAttr = TTextAttributes{};
    DimMode = DimEnabled;
    ScrollTop = 1;
    ScrollBottom = ScreenRows;
    CursorVisible = true;
    InsertMode = false;
    SkipTextDraw = false;
    PasteBuffer = TPasteBuffer{};
    BellCount = 0;
    LastRxChar = 0;
    ClearTextArea(1, 1, ScreenCols, ScreenRows);
    SetCursorPos(1, 1);
    label.Tag = 0;
    TakeShownMessages();
  }

  void TearDown() override {
    LogClose();
    TextCanvas = nullptr;
    CellLabel = nullptr;
    Palette = DefaultPalette;
    CurAttr = TTextAttributes{};
    DimMode = DimEnabled;
    ScrollTop = 1;
    ScrollBottom = ScreenRows;
    CursorCol = CursorRow = 1;
    InsertMode = false;
    SkipTextDraw = false;
    PasteBuffer = TPasteBuffer{};
    BellCount = 0;
    TakeShownMessages();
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
};

}  // namespace vistrel
