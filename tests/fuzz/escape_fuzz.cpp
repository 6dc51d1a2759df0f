// Arbitrary received bytes through the whole receive chain (RenderByte: the
// escape interpreter, the graphics interpreter, the character output), both
// layers headless, offline so that no reply reaches a port. Whatever arrives,
// the cursor, the region, both collection buffers and the mouse mode must
// stay within their ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "../unit/headless_terminal.h"
#include "common/types.h"
#include "graphics/commands.h"
#include "terminal/receive.h"
#include "terminal/terminal_state.h"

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

void CheckInvariants() {
  Check(CursorCol >= 1 && CursorCol <= ScreenCols + 1);
  Check(CursorRow >= 1 && CursorRow <= ScreenRows);
  Check(ScrollTop >= 1 && ScrollTop < ScrollBottom && ScrollBottom <= ScreenRows);
  Check(EscBuf.size() <= EscMaxLength);
  Check(EscActive == !EscBuf.empty());
  Check(GraphicsBuf.size() <= GraphicsMaxLength);
  Check(GraphicsActive == !GraphicsBuf.empty());
  Check(ValidMouseMode(MouseMode));
  Check(CurAttr.Fg >= 0 && CurAttr.Fg <= 7 && CurAttr.Bg >= 0 && CurAttr.Bg <= 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static testing_support::HeadlessScreen screen;
  // Each input starts from a freshly started terminal, so that a crash
  // reproduces from its input alone.
  CommPort.State = PortOffline;
  DiagMode = DiagOff;
  StartTerminalState();
  std::string passed;
  std::size_t passed_total = 0;
  for (std::size_t i = 0; i < size; ++i) {
    // A byte lets out at most itself and what the interpreters held: nothing
    // is ever shown twice, and no stage's output is cut short.
    const std::size_t held = EscBuf.size() + GraphicsBuf.size();
    passed.clear();
    RenderBytes(std::string_view(reinterpret_cast<const char*>(data + i), 1), &passed);
    Check(passed.size() <= held + 1);
    Check(passed.size() <= EscMaxLength + 1 + GraphicsMaxLength);
    passed_total += passed.size();
    Check(passed_total + EscBuf.size() + GraphicsBuf.size() <= i + 1);
    CheckInvariants();
  }
  BellCount = 0;
  return 0;
}
