#include "terminal/text_layer.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "terminal/screen.h"

namespace vistrel {

namespace {

// The text that the screen font shows for a byte: ASCII as itself, the upper
// half and DEL as their code page 437 picture.
std::string_view GlyphText(uint8_t Ch, char (&Buf)[4]) {
  if (Ch < 0x7F) {
    Buf[0] = static_cast<char>(Ch);
    return {Buf, 1};
  }
  const uint16_t u = Cp437Glyphs[Ch - 0x7F];
  if (u < 0x80) {
    Buf[0] = static_cast<char>(u);
    return {Buf, 1};
  }
  if (u < 0x800) {
    Buf[0] = static_cast<char>(0xC0 | (u >> 6));
    Buf[1] = static_cast<char>(0x80 | (u & 0x3F));
    return {Buf, 2};
  }
  Buf[0] = static_cast<char>(0xE0 | (u >> 12));
  Buf[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
  Buf[2] = static_cast<char>(0x80 | (u & 0x3F));
  return {Buf, 3};
}

}  // namespace

TextLayer::TextLayer() {
  for (int r = 0; r < ScreenRows; ++r) ring_[r] = static_cast<uint8_t>(r);
}

void TextLayer::Rebind(TCanvas* Canvas) {
  canvas_ = Canvas;
  for (auto& r : cells_) BlankCells(r, 0, ScreenCols - 1, ColorToPixel(clBlack));
  for (int r = 0; r < ScreenRows; ++r) ring_[r] = static_cast<uint8_t>(r);
  for (auto& d : dirty_) d.reset();
  any_dirty_ = false;
  font_size_ = -1;  // the new canvas may carry another font
}

std::bitset<ScreenCols> TextLayer::ColumnMask(int X1, int X2) {
  std::bitset<ScreenCols> m;
  m.set();
  m >>= ScreenCols - (X2 - X1 + 1);
  return m << X1;
}

void TextLayer::BlankCells(Row& r, int X1, int X2, uint32_t Bg) {
  for (int c = X1; c <= X2; ++c) r[c] = Cell{Bg, Bg, kBlankGlyph};
}

void TextLayer::Blank(int X1, int Y1, int X2, int Y2, TColor Bg) {
  const uint32_t bg = ColorToPixel(Bg);
  for (int y = Y1; y <= Y2; ++y) {
    BlankCells(cells_[ring_[y]], X1, X2, bg);
    MarkDirty(y, X1, X2);
  }
}

// A full-width region moves by rotating its part of the ring; a narrower one
// has its cells copied, which is still only a few hundred small stores.
void TextLayer::ScrollUp(int X1, int Y1, int X2, int Y2, TColor Bg) {
  if (X1 == 0 && X2 == ScreenCols - 1) {
    std::rotate(ring_.begin() + Y1, ring_.begin() + Y1 + 1, ring_.begin() + Y2 + 1);
  } else {
    for (int y = Y1; y < Y2; ++y)
      std::copy(cells_[ring_[y + 1]].begin() + X1, cells_[ring_[y + 1]].begin() + X2 + 1,
                cells_[ring_[y]].begin() + X1);
  }
  for (int y = Y1; y < Y2; ++y) MarkDirty(y, X1, X2);
  Blank(X1, Y2, X2, Y2, Bg);
}

void TextLayer::ScrollDown(int X1, int Y1, int X2, int Y2, TColor Bg) {
  if (X1 == 0 && X2 == ScreenCols - 1) {
    std::rotate(ring_.begin() + Y1, ring_.begin() + Y2, ring_.begin() + Y2 + 1);
  } else {
    for (int y = Y2; y > Y1; --y)
      std::copy(cells_[ring_[y - 1]].begin() + X1, cells_[ring_[y - 1]].begin() + X2 + 1,
                cells_[ring_[y]].begin() + X1);
  }
  for (int y = Y1 + 1; y <= Y2; ++y) MarkDirty(y, X1, X2);
  Blank(X1, Y1, X2, Y1, Bg);
}

void TextLayer::ShiftRight(int X1, int X2, int RowIdx, TColor Bg) {
  Row& r = cells_[ring_[RowIdx]];
  std::copy_backward(r.begin() + X1, r.begin() + X2, r.begin() + X2 + 1);
  MarkDirty(RowIdx, X1, X2);
  Blank(X1, RowIdx, X1, RowIdx, Bg);
}

void TextLayer::ShiftLeft(int X1, int X2, int RowIdx, TColor Bg) {
  Row& r = cells_[ring_[RowIdx]];
  std::copy(r.begin() + X1 + 1, r.begin() + X2 + 1, r.begin() + X1);
  MarkDirty(RowIdx, X1, X2);
  Blank(X2, RowIdx, X2, RowIdx, Bg);
}

void TextLayer::CheckGeometry(int CellW, int CellH) {
  const TFont& f = canvas_->Font;
  if (f.Size == font_size_ && CellW == cell_w_ && CellH == cell_h_ && f.Name == font_name_) return;
  font_name_ = f.Name;
  font_size_ = f.Size;
  cell_w_ = CellW;
  cell_h_ = CellH;
  for (auto& m : masks_) m.clear();
  for (auto& h : have_) h.reset();
  empty_mask_.assign(static_cast<std::size_t>(CellW) * CellH, 0);
  scratch_.SetSize(CellW, CellH);
  // What is on the bitmap was drawn in the old geometry.
  for (int y = 0; y < ScreenRows; ++y) MarkDirty(y, 0, ScreenCols - 1);
}

void TextLayer::RenderMask(int Style, uint8_t Ch, uint8_t* Out) {
  const std::size_t n = static_cast<std::size_t>(cell_w_) * cell_h_;
  // NUL is not text to Pango; it shows nothing.
  if (Ch == 0) {
    std::memset(Out, 0, n);
    return;
  }
  TCanvas& sc = scratch_.Canvas();
  sc.Font.Name = font_name_;
  sc.Font.Size = font_size_;
  sc.Font.Style = static_cast<TFontStyles>(Style);
  sc.Font.Color = clWhite;
  sc.Brush.Color = clBlack;
  sc.FillRect(0, 0, cell_w_, cell_h_);
  char buf[4];
  sc.TextOut(0, 0, GlyphText(Ch, buf));
  for (int y = 0; y < cell_h_; ++y) {
    const uint32_t* p = scratch_.ScanLine(y);
    for (int x = 0; x < cell_w_; ++x) *Out++ = (p[x] & 0xFFFFFF) == 0xFFFFFF;
  }
}

const uint8_t* TextLayer::Mask(uint16_t Glyph) {
  if (Glyph == kBlankGlyph) return empty_mask_.data();
  const int style = Glyph >> 8;
  const uint8_t ch = Glyph & 0xFF;
  const std::size_t n = static_cast<std::size_t>(cell_w_) * cell_h_;
  std::vector<uint8_t>& plane = masks_[style];
  if (plane.empty()) plane.assign(256 * n, 0);
  if (!have_[style][ch]) {
    RenderMask(style, ch, plane.data() + ch * n);
    have_[style][ch] = true;
  }
  return plane.data() + ch * n;
}

void TextLayer::Update(int CellW, int CellH) {
  if (!canvas_ || CellW <= 0 || CellH <= 0) return;
  CheckGeometry(CellW, CellH);
  if (!any_dirty_) return;
  any_dirty_ = false;
  TBitmap& bmp = canvas_->Owner();
  for (int y = 0; y < ScreenRows; ++y) {
    if (dirty_[y].none()) continue;
    const int top = y * CellH;
    const int h = std::min(CellH, bmp.Height() - top);
    const Row& r = cells_[ring_[y]];
    for (int x = 0; x < ScreenCols; ++x) {
      if (!dirty_[y][x]) continue;
      const int left = x * CellW;
      const int w = std::min(CellW, bmp.Width() - left);
      if (w <= 0 || h <= 0) continue;
      const Cell& c = r[x];
      const uint8_t* m = Mask(c.Glyph);
      for (int py = 0; py < h; ++py, m += CellW) {
        uint32_t* d = bmp.ScanLine(top + py) + left;
        for (int px = 0; px < w; ++px) d[px] = m[px] ? c.Fg : c.Bg;
      }
      bmp.MarkChanged({left, top, left + w, top + h});
    }
    dirty_[y].reset();
  }
  cairo_surface_mark_dirty(bmp.Surface());
}

}  // namespace vistrel
