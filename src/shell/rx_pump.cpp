#include "shell/rx_pump.h"

#include "common/short_string.h"
#include "common/types.h"
#include "platform/clock.h"
#include "serial/comm_port.h"
#include "shell/time_routines.h"
#include "terminal/receive.h"

namespace vistrel {

namespace {

constexpr uint8_t LF = 0x0A;

// A real line delivers well under 1 KiB per 15 ms tick; only a pseudo-terminal
// driven by a fast program can keep the port busy for longer. Stopping after
// this many bytes leaves the rest in the kernel for the next tick, so such a
// device can never hold the window thread in the receive loop.
constexpr uint32_t ReceiveBytesPerTick = RxBufferSize;

uint32_t NextIndex(uint32_t i) {
  return (i + 1) % RxBufferSize;
}

void StoreRxByte(uint8_t b) {
  const uint32_t next = NextIndex(RxBuffer.Head);
  if (next == RxBuffer.Tail) return;  // full: the newest byte is the one lost
  if (b == LF && PasteCRsPending > 0) --PasteCRsPending;
  RxBuffer.Data[RxBuffer.Head] = b;
  RxBuffer.Head = next;
}

// Both receive loops: the normal one reads whole reads and drops what finds
// the ring full; the one that must not drop asks each read for no more than
// the ring can take.
uint32_t Receive(bool OnlyWhileRoom) {
  ShortString buf;
  uint32_t taken = 0;
  while (taken < ReceiveBytesPerTick && CommPort.State == PortOnline) {
    const int limit = OnlyWhileRoom ? static_cast<int>(RxBufferRoom()) : MaxReadBytes;
    buf.clear();
    if (!ReadCommPort(buf, limit)) break;
    for (char c : buf) StoreRxByte(static_cast<uint8_t>(c));
    taken += static_cast<uint32_t>(buf.size());
  }
  return taken;
}

}  // namespace

bool RxHeldBack = false;

uint32_t ReceiveLoop() {
  if (!RxHeldBack) return Receive(false);
  const uint32_t taken = Receive(true);
  RxHeldBack = CommPort.State == PortOnline && RxBufferRoom() == 0;
  return taken;
}

uint32_t ReceiveWhileRoom() {
  const uint32_t taken = Receive(true);
  if (RxBufferRoom() == 0) RxHeldBack = true;
  return taken;
}

void RenderPump() {
  // A reply that fails opens a modal message box, whose event loop delivers
  // further ticks while this one is suspended in the middle of a byte's
  // output. A nested pump would put later bytes on the screen, and into the
  // graphics interpreter, before the rest of that output; it waits instead.
  static bool busy = false;
  if (busy) return;
  busy = true;
  const uint64_t start = GetTickCount64();
  while (TicksSince(start) < RenderBudgetMs && RxBuffer.Head != RxBuffer.Tail) {
    const uint8_t b = RxBuffer.Data[RxBuffer.Tail];
    RxBuffer.Tail = NextIndex(RxBuffer.Tail);
    RenderByte(b);
  }
  busy = false;
}

uint32_t RxBufferUsed() {
  return (RxBuffer.Head + RxBufferSize - RxBuffer.Tail) % RxBufferSize;
}

uint32_t RxBufferRoom() {
  return RxBufferSize - 1 - RxBufferUsed();
}

void ClearRxBuffer() {
  RxBuffer.Head = RxBuffer.Tail;
}

}  // namespace vistrel
