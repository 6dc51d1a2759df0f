#pragma once
// The text layer kept as a grid of drawn cells: each cell remembers the glyph
// and the two colours it was drawn with, rows sit in a ring, and changed cells
// are marked dirty. The bitmap is brought up to date only when someone wants
// its pixels (painting, tests), so a scroll costs a few index moves instead of
// a copy of the whole bitmap, and a glyph costs a store instead of a text
// layout. Glyphs are rendered once per byte and style into masks (no
// anti-aliasing, so a pixel is ink or not) that are coloured at blit time. When rows have moved
// since the last update, their pixels are moved once with the rows instead of being redrawn, so a
// burst of scrolling costs one bitmap copy however many lines went by.
//
// The picture equals what opaque TextOut, FillRect and CopyRect on the bitmap
// would give when a glyph's extent is its cell (a fixed-pitch font measured
// for that cell): the cell is filled with the background and the glyph's ink
// is kept to its own cell.
//
// Window thread only. Coordinates are 0-based cells of the 80 x 24 grid and
// must already be clamped by the caller.
#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"
#include "platform/graphics.h"

namespace vistrel {

class TextLayer {
 public:
  TextLayer();

  // Forgets every cell when the layer is pointed at another canvas: a new
  // bitmap is black, so the grid becomes black blank cells with nothing to
  // repaint. A no-op while the canvas stays the same.
  void Bind(TCanvas* Canvas) {
    if (Canvas != canvas_) Rebind(Canvas);
  }

  // Records a glyph; byte Ch in style Style, colours as TColor.
  void Draw(int Col, int Row, uint8_t Ch, TFontStyles Style, TColor Fg, TColor Bg) {
    Cell& c = cells_[ring_[Row]][Col];
    c.Glyph = static_cast<uint16_t>(((Style & kStyleMask) << 8) | Ch);
    c.Fg = ColorToPixel(Fg);
    c.Bg = ColorToPixel(Bg);
    dirty_[ring_[Row]].set(Col);
    any_dirty_ = true;
  }
  void Blank(int X1, int Y1, int X2, int Y2, TColor Bg);
  void ScrollUp(int X1, int Y1, int X2, int Y2, TColor Bg);
  void ScrollDown(int X1, int Y1, int X2, int Y2, TColor Bg);
  void ShiftRight(int X1, int X2, int Row, TColor Bg);
  void ShiftLeft(int X1, int X2, int Row, TColor Bg);

  // Paints every dirty cell into the bound canvas's bitmap with cells of
  // CellW x CellH pixels, clipped to the bitmap, and marks the painted
  // rectangle changed. Cached glyphs are dropped first when the canvas font
  // (name, size) or the cell size differs from the last update; every cell is
  // then repainted.
  void Update(int CellW, int CellH);

 private:
  static constexpr int kStyleMask = 0x0F;  // bold, italic, underline, strike-out
  static constexpr int kStyles = kStyleMask + 1;
  static constexpr uint16_t kBlankGlyph = 0xFFFF;

  struct Cell {
    uint32_t Fg = 0;  // surface pixels, ready to store
    uint32_t Bg = 0;
    uint16_t Glyph = kBlankGlyph;  // style << 8 | byte, or kBlankGlyph
  };
  using Row = std::array<Cell, ScreenCols>;

  void Rebind(TCanvas* Canvas);
  // Marks columns X1..X2 of screen row RowIdx as changed.
  void MarkDirty(int RowIdx, int X1, int X2) {
    dirty_[ring_[RowIdx]] |= ColumnMask(X1, X2);
    any_dirty_ = true;
  }
  static std::bitset<ScreenCols> ColumnMask(int X1, int X2);
  void BlankCells(Row& r, int X1, int X2, uint32_t Bg);
  // The glyph's mask, rendered on first use; null when it has no ink.
  const uint32_t* Mask(uint16_t Glyph);
  void RenderMask(int Style, uint8_t Ch, uint32_t* Out);
  void CheckGeometry(int CellW, int CellH);
  void MoveRows(TBitmap& Bmp);
  void CopyPixelRow(TBitmap& Bmp, int From, int To);
  void PaintRow(TBitmap& Bmp, int RowIdx);

  TCanvas* canvas_ = nullptr;
  std::array<Row, ScreenRows> cells_{};
  static constexpr uint8_t kUnknownRow = 0xFF;
  std::array<uint8_t, ScreenRows> ring_{};   // screen row -> row of cells_
  std::array<uint8_t, ScreenRows> shown_{};  // bitmap row -> row of cells_ it shows
  // Per row of cells_: the cells changed since that row was last painted.
  std::array<std::bitset<ScreenCols>, ScreenRows> dirty_{};
  bool any_dirty_ = false;

  // Glyph cache, valid for one font and one cell size.
  std::string font_name_;
  int font_size_ = -1;
  int cell_w_ = 0;
  int cell_h_ = 0;
  // [style][byte * w * h + pixel]: all ones where the glyph has ink.
  std::array<std::vector<uint32_t>, kStyles> masks_;
  std::array<std::bitset<256>, kStyles> have_{};
  std::array<std::bitset<256>, kStyles> ink_{};  // the glyph has pixels to draw
  TBitmap scratch_;
};

}  // namespace vistrel
