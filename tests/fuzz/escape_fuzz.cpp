// Arbitrary received bytes through the escape interpreter and the character
// output, headless. Whatever arrives, the cursor, the region, the collection
// buffer and the mouse mode must stay within their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "../unit/headless_terminal.h"
#include "common/types.h"
#include "terminal/char_output.h"

namespace {

using namespace vistrel;

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

bool ValidMouseMode(int32_t m) {
  const int32_t protocol = m & 0x00FF;
  const int32_t encoding = m & 0xFF00;
  return (m & ~0xFFFF) == 0 && (protocol == 0 || protocol == MouseX10 || protocol == MouseNormal) &&
         (encoding == 0 || encoding == MouseSgr || encoding == MouseUrxvt);
}

void CheckInvariants(const ShortString& out) {
  Check(CursorCol >= 1 && CursorCol <= ScreenCols + 1);
  Check(CursorRow >= 1 && CursorRow <= ScreenRows);
  Check(ScrollTop >= 1 && ScrollTop < ScrollBottom && ScrollBottom <= ScreenRows);
  Check(EscBuf.size() <= EscMaxLength);
  Check(EscActive == !EscBuf.empty());
  Check(out.size() <= EscMaxLength + 1);
  Check(ValidMouseMode(MouseMode));
  Check(CurAttr.Fg >= 0 && CurAttr.Fg <= 7 && CurAttr.Bg >= 0 && CurAttr.Bg <= 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static testing_support::HeadlessScreen screen;
  // Each input starts from a freshly started terminal, so that a crash
  // reproduces from its input alone.
  testing_support::ResetTerminalState();
  for (std::size_t i = 0; i < size; ++i) {
    const ShortString out = FilterEscapes(data[i]);
    CheckInvariants(out);
    for (char b : out) {
      if (b != 0x05) WriteTextChar(static_cast<uint8_t>(b));
      CheckInvariants(out);
    }
  }
  BellCount = 0;
  return 0;
}
