/*
 * Tests of the text screen drawing functions: DrawCharAt, ClearTextArea, ScrollTextArea,
 * ShiftTextLine, SetCursorPos and UpdateTextBitmap. Each is checked against the ScreenText shadow
 * and against the pixels of the fixture's bitmap. Pixel references come from DirectGlyph, which
 * draws the same text with TextOut on a fresh one-cell bitmap, so the screen code, glyph cache
 * included, must reproduce exactly what straight drawing gives. Bytes 0x7F to 0xFF are checked
 * against the Cp437Glyphs table and, independently, against the C library's IBM437 converter.
 * CellPixels brings the bitmap up to date before it reads, so cells drawn but not yet flushed are
 * seen.
 */
#include <glib.h>
#include <iconv.h>

#include <random>
#include <vector>

#include "text_fixture.h"

namespace vistrel {
namespace {

// g_unichar_to_utf8 writes at most six bytes with no terminating NUL and returns the count, so the
// length is passed to the string explicitly.
std::string Utf8(uint32_t cp) {
  char buf[8];
  const int n = g_unichar_to_utf8(cp, buf);
  return std::string(buf, n);
}

// The glyph drawn straight with TextOut in the given colours, as the cell
// rectangle of a bitmap of one cell.
std::vector<TColor> DirectGlyph(const std::string& text, TFontStyles style, TColor fg, TColor bg,
                                int w, int h) {
  // The bitmap is filled with bg first, so any pixel TextOut leaves untouched reads as background.
  // Pixels are returned row by row (index y * w + x), the same order CellPixels uses, so the two
  // vectors can be compared directly.
  TBitmap ref(w, h);
  TCanvas& c = ref.Canvas();
  c.Font.Name = "Monospace";
  c.Font.SetPixelHeight(16);
  c.Font.Style = style;
  c.Font.Color = fg;
  c.Brush.Color = bg;
  c.FillRect(0, 0, w, h);
  c.TextOut(0, 0, text);
  std::vector<TColor> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) px.push_back(c.GetPixel(x, y));
  return px;
}

class ScreenTest : public TextScreenTest {
 protected:
  // Converts 1-based cell coordinates to the pixel rectangle (col - 1) * kCellW .. col * kCellW -
  // 1, and likewise for rows.
  std::vector<TColor> CellPixels(int col, int row) {
    UpdateTextBitmap();
    std::vector<TColor> px;
    for (int y = 0; y < kCellH; ++y)
      for (int x = 0; x < kCellW; ++x)
        px.push_back(bmp.Canvas().GetPixel((col - 1) * kCellW + x, (row - 1) * kCellH + y));
    return px;
  }
  // Every pixel of the cell has colour c.
  bool CellIs(int col, int row, TColor c) {
    for (TColor p : CellPixels(col, row))
      if (p != c) return false;
    return true;
  }
  // The cell shows `text` in fg on bg exactly as TextOut draws it, and both
  // colours are present, so a swapped or missing colour cannot pass.
  void ExpectGlyph(int col, int row, const std::string& text, TColor fg, TColor bg,
                   TFontStyles style = 0) {
    // Only exact fg pixels count as foreground; every other pixel, anti-aliased ones included,
    // counts as background. Requiring both counts above zero means an empty cell or a solid cell
    // cannot pass.
    const auto want = DirectGlyph(text, style, fg, bg, kCellW, kCellH);
    EXPECT_EQ(CellPixels(col, row), want) << "cell " << col << "," << row;
    int nfg = 0, nbg = 0;
    for (TColor p : want) (p == fg ? nfg : nbg)++;
    EXPECT_GT(nfg, 0);
    EXPECT_GT(nbg, 0);
  }
};

TEST_F(ScreenTest, ColourRuleOfDrawnCells) {
  struct Case {
    const char* name;
    int32_t dim_mode;
    TTextAttributes attr;
    TColor fg, bg;  // expected glyph and background colour
  };
  // The fields are taken as foreground index, background index, style, dim and reverse, as the
  // case names show.
  const TTextAttributes plain{};
  const TTextAttributes dim{7, 0, 0, true, false};
  const TTextAttributes blue_bg{7, 4, 0, false, false};
  const TTextAttributes reverse{7, 0, 0, false, true};
  const TTextAttributes reverse_dim{7, 0, 0, true, true};
  const TTextAttributes red{1, 0, 0, false, false};
  const TTextAttributes red_dim_green{1, 2, 0, true, false};
  // Colours are written 0xBBGGRR: index 1 gives 0x0000FF (red), and background 4 gives 0x800000,
  // which DimBright2 raises to 0xFF0000.
  const Case cases[] = {
      {"default white on black", DimEnabled, plain, 0xFFFFFF, 0x000000},
      {"dim is light grey", DimEnabled, dim, 0xC0C0C0, 0x000000},
      {"bright1 ignores dim", DimBright1, dim, 0xFFFFFF, 0x000000},
      {"bright2 ignores dim", DimBright2, dim, 0xFFFFFF, 0x000000},
      {"enabled keeps plain background", DimEnabled, blue_bg, 0xFFFFFF, 0x800000},
      {"bright1 keeps plain background", DimBright1, blue_bg, 0xFFFFFF, 0x800000},
      {"bright2 brightens background", DimBright2, blue_bg, 0xFFFFFF, 0xFF0000},
      {"bright2 leaves black background", DimBright2, plain, 0xFFFFFF, 0x000000},
      {"reverse is black on white", DimEnabled, reverse, 0x000000, 0xFFFFFF},
      {"reverse dim", DimEnabled, reverse_dim, 0x000000, 0xC0C0C0},
      {"red is bright red", DimEnabled, red, 0x0000FF, 0x000000},
      {"dim red on green", DimEnabled, red_dim_green, 0x000080, 0x008000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DimMode = c.dim_mode;
    CurAttr = c.attr;
    DrawCharAt(3, 2, 'A');
    ExpectGlyph(3, 2, "A", c.fg, c.bg);
    // The canvas carries the colours of the last drawn cell.
    EXPECT_EQ(TextCanvas->Font.Color, c.fg);
    EXPECT_EQ(TextCanvas->Brush.Color, c.bg);
  }
}

TEST_F(ScreenTest, StyleIsDrawnAsTextOutDrawsIt) {
  for (TFontStyles style :
       {TFontStyles{0}, fsBold, fsUnderline, TFontStyles(fsBold | fsUnderline)}) {
    // Only the style changes; colours stay at the white-on-black default.
    CurAttr.Style = style;
    DrawCharAt(1, 1, 'M');
    ExpectGlyph(1, 1, "M", 0xFFFFFF, 0x000000, style);
    EXPECT_EQ(TextCanvas->Font.Style, style);
  }
  // Bold must not come out of the cache for the plain glyph.
  EXPECT_NE(DirectGlyph("M", fsBold, clWhite, clBlack, kCellW, kCellH),
            DirectGlyph("M", 0, clWhite, clBlack, kCellW, kCellH));
}

// Blanked cells take the plain background index whatever the dimming rule
// or reverse video say.
TEST_F(ScreenTest, BlankedCellsUsePlainBackground) {
  struct Op {
    const char* name;
    void (*run)();
    int col, row;  // the cell that comes free
  };
  // Each entry names the cell the operation frees. For example, scrolling rows 3 to 6 up frees row
  // 6, and shifting columns 4 to 40 left frees column 40.
  const Op ops[] = {
      {"clear", [] { ClearTextArea(5, 5, 6, 6); }, 5, 5},
      {"scroll up", [] { ScrollTextArea(1, 3, 80, 6, 1); }, 7, 6},
      {"scroll down", [] { ScrollTextArea(1, 3, 80, 6, -1); }, 7, 3},
      {"shift right", [] { ShiftTextLine(4, 40, 8, 1); }, 4, 8},
      {"shift left", [] { ShiftTextLine(4, 40, 8, -1); }, 40, 8},
  };
  struct Attr {
    int32_t dim_mode;
    TTextAttributes attr;
    TColor want;
  };
  // The freed cell takes the palette colour of the plain background index. Under DimBright2,
  // background 4 stays 0x800000 rather than 0xFF0000. Under reverse, background 0 stays black
  // rather than taking the foreground. Dim plus reverse on background 2 gives 0x008000.
  const Attr attrs[] = {
      {DimBright2, {7, 4, 0, false, false}, 0x800000},
      {DimEnabled, {7, 0, 0, false, true}, 0x000000},
      {DimBright1, {7, 2, 0, true, true}, 0x008000},
  };
  for (const Attr& a : attrs)
    for (const Op& op : ops) {
      SCOPED_TRACE(op.name);
      CurAttr = TTextAttributes{};
      // Rows 1 to 10 are filled with full blocks in default white, so a freed cell left undrawn
      // would stay white and fail the check.
      for (int r = 1; r <= 10; ++r)
        for (int c = 1; c <= 80; ++c) DrawCharAt(c, r, 0xDB);
      DimMode = a.dim_mode;
      CurAttr = a.attr;
      op.run();
      EXPECT_TRUE(CellIs(op.col, op.row, a.want));
      // The brush is left in the blank colour after the operation.
      EXPECT_EQ(TextCanvas->Brush.Color, a.want);
    }
}

TEST_F(ScreenTest, Cp437BytesDrawTheirGlyphs) {
  struct Case {
    uint8_t byte;
    uint32_t cp;
  };
  const Case cases[] = {{0x7F, 0x2302}, {0xB0, 0x2591}, {0xFE, 0x25AA}, {0x80, 0x00C7},
                        {0xC4, 0x2500}, {0xDB, 0x2588}};
  // Snapshot of the empty cell, so each glyph can be shown to differ from it.
  const auto blank = CellPixels(10, 4);
  std::vector<std::vector<TColor>> drawn;
  for (Case c : cases) {
    SCOPED_TRACE(c.byte);
    DrawCharAt(10, 4, c.byte);
    const auto px = CellPixels(10, 4);
    // The full block covers the whole cell, so ExpectGlyph's requirement that background be
    // present cannot hold; only the pixel match against TextOut is checked.
    if (c.byte == 0xDB) {
      // The full block is made to join its neighbours on every side: it
      // leaves no background in the cell.
      EXPECT_EQ(px, DirectGlyph(Utf8(c.cp), 0, 0xFFFFFF, 0x000000, kCellW, kCellH));
      EXPECT_TRUE(CellIs(10, 4, 0xFFFFFF));
    } else {
      ExpectGlyph(10, 4, Utf8(c.cp), 0xFFFFFF, 0x000000);
    }
    EXPECT_NE(px, blank);
    // A missing glyph would show one and the same replacement box for all.
    for (const auto& earlier : drawn) EXPECT_NE(px, earlier);
    drawn.push_back(px);
    // Bytes outside printable ASCII are recorded in the shadow as '?'.
    EXPECT_EQ(ScreenText[3][9], '?');
  }
}

// The table is the published code page with its two chosen exceptions; the
// C library's own converter is the independent source here.
TEST_F(ScreenTest, Cp437TableMatchesTheCodePage) {
  // Each byte is converted alone; the four output bytes are assembled as a little-endian code
  // point.
  iconv_t cd = iconv_open("UTF-32LE", "IBM437");
  ASSERT_NE(cd, reinterpret_cast<iconv_t>(-1));
  for (int b = 0x80; b <= 0xFF; ++b) {
    char in = static_cast<char>(b);
    uint8_t out[4] = {};
    char* pin = &in;
    char* pout = reinterpret_cast<char*>(out);
    size_t nin = 1, nout = 4;
    ASSERT_NE(iconv(cd, &pin, &nin, &pout, &nout), static_cast<size_t>(-1)) << b;
    const uint32_t cp = out[0] | out[1] << 8 | out[2] << 16 | out[3] << 24;
    // At 0xFE the table deliberately differs from the converter: it holds U+25AA where IBM437
    // gives U+25A0.
    if (b == 0xFE) {
      EXPECT_EQ(cp, 0x25A0u);
      EXPECT_EQ(Cp437Glyphs[b - 0x7F], 0x25AA);
    } else {
      // Table index 0 is byte 0x7F, so byte b sits at b - 0x7F.
      EXPECT_EQ(Cp437Glyphs[b - 0x7F], cp) << std::hex << b;
    }
  }
  iconv_close(cd);
  // 0x7F lies below the converted range, so its entry is checked on its own.
  EXPECT_EQ(Cp437Glyphs[0], 0x2302);
}

TEST_F(ScreenTest, ShadowRecordsPrintableBytesOnly) {
  struct Case {
    uint8_t byte;
    char want;
  };
  for (Case c : {Case{' ', ' '}, Case{'A', 'A'}, Case{'~', '~'}, Case{0x7F, '?'}, Case{0xFF, '?'},
                 Case{0x1B, '?'}, Case{0x00, '?'}}) {
    // ScreenText is indexed [row - 1][col - 1], so cell (80, 24) is [23][79].
    DrawCharAt(80, 24, c.byte);
    EXPECT_EQ(ScreenText[23][79], c.want) << int(c.byte);
  }
  // Drawing never moves the cursor.
  EXPECT_EQ(CursorCol, 1);
  EXPECT_EQ(CursorRow, 1);
}

TEST_F(ScreenTest, SetCursorPosClampsAndKeeps) {
  struct Case {
    int32_t col, row;
    int32_t want_col, want_row;
  };
  // -1 keeps the current coordinate (40 or 12). Any other out-of-range value is clamped to 1..80
  // and 1..24, so -2 gives column 1, 0 gives 1, 30 gives 24 and 81 gives 80.
  const Case cases[] = {
      {-1, 5, 40, 5},   {0, 30, 1, 24},   {-2, -1, 1, 12}, {81, 0, 80, 1},
      {-1, -1, 40, 12}, {200, -7, 80, 1}, {7, 9, 7, 9},
  };
  for (const Case& c : cases) {
    CursorCol = 40;
    CursorRow = 12;
    label.Tag = 0;
    label.Hide();
    SetCursorPos(c.col, c.row);
    EXPECT_EQ(CursorCol, c.want_col) << c.col << "," << c.row;
    EXPECT_EQ(CursorRow, c.want_row) << c.col << "," << c.row;
    // Every call tags and shows the label, whatever the coordinates.
    EXPECT_EQ(label.Tag, 1);
    EXPECT_TRUE(label.Visible());
  }
  // A pending wrap survives when only the row moves.
  CursorCol = 81;
  SetCursorPos(-1, 3);
  EXPECT_EQ(CursorCol, 81);
}

TEST_F(ScreenTest, SetCursorPosShowsLabelOnlyWhenAllowed) {
  struct Case {
    bool visible;
    int32_t paste_pos;
    bool shown;
  };
  // The label is shown only when the cursor is visible and no paste is running (Pos 0), but it is
  // tagged in every case.
  for (Case c : {Case{true, 0, true}, Case{false, 0, false}, Case{true, 3, false}}) {
    label.Hide();
    CursorVisible = c.visible;
    PasteBuffer.Pos = c.paste_pos;
    SetCursorPos(2, 2);
    EXPECT_EQ(label.Visible(), c.shown);
    EXPECT_EQ(label.Tag, 1);
  }
}

// Fills rows 1..24 with a letter per row and a digit per column, so that any
// misplaced cell shows.
void FillPattern() {
  // Columns that are multiples of 10 hold the row's letter and the others hold c % 10. For
  // example, row 3 reads "123456789C123456789C…".
  for (int r = 1; r <= ScreenRows; ++r)
    for (int c = 1; c <= ScreenCols; ++c)
      DrawCharAt(c, r, static_cast<uint8_t>(c % 10 == 0 ? 'A' + r - 1 : '0' + c % 10));
}

std::string PatternRow(int r) {
  std::string s;
  for (int c = 1; c <= ScreenCols; ++c)
    s += static_cast<char>(c % 10 == 0 ? 'A' + r - 1 : '0' + c % 10);
  return s;
}

TEST_F(ScreenTest, ClearOrdersAndClampsCorners) {
  struct Case {
    int32_t x1, y1, x2, y2;
    int cx1, cy1, cx2, cy2;  // the cells that must be blank
  };
  // Corners may come in any order and beyond the screen: (80, 24, 1, 1) and (-5, 0, 200, 99) both
  // clear everything, and (5, 6, 3, 4) clears the same rectangle as (3, 4, 5, 6).
  const Case cases[] = {
      {80, 24, 1, 1, 1, 1, 80, 24}, {-5, 0, 200, 99, 1, 1, 80, 24},   {3, 4, 5, 6, 3, 4, 5, 6},
      {5, 6, 3, 4, 3, 4, 5, 6},     {79, 23, 90, 30, 79, 23, 80, 24}, {10, 2, 10, 2, 10, 2, 10, 2},
  };
  for (const Case& c : cases) {
    FillPattern();
    ClearTextArea(c.x1, c.y1, c.x2, c.y2);
    for (int r = 1; r <= ScreenRows; ++r) {
      std::string want = PatternRow(r);
      // Within the cleared rows, only columns cx1 to cx2 become spaces.
      if (r >= c.cy1 && r <= c.cy2)
        want.replace(c.cx1 - 1, c.cx2 - c.cx1 + 1, c.cx2 - c.cx1 + 1, ' ');
      ASSERT_EQ(Line(r), want) << "row " << r << " case " << c.x1 << "," << c.y1;
    }
    // Blank cells are black; a cell next to the rectangle keeps its glyph.
    EXPECT_TRUE(CellIs(c.cx1, c.cy1, clBlack));
    EXPECT_TRUE(CellIs(c.cx2, c.cy2, clBlack));
  }
  // Cell (11, 2) lies next to the last case's one-cell clear at (10, 2) and keeps its glyph.
  EXPECT_FALSE(CellIs(11, 2, clBlack));
}

TEST_F(ScreenTest, ScrollMovesOnlyTheRectangle) {
  // The cells of the rectangle come from the row next to them, or blank.
  struct Want {
    int32_t x1, y1, x2, y2, dir;
  };
  for (Want w : {Want{1, 1, 80, 24, 1}, Want{1, 1, 80, 24, -1}, Want{1, 5, 80, 20, 1},
                 Want{1, 5, 80, 20, -1}, Want{10, 3, 30, 8, 1}, Want{30, 8, 10, 3, -1},
                 Want{1, 5, 80, 5, 1}, Want{-3, 22, 99, 40, 1}}) {
    FillPattern();
    ScrollTextArea(w.x1, w.y1, w.x2, w.y2, w.dir);
    const int x1 = std::clamp(std::min(w.x1, w.x2), 1, 80),
              x2 = std::clamp(std::max(w.x1, w.x2), 1, 80);
    const int y1 = std::clamp(std::min(w.y1, w.y2), 1, 24),
              y2 = std::clamp(std::max(w.y1, w.y2), 1, 24);
    for (int r = 1; r <= ScreenRows; ++r) {
      std::string want = PatternRow(r);
      if (r >= y1 && r <= y2) {
        // With dir 1 row r takes row r + 1, and with dir -1 it takes row r - 1. A source outside
        // the rectangle gives blanks: the one-row case (1, 5, 80, 5, 1) just blanks row 5, and
        // (-3, 22, 99, 40) clamps to columns 1 to 80, rows 22 to 24.
        const int src = r + w.dir;
        const std::string part = (src < y1 || src > y2)
                                     ? std::string(x2 - x1 + 1, ' ')
                                     : PatternRow(src).substr(x1 - 1, x2 - x1 + 1);
        want.replace(x1 - 1, x2 - x1 + 1, part);
      }
      ASSERT_EQ(Line(r), want) << "row " << r << " scroll " << w.x1 << "," << w.y1 << "," << w.x2
                               << "," << w.y2 << " dir " << w.dir;
    }
  }
}

TEST_F(ScreenTest, ScrolledPixelsFollowTheirCells) {
  DrawCharAt(7, 10, 'Q');
  const auto q = CellPixels(7, 10);
  // Scrolling rows 2 to 10 up moves Q to row 9; the narrower downward scroll of columns 5 to 8
  // brings it back.
  ScrollTextArea(1, 2, 80, 10, 1);
  EXPECT_EQ(CellPixels(7, 9), q);
  EXPECT_TRUE(CellIs(7, 10, clBlack));
  ScrollTextArea(5, 9, 8, 12, -1);
  EXPECT_EQ(CellPixels(7, 10), q);
  EXPECT_TRUE(CellIs(7, 9, clBlack));
  // A right shift of columns 7 to 9 moves Q to column 8, and a left shift of the whole row moves
  // it back to 7.
  ShiftTextLine(7, 9, 10, 1);
  EXPECT_EQ(CellPixels(8, 10), q);
  ShiftTextLine(1, 80, 10, -1);
  EXPECT_EQ(CellPixels(7, 10), q);
}

TEST_F(ScreenTest, ShiftMovesPartOfOneRow) {
  struct Case {
    int32_t x1, x2, row, dir;
    const char* before;  // columns 8..15 of the row before
    const char* after;   // the same columns after
    char col80_after;
  };
  // With dir 1 cells move right within x1..x2, x1 is blanked and the cell at x2 is lost; dir -1 is
  // the mirror image. (12, 10) is ordered to 10..12, so A moves to 11, B to 12, C is lost and Z
  // stays. (0, 200, 30) clamps to columns 1 to 80 on row 24.
  const Case cases[] = {
      {10, 80, 1, 1, "  ABC   ", "   ABC  ", 'Y'},   {10, 80, 1, -1, "  ABC   ", "  BC    ", ' '},
      {12, 10, 1, 1, "  ABC   ", "   AB   ", 'Z'},   {8, 8, 1, 1, "x ABC   ", "  ABC   ", 'Z'},
      {0, 200, 30, -1, "  ABC   ", " ABC    ", ' '},
  };
  for (const Case& c : cases) {
    // The row is clamped as ShiftTextLine clamps it, so setup and checks use the row actually
    // shifted.
    const int row = std::clamp(c.row, 1, 24);
    ClearTextArea(1, row, 80, row);
    for (int i = 0; i < 8; ++i)
      if (c.before[i] != ' ') DrawCharAt(8 + i, row, static_cast<uint8_t>(c.before[i]));
    DrawCharAt(79, row, 'Y');
    DrawCharAt(80, row, 'Z');
    ShiftTextLine(c.x1, c.x2, c.row, c.dir);
    EXPECT_EQ(Cells(row, 8, 15), c.after) << c.x1 << "," << c.x2 << " dir " << c.dir;
    EXPECT_EQ(ScreenText[row - 1][79], c.col80_after) << c.x1 << "," << c.x2 << " dir " << c.dir;
  }
  // A one-cell shift at the margin just blanks the cell.
  DrawCharAt(80, 3, 'K');
  ShiftTextLine(80, 80, 3, 1);
  EXPECT_EQ(ScreenText[2][79], ' ');
  EXPECT_TRUE(CellIs(80, 3, clBlack));
}

TEST_F(ScreenTest, InvalidDirectionShowsMessageAndChangesNothing) {
  struct Case {
    void (*run)();
    const char* text;
  };
  // Only +1 and -1 are valid directions; both 0 and 2 are refused with the exact message shown.
  const Case cases[] = {
      {[] { ScrollTextArea(1, 1, 80, 24, 2); },
       "\r      invalid screen scroll value (+1,-1 required)      \r"},
      {[] { ScrollTextArea(1, 1, 80, 24, 0); },
       "\r      invalid screen scroll value (+1,-1 required)      \r"},
      {[] { ShiftTextLine(1, 80, 1, -2); },
       "\r      invalid line scroll value (+1,-1 required)      \r"},
      {[] { ShiftTextLine(1, 80, 1, 0); },
       "\r      invalid line scroll value (+1,-1 required)      \r"},
  };
  for (const Case& c : cases) {
    FillPattern();
    UpdateTextBitmap();
    // A pixel copy from before the call, compared row by row afterwards; the memcmp width assumes
    // four bytes per pixel.
    TBitmap before(bmp.Width(), bmp.Height());
    before.Canvas().CopyRect({0, 0, bmp.Width(), bmp.Height()}, bmp.Canvas(),
                             {0, 0, bmp.Width(), bmp.Height()});
    c.run();
    EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{c.text});
    for (int r = 1; r <= ScreenRows; ++r) ASSERT_EQ(Line(r), PatternRow(r));
    UpdateTextBitmap();
    for (int y = 0; y < bmp.Height(); ++y)
      ASSERT_EQ(std::memcmp(bmp.ScanLine(y), before.ScanLine(y), bmp.Width() * 4), 0) << y;
  }
}

TEST_F(ScreenTest, SkipTextDrawKeepsPixelsButNotTheShadow) {
  DrawCharAt(3, 3, 'O');
  const auto o = CellPixels(3, 3);
  SkipTextDraw = true;
  // With SkipTextDraw set, the shadow takes the new bytes but the pixels stay as they were.
  DrawCharAt(3, 3, 'X');
  DrawCharAt(4, 3, 'Y');
  EXPECT_EQ(Cells(3, 3, 4), "XY");
  EXPECT_EQ(CellPixels(3, 3), o);
  EXPECT_TRUE(CellIs(4, 3, clBlack));
  // Scrolls, shifts and clears still move and blank the pixels.
  ScrollTextArea(1, 1, 80, 3, 1);
  EXPECT_EQ(CellPixels(3, 2), o);
  EXPECT_TRUE(CellIs(3, 3, clBlack));
  ShiftTextLine(1, 80, 2, 1);
  EXPECT_EQ(CellPixels(4, 2), o);
  ClearTextArea(4, 2, 4, 2);
  EXPECT_TRUE(CellIs(4, 2, clBlack));
  SkipTextDraw = false;
  // Drawn again at another cell, O gives the same pixels as before, so the glyph does not depend
  // on its position.
  DrawCharAt(4, 2, 'O');
  EXPECT_EQ(CellPixels(4, 2), o);
}

TEST_F(ScreenTest, UpdateReportsOnlyWhatChanged) {
  UpdateTextBitmap();
  // TakeChangedRect clears the record, so the second update has nothing new to report.
  bmp.TakeChangedRect();
  UpdateTextBitmap();
  EXPECT_TRUE(bmp.TakeChangedRect().Empty());
  DrawCharAt(5, 2, 'A');
  UpdateTextBitmap();
  const TRect r = bmp.TakeChangedRect();
  // Cell (5, 2) gives the rectangle from 4 * kCellW to 5 * kCellW across and kCellH to 2 * kCellH
  // down, with right and bottom exclusive.
  EXPECT_EQ(r.Left, 4 * kCellW);
  EXPECT_EQ(r.Top, kCellH);
  EXPECT_EQ(r.Right, 5 * kCellW);
  EXPECT_EQ(r.Bottom, 2 * kCellH);
}

// The cell grid with cached glyphs must give the very picture that drawing
// each operation straight onto the bitmap gives. Cells are the glyph extent,
// so opaque TextOut paints exactly one cell.
TEST_F(ScreenTest, CachedRenderingEqualsDirectDrawing) {
  // The cell size is the extent of "W" in the fixture's font.
  const int cw = bmp.Canvas().TextWidth("W"), ch = bmp.Canvas().TextHeight("W");
  ASSERT_GT(cw, 4);
  ASSERT_GT(ch, 8);
  TBitmap fast(ScreenCols * cw, ScreenRows * ch), direct(ScreenCols * cw, ScreenRows * ch);
  for (TBitmap* b : {&fast, &direct}) {
    b->Canvas().Font.Name = "Monospace";
    b->Canvas().Font.SetPixelHeight(16);
  }
  // The screen code now draws on fast, and the label is sized to one of the new cells. The manual
  // copy, direct, is drawn by hand with the same font.
  TextCanvas = &fast.Canvas();
  label.Width = cw;
  label.Height = ch;
  TCanvas& d = direct.Canvas();
  // The direct copy takes its fill colour from what the screen code chose, so this test checks
  // geometry and caching, not the colour rule.
  auto brush = [&] { d.Brush.Color = TextCanvas->Brush.Color; };
  auto cell = [&](int c, int r) { return TRect{(c - 1) * cw, (r - 1) * ch, c * cw, r * ch}; };
  auto area = [&](int x1, int y1, int x2, int y2) {
    return TRect{(x1 - 1) * cw, (y1 - 1) * ch, x2 * cw, y2 * ch};
  };
  ClearTextArea(1, 1, 80, 24);
  brush();
  d.FillRect(area(1, 1, 80, 24));

  // A fixed seed keeps the 4000 steps the same on every run.
  std::mt19937 rng(20240611);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const TFontStyles styles[] = {0, fsBold, fsUnderline, fsBold | fsUnderline};
  for (int step = 0; step < 4000; ++step) {
    // Weights out of 100: 6 attribute changes, 64 draws, 8 scrolls, 10 shifts, 4 clears, 2 toggles
    // of SkipTextDraw and 6 updates.
    const int op = pick(0, 99);
    if (op < 6) {
      CurAttr = TTextAttributes{pick(0, 7), pick(0, 7), styles[pick(0, 3)], pick(0, 1) == 1,
                                pick(0, 4) == 0};
      DimMode = pick(0, 2);
    } else if (op < 70) {
      const int c = pick(1, 80), r = pick(1, 24);
      // One byte in four comes from 0x7F to 0xFF, drawn on the direct copy by its code point from
      // the table.
      const uint8_t b = static_cast<uint8_t>(pick(0, 3) == 0 ? pick(0x7F, 0xFF) : pick(0x20, 0x7E));
      DrawCharAt(c, r, b);
      // While SkipTextDraw is set, nothing is drawn on the direct copy either, matching the pixels
      // the screen code leaves.
      if (!SkipTextDraw) {
        d.Font.Color = TextCanvas->Font.Color;
        d.Font.Style = TextCanvas->Font.Style;
        brush();
        d.TextOut((c - 1) * cw, (r - 1) * ch,
                  b < 0x7F ? std::string(1, char(b)) : Utf8(Cp437Glyphs[b - 0x7F]));
      }
    } else if (op < 78) {
      int x1 = pick(1, 80), x2 = pick(x1, 80), y1 = pick(1, 24), y2 = pick(y1, 24);
      // Half of the scrolls span the full width.
      if (pick(0, 1)) x1 = 1, x2 = 80;
      const int dir = pick(0, 1) ? 1 : -1;
      ScrollTextArea(x1, y1, x2, y2, dir);
      brush();
      if (dir == 1) {
        // CopyRect takes the destination first: rows y1 + 1 to y2 move up to y1 to y2 - 1, then
        // row y2 is filled.
        d.CopyRect(area(x1, y1, x2, y2 - 1), d, area(x1, y1 + 1, x2, y2));
        d.FillRect(area(x1, y2, x2, y2));
      } else {
        d.CopyRect(area(x1, y1 + 1, x2, y2), d, area(x1, y1, x2, y2 - 1));
        d.FillRect(area(x1, y1, x2, y1));
      }
    } else if (op < 88) {
      const int x1 = pick(1, 80), x2 = pick(x1, 80), r = pick(1, 24);
      const int dir = pick(0, 1) ? 1 : -1;
      ShiftTextLine(x1, x2, r, dir);
      brush();
      if (dir == 1) {
        // Columns x1 to x2 - 1 move right by one cell, then cell x1 is filled.
        d.CopyRect(area(x1 + 1, r, x2, r), d, area(x1, r, x2 - 1, r));
        d.FillRect(cell(x1, r));
      } else {
        d.CopyRect(area(x1, r, x2 - 1, r), d, area(x1 + 1, r, x2, r));
        d.FillRect(cell(x2, r));
      }
    } else if (op < 92) {
      const int x1 = pick(1, 80), x2 = pick(x1, 80), y1 = pick(1, 24), y2 = pick(y1, 24);
      ClearTextArea(x1, y1, x2, y2);
      brush();
      d.FillRect(area(x1, y1, x2, y2));
    } else if (op < 94) {
      SkipTextDraw = !SkipTextDraw;
    } else {
      // Bring the bitmap up to date at arbitrary points, as painting does.
      UpdateTextBitmap();
    }
  }
  UpdateTextBitmap();
  for (int y = 0; y < fast.Height(); ++y)
    for (int x = 0; x < fast.Width(); ++x)
      ASSERT_EQ(fast.Canvas().GetPixel(x, y), d.GetPixel(x, y)) << "at " << x << "," << y;
}

TEST_F(ScreenTest, FontOrCellChangeDropsCachedGlyphs) {
  DrawCharAt(1, 1, 'A');
  DrawCharAt(2, 1, 0xDB);
  UpdateTextBitmap();
  struct Change {
    const char* name;
    int pixel_height;
    int cell_w, cell_h;
  };
  // The first change sizes the cell from the 24-pixel font. The second keeps that font but sets a
  // 14 by 31 cell. The third goes back to the original font and cell, where stale cached glyphs
  // from the first size would show.
  for (Change c : {Change{"bigger font and cell", 24, 0, 0}, Change{"cell only", 24, 14, 31},
                   Change{"back to the first", 16, kCellW, kCellH}}) {
    SCOPED_TRACE(c.name);
    TCanvas& canvas = bmp.Canvas();
    canvas.Font.SetPixelHeight(c.pixel_height);
    // A zero means the cell takes the extent of "W" in the changed font.
    const int w = c.cell_w ? c.cell_w : canvas.TextWidth("W");
    const int h = c.cell_h ? c.cell_h : canvas.TextHeight("W");
    bmp.SetSize(ScreenCols * w, ScreenRows * h);
    label.Width = w;
    label.Height = h;
    ClearTextArea(1, 1, 80, 24);
    DrawCharAt(1, 1, 'A');
    DrawCharAt(2, 1, 0xDB);
    UpdateTextBitmap();
    for (int i = 0; i < 2; ++i) {
      TBitmap ref(w, h);
      // The reference copies the changed font but draws it plain, white on black, as the two cells
      // were drawn.
      ref.Canvas().Font = canvas.Font;
      ref.Canvas().Font.Style = 0;
      ref.Canvas().Font.Color = clWhite;
      ref.Canvas().Brush.Color = clBlack;
      ref.Canvas().FillRect(0, 0, w, h);
      ref.Canvas().TextOut(0, 0, i == 0 ? "A" : Utf8(0x2588));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          ASSERT_EQ(canvas.GetPixel(i * w + x, y), ref.Canvas().GetPixel(x, y)) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace vistrel
