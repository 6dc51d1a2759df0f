#include "shell/reset.h"

#include "common/types.h"
#include "graphics/commands.h"
#include "graphics/primitives.h"
#include "input/paste.h"
#include "shell/rx_pump.h"
#include "terminal/char_output.h"
#include "terminal/csi.h"
#include "terminal/screen.h"

namespace vistrel {

void ResetTerminal() {
  if (Logging) LogClose();  // a failed close still ends logging
  ClearRxBuffer();
  CancelPaste();
  CurAttr.Dim = false;
  CurAttr.Reverse = false;
  CurAttr.Style = 0;
  CurAttr.Fg = DefaultFg;
  CurAttr.Bg = DefaultBg;
  ScrollTop = 1;
  ScrollBottom = ScreenRows;
  MouseMode = 0;
  CursorVisible = true;
  InsertMode = false;
  // The attributes are restored first, so the screen is cleared in the
  // default background.
  ClearTextArea(1, 1, ScreenCols, ScreenRows);
  GraphicsInk(255, 0, 0, 1);
  GraphicsClear(0, 0, GraphicsWidth(), GraphicsHeight());
  if (GraphicsImage) GraphicsImage->Hide();
  SetCursorPos(1, 1);
}

}  // namespace vistrel
