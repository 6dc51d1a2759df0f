#pragma once
// The chain every received byte takes to the screen, in one place: the escape
// interpreter, then the graphics interpreter for each byte the first lets
// through, then ENQ answered or the byte shown. The render pump, the tests,
// the fuzzers and the benchmarks all feed device bytes through it.
// Window thread only; nothing here takes a lock.
//
// The chain runs once per received byte and is defined here, always inlined,
// so that the render pump's loop compiles it in place as it did when the chain
// was the pump's own (a call per byte cost the receive path several per cent).
#include <cstdint>
#include <string>
#include <string_view>

#include "common/short_string.h"
#include "graphics/commands.h"
#include "serial/comm_port.h"
#include "terminal/char_output.h"
#include "terminal/escape.h"

namespace vistrel {

// The last step of the chain: ENQ is answered with ACK through SendReply and
// never shown; every other byte goes to WriteTextChar.
[[gnu::always_inline]] inline void ShowOrAnswer(uint8_t Ch) {
  constexpr uint8_t ENQ = 0x05;
  constexpr char ACK = 0x06;
  if (Ch == ENQ)
    SendReply(ShortString(ACK));
  else
    WriteTextChar(Ch);
}

// The chain itself: passes one received byte through FilterEscapes and each
// byte that comes out through FilterGraphicsCommands, and hands every byte
// that gets through both, in order, to Each.
template <typename EachPassed>
[[gnu::always_inline]] inline void PassInterpreters(uint8_t Ch, EachPassed&& Each) {
  const ShortString text = FilterEscapes(Ch);
  ShortString shown;
  for (char c : text) {
    FilterGraphicsCommands(shown, static_cast<uint8_t>(c));
    for (char d : shown) Each(static_cast<uint8_t>(d));
  }
}

// One received byte through the whole chain: both interpreters, then
// ShowOrAnswer. Everything the byte produces is carried out before the call
// returns. Never fails.
[[gnu::always_inline]] inline void RenderByte(uint8_t Ch) {
  PassInterpreters(Ch, ShowOrAnswer);
}

// RenderByte for each byte of Bytes, in order. When Passed is given, every
// byte that got through both interpreters (ENQ included) is also appended to
// it, so that a test can see what the interpreters let out.
void RenderBytes(std::string_view Bytes, std::string* Passed = nullptr);

}  // namespace vistrel
