#include "terminal/receive.h"

#include "common/short_string.h"
#include "graphics/commands.h"
#include "serial/comm_port.h"
#include "terminal/char_output.h"
#include "terminal/escape.h"

namespace vistrel {

namespace {

constexpr uint8_t ENQ = 0x05;
constexpr char ACK = 0x06;

void ShowOrAnswer(uint8_t Ch) {
  if (Ch == ENQ)
    SendReply(ShortString(ACK));
  else
    WriteTextChar(Ch);
}

}  // namespace

void RenderByte(uint8_t Ch, std::string* Passed) {
  const ShortString text = FilterEscapes(Ch);
  ShortString shown;
  for (char c : text) {
    FilterGraphicsCommands(shown, static_cast<uint8_t>(c));
    if (Passed) Passed->append(shown.view());
    for (char d : shown) ShowOrAnswer(static_cast<uint8_t>(d));
  }
}

void RenderBytes(std::string_view Bytes, std::string* Passed) {
  for (char c : Bytes) RenderByte(static_cast<uint8_t>(c), Passed);
}

}  // namespace vistrel
