// Glyphs of a font that does not fit its cell: drawn whole inside the cell,
// all letters in one size on one baseline, box drawing still joining; and a
// font that fits its cell drawn exactly as before.
#include <glib.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "terminal/receive.h"
#include "text_fixture.h"

namespace vistrel {
namespace {

std::string GlyphOf(uint8_t b) {
  if (b < 0x7F) return std::string(1, static_cast<char>(b));
  char buf[8];
  return std::string(buf, g_unichar_to_utf8(Cp437Glyphs[b - 0x7F], buf));
}

bool IsPictureByte(uint8_t b) {
  return (b >= 0xB0 && b <= 0xDF) || b == 0xF4 || b == 0xF5;
}

// Ink pixels cropped to their bounding box, and where that box lay.
struct Ink {
  int Left = 0, Top = 0, W = 0, H = 0;
  std::vector<bool> Bits;
  bool Empty() const { return Bits.empty(); }
  bool SameShape(const Ink& o) const { return W == o.W && H == o.H && Bits == o.Bits; }
};

// The pixels of colour Fg in the rectangle of C at (X, Y), W x H.
Ink InkIn(const TCanvas& C, int X, int Y, int W, int H, TColor Fg) {
  int l = W, t = H, r = -1, b = -1;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      if (C.GetPixel(X + x, Y + y) == Fg) {
        l = std::min(l, x);
        r = std::max(r, x);
        t = std::min(t, y);
        b = y;
      }
  Ink ink;
  if (r < 0) return ink;
  ink.Left = l;
  ink.Top = t;
  ink.W = r - l + 1;
  ink.H = b - t + 1;
  for (int y = t; y <= b; ++y)
    for (int x = l; x <= r; ++x) ink.Bits.push_back(C.GetPixel(X + x, Y + y) == Fg);
  return ink;
}

// Text drawn whole with its top-left corner at (0, 0) of a roomy canvas; the
// ink's position is relative to that corner.
Ink WholeInk(const std::string& Text, TFontStyles Style, int Size, int CellW, int CellH) {
  // Room for the glyph however small the cell.
  const int mx = std::max(2 * CellW, 24), my = std::max(2 * CellH, 24);
  TBitmap big(2 * mx + 2 * CellW, 2 * my + 2 * CellH);
  TCanvas& c = big.Canvas();
  c.Brush.Color = clBlack;
  c.FillRect(0, 0, big.Width(), big.Height());
  c.Font.Name = "Monospace";
  c.Font.Size = Size;
  c.Font.Style = Style;
  c.Font.Color = clWhite;
  c.TextOut(mx, my, Text);
  Ink ink = InkIn(c, 0, 0, big.Width(), big.Height(), clWhite);
  ink.Left -= mx;
  ink.Top -= my;
  return ink;
}

// A way a cell's glyph may have been drawn: the size at which it is the whole
// glyph, and where the text's corner lay in the cell.
struct Drawn {
  int Size = 0;
  int X = 0, Y = 0;
  bool operator==(const Drawn&) const = default;
};
using Ways = std::vector<Drawn>;

Ways Common(const Ways& A, const Ways& B) {
  Ways both;
  for (const Drawn& d : A)
    if (std::find(B.begin(), B.end(), d) != B.end()) both.push_back(d);
  return both;
}

// The box-drawing pictures and the cell edges their strokes point to: Top,
// Bottom, Left, Right.
const std::pair<uint8_t, std::string_view> kLineEdges[] = {
    {0xB3, "TB"},   {0xB4, "TBL"},  {0xB5, "TBL"}, {0xB6, "TBL"},  {0xB7, "BL"},  {0xB8, "BL"},
    {0xB9, "TBL"},  {0xBA, "TB"},   {0xBB, "BL"},  {0xBC, "TL"},   {0xBD, "TL"},  {0xBE, "TL"},
    {0xBF, "BL"},   {0xC0, "TR"},   {0xC1, "TLR"}, {0xC2, "BLR"},  {0xC3, "TBR"}, {0xC4, "LR"},
    {0xC5, "TBLR"}, {0xC6, "TBR"},  {0xC7, "TBR"}, {0xC8, "TR"},   {0xC9, "BR"},  {0xCA, "TLR"},
    {0xCB, "BLR"},  {0xCC, "TBR"},  {0xCD, "LR"},  {0xCE, "TBLR"}, {0xCF, "TLR"}, {0xD0, "TLR"},
    {0xD1, "BLR"},  {0xD2, "BLR"},  {0xD3, "TR"},  {0xD4, "TR"},   {0xD5, "BR"},  {0xD6, "BR"},
    {0xD7, "TBLR"}, {0xD8, "TBLR"}, {0xD9, "TL"},  {0xDA, "BR"}};

// The letters of Edges that are also in Keep, in Edges' order.
std::string Only(std::string_view Edges, std::string_view Keep) {
  std::string kept;
  for (char e : Edges)
    if (Keep.find(e) != std::string_view::npos) kept += e;
  return kept;
}

class GlyphFitTest : public TextScreenTest {
 protected:
  int cw_ = kCellW, ch_ = kCellH;

  void UseFont(int Size, int CellW, int CellH) {
    cw_ = CellW;
    ch_ = CellH;
    bmp.SetSize(ScreenCols * CellW, ScreenRows * CellH);
    bmp.Canvas().Font.Size = Size;
    label.Width = CellW;
    label.Height = CellH;
    ClearTextArea(1, 1, 80, 24);
  }

  Ink CellInk(int Col, int Row) {
    UpdateTextBitmap();
    return InkIn(bmp.Canvas(), (Col - 1) * cw_, (Row - 1) * ch_, cw_, ch_, clWhite);
  }

  // The edges of the cell (T, B, L, R in this order) on which it has ink.
  std::string EdgesReached(int Col, int Row) {
    UpdateTextBitmap();
    const TCanvas& c = bmp.Canvas();
    const int x0 = (Col - 1) * cw_, y0 = (Row - 1) * ch_;
    bool t = false, b = false, l = false, r = false;
    for (int x = 0; x < cw_; ++x) {
      t = t || c.GetPixel(x0 + x, y0) == clWhite;
      b = b || c.GetPixel(x0 + x, y0 + ch_ - 1) == clWhite;
    }
    for (int y = 0; y < ch_; ++y) {
      l = l || c.GetPixel(x0, y0 + y) == clWhite;
      r = r || c.GetPixel(x0 + cw_ - 1, y0 + y) == clWhite;
    }
    return std::string(t ? "T" : "") + (b ? "B" : "") + (l ? "L" : "") + (r ? "R" : "");
  }

  // Every size up to MaxSize, with its place, at which the cell shows the
  // whole glyph; none when part of it is cut off. Simple glyphs such as "_"
  // look alike in several sizes.
  Ways HowDrawn(int Col, int Row, uint8_t Byte, TFontStyles Style, int MaxSize) {
    const Ink got = CellInk(Col, Row);
    Ways ways;
    for (int s = MaxSize; s >= 1; --s) {
      const Ink whole = WholeInk(GlyphOf(Byte), Style, s, cw_, ch_);
      if (whole.SameShape(got)) ways.push_back({s, got.Left - whole.Left, got.Top - whole.Top});
    }
    return ways;
  }

  // Draws Bytes in Style from the top-left cell on, eighty to a row.
  void DrawAll(const std::vector<uint8_t>& Bytes, TFontStyles Style) {
    CurAttr.Style = Style;
    for (size_t i = 0; i < Bytes.size(); ++i)
      DrawCharAt(static_cast<int>(i % ScreenCols) + 1, static_cast<int>(i / ScreenCols) + 1,
                 Bytes[i]);
    CurAttr.Style = 0;
  }
  static std::pair<int, int> CellOf(size_t I) {
    return {static_cast<int>(I % ScreenCols) + 1, static_cast<int>(I / ScreenCols) + 1};
  }
};

// The settings hold a font size that the cell was not measured for: 14 points
// of DejaVu Sans Mono is 19 pixels tall and 11 wide, the cell 10 x 19.
TEST_F(GlyphFitTest, StoredSizeTooBigForItsCellShowsUnderscoresUnderlineAndDescenders) {
  UseFont(14, 10, 19);
  const std::string_view bytes = "_g_y_\r\n\x1b[4m    \x1b[0m";
  RenderBytes(bytes);
  // Whole, all in one size on one baseline.
  Ways common = HowDrawn(1, 1, '_', 0, 14);
  const char* text = "_g_y_";
  for (int col = 1; col <= 5; ++col) {
    SCOPED_TRACE(col);
    EXPECT_FALSE(CellInk(col, 1).Empty());
    const Ways ways = HowDrawn(col, 1, static_cast<uint8_t>(text[col - 1]), 0, 14);
    EXPECT_FALSE(ways.empty()) << "cut off";
    common = Common(common, ways);
  }
  for (int col = 1; col <= 4; ++col) {
    SCOPED_TRACE(col);
    const Ink line = CellInk(col, 2);
    ASSERT_FALSE(line.Empty()) << "no underline";
    EXPECT_EQ(line.W, 10);  // a line from edge to edge
    common = Common(common, HowDrawn(col, 2, ' ', fsUnderline, 14));
  }
  EXPECT_FALSE(common.empty()) << "not one size and baseline";
  // With DejaVu the largest size that fits is the designed 12 points, whose
  // picture this is then, pixel for pixel.
  std::vector<TColor> got;
  for (int y = 0; y < 2 * 19; ++y)
    for (int x = 0; x < 5 * 10; ++x) got.push_back(bmp.Canvas().GetPixel(x, y));
  bmp.Canvas().Font.Size = 12;
  ClearTextArea(1, 1, 80, 24);
  SetCursorPos(1, 1);
  RenderBytes(bytes);
  UpdateTextBitmap();
  std::vector<TColor> designed;
  for (int y = 0; y < 2 * 19; ++y)
    for (int x = 0; x < 5 * 10; ++x) designed.push_back(bmp.Canvas().GetPixel(x, y));
  EXPECT_EQ(got, designed);
}

// Fonts too big for their cell, in height, in width or both: every glyph is
// whole in its cell; the letters, digits and signs share one size and one
// baseline, plain, bold or underlined; the line pictures reach every edge they
// are drawn to, so that they join.
TEST_F(GlyphFitTest, EveryGlyphOfAFontTooBigLiesWholeInItsCell) {
  struct Case {
    int size, cell_w, cell_h;
    bool joins;  // the face's pictures are as tall as the cell at its width
  };
  // 10 pt in 7 x 13: the face's pictures at the size that fills the cell's
  // width are a pixel taller than the cell, all but the upper half block
  // starting a pixel below it.
  const Case cases[] = {{14, 10, 19, true}, {16, 10, 19, true}, {12, 9, 17, true},
                        {13, 10, 17, true}, {20, 12, 19, true}, {24, 10, 30, false},
                        {12, 10, 14, true}, {10, 7, 13, true}};
  std::vector<uint8_t> text;
  for (int b = 0x21; b <= 0xFE; ++b)
    if (b != 0x7F && !IsPictureByte(static_cast<uint8_t>(b)))
      text.push_back(static_cast<uint8_t>(b));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " pt in " << c.cell_w << " x " << c.cell_h);
    UseFont(c.size, c.cell_w, c.cell_h);
    const TPoint as_is = [&] {
      TBitmap probe(1, 1);
      probe.Canvas().Font = bmp.Canvas().Font;
      return probe.Canvas().TextExtent("_");
    }();
    ASSERT_TRUE(as_is.X > c.cell_w || as_is.Y > c.cell_h) << "the case must not fit";
    for (TFontStyles style : {TFontStyles{0}, fsBold, fsUnderline}) {
      SCOPED_TRACE(static_cast<int>(style));
      ClearTextArea(1, 1, 80, 24);
      DrawAll(text, style);
      std::optional<Ways> letters;
      for (size_t i = 0; i < text.size(); ++i) {
        SCOPED_TRACE(static_cast<int>(text[i]));
        const auto [col, row] = CellOf(i);
        const Ways ways = HowDrawn(col, row, text[i], style, c.size);
        ASSERT_FALSE(ways.empty()) << "cut off";
        if (text[i] > 0x7E) continue;
        letters = letters ? Common(*letters, ways) : ways;
        ASSERT_FALSE(letters->empty()) << "not in the size and on the baseline of the others";
      }
    }
    ClearTextArea(1, 1, 80, 24);
    // ┼ ║ ═ █: each reaches the edges its strokes point to; in a cell taller
    // than the face's line at the cell's width, the side edges at least.
    DrawAll({0xC5, 0xBA, 0xCD, 0xDB}, 0);
    for (int col = 1; col <= 4; ++col) {
      SCOPED_TRACE(col);
      const Ink ink = CellInk(col, 1);
      if (col != 3 && c.joins) {
        EXPECT_TRUE(ink.Top == 0 && ink.H == c.cell_h) << "no vertical join";
      }
      if (col != 2) {
        EXPECT_TRUE(ink.Left == 0 && ink.W == c.cell_w) << "no horizontal join";
      }
    }
    // Every line picture has ink on just the edges its strokes point to (on
    // the side edges alone where the face cannot fill the cell's height).
    const std::string_view edges = c.joins ? "TBLR" : "LR";
    std::vector<uint8_t> lines;
    for (const auto& [byte, to] : kLineEdges) lines.push_back(byte);
    ClearTextArea(1, 1, 80, 24);
    DrawAll(lines, 0);
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(static_cast<int>(lines[i]));
      const auto [col, row] = CellOf(i);
      EXPECT_EQ(Only(EdgesReached(col, row), edges), Only(kLineEdges[i].second, edges));
    }
  }
}

// Cells too small for the letters on one baseline even at the smallest size,
// down to one pixel across or one pixel high: each glyph whose ink at that
// size fits the cell is still whole in it.
TEST_F(GlyphFitTest, ACellTooSmallForTheLettersStillShowsWholeEachGlyphThatFitsIt) {
  struct Case {
    int cell_w, cell_h;
  };
  std::vector<uint8_t> text;
  for (int b = 0x20; b <= 0xFE; ++b)
    if (b != 0x7F && !IsPictureByte(static_cast<uint8_t>(b)))
      text.push_back(static_cast<uint8_t>(b));
  for (const Case& c : {Case{1, 5}, Case{4, 1}, Case{1, 1}, Case{3, 3}}) {
    SCOPED_TRACE(testing::Message() << c.cell_w << " x " << c.cell_h);
    UseFont(12, c.cell_w, c.cell_h);
    for (TFontStyles style : {TFontStyles{0}, fsBold, fsUnderline}) {
      SCOPED_TRACE(static_cast<int>(style));
      ClearTextArea(1, 1, 80, 24);
      DrawAll(text, style);
      int checked = 0;
      for (size_t i = 0; i < text.size(); ++i) {
        const Ink smallest = WholeInk(GlyphOf(text[i]), style, 1, c.cell_w, c.cell_h);
        if (smallest.Empty() || smallest.W > c.cell_w || smallest.H > c.cell_h) continue;
        SCOPED_TRACE(static_cast<int>(text[i]));
        const auto [col, row] = CellOf(i);
        EXPECT_FALSE(HowDrawn(col, row, text[i], style, 12).empty()) << "cut off";
        ++checked;
      }
      EXPECT_GT(checked, 0);
    }
  }
}

// A font measured for its cell, as the font command measures it, draws every
// glyph just as one opaque TextOut at the cell's corner, cut to the cell.
TEST_F(GlyphFitTest, FontMeasuredForItsCellDrawsAsTextOutDoes) {
  for (int size : {7, 9, 12, 15, 20}) {
    SCOPED_TRACE(size);
    TBitmap probe(1, 1);
    probe.Canvas().Font = bmp.Canvas().Font;
    probe.Canvas().Font.Size = size;
    const TPoint cell = probe.Canvas().TextExtent("_");
    UseFont(size, cell.X, cell.Y);
    std::vector<uint8_t> all;
    for (int b = 0x20; b <= 0xFE; ++b) all.push_back(static_cast<uint8_t>(b));
    for (TFontStyles style : {TFontStyles{0}, fsBold, fsUnderline}) {
      SCOPED_TRACE(static_cast<int>(style));
      DrawAll(all, style);
      UpdateTextBitmap();
      TBitmap ref(cell.X, cell.Y);
      TCanvas& r = ref.Canvas();
      r.Font = bmp.Canvas().Font;
      r.Font.Style = style;
      r.Font.Color = clWhite;
      r.Brush.Color = clBlack;
      for (size_t i = 0; i < all.size(); ++i) {
        SCOPED_TRACE(static_cast<int>(all[i]));
        r.FillRect(0, 0, cell.X, cell.Y);
        r.TextOut(0, 0, GlyphOf(all[i]));
        const auto [col, row] = CellOf(i);
        for (int y = 0; y < cell.Y; ++y)
          for (int x = 0; x < cell.X; ++x)
            ASSERT_EQ(bmp.Canvas().GetPixel((col - 1) * cell.X + x, (row - 1) * cell.Y + y),
                      r.GetPixel(x, y))
                << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace vistrel
