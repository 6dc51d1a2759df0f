// Feeds arbitrary bytes through the graphics command interpreter with the
// primitives drawing on a layer of the default size. Checks that collection
// stays within its limit, that what passes on is the input byte, nothing or an
// abandoned command, and (through the fuzzer's time limit) that no argument,
// however large, makes a primitive walk beyond the bitmap.
#include <cstddef>
#include <cstdint>

#include "common/types.h"
#include "graphics/commands.h"
#include "graphics/primitives.h"
#include "platform/controls.h"
#include "platform/graphics.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace vistrel;
  static TBitmap layer(800, 456);
  static TControl image;
  GraphicsCanvas = &layer.Canvas();
  GraphicsImage = &image;
  // Offline: the size query must not reach the serial port.
  CommPort.State = PortOffline;
  DiagMode = DiagOff;
  GraphicsActive = false;
  GraphicsBuf.clear();
  GraphicsSkipLF = false;
  GraphicsClear(0, 0, GraphicsWidth(), GraphicsHeight());
  GraphicsInk(255, 0, 0, 1);
  GraphicsMoveTo(0, 0);

  ShortString out;
  for (size_t i = 0; i < size; ++i) {
    const bool wasActive = GraphicsActive;
    const std::size_t before = GraphicsBuf.size();
    FilterGraphicsCommands(out, data[i]);
    Check(GraphicsBuf.size() <= GraphicsMaxLength);
    if (out.size() == 1 && !wasActive) {
      Check(static_cast<uint8_t>(out[0]) == data[i]);
    } else if (!out.empty()) {
      // An abandoned command: everything collected, DLE first, this byte last.
      Check(wasActive || data[i] == 0x10);
      Check(out.size() == before + 1 && out.size() <= GraphicsMaxLength + 1);
      Check(out[0] == 0x10 && static_cast<uint8_t>(out[out.size() - 1]) == data[i]);
      Check(!GraphicsActive && GraphicsBuf.empty());
    }
  }
  return 0;
}
