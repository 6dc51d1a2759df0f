#pragma once
// The 80 x 24 text screen: cursor, attributes, scroll region, the character
// shadow and the drawing routines. Window thread only: nothing here is locked.
//
// Drawing is recorded in a grid of cells and reaches the pixels of the text
// bitmap (TextCanvas's owner) when UpdateTextBitmap runs; whoever reads or
// paints those pixels calls it first.
#include <cstdint>

#include "common/types.h"
#include "platform/controls.h"
#include "platform/graphics.h"

namespace vistrel {

extern TTextAttributes CurAttr;
extern int32_t DefaultFg;
extern int32_t DefaultBg;

// The attributes of SGR 0 and of a terminal as start-up or a reset leaves
// it: the default colours, no style, neither dim nor reversed.
inline TTextAttributes DefaultAttributes() {
  return {DefaultFg, DefaultBg, 0, false, false};
}

extern int32_t DimMode;    // DimEnabled, DimBright1 or DimBright2
extern int32_t CursorCol;  // 1..81; 81 = wrap pending
extern int32_t CursorRow;  // 1..24
extern int32_t ScrollTop;
extern int32_t ScrollBottom;
extern bool CursorVisible;
extern bool InsertMode;
extern bool SkipTextDraw;  // backlog: glyphs are not drawn, the shadow is kept
extern uint8_t ScreenText[ScreenRows][ScreenCols];  // [row-1][col-1]

// Set by start-up before the first drawing call: the cursor label, whose size
// is the character cell and whose Tag is the cursor-moved flag, and the text
// layer's canvas, whose font name and size are the screen font. A canvas
// other than the last one used is taken to be a fresh, black bitmap. While
// either is null, the routines keep the cursor and ScreenText and draw
// nothing.
extern TControl* CellLabel;
extern TCanvas* TextCanvas;

extern const uint16_t Cp437Glyphs[129];  // Unicode for the bytes 0x7F..0xFF

// Draws byte Ch in cell (Col, Row) in CurAttr's colours and style and records
// it in ScreenText ('?' for bytes outside 0x20..0x7E); 0x7F..0xFF show their
// Cp437Glyphs picture. The whole cell takes the background and the glyph's
// ink is kept inside the cell, so a font whose glyphs are larger than the
// cell leaves no fragments on its neighbours. With SkipTextDraw on, the
// cell's pixels stay as they were. Sets the canvas font colour and style and
// the brush colour. Cells outside the grid are neither drawn nor recorded.
// Does not move the cursor.
void DrawCharAt(int32_t Col, int32_t Row, uint8_t Ch);

// Moves the cursor, clamping to 1..80 and 1..24; -1 keeps that coordinate.
// Sets CellLabel->Tag to 1 and shows the label while CursorVisible is on and
// no paste runs.
void SetCursorPos(int32_t Col, int32_t Row);

// The cursor moved or had text written at it: sets CellLabel->Tag to 1 for
// the blink and shows the label while CursorVisible is on and no paste runs.
void MarkCursorMoved();

// Blanks the cells of the rectangle with corners (X1, Y1) and (X2, Y2), both
// included, in any order, clamped to the grid, in Palette[CurAttr.Bg].
void ClearTextArea(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

// Scrolls the rectangle one row up (Dir 1) or down (Dir -1); the row that
// comes free is blanked in Palette[CurAttr.Bg]. Any other Dir shows a message
// and changes nothing.
void ScrollTextArea(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Dir);

// Shifts cells X1..X2 of Row one column right (Dir 1, insert; cell X2 is
// lost) or left (Dir -1, delete); the cell that comes free is blanked. Any
// other Dir shows a message and changes nothing.
void ShiftTextLine(int32_t X1, int32_t X2, int32_t Row, int32_t Dir);

// Brings the text bitmap up to date with everything drawn so far and marks
// its changed rectangle for repainting; cheap when nothing changed. Call it
// before painting or reading the bitmap's pixels. Glyphs
// are rendered once per byte and style and cached until the canvas font
// (name, size) or the cell size changes.
void UpdateTextBitmap();

}  // namespace vistrel
