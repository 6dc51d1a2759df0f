/*
 * Feeds each byte of Bytes, in order, through the receive chain, optionally recording what passes
 * both interpreters.
 */
#include "terminal/receive.h"

namespace vistrel {

void RenderBytes(std::string_view Bytes, std::string* Passed) {
  for (char c : Bytes) {
    PassInterpreters(static_cast<uint8_t>(c), [Passed](uint8_t d) {
      if (Passed) Passed->push_back(static_cast<char>(d));
      ShowOrAnswer(d);
    });
  }
}

}  // namespace vistrel
