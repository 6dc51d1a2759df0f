#include "input/hot_keys.h"

#include <sys/ioctl.h>
#include <termios.h>

#include <algorithm>
#include <initializer_list>
#include <string_view>

#include "common/types.h"
#include "graphics/commands.h"
#include "graphics/primitives.h"
#include "input/paste.h"
#include "platform/dialogs.h"
#include "serial/comm_port.h"
#include "terminal/char_output.h"
#include "terminal/screen.h"

namespace vistrel {

THotKeyWindow HotKeyWindow;

namespace {

constexpr TShiftState kModifiers = ssShift | ssAlt | ssCtrl;

bool Online() {
  return CommPort.State == PortOnline;
}

// The pieces one after the other. Appending to one string, rather than
// adding a literal to a temporary string, also keeps GCC 12's -O3 from a
// false -Wrestrict report inside std::string.
std::string Joined(std::initializer_list<std::string_view> Pieces) {
  std::string s;
  for (std::string_view p : Pieces) s.append(p);
  return s;
}

void Run(const std::function<void()>& Hook) {
  if (Hook) Hook();
}

// The kernel keeps the modem lines; a pty or a port that has none refuses the
// request, which is of no interest to the user.
void ModemLines(unsigned long Request, int32_t Bits) {
  if (!Online()) return;
  (void)::ioctl(CommPort.Handle, Request, &Bits);
}

void SendBreak() {
  if (!Online()) return;
  // The kernel would first send all queued output, however long that takes,
  // and a break is what stops a runaway paste or program; it cuts the output
  // off anyway. 0 asks for the kernel's standard break of a quarter to half a
  // second.
  DiscardCommOutput();
  (void)::ioctl(CommPort.Handle, TCSBRK, 0);
}

void ShowBellVolume(uint8_t Volume) {
  BellVolume = Volume;
  THotKeyWindow& w = HotKeyWindow;
  if (w.LayerPanel && w.Overlay && w.MoveOverlay)
    w.MoveOverlay((w.LayerPanel->Width - w.Overlay->Width) / 2,
                  (w.LayerPanel->Height - w.Overlay->Height) / 2);
  if (w.SetOverlayCaption) w.SetOverlayCaption(BellVolumeCaption(Volume));
  if (w.Overlay) {
    w.Overlay->Show();
    w.Overlay->Tag = BellOverlayMs;
  }
  // One tone at the new volume; a tone that is playing uses this count up,
  // and bells still queued are dropped.
  BellCount = 1;
}

void ConnectOrDisconnect() {
  if (Online())
    CloseCommPort();
  else if (!CommPort.PortName.empty())
    Run(HotKeyWindow.Reconnect);
}

void DoubleBuffering(bool On) {
  if (HotKeyWindow.SetDoubleBuffered) HotKeyWindow.SetDoubleBuffered(On);
  ShowMessage(FrameMessage({On ? "Double Buffering is ON" : "Double Buffering is OFF"}));
}

void ShowInfoBox() {
  TInfoBox info;
  if (HotKeyWindow.ScreenFontName) info.FontName = HotKeyWindow.ScreenFontName();
  if (CellLabel) {
    info.CellWidth = CellLabel->Width;
    info.CellHeight = CellLabel->Height;
  }
  info.Online = Online();
  if (info.Online && HotKeyWindow.TimeSince) {
    info.ConnectedFor = HotKeyWindow.TimeSince(ConnectTime);
    info.SinceRx = HotKeyWindow.TimeSince(LastRxTime);
    info.SinceTx = HotKeyWindow.TimeSince(LastTxTime);
  }
  info.LastPasteMs = LastPasteDuration;
  ShowMessage(InfoBoxText(info));
}

bool AltHotKey(uint16_t Key) {
  switch (Key) {
    case 0x31: ModemLines(TIOCMBIS, ModemDTR); return true;
    case 0x32: ModemLines(TIOCMBIC, ModemDTR); return true;
    case 0x33: ModemLines(TIOCMBIS, ModemRTS); return true;
    case 0x34: ModemLines(TIOCMBIC, ModemRTS); return true;
    case 'A': DropReceivedBytes(); return true;
    case 'B': SendBreak(); return true;
    case 'C': ClearGraphicsLayer(); return true;
    case 'D': ClearTextArea(1, 1, ScreenCols, ScreenRows); return true;
    case 'L': ToggleLogging(); return true;
    case 'M': Run(HotKeyWindow.OpenPopupMenu); return true;
    case 'P': Run(HotKeyWindow.PasteFromClipboard); return true;
    case 'R': Run(HotKeyWindow.ResetTerminal); return true;
    case 'U': CursorVisible = !CursorVisible; return true;
    case 'Z': CancelPaste(); return true;  // the last paste's duration stays
    case VK_OEM_COMMA: ShowBellVolume(BellVolumeDown(BellVolume)); return true;
    case VK_OEM_PERIOD: ShowBellVolume(BellVolumeUp(BellVolume)); return true;
    default: return false;
  }
}

bool CtrlHotKey(uint16_t Key) {
  switch (Key) {
    case VK_SPACE: ConnectOrDisconnect(); return true;
    case 0x31: DoubleBuffering(false); return true;
    case 0x32: DoubleBuffering(true); return true;
    case 0x38: ShowInfoBox(); return true;
    default: return false;
  }
}

}  // namespace

bool HandleHotKey(uint16_t Key, TShiftState Shift) {
  switch (Shift & kModifiers) {
    case ssAlt: return AltHotKey(Key);
    case ssCtrl: return CtrlHotKey(Key);
    default: return false;
  }
}

void ClearGraphicsLayer() {
  GraphicsClear(0, 0, GraphicsWidth(), GraphicsHeight());
  if (GraphicsImage) GraphicsImage->Hide();
}

void DropReceivedBytes() {
  RxBuffer.Head = RxBuffer.Tail;
}

uint8_t BellVolumeDown(uint8_t Volume) {
  return Volume > 5 ? Volume - 5 : 0;
}

uint8_t BellVolumeUp(uint8_t Volume) {
  return std::min<int>(Volume + 5, 100);
}

std::string BellVolumeCaption(uint8_t Volume) {
  // A volume above 100 (the settings file does not limit it) still draws 20.
  const int marks = std::min<int>(Volume / 5, 20);
  return "BELL volume:\r" + std::string(marks, '|') + std::string(20 - marks, '-');
}

void ToggleLogging() {
  if (Logging) {
    LogClose();  // a failing close leaves nothing to tell the user
    return;
  }
  if (!LogOpen(LogFile.Name(), true)) ShowMessage(AppendFailedMessage());
}

std::string AppendFailedMessage() {
  return FrameMessage({"Failed to append to log file"});
}

std::string InfoBoxText(const TInfoBox& Info) {
  const std::string w = std::to_string(Info.CellWidth), h = std::to_string(Info.CellHeight);
  std::vector<std::string> lines = {"", Info.FontName, "", Joined({"(", w, " x ", h, ")"})};
  if (Info.Online) {
    const std::string seconds = std::to_string(Info.LastPasteMs / 1000),
                      tenths = std::to_string(Info.LastPasteMs % 1000 / 100);
    lines.insert(lines.end(), {"", Joined({"connected for ", Info.ConnectedFor}),
                               Joined({"last RxD was ", Info.SinceRx, " ago"}),
                               Joined({"last TxD was ", Info.SinceTx, " ago"}), "",
                               Joined({"last paste took ", seconds, ".", tenths, " seconds"})});
  }
  return FrameMessage(lines);
}

}  // namespace vistrel
