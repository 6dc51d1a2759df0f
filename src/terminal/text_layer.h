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
// A face taller or wider than the cell (another face behind the font's name,
// or a stored size that does not match the stored cell) would lose the parts
// of its glyphs that fall outside: descenders, the underline, "_". Such a
// font is drawn smaller, at the largest size whose letters, digits and signs
// (plain, bold and underlined) fit the cell, moved up or left by as little as
// keeps them inside; the box-drawing and block pictures are drawn at the
// smallest size from there that still covers the cell, so that they join
// their neighbours, centred on it. Any other glyph of such a font whose ink
// would still cross its cell's edges (a taller accent, a glyph from a
// fallback face) is moved into the cell, or drawn smaller when it is bigger
// than the cell. A font that fits its cell is drawn as it always was.
//
// Window thread only. Coordinates are 0-based cells of the 80 x 24 grid and
// must already be clamped by the caller.
#include <array>
#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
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

  // Where glyphs sit in their cell: the font size in points and the offset of
  // the text's top-left corner from the cell's.
  struct Placement {
    int Size = 0;
    int X = 0;
    int Y = 0;
  };
  // The ink of what was drawn, relative to the cell's top-left corner; Whole
  // is false when it reached the scratch bitmap's edge and may go further.
  struct Ink {
    TRect Box{};
    bool Whole = true;
    bool InCell(int W, int H) const {
      return Box.Empty() || (Box.Left >= 0 && Box.Top >= 0 && Box.Right <= W && Box.Bottom <= H);
    }
    bool FitsIn(int W, int H) const {
      return Whole && Box.Right - Box.Left <= W && Box.Bottom - Box.Top <= H;
    }
  };
  // Chooses text_at_ and picture_at_ for the font and cell of the cache.
  void FitFont();
  // The letters' placement at Size points, if their ink fits the cell there.
  bool TextPlacementAt(int Size, Placement& P);
  // The smallest size from Size up to Widest at which the pictures cover
  // the cell, or Widest; centred on the cell.
  Placement PicturePlacement(int Size, int Widest);
  // The offset along one axis (the rectangles' sides Lo and Hi) for the
  // pictures whose ink is Boxes, All together, in a cell Room long.
  static int PictureOffset(const std::vector<TRect>& Boxes, int TRect::*Lo, int TRect::*Hi,
                           const TRect& All, int Room);
  // The union of the ink of Chars in the given styles at P; with Boxes, the
  // ink of each that has any, too.
  Ink InkOf(const Placement& P, std::string_view Chars, std::initializer_list<int> Styles,
            std::vector<TRect>* Boxes = nullptr);
  // Draws Ch in Style at P into the scratch bitmap, whose middle stands for
  // the glyph's cell, and returns its ink.
  Ink DrawInScratch(const Placement& P, int Style, uint8_t Ch);
  // The drawing alone, with the ink left unmeasured.
  void DrawGlyphInScratch(const Placement& P, int Style, uint8_t Ch);
  // P moved or made smaller until Ch's ink in Style lies inside the cell.
  Ink KeepInCell(Placement& P, int Style, uint8_t Ch, Ink Drawn);
  // Advance width and line height of one character at Size points.
  TPoint CharExtent(int Size);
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
  Placement text_at_;
  Placement picture_at_;
  bool fitted_ = false;  // the font did not fit the cell and was fitted to it
  // A cell with a margin of a cell all round, or of kScratchMargin pixels
  // round a cell smaller than that: a glyph is drawn into the cell, and what
  // falls outside it is still seen.
  static constexpr int kScratchMargin = 8;
  int margin_x_ = 0;
  int margin_y_ = 0;
  TBitmap scratch_;
};

}  // namespace vistrel
