#pragma once
// Hot keys: Alt or Ctrl combinations, acted on when the key is released, that
// control the modem lines and break, connect and disconnect, clear and reset
// the layers, toggle the cursor and the log, paste and cancel, open the popup
// menu, set the bell volume, switch double buffering and show the
// information box. Window thread only.
//
// The core holds the logic; the few things only the window can do (move the
// bell overlay, open the popup menu, reconnect, start a paste, reset the
// terminal...) reach it through THotKeyWindow, which the window fills in at
// creation. A hook left empty makes its key do nothing.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/controls.h"
#include "platform/keys.h"

namespace vistrel {

struct THotKeyWindow {
  TControl* LayerPanel = nullptr;  // Panel1: the overlay is centred on it
  TControl* Overlay = nullptr;     // Panel2: the bell-volume overlay, Tag is its countdown
  std::function<void(int Left, int Top)> MoveOverlay;
  std::function<void(const std::string& Caption)> SetOverlayCaption;  // Label9
  std::function<void(bool On)> SetDoubleBuffered;                     // Panel1
  std::function<std::string()> ScreenFontName;                        // VTcursor's font
  std::function<void()> OpenPopupMenu;                                // PopupMenu1 at the pointer
  std::function<void()> Reconnect;           // CONNECT to the saved port, no dialog
  std::function<void()> PasteFromClipboard;  // ignored there while a paste runs
  std::function<void()> ResetTerminal;
  // The elapsed time since a stamp as the information box words it.
  std::function<std::string(uint64_t Stamp)> TimeSince;
};
extern THotKeyWindow HotKeyWindow;

// Modem-line bits for TIOCMBIS / TIOCMBIC.
constexpr int32_t ModemDTR = 2;  // TIOCM_DTR
constexpr int32_t ModemRTS = 4;  // TIOCM_RTS

// How long the bell overlay shows after a volume key, in milliseconds.
constexpr int32_t BellOverlayMs = 3000;

// Step 4 of key-up. Acts when Key is released with Alt alone or Ctrl alone
// (Shift, Alt and Ctrl compared; other members of Shift ignored). Returns true
// when Key is a hot key of that modifier, whether or not it found anything to
// do (an offline Alt+1 is still a hot key); false leaves the key alone. Sends
// nothing to the device. Modem-line and break requests ignore the result of
// ioctl; a failed reopen of the log shows AppendFailedMessage.
bool HandleHotKey(uint16_t Key, TShiftState Shift);

// Shared with the clear/reset menu items: blanks the graphics layer and hides
// it; drops every received byte not yet shown.
void ClearGraphicsLayer();
void DropReceivedBytes();

// The bell-volume steps: down by 5 to no less than 0, up by 5 to at most 100.
uint8_t BellVolumeDown(uint8_t Volume);
uint8_t BellVolumeUp(uint8_t Volume);
// "BELL volume:\r" and a bar of 20 marks, Volume / 5 of them "|".
std::string BellVolumeCaption(uint8_t Volume);

// Alt+L: stops logging while it runs; otherwise appends to the last chosen
// log file, or shows AppendFailedMessage when that is not possible.
void ToggleLogging();
std::string AppendFailedMessage();

// The information box's text. Online adds the connection's times and the
// last paste's duration; the Since* texts are ready-worded durations.
struct TInfoBox {
  std::string FontName;
  int32_t CellWidth = 0, CellHeight = 0;
  bool Online = false;
  std::string ConnectedFor, SinceRx, SinceTx;
  uint64_t LastPasteMs = 0;
};
std::string InfoBoxText(const TInfoBox& Info);

}  // namespace vistrel
