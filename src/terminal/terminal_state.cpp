/*
 * Puts the terminal into its start-up form: ResetTerminalState restores screen, modes and graphics
 * layer, and StartTerminalState adds idle interpreters and the pen at the origin.
 */
#include "terminal/terminal_state.h"

#include "common/types.h"
#include "graphics/commands.h"
#include "graphics/primitives.h"
#include "terminal/csi.h"
#include "terminal/escape.h"
#include "terminal/screen.h"

namespace vistrel {

void ResetTerminalState() {
  CurAttr = DefaultAttributes();
  ScrollTop = 1;
  ScrollBottom = ScreenRows;
  MouseMode = 0;
  CursorVisible = true;
  InsertMode = false;
  ClearTextArea(1, 1, ScreenCols, ScreenRows);
  GraphicsInk(255, 0, 0, 1);
  GraphicsClear(0, 0, GraphicsWidth(), GraphicsHeight());
  if (GraphicsImage) GraphicsImage->Hide();
  SetCursorPos(1, 1);
}

void StartTerminalState() {
  ResetTerminalState();
  ResetEscapeInterpreter();
  ResetGraphicsInterpreter();
  GraphicsMoveTo(0, 0);
}

}  // namespace vistrel
