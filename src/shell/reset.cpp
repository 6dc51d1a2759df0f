#include "shell/reset.h"

#include "input/paste.h"
#include "shell/rx_pump.h"
#include "terminal/char_output.h"
#include "terminal/terminal_state.h"

namespace vistrel {

void ResetTerminal() {
  if (Logging) LogClose();  // a failed close still ends logging
  ClearRxBuffer();
  CancelPaste();
  ResetTerminalState();
}

}  // namespace vistrel
