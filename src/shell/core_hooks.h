#pragma once
// Where the window meets the core. The terminal, graphics and input code reach
// the window only through hooks (CellLabel, TextCanvas, GraphicsCanvas,
// GraphicsImage, Image1.OnBeforePaint, CopyView, CloseCopyView, HotKeyWindow,
// HotKeys); every one of them is set here, together with the layer bitmaps
// the canvases point at. Window thread only.
#include "platform/graphics.h"

namespace vistrel {

class TForm1;

// Gives the text layer (Image1) and the graphics layer (Image2) of Form fresh
// black bitmaps of 80 x 24 cells of CellWidth x CellHeight pixels, sizes both
// images to them and points TextCanvas and GraphicsCanvas at their canvases.
// The text canvas takes Font; the graphics canvas takes the pen of the bitmap
// it replaces, so the ink stays (the default pen when there was none). The
// drawing routines take a canvas they have not seen for a new black layer and
// drop what they cached for the old cell. Nothing else of the window moves.
void BuildScreenLayers(TForm1& Form, const TFont& Font, int CellWidth, int CellHeight);

// The hooks that need the layers, so BuildScreenLayers comes first:
// CellLabel becomes the cursor label, GraphicsImage the graphics image, and
// the text layer's bitmap is brought up to date before it is painted.
// Called once, by start-up.
void ConnectLayerHooks(TForm1& Form);

// The hooks that need only the window's components: the copy view and how it
// closes, the hot keys and the window actions they reach (HotKeyWindow).
// Called by the TForm1 constructor.
void ConnectWindowHooks(TForm1& Form);

// Empties HotKeyWindow, whose actions hold the window. Called by ~TForm1.
void DisconnectWindowHooks();

}  // namespace vistrel
