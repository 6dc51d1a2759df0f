#pragma once
// The chain every received byte takes to the screen, in one place: the escape
// interpreter, then the graphics interpreter for each byte the first lets
// through, then ENQ answered or the byte shown. The render pump, the tests,
// the fuzzers and the benchmarks all feed device bytes through it.
// Window thread only; nothing here takes a lock.
#include <cstdint>
#include <string>
#include <string_view>

namespace vistrel {

// Passes one received byte through FilterEscapes and each byte that comes out
// through FilterGraphicsCommands; every byte that gets through both is either
// ENQ, answered with ACK through SendReply (serial/comm_port.h) and never
// shown, or written with WriteTextChar. Everything the byte produces is
// carried out before the call returns. When Passed is given, every byte that
// got through both interpreters (ENQ included) is appended to it, so that a
// test can see what the interpreters let out. Never fails.
void RenderByte(uint8_t Ch, std::string* Passed = nullptr);

// RenderByte for each byte of Bytes, in order.
void RenderBytes(std::string_view Bytes, std::string* Passed = nullptr);

}  // namespace vistrel
