// Feeds arbitrary bytes to the settings reader. Beyond memory errors it checks
// that whatever the reader accepts stays within the ranges the rest of the
// program relies on, and that writing the result and reading it back gives
// the same record.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/settings.h"

namespace {

void Check(bool Ok) {
  if (!Ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  using namespace vistrel;
  std::string_view text(reinterpret_cast<const char*>(Data), Size);
  TConfigValues v;
  v.FontName = "Monospace";
  v.FontSize = 12;
  ParseConfigValues(text, v);

  Check(v.AutoSize);
  Check(v.BellVolume >= 0 && v.BellVolume <= 100);
  Check(CellWidthUsable(v.CellWidth) && CellHeightUsable(v.CellHeight));
  Check(v.FontColour >= 1 && v.FontColour <= 8);
  Check(v.DefaultFg >= 1 && v.DefaultFg <= 7 && v.CurAttrFg == v.DefaultFg);
  Check(v.SwapBW == (v.FontColour == 8));
  Check(v.DimMode >= 0 && v.DimMode <= 2 && v.DimCheck == v.DimMode);
  Check(v.PortName.find_first_of("\r\n") == std::string::npos);
  Check(v.FontName.find_first_of("\r\n") == std::string::npos);

  TConfigValues back;
  ParseConfigValues(FormatConfigValues(v), back);
  Check(back == v);
  return 0;
}
