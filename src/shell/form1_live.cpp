// The handlers of TForm1 that make it a working terminal: the status tick with
// the receive loop, the render pump, the device watchdog, CONNECT and
// DISCONNECT, and the three key events.
#include <algorithm>
#include <string>

#include "common/types.h"
#include "input/keyboard.h"
#include "input/paste.h"
#include "platform/clock.h"
#include "platform/std_dialogs.h"
#include "serial/comm_port.h"
#include "shell/connect.h"
#include "shell/form1.h"
#include "shell/rx_pump.h"
#include "shell/status_line.h"
#include "shell/time_routines.h"
#include "terminal/char_output.h"
#include "terminal/screen.h"

namespace vistrel {

namespace {

// The tick runs up to 67 times a second: a label is only touched when its text
// changes, so nothing is repainted for nothing.
bool SetCaptionIfChanged(TLabel& L, const std::string& Text) {
  if (L.Caption() == Text) return false;
  L.SetCaption(Text);
  return true;
}

void SetColorIfChanged(TVisualControl& C, TColor Color) {
  if (C.Color() != Color) C.SetColor(Color);
}

}  // namespace

void TForm1::WireLiveHandlers() {
  Timer1.OnTimer = [this](TObject* s) { Timer1Timer(s); };
  Timer2.OnTimer = [this](TObject* s) { Timer2Timer(s); };
  Timer4.OnTimer = [this](TObject* s) { Timer4Timer(s); };
  MenuItem1A.OnClick = [this](TObject* s) { MenuItem1AClick(s); };
  MenuItem1B.OnClick = [this](TObject* s) { MenuItem1BClick(s); };
  OnKeyPress = [this](TObject* s, char& k) { FormKeyPress(s, k); };
  OnKeyDown = [this](TObject* s, uint16_t& k, TShiftState sh) { FormKeyDown(s, k, sh); };
  OnKeyUp = [this](TObject* s, uint16_t& k, TShiftState sh) { FormKeyUp(s, k, sh); };
}

void TForm1::Timer1Timer(TObject*) {
  ShowTypingCase();
  TrackPointer();
  BlinkCursor();
  FollowConnectionInCaption();
  UpdateStatusFields();
  PlaceCursorBlock();
  HideBellOverlayWhenDue();

  // Then everything the port has delivered goes into the ring; a port the
  // main loop just saw quiet is not asked again.
  const int32_t state = CommPort.State;
  const bool received = !Timer1.WakeFdQuiet() && ReceiveLoop() != 0;
  if (received || CommPort.State != state) return;
  DozeUntilSomethingChanges();
}

// The block shows the case typing gives: red lower, lime upper. Its caption
// is drawn in its own colour, so it shows as a solid cell.
void TForm1::ShowTypingCase() {
  const bool shift = GetKeyState(VK_SHIFT) < 0;
  const bool caps = GetKeyState(VK_CAPITAL) != 0;
  SetColorIfChanged(VTcursor, CursorBlockColor(shift, caps));
  if (VTcursor.Font().Color != VTcursor.Color()) VTcursor.SetFontColor(VTcursor.Color());
}

// The pointer is polled, whether or not the window gets its events.
void TForm1::TrackPointer() {
  const TPoint p = Image1.ScreenToClient(MouseCursorPos());
  Label8.SetVisible(p.X >= 0 && p.X < Image1.Width && p.Y >= 0 && p.Y < Image1.Height);
}

// Visibility changes only at the two phase changes of a second.
void TForm1::BlinkCursor() {
  bool visible = false;
  if (BlinkStep(GetTickCount64(), VTcursor.Tag, CursorVisible && !PasteRunning(), visible)) {
    VTcursor.SetVisible(visible);
  }
}

void TForm1::FollowConnectionInCaption() {
  std::string caption, title;
  if (CaptionStep(caption, title)) {
    SetCaption(caption);
    Application.SetTitle(title);
  }
}

// Last character, cursor, last key, the times since the last receive and
// send (shown only while connected), ring use, online, logging, what is left
// to paste and the cell under the pointer.
void TForm1::UpdateStatusFields() {
  const bool connected = CommPort.State != PortOffline;
  SetCaptionIfChanged(Label1, CursorStatusText(LastRxChar, CursorRow, CursorCol, LastKey));
  SetCaptionIfChanged(Label2, ElapsedText(TicksSince(LastRxTime)));
  Label2.SetVisible(connected);
  SetCaptionIfChanged(Label3, ElapsedText(TicksSince(LastTxTime)));
  Label3.SetVisible(connected);

  // Ring use; its colour follows only a change of its text.
  const int32_t percent = RxUsePercent(RxBufferUsed());
  UpdateSkipTextDraw(percent);
  if (SetCaptionIfChanged(Label4, RxUseText(percent))) Label4.SetColor(RxUseColor(percent));

  Label5.SetVisible(connected);
  Label6.SetVisible(Logging);
  if (SetCaptionIfChanged(Label7, PasteLeftText(PasteBuffer.Len, PasteBuffer.Pos))) {
    Label7.SetColor(PasteLeftColor(TicksSince(LastEscTime)));
  }
  Label7.SetVisible(PasteRunning());
  SetCaptionIfChanged(Label8, MouseCellText(MouseCol, MouseRow));
}

// A pending wrap shows in column 80.
void TForm1::PlaceCursorBlock() {
  const int top = CursorBlockTop(CursorRow, VTcursor.Height);
  const int left = CursorBlockLeft(CursorCol, VTcursor.Width);
  if (top != VTcursor.Top) VTcursor.SetTop(top);
  if (left != VTcursor.Left) VTcursor.SetLeft(left);
}

void TForm1::HideBellOverlayWhenDue() {
  if (BellOverlayStep(Panel2.Tag, static_cast<int32_t>(Timer1.Interval()))) {
    Panel2.Hide();
    Panel2.SetBounds(0, 0, Panel2.Width, Panel2.Height);
  }
}

// Called when the receive loop found nothing and the port kept its state.
// Nothing waits: the fields now change only with time, or when the port or
// the user does something. Until then the tick sleeps; an idle terminal
// would otherwise wake 67 times a second for nothing.
void TForm1::DozeUntilSomethingChanges() {
  if (RxBufferUsed() != 0 || PasteRunning() || Panel2.Tag != 0) return;
  int64_t quiet = MsUntilBlinkChange(GetTickCount64());
  if (CommPort.State != PortOffline) {
    for (uint64_t stamp : {LastRxTime, LastTxTime}) {
      const int64_t next = MsUntilElapsedTextChange(TicksSince(stamp));
      if (next >= 0) quiet = std::min(quiet, next);
    }
  }
  Timer1.Doze(static_cast<uint32_t>(quiet), CommPort.State == PortOnline ? CommPort.Handle : -1);
}

void TForm1::Timer2Timer(TObject*) {
  // A pass that rendered something must wake the status tick.
  const bool idle = RxBufferUsed() == 0;
  RenderPump();
  if (idle) Timer2.Doze(TTimer::UntilWoken);
}

void TForm1::Timer4Timer(TObject*) {
  const int32_t state = CommPort.State;
  WatchdogCheck();
  if (CommPort.State == state) Timer4.Doze(0);
}

void TForm1::MenuItem1AClick(TObject* Sender) {
  PreparePortPrompt();
  if (Sender != nullptr) {
    ApplicationProperties1Deactivate(this);
    std::string text = PortPrompt;
    const bool ok = InputQuery(ConnectCaption, ConnectPrompt, text);
    ApplicationProperties1Activate(this);
    if (!ok) return;
    PortPrompt = text;
  }
  ConnectToPrompt();
}

void TForm1::MenuItem1BClick(TObject*) {
  Disconnect();
}

void TForm1::FormKeyPress(TObject*, char& Key) {
  vistrel::FormKeyPress(static_cast<uint8_t>(Key));
}

void TForm1::FormKeyDown(TObject*, uint16_t& Key, TShiftState Shift) {
  vistrel::FormKeyDown(Key, Shift);
}

void TForm1::FormKeyUp(TObject*, uint16_t& Key, TShiftState Shift) {
  vistrel::FormKeyUp(Key, Shift);
}

}  // namespace vistrel
