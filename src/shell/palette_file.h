#pragma once
// The optional palette file beside the executable, which replaces the sixteen
// screen colours, and the black-and-white swap of palette entries 0 and 15.
//
// Window thread only. None of these throws.
#include <string>
#include <string_view>

#include "common/types.h"

namespace vistrel {

// The absolute path of the running executable with symbolic links resolved,
// or an empty string when the system does not tell it.
std::string ExecutablePath();

// ExePath with the extension of its file name replaced by ".PAL", or with
// ".PAL" appended when the name has none ("/opt/vterm.bin" and "/opt/vterm"
// both give "/opt/vterm.PAL"). A name that only starts with a dot has no
// extension. An empty ExePath gives an empty name.
std::string PaletteFileName(const std::string& ExePath);

// Sets Palette to DefaultPalette, then, when anything exists at Path, reads
// the sixteen colours from it. A file that cannot be read as sixteen values
// leaves Palette at DefaultPalette and shows the message box "Error reading
// .PAL file, using default VT palette". Nothing at Path (or an empty Path):
// no message. Does not apply the black-and-white swap; the caller does that
// afterwards with SwapPaletteBW when SwapBW is set.
void LoadPaletteFile(const std::string& Path);

// Reads sixteen palette values from the text of a palette file into Out.
// Returns false, with Out in an unspecified state, when the text holds no
// sixteen good values. Values go in unchanged, even outside 0..0xFFFFFF.
bool ParsePalette(std::string_view Text, TPalette& Out);

// Converts one palette value: optional leading TABs, an optional sign, then
// decimal digits (within 32 signed bits), or "$", "x", "X", "0x" or "0X" and
// hexadecimal digits, "%" and binary digits, "&" and octal digits (each up to
// 0xFFFFFFFF, taken as 32-bit two's complement). Nothing may follow the
// digits. Returns false, with Value unchanged, on anything else.
bool ParsePaletteValue(std::string_view S, TColor& Value);

// Complements entries 0 and 15 (0x00FFFFFF minus the colour). Applying it
// twice restores them. Start-up applies it when the settings chose the swap;
// the font-colour menu applies it when the swap is switched on or off.
void SwapPaletteBW(TPalette& P);

}  // namespace vistrel
