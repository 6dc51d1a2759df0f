// The window's paste commands, paste clock, panel mouse events, wheel and the
// RESET terminal item, wired to the input subsystem.
#include "input/mouse.h"
#include "input/paste.h"
#include "platform/std_dialogs.h"
#include "shell/form1.h"
#include "terminal/csi.h"

namespace vistrel {

void TForm1::WireInputHandlers() {
  MenuItem4A1.OnClick = [this](TObject* s) { MenuItem4A1and2Click(s); };
  MenuItem4A2.OnClick = MenuItem4A1.OnClick;
  MenuItem4B.OnClick = [this](TObject* s) { MenuItem4BClick(s); };
  Timer3.OnTimer = [this](TObject* s) { Timer3Timer(s); };
  Panel1.OnMouseMove = [this](TObject* s, TShiftState k, int x, int y) {
    Panel1MouseMove(s, k, x, y);
  };
  Panel1.OnMouseDown = [this](TObject* s, TMouseButton b, TShiftState k, int x, int y) {
    Panel1MouseDown(s, b, k, x, y);
  };
  Panel1.OnMouseUp = [this](TObject* s, TMouseButton b, TShiftState k, int x, int y) {
    Panel1MouseUp(s, b, k, x, y);
  };
  OnMouseWheel = [this](TObject* s, TShiftState k, int d, TPoint p, bool& h) {
    FormMouseWheel(s, k, d, p, h);
  };
}

void TForm1::MenuItem4A1and2Click(TObject* Sender) {
  if (PasteRunning()) return;  // before any dialog opens
  std::string s;
  if (Sender == &MenuItem4A1)
    s = ClipboardAsText();
  else if (Sender == &MenuItem4A2 && OpenDialog1.Execute())
    LoadPasteFile(OpenDialog1.FileName, s);
  StartPaste(s);
}

void TForm1::MenuItem4BClick(TObject*) {
  CancelPaste();
}

void TForm1::Timer3Timer(TObject*) {
  // Without a paste the clock has nothing to do until one starts, which only
  // the user's own action can do.
  const bool idle = !PasteRunning();
  auto interval = static_cast<int32_t>(Timer3.Interval());
  PasteClockTick(interval);
  Timer3.SetInterval(static_cast<uint32_t>(interval));
  if (idle && !PasteRunning()) Timer3.Doze(TTimer::UntilWoken);
}

// The cell size is the cursor label's, which a font change keeps equal to
// the text layer's cell.
void TForm1::Panel1MouseMove(TObject*, TShiftState, int X, int Y) {
  MouseMoveEvent(X, Y, VTcursor.Width, VTcursor.Height);
}

void TForm1::Panel1MouseDown(TObject*, TMouseButton Button, TShiftState Shift, int X, int Y) {
  MouseButtonEvent(MouseMode, true, Button == TMouseButton::mbLeft,
                   MouseModifierValue(Shift & ssShift, Shift & ssAlt, Shift & ssCtrl), X, Y,
                   VTcursor.Width, VTcursor.Height);
}

void TForm1::Panel1MouseUp(TObject*, TMouseButton Button, TShiftState Shift, int X, int Y) {
  MouseButtonEvent(MouseMode, false, Button == TMouseButton::mbLeft,
                   MouseModifierValue(Shift & ssShift, Shift & ssAlt, Shift & ssCtrl), X, Y,
                   VTcursor.Width, VTcursor.Height);
}

void TForm1::FormMouseWheel(TObject*, TShiftState Shift, int WheelDelta, TPoint, bool& Handled) {
  MouseWheelEvent(WheelDelta, Shift & ssShift, Memo1.Visible(), Handled);
}

}  // namespace vistrel
