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

// Set while bytes that ReceiveWhileRoom left at the port, for want of room in
// the ring, may still wait there.
extern bool RxHeldBack;

// Reads the port until a read brings nothing, fails or the port goes offline,
// appending every byte to RxBuffer. A byte that finds the ring full is dropped
// (the newest data is lost, never the oldest); each LF that is stored lowers
// PasteCRsPending by one while it is above 0, a dropped LF counts for nothing.
// A failed read is handled (port closed, message shown) by ReadCommPort.
// While RxHeldBack is set it reads as ReceiveWhileRoom does instead, so what
// was held back is not dropped once the pumps run again, and it clears
// RxHeldBack when it ends with room left in the ring (it has caught up with
// the port) or with the port offline.
// Returns the bytes read, dropped ones included. Window thread only.
uint32_t ReceiveLoop();

// The receive loop for while the render pump stands still (the font dialog
// holds the timers): each read takes no more than the ring has room for, and
// the loop ends once the ring is full (setting RxHeldBack), so nothing is
// dropped. What does not fit stays in the kernel, whose queue, once full,
// holds the device back (a pseudo-terminal, a USB CDC device); only a line
// without any flow control loses data, in its own driver. Returns the bytes
// read. Window thread only.
uint32_t ReceiveWhileRoom();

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

// Bytes RxBuffer can still take before it is full (0..RxBufferSize - 1).
uint32_t RxBufferRoom();

// Discards the bytes not yet taken; a half-collected escape sequence or
// graphics command stays in its interpreter. Window thread only.
void ClearRxBuffer();

}  // namespace vistrel
