#include "shell/menu_commands.h"

#include <array>

#include "common/types.h"
#include "input/hot_keys.h"
#include "platform/dialogs.h"
#include "shell/core_hooks.h"
#include "shell/form1.h"
#include "shell/palette_file.h"
#include "shell/reset.h"
#include "shell/rx_pump.h"
#include "terminal/screen.h"

namespace vistrel {

namespace {

constexpr int kMinCellWidth = 8;

// The position of Sender among Items, or -1.
template <size_t N>
int ItemIndex(const std::array<TMenuItem*, N>& Items, TObject* Sender) {
  for (size_t i = 0; i < N; ++i) {
    if (Items[i] == Sender) return static_cast<int>(i);
  }
  return -1;
}

void SetTimers(TForm1& Form, bool On) {
  for (TTimer* t : {&Form.Timer1, &Form.Timer2, &Form.Timer3, &Form.Timer4}) t->SetEnabled(On);
}

// The receive loop alone, taking only what the ring has room for; a tick
// that found nothing sleeps until the port has data or the program does
// something. Nothing renders meanwhile, so a full ring stays full until the
// dialog closes: the data waiting at the port must not wake it for nothing.
void ReceiveOnlyTick(TTimer& Timer) {
  const int32_t state = CommPort.State;
  if (ReceiveWhileRoom() != 0 || CommPort.State != state) return;
  const bool watch = state == PortOnline && RxBufferRoom() != 0;
  Timer.Doze(TTimer::UntilWoken, watch ? CommPort.Handle : -1);
}

}  // namespace

bool SetFontColour(int32_t N) {
  if (N < 1 || N > 8) return false;
  bool frame = false;
  if (SwapBW) {
    SwapPaletteBW(Palette);
    SwapBW = false;
    frame = true;
  }
  DefaultFg = N < 7 ? N : 7;
  CurAttr.Fg = DefaultFg;
  if (N == 8) {
    SwapPaletteBW(Palette);
    SwapBW = true;
    frame = true;
  }
  return frame;
}

TFontFit CheckFontFit(int CellW, int CellH, int WindowW, int WindowH, int BitmapW, int BitmapH,
                      int HaveW, int HaveH) {
  TFontFit f;
  f.TooSmall = CellW < kMinCellWidth;
  f.NeedWidth = WindowW - BitmapW + CellW * ScreenCols;
  f.NeedHeight = WindowH - BitmapH + CellH * ScreenRows;
  f.TooLarge = f.NeedWidth > HaveW || f.NeedHeight > HaveH;
  return f;
}

std::string FontTooSmallMessage() {
  return FrameMessage({"Selected font size is too small"});
}

std::string FontTooLargeMessage(int NeedW, int NeedH, int HaveW, int HaveH) {
  auto size = [](int W, int H) {
    return std::to_string(W) + " x " + std::to_string(H) + " pixels";
  };
  return FrameMessage({"Selected font size is too large", "", "need: " + size(NeedW, NeedH),
                       "have: " + size(HaveW, HaveH)});
}

bool ApplyScreenFont(TForm1& Form, const TFont& Font, uint32_t ReceivedSince) {
  TLabel& cursor = Form.VTcursor;
  const TFont old_font = cursor.Font();
  const int old_w = cursor.Width, old_h = cursor.Height;

  TFont font = Font;
  font.Style = 0;
  font.Color = clRed;
  cursor.SetBounds(0, 0, old_w, old_h);
  cursor.SetFont(font);
  cursor.Show();
  Application.ProcessMessages();
  cursor.Hide();
  // The label sizes itself in the layout pass only while its automatic
  // sizing is on; measuring here gives the same cell either way.
  const TPoint cell = cursor.MeasureCaption();
  cursor.SetBounds(0, 0, cell.X, cell.Y);
  const int cw = cell.X, ch = cell.Y;

  const TBitmap& text_now = *Form.Image1.Bitmap();
  const TRect work = Form.MonitorWorkarea();
  const int have_w = work.Right - work.Left, have_h = work.Bottom - work.Top;
  const TFontFit fit = CheckFontFit(cw, ch, Form.Width, Form.Height, text_now.Width(),
                                    text_now.Height(), have_w, have_h);
  if (fit.TooSmall || fit.TooLarge) {
    ShowMessage(fit.TooSmall ? FontTooSmallMessage()
                             : FontTooLargeMessage(fit.NeedWidth, fit.NeedHeight, have_w, have_h));
    cursor.SetFont(old_font);
    cursor.SetBounds(0, 0, old_w, old_h);
    return false;
  }

  Form.SetConstraints({});
  Application.ProcessMessages();
  BuildScreenLayers(Form, font, cw, ch);
  const int w = cw * ScreenCols, h = ch * ScreenRows;
  if (Form.Image3.Visible()) Form.Image3.SetLeft(w - Form.Image3.Width);
  Form.Panel1.SetBounds(Form.Panel1.Left, Form.Panel1.Top, w, h);
  Form.Shape1.SetBounds(Form.Shape1.Left, Form.Shape1.Top, w + 4, h + 4);
  Form.SetBounds(Form.Left, Form.Top, fit.NeedWidth, fit.NeedHeight);
  Form.SetConstraints({fit.NeedWidth, fit.NeedWidth, fit.NeedHeight, fit.NeedHeight});
  // What the port delivered since the command began came while the dialog
  // was open, and would still wait in the kernel had the port not been read
  // meanwhile: it stays in the ring and is shown in the new font. The reset
  // empties the ring by moving its write index back, so those bytes are still
  // in place.
  const uint32_t received_to = RxBuffer.Head;
  ResetTerminal();
  RxBuffer.Tail = ReceivedSince;
  RxBuffer.Head = received_to;
  return true;
}

void TForm1::MenuItem5Click(TObject*) {
  // Nothing is rendered, pasted or watched while the cell changes.
  SetTimers(*this, false);
  const uint32_t received_since = RxBuffer.Head;
  {
    // But the port is still read into the ring, for as long as the user
    // keeps the dialog or its messages open: a real port holds only about
    // 4 KiB before it throttles the adapter, which without flow control then
    // drops what the device goes on sending. Once the ring is full the rest
    // is left in the kernel, holding the device back, rather than dropped.
    TTimer receive;
    receive.SetInterval(Timer1.Interval());
    receive.OnTimer = [&receive](TObject*) { ReceiveOnlyTick(receive); };
    receive.SetEnabled(true);
    Application.ProcessMessages();
    FontDialog1.Font = VTcursor.Font();
    if (FontDialog1.Execute()) ApplyScreenFont(*this, FontDialog1.Font, received_since);
  }
  SetTimers(*this, true);
}

void TForm1::MenuItem6MultiClick(TObject* Sender) {
  const int i = ItemIndex(FontColourItems(), Sender);
  if (i < 0) return;
  FontColourItems()[i]->SetChecked(true);
  if (SetFontColour(i + 1)) Shape1.SetPenColor(Palette[0]);
}

void TForm1::MenuItem7MultiClick(TObject* Sender) {
  const int i = ItemIndex(DimItems(), Sender);
  if (i < 0) return;
  DimItems()[i]->SetChecked(true);
  DimMode = i;
}

void TForm1::MenuItem8MultiClick(TObject* Sender) {
  if (Sender == &MenuItem8A)
    ClearGraphicsLayer();
  else if (Sender == &MenuItem8B)
    ClearTextArea(1, 1, ScreenCols, ScreenRows);
  else if (Sender == &MenuItem8C)
    DropReceivedBytes();
  else if (Sender == &MenuItem8D)
    ResetTerminal();
}

void TForm1::MenuItem9MultiClick(TObject* Sender) {
  const int i = ItemIndex(DiagItems(), Sender);
  if (i < 0) return;
  DiagItems()[i]->SetChecked(true);
  DiagMode = i;
}

void TForm1::MenuItem10Click(TObject*) {
  Close();
}

void ConnectMenuCommands(TForm1& Form) {
  auto on = [&Form](TMenuItem& Item, void (TForm1::*Handler)(TObject*)) {
    Item.OnClick = [&Form, Handler](TObject* s) { (Form.*Handler)(s); };
  };
  on(Form.MenuItem5, &TForm1::MenuItem5Click);
  for (TMenuItem* i : Form.FontColourItems()) on(*i, &TForm1::MenuItem6MultiClick);
  for (TMenuItem* i : Form.DimItems()) on(*i, &TForm1::MenuItem7MultiClick);
  for (TMenuItem* i : {&Form.MenuItem8A, &Form.MenuItem8B, &Form.MenuItem8C, &Form.MenuItem8D})
    on(*i, &TForm1::MenuItem8MultiClick);
  for (TMenuItem* i : Form.DiagItems()) on(*i, &TForm1::MenuItem9MultiClick);
  on(Form.MenuItem10, &TForm1::MenuItem10Click);
  on(Form.MenuItem2A, &TForm1::MenuItem2AClick);
  on(Form.MenuItem2B, &TForm1::MenuItem2BClick);
  on(Form.MenuItem3, &TForm1::MenuItem3Click);
  Form.PopupMenu1.OnPopup = [&Form](TObject* s) { Form.PopupMenu1Popup(s); };
}

}  // namespace vistrel
