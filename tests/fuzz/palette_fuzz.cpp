// Feeds arbitrary bytes to the palette reader and to the value converter.
// Beyond memory errors and overflow it checks that an accepted palette reads
// back the same from its decimal form, and that the black-and-white swap
// undoes itself for any stored value.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/palette_file.h"
#include "shell/settings.h"

namespace {

void Check(bool Ok) {
  if (!Ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace vistrel;
  std::string_view text(reinterpret_cast<const char*>(Data), Size);

  TColor single = 0;
  if (ParsePaletteValue(text, single)) {
    TColor again = ~single;
    Check(ParsePaletteValue(std::to_string(single), again) && again == single);
  }

  TPalette p{};
  if (!ParsePalette(text, p)) return 0;
  std::string decimal;
  for (TColor c : p) decimal += std::to_string(c) + " comment\r\n";
  TPalette back{};
  Check(ParsePalette(decimal, back) && back == p);
  TPalette swapped = p;
  SwapPaletteBW(swapped);
  SwapPaletteBW(swapped);
  Check(swapped == p);
  return 0;
}
