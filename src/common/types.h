#pragma once
// Shared types and state that several subsystems read or write. Each variable
// here has one owner that writes it (named beside it); others only read it,
// unless noted.
#include <array>
#include <atomic>
#include <cstdint>
#include <string>

#include "common/short_string.h"

namespace vistrel {

// Colours are 0x00BBGGRR everywhere in the program.
using TColor = int32_t;
constexpr TColor clBlack = 0x000000;
constexpr TColor clWhite = 0xFFFFFF;
constexpr TColor clRed = 0x0000FF;

constexpr int ScreenCols = 80;
constexpr int ScreenRows = 24;

// Font style bits, as a small set.
using TFontStyles = uint8_t;
constexpr TFontStyles fsBold = 1;
constexpr TFontStyles fsItalic = 2;
constexpr TFontStyles fsUnderline = 4;
constexpr TFontStyles fsStrikeOut = 8;

struct TTextAttributes {
  int32_t Fg = 7;  // colour index 0..7
  int32_t Bg = 0;  // colour index 0..7
  TFontStyles Style = 0;
  bool Dim = false;
  bool Reverse = false;
  bool operator==(const TTextAttributes&) const = default;
};

using TPalette = std::array<TColor, 16>;
extern const TPalette DefaultPalette;
extern TPalette Palette;  // written by start-up and the black-and-white swap
extern bool SwapBW;

constexpr int32_t DimEnabled = 0;
constexpr int32_t DimBright1 = 1;
constexpr int32_t DimBright2 = 2;

constexpr int32_t DiagOff = 0;
constexpr int32_t DiagRxData = 1;
constexpr int32_t DiagCodes = 2;
extern int32_t DiagMode;  // chosen in the menu; never saved

constexpr int32_t MouseX10 = 0x0001;
constexpr int32_t MouseNormal = 0x0010;
constexpr int32_t MouseSgr = 0x0100;
constexpr int32_t MouseUrxvt = 0x1000;

// The receive ring: empty when Head == Tail, full when the next write index
// would equal Tail, so at most RxBufferSize - 1 bytes are held.
constexpr uint32_t RxBufferSize = 65536;
struct TRxBuffer {
  uint8_t Data[RxBufferSize];
  uint32_t Head = 0;  // write index
  uint32_t Tail = 0;  // read index
};
extern TRxBuffer RxBuffer;

constexpr int32_t PortOffline = 0;
constexpr int32_t PortOnline = 2;
struct TCommPort {
  int32_t State = PortOffline;
  int Handle = -1;  // meaningful only while PortOnline
  std::string ConnectedPortName;
  int32_t ConnectedBaud = 0;
  std::string PortName;  // last successful open, kept for reconnecting
  int32_t PortBaud = 0;
};
extern TCommPort CommPort;

struct TPasteBuffer {
  std::string Text;
  int32_t Len = 0;
  int32_t Pos = 0;  // 1-based index of the next character; 0 = no paste runs
};
extern TPasteBuffer PasteBuffer;
extern int32_t PasteCRsPending;

// True while a paste runs. The one question others ask of the paste engine
// (input/paste.h), kept beside the state it reads so that the terminal and
// the reply path can ask it without depending on the input side. Pure read.
inline bool PasteRunning() {
  return PasteBuffer.Pos != 0;
}

// The text cell under the mouse pointer, -1 before the pointer first moves
// over the text; written by the mouse handlers, shown on the status line.
extern int32_t MouseCol;
extern int32_t MouseRow;

// Millisecond stamps of GetTickCount64.
extern uint64_t LastRxTime;
extern uint64_t LastTxTime;
extern uint64_t LastEscTime;
extern uint64_t ConnectTime;
extern uint64_t PasteStartTick;
extern uint64_t LastPasteDuration;

// Shared with the bell thread: each change is one indivisible update.
constexpr uint8_t BellQueueLimit = 16;
extern std::atomic<uint8_t> BellCount;
extern std::atomic<uint8_t> BellVolume;  // 0..100

}  // namespace vistrel
