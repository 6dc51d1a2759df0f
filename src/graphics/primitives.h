#pragma once
// Drawing on the graphics layer: the transparent bitmap above the text, where
// black (0) is the transparent colour, so clearing paints black and drawing in
// black erases. Coordinates are bitmap pixels, (0, 0) top left. No primitive
// checks its arguments or reports an error: whatever falls outside the bitmap
// is clipped, and every 32-bit value is safe and costs at most one pass over
// the bitmap.
//
// The ink (GraphicsCanvas->Pen: colour and width) and the pen position
// (GraphicsCanvas->PenPos) live in the canvas and persist between calls; only
// GraphicsInk changes the ink and only GraphicsLine, GraphicsMoveTo and
// GraphicsDrawTo move the pen. The primitives that fill leave the brush black.
// Showing the layer and repainting it are not done here.
//
// Window thread only.
#include <cstdint>

#include "platform/graphics.h"

namespace vistrel {

// The canvas of the graphics bitmap (Image2's picture), set by window creation
// before the first call. While it is null every primitive does nothing and the
// size is 0 by 0.
extern TCanvas* GraphicsCanvas;

int32_t GraphicsWidth();
int32_t GraphicsHeight();

// Paints columns X1..X2 and rows Y1..Y2 (inclusive) black when X1 < X2 and
// Y1 < Y2; reversed or equal corners paint nothing. The whole layer is
// GraphicsClear(0, 0, GraphicsWidth(), GraphicsHeight()).
void GraphicsClear(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

// Pen colour R + 256 G + 65536 B with each part clamped to 0..255; pen width
// Width as given (1 or less draws one-pixel lines).
void GraphicsInk(int32_t R, int32_t G, int32_t B, int32_t Width);

// Moves the pen to (X1, Y1) and draws to (X2, Y2); the pen stays at the end.
void GraphicsLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2);

// One pixel in the pen colour, whatever the pen width.
void GraphicsPlot(int32_t X, int32_t Y);

// The arc of the ellipse inscribed in the box (X1, Y1)-(X2, Y2), clockwise on
// screen from compass bearing A1 to bearing A2 (degrees, 0 up, 90 right); the
// whole ellipse when the two bearings give the same direction (45 and 45, 0
// and 360). Not filled. Non-finite bearings draw nothing.
void GraphicsArc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, float A1, float A2);

// Border flood fill from (X, Y): the four-connected region of pixels that are
// not of the pen colour becomes the pen colour; pixels of the pen colour and
// the bitmap's edges bound it.
void GraphicsFill(int32_t X, int32_t Y);

void GraphicsMoveTo(int32_t X, int32_t Y);
// Draws from the pen position to (X, Y); the pen stays there.
void GraphicsDrawTo(int32_t X, int32_t Y);

// Moves the contents of the rectangle with corners (X1, Y1)-(X2, Y2) (edges as
// in GraphicsClear) by DX to the right and DY down inside it, as one block
// move, and paints the vacated strips black. Pixels moved out of the rectangle
// are lost. A shift of (0, 0) changes nothing.
void GraphicsScroll(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t DX, int32_t DY);

}  // namespace vistrel
