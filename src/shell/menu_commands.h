#pragma once
// The display and maintenance commands of the popup menu: screen font, font
// colour with the black-and-white swap, dimming, the clear and reset items,
// diagnostics and exit. The handlers themselves are members of TForm1
// (MenuItem5Click ... MenuItem10Click, defined in menu_commands.cpp); what
// they compute is here, free of the window, so it can be checked on its own.
// Window thread only.
#include <cstdint>
#include <string>

#include "platform/graphics.h"

namespace vistrel {

class TForm1;

// Gives the menu items of these commands and of the popup/log/copy-view
// commands their handlers. Called once by the TForm1 constructor.
void ConnectMenuCommands(TForm1& Form);

// Font colour N (1..8, the order of the submenu; 8 is "swap B/W"): undoes a
// swap in force, sets DefaultFg and CurAttr.Fg (7 for N = 8) and swaps
// entries 0 and 15 of Palette again for N = 8. Returns true when Palette[0]
// changed, so that the frame must take it as its colour. N outside 1..8
// changes nothing.
bool SetFontColour(int32_t N);

// What a chosen font of cell CellW x CellH would need. The window keeps
// everything round the text area (its size now minus the text bitmap's) and
// takes a text area of 80 x 24 new cells; it fits when that is no larger than
// the work area (equal fits).
struct TFontFit {
  bool TooSmall = false;  // cells narrower than 8 pixels cannot be read
  bool TooLarge = false;
  int NeedWidth = 0, NeedHeight = 0;
};
TFontFit CheckFontFit(int CellW, int CellH, int WindowW, int WindowH, int BitmapW, int BitmapH,
                      int HaveW, int HaveH);

std::string FontTooSmallMessage();
std::string FontTooLargeMessage(int NeedW, int NeedH, int HaveW, int HaveH);

// Steps 4 to 10 of the font command for a font the user accepted: measures
// the cell the cursor label takes with Font (no style, red), refuses a cell
// too narrow or a window too large for the work area with a message and the
// old font back on the label, and otherwise lays the window out for the new
// cell (fresh layers through BuildScreenLayers, the graphics ink kept; panel,
// frame, window, locked size) and resets the terminal. The reset drops what
// was waiting in RxBuffer when the command began, but not what the port
// delivered after its write index stood at ReceivedSince (RxBuffer.Head when
// the command began): that is shown in the new font, in order, as what the
// kernel still holds is. Returns true when the font was taken. The caller
// holds the timers, so that nothing is taken out of the ring meanwhile.
bool ApplyScreenFont(TForm1& Form, const TFont& Font, uint32_t ReceivedSince);

}  // namespace vistrel
