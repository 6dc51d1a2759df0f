#pragma once
// The 80 x 24 text screen: cursor, attributes, scroll region, the character
// shadow and the drawing routines. Window thread only.
#include <cstdint>

#include "common/types.h"
#include "platform/controls.h"
#include "platform/graphics.h"

namespace vistrel {

extern TTextAttributes CurAttr;
extern int32_t DefaultFg;
extern int32_t DefaultBg;
extern int32_t DimMode;
extern int32_t CursorCol;  // 1..81; 81 = wrap pending
extern int32_t CursorRow;  // 1..24
extern int32_t ScrollTop;
extern int32_t ScrollBottom;
extern bool CursorVisible;
extern bool InsertMode;
extern bool SkipTextDraw;
extern uint8_t ScreenText[ScreenRows][ScreenCols];  // [row-1][col-1]

// Set by start-up before the first drawing call: the cursor label, whose size
// is the character cell, and the text layer's canvas.
extern TControl* CellLabel;
extern TCanvas* TextCanvas;

extern const uint16_t Cp437Glyphs[129];  // bytes 0x7F..0xFF

void DrawCharAt(int32_t Col, int32_t Row, uint8_t Ch);
void SetCursorPos(int32_t Col, int32_t Row);
void ClearTextArea(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);
void ScrollTextArea(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Dir);
void ShiftTextLine(int32_t X1, int32_t X2, int32_t Row, int32_t Dir);

}  // namespace vistrel
