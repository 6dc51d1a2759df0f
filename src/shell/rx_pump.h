#pragma once
// The two pumps between the serial port and the screen. The receive loop (the
// last step of the 15 ms status tick, or a tick of its own while the font
// command holds the other timers) drains the port into RxBuffer; the render
// pump (the 45 ms tick) takes bytes out of the ring through the escape and
// graphics interpreters onto the text screen. The ring decouples the port,
// which must be drained often, from drawing, which may fall behind.
//
// Only the receive loop advances RxBuffer.Head and only the render pump
// advances RxBuffer.Tail; both run on the window thread and never overlap, so
// the ring takes no lock.
#include <cstdint>

namespace vistrel {

// Time the render pump may spend per tick, tested before each byte it takes.
constexpr int64_t RenderBudgetMs = 30;

// Reads the port until a read brings nothing, fails or the port goes offline,
// appending every byte to RxBuffer. A byte that finds the ring full is dropped
// (the newest data is lost, never the oldest); each LF that is stored lowers
// PasteCRsPending by one while it is above 0, a dropped LF counts for nothing.
// A failed read is handled (port closed, message shown) by ReadCommPort.
// Returns the bytes read, dropped ones included. Window thread only.
uint32_t ReceiveLoop();

// Takes bytes from RxBuffer until the ring is empty or RenderBudgetMs have
// passed since the call began; each byte goes through RenderByte
// (terminal/receive.h), the interpreters and the screen, ENQ answered with ACK
// under the reply rule. Everything one ring byte produces is written out even
// past the budget.
// A call made while a pump is suspended in a message box (a failed reply)
// does nothing, so the stream stays in order. Window thread only.
void RenderPump();

// Bytes held in RxBuffer (0..RxBufferSize - 1).
uint32_t RxBufferUsed();

// Discards the bytes not yet taken; a half-collected escape sequence or
// graphics command stays in its interpreter. Window thread only.
void ClearRxBuffer();

}  // namespace vistrel
