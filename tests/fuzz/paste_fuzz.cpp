// Feeds arbitrary bytes, as clipboard text and as a file's contents, to the
// paste normalisation. Beyond memory errors it checks the result against the
// rules written out step by step (the slow, repeated-search way) for small
// inputs, and that the result holds only what a paste may send, has no
// spaces before a line end or at its end and normalises to itself.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "input/paste.h"

namespace {

void Check(bool Ok) {
  if (!Ok) std::abort();
}

// Each rule as a separate, literal pass: search from the start again after
// every deletion.
std::string Literal(std::string_view Raw) {
  std::string s(Raw);
  for (char& c : s) c = static_cast<char>(c & 0x7F);
  for (std::size_t p; (p = s.find("\r\n")) != std::string::npos;) s.erase(p + 1, 1);
  for (char& c : s)
    if (c == '\n') c = '\r';
  for (std::size_t i = s.size(); i-- > 0;) {
    const auto b = static_cast<uint8_t>(s[i]);
    if (!(b == 0x09 || b == 0x0D || b == 0x1A || (b >= 0x20 && b <= 0x7F))) s.erase(i, 1);
  }
  for (std::size_t p; (p = s.find(" \r")) != std::string::npos;) s.erase(p, 1);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void CheckNormalised(std::string_view Raw) {
  const std::string out = vistrel::NormalisePasteText(Raw);
  for (char c : out) {
    const auto b = static_cast<uint8_t>(c);
    Check(b == 0x09 || b == 0x0D || b == 0x1A || (b >= 0x20 && b <= 0x7F));
  }
  Check(out.find(" \r") == std::string::npos);
  Check(out.empty() || out.back() != ' ');
  Check(vistrel::NormalisePasteText(out) == out);
  if (Raw.size() <= 2048) Check(out == Literal(Raw));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string_view raw(reinterpret_cast<const char*>(Data), Size);
  CheckNormalised(raw);

  const std::string lines = vistrel::FileLinesText(raw);
  Check(lines.find('\r') == std::string::npos);
  Check(lines.empty() == raw.empty());
  Check(lines.empty() || lines.back() == '\n');
  CheckNormalised(lines);
  return 0;
}
