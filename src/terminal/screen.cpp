/*
 * Keeps the text screen's state in globals and applies each drawing operation twice: to the text
 * layer's cell grid, which UpdateTextBitmap later turns into bitmap pixels, and to the ScreenText
 * shadow. Callers pass 1-based, inclusive corners. These are ordered and clamped here, then handed
 * to the layer as 0-based indices. Blanking, scrolling and shifting first call BlankColour, which
 * sets the canvas brush and binds the layer before the layer is touched.
 */
#include "terminal/screen.h"

#include <algorithm>
#include <cstring>

#include "platform/dialogs.h"
#include "terminal/text_layer.h"

namespace vistrel {

TTextAttributes CurAttr;
int32_t DefaultFg = 7;
int32_t DefaultBg = 0;
int32_t DimMode = DimEnabled;
int32_t CursorCol = 1;
int32_t CursorRow = 1;
int32_t ScrollTop = 1;
int32_t ScrollBottom = ScreenRows;
bool CursorVisible = true;
bool InsertMode = false;
bool SkipTextDraw = false;
uint8_t ScreenText[ScreenRows][ScreenCols] = {};

TControl* CellLabel = nullptr;
TCanvas* TextCanvas = nullptr;

// IBM PC code page 437 for 0x7F..0xFF, except DEL as the house sign and 0xFE
// as the small square, which sits better in a text cell than the large one.
const uint16_t Cp437Glyphs[129] = {
    0x2302,                                                          // 0x7F
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25AA, 0x00A0,  //
};

namespace {

// The one text layer behind every routine here, bound to TextCanvas before each use that changes
// its cells.
TextLayer Layer;

// The lower bound is always 1 because screen coordinates are 1-based: Clamp(0, 80) gives 1 and
// Clamp(95, 80) gives 80.
int32_t Clamp(int32_t v, int32_t hi) {
  return std::clamp<int32_t>(v, 1, hi);
}

// Orders two corners and clamps them to the grid.
void OrderAndClamp(int32_t& X1, int32_t& Y1, int32_t& X2, int32_t& Y2) {
  // Swapping before clamping turns corners (90, 5) and (70, 2) into (70, 2) and (80, 5), never an
  // inverted rectangle.
  if (X2 < X1) std::swap(X1, X2);
  if (Y2 < Y1) std::swap(Y1, Y2);
  X1 = Clamp(X1, ScreenCols);
  X2 = Clamp(X2, ScreenCols);
  Y1 = Clamp(Y1, ScreenRows);
  Y2 = Clamp(Y2, ScreenRows);
}

// Blanked cells take the plain background index: neither the bright offset
// nor reverse video applies to empty space.
TColor BlankColour() {
  // The mask keeps the index within 0..15 whatever Bg holds; a Bg of -1 gives index 15.
  const TColor bg = Palette[CurAttr.Bg & 15];
  if (TextCanvas) {
    TextCanvas->Brush.Color = bg;
    Layer.Bind(TextCanvas);
  }
  return bg;
}

// Row and columns are 1-based, already clamped, with X1 <= X2: Row 3, X1 5, X2 8 blanks
// ScreenText[2][4..7], four bytes.
void BlankShadow(int32_t Row, int32_t X1, int32_t X2) {
  std::memset(&ScreenText[Row - 1][X1 - 1], ' ', static_cast<std::size_t>(X2 - X1 + 1));
}

}  // namespace

void DrawCharAt(int32_t Col, int32_t Row, uint8_t Ch) {
  if (Col < 1 || Col > ScreenCols || Row < 1 || Row > ScreenRows) return;
  // Only DimEnabled with a dim attribute leaves the plain index; otherwise the foreground takes
  // the bright offset, so Fg 2 gives (2 | 8) & 15 = 10.
  const int32_t fg_bright = (DimMode == DimEnabled && CurAttr.Dim) ? 0 : 8;
  // Only DimBright2 brightens the background, and background 0 never, so black stays black.
  const int32_t bg_bright = (DimMode == DimBright2 && CurAttr.Bg != 0) ? 8 : 0;
  TColor fg = Palette[(CurAttr.Fg | fg_bright) & 15];
  TColor bg = Palette[(CurAttr.Bg | bg_bright) & 15];
  // Reverse swaps after brightening, so a bright foreground becomes a bright background.
  if (CurAttr.Reverse) std::swap(fg, bg);
  if (TextCanvas) {
    TextCanvas->Font.Color = fg;
    TextCanvas->Font.Style = CurAttr.Style;
    TextCanvas->Brush.Color = bg;
    // The canvas font and brush are set even while SkipTextDraw is on; only the layer's cell keeps
    // its old content.
    if (!SkipTextDraw) {
      Layer.Bind(TextCanvas);
      Layer.Draw(Col - 1, Row - 1, Ch, CurAttr.Style, fg, bg);
    }
  }
  ScreenText[Row - 1][Col - 1] = (Ch >= 0x20 && Ch <= 0x7E) ? Ch : '?';
}

void SetCursorPos(int32_t Col, int32_t Row) {
  // -1 is tested before clamping; any other value, even 0, is clamped, so this routine never
  // leaves CursorCol at 81, the wrap-pending column.
  if (Col != -1) CursorCol = Clamp(Col, ScreenCols);
  if (Row != -1) CursorRow = Clamp(Row, ScreenRows);
  MarkCursorMoved();
}

void MarkCursorMoved() {
  if (!CellLabel) return;
  CellLabel->Tag = 1;
  if (CursorVisible && !PasteRunning()) CellLabel->Show();
}

void ClearTextArea(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  OrderAndClamp(X1, Y1, X2, Y2);
  const TColor bg = BlankColour();
  // The layer takes 0-based inclusive corners; the shadow loop below keeps the 1-based ones.
  if (TextCanvas) Layer.Blank(X1 - 1, Y1 - 1, X2 - 1, Y2 - 1, bg);
  for (int32_t r = Y1; r <= Y2; ++r) BlankShadow(r, X1, X2);
}

void ScrollTextArea(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Dir) {
  // Dir is checked before anything is clamped or bound, so a bad value leaves layer and shadow
  // untouched.
  if (Dir != 1 && Dir != -1) {
    ShowMessage(FrameMessage({"invalid screen scroll value (+1,-1 required)"}));
    return;
  }
  OrderAndClamp(X1, Y1, X2, Y2);
  const TColor bg = BlankColour();
  const std::size_t width = static_cast<std::size_t>(X2 - X1 + 1);
  if (Dir == 1) {
    if (TextCanvas) Layer.ScrollUp(X1 - 1, Y1 - 1, X2 - 1, Y2 - 1, bg);
    // Copying top-down reads each lower row before it is overwritten: for rows 1..24 it copies 2
    // to 1 through 24 to 23, then blanks 24.
    for (int32_t r = Y1; r < Y2; ++r)
      std::memcpy(&ScreenText[r - 1][X1 - 1], &ScreenText[r][X1 - 1], width);
    BlankShadow(Y2, X1, X2);
  } else {
    if (TextCanvas) Layer.ScrollDown(X1 - 1, Y1 - 1, X2 - 1, Y2 - 1, bg);
    // Bottom-up for the same reason when moving down; the top row is then blanked.
    for (int32_t r = Y2; r > Y1; --r)
      std::memcpy(&ScreenText[r - 1][X1 - 1], &ScreenText[r - 2][X1 - 1], width);
    BlankShadow(Y1, X1, X2);
  }
}

void ShiftTextLine(int32_t X1, int32_t X2, int32_t Row, int32_t Dir) {
  if (Dir != 1 && Dir != -1) {
    ShowMessage(FrameMessage({"invalid line scroll value (+1,-1 required)"}));
    return;
  }
  // y2 only gives OrderAndClamp a second corner, so Row is clamped to 1..24 like a one-row
  // rectangle.
  int32_t y2 = Row;
  OrderAndClamp(X1, Row, X2, y2);
  const TColor bg = BlankColour();
  uint8_t* line = ScreenText[Row - 1];
  // One cell fewer than the span moves, since one drops off the far end: X1 10, X2 12 moves 2
  // bytes.
  const std::size_t moved = static_cast<std::size_t>(X2 - X1);
  if (Dir == 1) {
    if (TextCanvas) Layer.ShiftRight(X1 - 1, X2 - 1, Row - 1, bg);
    // memmove is needed because source and destination overlap; cells X1..X2-1 move to X1+1..X2
    // and cell X1 comes free.
    std::memmove(line + X1, line + X1 - 1, moved);
    line[X1 - 1] = ' ';
  } else {
    if (TextCanvas) Layer.ShiftLeft(X1 - 1, X2 - 1, Row - 1, bg);
    std::memmove(line + X1 - 1, line + X1, moved);
    // Cells X1+1..X2 move left by one, so the freed cell is X2.
    line[X2 - 1] = ' ';
  }
}

void UpdateTextBitmap() {
  // Both are needed: the label's width and height are the cell size the layer renders at.
  if (!TextCanvas || !CellLabel) return;
  Layer.Bind(TextCanvas);
  Layer.Update(CellLabel->Width, CellLabel->Height);
}

}  // namespace vistrel
