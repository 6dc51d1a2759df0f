/*
 * Builds the two layer bitmaps and fills the global hooks with pointers to the form's components
 * and with lambdas that capture the form by reference. This lets the core reach the window without
 * including it. Because the captures refer to the form, these hooks are valid only while that form
 * lives. ConnectWindowHooks also needs every component it names to be built already.
 */
#include "shell/core_hooks.h"

#include <memory>

#include "common/types.h"
#include "graphics/commands.h"
#include "graphics/primitives.h"
#include "input/hot_keys.h"
#include "input/keyboard.h"
#include "shell/form1.h"
#include "shell/reset.h"
#include "shell/time_routines.h"
#include "terminal/screen.h"

namespace vistrel {

void BuildScreenLayers(TForm1& Form, const TFont& Font, int CellWidth, int CellHeight) {
  const int w = CellWidth * ScreenCols, h = CellHeight * ScreenRows;
  auto text = std::make_unique<TBitmap>(w, h);
  text->Canvas().Font = Font;
  Form.Image1.SetBitmap(std::move(text));
  Form.Image1.SetBounds(0, 0, w, h);
  // The canvas is read back through Image1 after the move, because the unique_ptr that was handed
  // over is now empty.
  TextCanvas = &Form.Image1.Bitmap()->Canvas();

  auto graphics = std::make_unique<TBitmap>(w, h);
  // The pen is copied before SetBitmap replaces the old bitmap, while old still points at it.
  if (TBitmap* old = Form.Image2.Bitmap()) graphics->Canvas().Pen = old->Canvas().Pen;
  Form.Image2.SetBitmap(std::move(graphics));
  Form.Image2.SetBounds(0, 0, w, h);
  GraphicsCanvas = &Form.Image2.Bitmap()->Canvas();
}

void ConnectLayerHooks(TForm1& Form) {
  CellLabel = &Form.VTcursor;
  GraphicsImage = &Form.Image2;
  // The text layer is drawn lazily; bring its pixels up to date before they
  // reach the screen.
  Form.Image1.OnBeforePaint = [] { UpdateTextBitmap(); };
}

void ConnectWindowHooks(TForm1& Form) {
  CopyView = &Form.Memo1;
  // Closing puts the memo back to its designed 94 x 90 size and hands right clicks back to the
  // popup menu.
  CloseCopyView = [&Form] {
    Form.Memo1.Clear();
    Form.Memo1.SetEnabled(false);
    Form.Memo1.Hide();
    Form.Memo1.SetWidth(94);
    Form.Memo1.SetHeight(90);
    Form.PopupMenu = &Form.PopupMenu1;
  };

  THotKeyWindow& w = HotKeyWindow;
  w.LayerPanel = &Form.Panel1;
  w.Overlay = &Form.Panel2;
  w.MoveOverlay = [&Form](int L, int T) {
    Form.Panel2.SetBounds(L, T, Form.Panel2.Width, Form.Panel2.Height);
  };
  w.SetOverlayCaption = [&Form](const std::string& C) { Form.Label9.SetCaption(C); };
  w.SetDoubleBuffered = [&Form](bool On) { Form.Panel1.SetDoubleBuffered(On); };
  w.ScreenFontName = [&Form] { return Form.VTcursor.Font().Name; };
  w.OpenPopupMenu = [&Form] {
    const TPoint p = MouseCursorPos();
    Form.PopupMenu1.PopUp(p.X, p.Y);
  };
  w.Reconnect = [&Form] { Form.MenuItem1AClick(nullptr); };
  // Passing MenuItem4A1 as the sender selects the clipboard source in the paste handler that both
  // paste items share.
  w.PasteFromClipboard = [&Form] { Form.MenuItem4A1and2Click(&Form.MenuItem4A1); };
  w.ResetTerminal = ResetTerminal;
  w.TimeSince = [](uint64_t Stamp) { return FormatDuration(TicksSince(Stamp)); };
  // Released keys reach the hot keys after the function keys and before the
  // send step, which they never feed.
  HotKeys = [](uint16_t Key, TShiftState Shift) { HandleHotKey(Key, Shift); };
}

void DisconnectWindowHooks() {
  HotKeyWindow = {};
}

}  // namespace vistrel
