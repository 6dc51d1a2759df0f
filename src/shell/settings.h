#pragma once
// The settings file: ten lines carried from one run to the next (saved port
// and speed, screen font and cell size, text colour, dimming rule, bell
// volume). It is read once while the window is created and written once while
// it is destroyed. The routines here work on a plain record so that they run
// without a window; the window's LoadConfig/SaveConfig fill the record from the
// form and the globals, call these, and apply the record back.
//
// All routines run on the window thread. None of them throws.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/graphics.h"

namespace vistrel {

// The targets of the ten settings. The caller fills every field from the
// current state before LoadConfigValues; a field the file does not reach keeps
// what the caller put there.
struct TConfigValues {
  std::string PortName;  // CommPort.PortName
  int32_t PortBaud = 0;  // CommPort.PortBaud, not checked against the speeds
  std::string FontName;  // the cursor label's font name
  int32_t FontSize = 0;  // the cursor label's font size (toolkit points)
  // The cursor label's automatic sizing: off while the stored width and height
  // are given to the label, so that they stick, and on again after every load.
  bool AutoSize = true;
  int32_t CellWidth = 10;  // the cursor label's width, one character cell
  int32_t CellHeight = 19;
  int32_t FontColour = 7;  // the checked "font colour" item, 1..8 (8 = "swap B/W")
  bool SwapBW = false;
  int32_t DefaultFg = 7;  // also the value for CurAttr.Fg
  int32_t CurAttrFg = 7;
  int32_t DimCheck = 0;  // the checked "dimmable text" item, 0..2
  int32_t DimMode = 0;
  int32_t BellVolume = 50;  // 0..100

  bool operator==(const TConfigValues&) const = default;
};

// The largest cell the layout can make: both layer bitmaps are 80 x 24 cells
// and an image surface side cannot exceed 32767 pixels.
constexpr int32_t MaxCellWidth = 32767 / 80;
constexpr int32_t MaxCellHeight = 32767 / 24;

// Whether a stored cell dimension can be laid out (1..Max).
constexpr bool CellWidthUsable(int32_t W) {
  return W >= 1 && W <= MaxCellWidth;
}
constexpr bool CellHeightUsable(int32_t H) {
  return H >= 1 && H <= MaxCellHeight;
}

// Whether a stored font size can be laid out: 0 (handed to the toolkit as it
// stands) up to the size whose characters are as tall as the tallest cell.
// A negative size is no size.
constexpr bool FontSizeUsable(int32_t Size) {
  return Size >= 0 && FontPixelHeight(Size) <= MaxCellHeight;
}

// The settings file of this user: $XDG_CONFIG_HOME when set and not empty,
// else .config in the home directory ($HOME, or the password entry's home when
// HOME is unset or empty), followed by "Vistrel.cfg".
std::string ConfigFilePath();

// What the load found at the settings path.
enum class TConfigFound {
  NoFile,      // nothing there
  Read,        // a file that was read (a value that is no integer included)
  Unreadable,  // something there that could not be read
};

// Reads the settings file at Path and applies what it reads onto V, value by
// value in file order. No file at Path: V is untouched. A value that is no
// integer where one is expected, or a file that cannot be read, ends the load
// silently: what was applied before stays, the rest keeps the caller's values.
// Only a regular file is read: anything else at Path (a folder, a FIFO, a
// device) is a file that cannot be read. Whenever something was found,
// V.AutoSize is true on return.
//
// A stored cell width or height that cannot be laid out (0, negative, or too
// large for a bitmap, see CellWidthUsable) is not applied: that dimension
// keeps the caller's value, which at start-up is the designed 10 x 19.
//
// Never reports a failure; the result tells the save what was there.
TConfigFound LoadConfigValues(const std::string& Path, TConfigValues& V);

// The same reading over the contents of a file already in memory; V.AutoSize
// is true on return.
void ParseConfigValues(std::string_view Text, TConfigValues& V);

// Writes the ten lines of V to Path, creating its directory and the missing
// directories above it when needed. A symbolic link at Path is followed, so
// the file it names is the one written.
//
// An existing file is written only when it is a regular file the user may
// write, and never when Found (what the load found there at start) says it
// could not be read: its settings were not loaded, so writing would lose
// them. Where the folder allows, the file is replaced whole or not at all: the
// lines go to a new file beside it, with the old file's owner and mode, which
// is flushed to the disk and then renamed over the old one, so a failed save
// leaves the previous settings intact. Where no such file can be made beside
// it (a folder the user may not write in), the file is rewritten in place.
// A new file is readable by its owner only.
//
// Failures show one message box (ShowMessage): the directory cannot be made
// ("Failed to create config directory"; nothing is written), or the file
// may not or cannot be made, written, flushed or put in place ("Failed to
// write to config file").
void SaveConfigValues(const std::string& Path, const TConfigValues& V,
                      TConfigFound Found = TConfigFound::Read);

// The ten lines SaveConfigValues writes, each ended by LF.
std::string FormatConfigValues(const TConfigValues& V);

// Fills the fields of V that live in program variables (saved port and speed,
// colour, dimming, bell volume) from those variables. The cursor label's font
// and size and the two menu checks are the window's; the caller fills them.
void CaptureConfigGlobals(TConfigValues& V);

// Puts those fields back into the program variables after a load (a bell
// volume outside 0..100 is clamped). Call it before the bell thread starts (it
// sets BellVolume) and before the palette is built (start-up swaps entries 0
// and 15 when SwapBW is set).
void ApplyConfigGlobals(const TConfigValues& V);

// Reads the start of the file at Path into Text, at most MaxBytes bytes (the
// settings and palette files are tiny; the limit keeps a device or a huge file
// named by mistake from filling the memory). Opens nothing but a regular
// file (OpenRegularFile), so neither a FIFO nor a device can hang or disturb
// start-up. Returns false when the file cannot be opened or read, with errno
// saying why.
constexpr size_t SmallFileLimit = 1 << 20;
bool ReadSmallFile(const std::string& Path, std::string& Text, size_t MaxBytes = SmallFileLimit);

// A cursor over the text of a file, reading the way both the settings and the
// palette file are read: lines end at LF, at CR, or at CR followed by LF.
class TTextReader {
 public:
  explicit TTextReader(std::string_view Text) : text_(Text) {}

  bool AtEnd() const { return pos_ >= text_.size(); }

  // Everything up to the next line end (or the end of the text), then passes
  // over that line end. At the end of the text this is an empty line.
  std::string_view ReadLine();

  // Passes over bytes 0x20 and below, takes the run of bytes up to the next
  // such byte as a decimal integer (optionally signed, within 32 bits), then
  // drops the rest of its line. At the end of the text Value becomes 0 and the
  // read succeeds. Returns false, with Value unchanged, when the run is no
  // such integer.
  bool ReadInteger(int32_t& Value);

 private:
  void SkipLineEnd();

  std::string_view text_;
  size_t pos_ = 0;
};

// Parses an optionally signed decimal integer that fills all of S and fits
// in 32 bits.
bool ParseDecimal(std::string_view S, int32_t& Value);

}  // namespace vistrel
