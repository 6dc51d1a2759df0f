#pragma once
// Character output: C0 controls, the deferred wrap, insert mode, the bell
// queue and the log. Window thread only.
#include <cstdint>
#include <string>

namespace vistrel {

extern uint8_t LastRxChar;
extern bool Logging;

// Puts one byte on the text screen as a terminal does.
void WriteTextChar(uint8_t Ch);

}  // namespace vistrel
