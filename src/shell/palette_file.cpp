/*
 * Loads the optional palette file and swaps its black and white entries. LoadPaletteFile resets
 * Palette to the defaults first, so any failure leaves them in place. ParsePalette cuts each of
 * sixteen lines at its first space and hands it to ParsePaletteValue. That function picks a radix
 * from a prefix, or leaves decimal to ParseDecimal.
 */
#include "shell/palette_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include "platform/dialogs.h"
#include "shell/settings.h"

namespace vistrel {

namespace {

const char* const kPaletteError =
    "\r      Error reading .PAL file, using default VT palette      \r";

int DigitValue(char C) {
  if (C >= '0' && C <= '9') return C - '0';
  if (C >= 'a' && C <= 'f') return C - 'a' + 10;
  if (C >= 'A' && C <= 'F') return C - 'A' + 10;
  // 99 is at least as large as every radix used, so the caller's digit check rejects any other
  // character.
  return 99;
}

// The radix a prefix selects, and the prefix's length; decimal when none.
struct TNotation {
  unsigned Radix;
  size_t PrefixLength;
};

TNotation NotationOf(std::string_view S) {
  if (S.empty()) return {10, 0};
  switch (S[0]) {
    case '$':
    case 'x':
    case 'X': return {16, 1};
    case '%': return {2, 1};
    case '&': return {8, 1};
    case '0':
      // A lone 0, or 07, stays decimal; only 0x or 0X selects hexadecimal.
      if (S.size() > 1 && (S[1] == 'x' || S[1] == 'X')) return {16, 2};
      break;
  }
  return {10, 0};
}

}  // namespace

bool ParsePaletteValue(std::string_view S, TColor& Value) {
  while (!S.empty() && S[0] == '\t') S.remove_prefix(1);
  size_t signLength = !S.empty() && (S[0] == '+' || S[0] == '-') ? 1 : 0;
  TNotation n = NotationOf(S.substr(signLength));
  if (n.Radix == 10) return ParseDecimal(S, Value);
  bool negative = S[0] == '-';
  S.remove_prefix(signLength + n.PrefixLength);
  if (S.empty()) return false;
  uint64_t v = 0;
  for (char c : S) {
    unsigned d = static_cast<unsigned>(DigitValue(c));
    if (d >= n.Radix) return false;
    v = v * n.Radix + d;
    if (v > 0xFFFFFFFFu) return false;
  }
  uint32_t bits = static_cast<uint32_t>(v);
  // For example, -$1 gives 0xFFFFFFFF.
  if (negative) bits = 0u - bits;
  Value = static_cast<TColor>(bits);
  return true;
}

bool ParsePalette(std::string_view Text, TPalette& Out) {
  TTextReader r(Text);
  for (TColor& entry : Out) {
    std::string_view line = r.ReadLine();
    // Only one empty line is skipped; a second one in a row is parsed as the value.
    if (line.empty()) line = r.ReadLine();  // one empty line is skipped
    line = line.substr(0, line.find(' '));  // a comment may follow a space
    if (!ParsePaletteValue(line, entry)) return false;
  }
  return true;
}

void LoadPaletteFile(const std::string& Path) {
  Palette = DefaultPalette;
  struct stat st;
  // With nothing at Path, this returns silently, with the defaults already set.
  if (Path.empty() || ::stat(Path.c_str(), &st) != 0) return;
  std::string text;
  TPalette read;
  if (ReadSmallFile(Path, text) && ParsePalette(text, read)) {
    Palette = read;
  } else {
    ShowMessage(kPaletteError);
  }
}

// Black 0 becomes 0x00FFFFFF; a stored 0x01000000 wraps to 0xFFFFFFFF.
void SwapPaletteBW(TPalette& P) {
  // Unsigned arithmetic: a file may store any 32-bit value here.
  for (size_t i : {size_t{0}, size_t{15}})
    P[i] = static_cast<TColor>(0x00FFFFFFu - static_cast<uint32_t>(P[i]));
}

std::string ExecutablePath() {
  std::string path(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size());
  // readlink adds no terminator, and a result that fills the buffer may be cut short, so both that
  // case and an error give an empty path.
  if (n <= 0 || static_cast<size_t>(n) >= path.size()) return {};
  path.resize(static_cast<size_t>(n));
  return path;
}

std::string PaletteFileName(const std::string& ExePath) {
  if (ExePath.empty()) return {};
  size_t nameStart = ExePath.find_last_of('/');
  nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
  size_t dot = ExePath.find_last_of('.');
  // A dot in a directory, or one leading the name, lies at or before nameStart, so /opt/a.b/vterm
  // gives /opt/a.b/vterm.PAL.
  if (dot == std::string::npos || dot <= nameStart) return ExePath + ".PAL";
  return ExePath.substr(0, dot) + ".PAL";
}

}  // namespace vistrel
