#include "input/paste.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "common/files.h"
#include "platform/clock.h"
#include "serial/comm_port.h"

namespace vistrel {

uint8_t PasteSkipTicks = 0;
uint8_t PasteLastChar = 0;

namespace {

constexpr char TAB = 0x09;
constexpr char LF = 0x0A;
constexpr char CR = 0x0D;
constexpr char SUB = 0x1A;

// Slow mode lasts this long after the start and after every escape sequence
// the device completes: a device busy redrawing its screen gets time.
constexpr int64_t SlowModeMs = 1000;
// Without received data for this long, a device that did not echo the LF of
// the last line is taken to be ready anyway.
constexpr int64_t EchoWaitMs = 180;
// In slow mode a CR waits until the device has been quiet this long.
constexpr int64_t SlowLineQuietMs = 300;
constexpr uint8_t SlowLineSkipTicks = 2;
constexpr std::size_t ChunkLimit = 160;
constexpr std::size_t FastChunkLimit = 40;
constexpr int32_t FastBaud = 120000;

bool KeptInPaste(char c) {
  const auto b = static_cast<uint8_t>(c);
  return c == TAB || c == CR || c == SUB || (b >= 0x20 && b <= 0x7F);
}

void ClearPaste() {
  PasteBuffer.Pos = 0;
  PasteBuffer.Len = 0;
  // Gives the memory back: a pasted file may have been large.
  std::string().swap(PasteBuffer.Text);
}

void FinishPaste() {
  ClearPaste();
  LastPasteDuration = static_cast<uint64_t>(TicksSince(PasteStartTick));
}

char NextPasteChar() {
  return PasteBuffer.Text[static_cast<std::size_t>(PasteBuffer.Pos - 1)];
}

void SendSlow() {
  if (PasteLastChar == static_cast<uint8_t>(CR) && TicksSince(LastRxTime) < SlowLineQuietMs) return;
  const char c = NextPasteChar();
  PasteLastChar = static_cast<uint8_t>(c);
  if (c == CR) PasteSkipTicks = SlowLineSkipTicks;
  if (WriteCommPortNow(ShortString(c)) > 0) ++PasteBuffer.Pos;
}

void SendChunk() {
  if (TicksSince(LastRxTime) > EchoWaitMs) PasteCRsPending = 0;
  if (PasteCRsPending >= 1) return;
  const std::size_t limit = CommPort.ConnectedBaud > FastBaud ? FastChunkLimit : ChunkLimit;
  ShortString chunk;
  int32_t i = PasteBuffer.Pos;
  char c;
  do {
    c = PasteBuffer.Text[static_cast<std::size_t>(i - 1)];
    PasteLastChar = static_cast<uint8_t>(c);
    // Counted before the write: after a failed write the same chunk waits for
    // the echo or the silence before it is tried again.
    if (c == CR) ++PasteCRsPending;
    chunk += c;
    ++i;
  } while (i <= PasteBuffer.Len && static_cast<uint8_t>(c) >= 0x20 && chunk.size() < limit);
  const int32_t taken = WriteCommPortNow(chunk);
  // What the queue had no room for goes with a later chunk, and a CR that
  // stayed behind has no echo to wait for yet.
  if (taken > 0 && taken < static_cast<int32_t>(chunk.size()) && c == CR) --PasteCRsPending;
  PasteBuffer.Pos += taken;
}

}  // namespace

std::string NormalisePasteText(std::string_view Raw) {
  // One pass over the text, writing through a pointer: a file at the size
  // limit is prepared on the window thread in one go.
  std::string out(Raw.size(), '\0');
  char* const begin = out.data();
  char* w = begin;
  bool afterCR = false;  // the last byte that survived the LF rule was CR
  for (char r : Raw) {
    char c = static_cast<char>(r & 0x7F);
    // A CR swallows the LFs right after it; the other LFs become CRs.
    if (c == LF) {
      if (afterCR) continue;
      afterCR = false;
      c = CR;
    } else {
      afterCR = c == CR;
    }
    if (!KeptInPaste(c)) continue;
    // A CR takes away the spaces that end its line, so trailing blanks never
    // reach the device.
    if (c == CR)
      while (w != begin && w[-1] == ' ') --w;
    *w++ = c;
  }
  while (w != begin && w[-1] == ' ') --w;
  out.resize(static_cast<std::size_t>(w - begin));
  return out;
}

std::string FileLinesText(std::string_view Bytes) {
  std::string out(Bytes.size() + 1, '\0');
  char* w = out.data();
  const char* p = Bytes.data();
  const char* const end = p + Bytes.size();
  while (p != end) {
    const char c = *p++;
    if (c == CR) {
      *w++ = LF;
      if (p != end && *p == LF) ++p;
    } else {
      *w++ = c;
    }
  }
  // Every line is closed once, the last one included.
  if (w != out.data() && w[-1] != LF) *w++ = LF;
  out.resize(static_cast<std::size_t>(w - out.data()));
  return out;
}

bool LoadPasteFile(const std::string& Path, std::string& Text) {
  Text.clear();
  struct stat st {};
  const TFd fd = OpenRegularFile(Path, st);
  if (!fd.Valid() || st.st_size > PasteFileLimit) return false;
  // The file may grow while we read it: stop one block past the limit and
  // refuse, rather than paste a text cut short.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char block[65536];
  for (;;) {
    const ssize_t n = read(fd.Get(), block, sizeof block);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
    if (bytes.size() > static_cast<std::size_t>(PasteFileLimit)) return false;
  }
  Text = FileLinesText(bytes);
  return true;
}

bool StartPaste(std::string_view Raw) {
  if (PasteRunning()) return false;
  std::string s = NormalisePasteText(Raw);
  // Len and Pos are 32-bit: a text they cannot index is not pasted.
  if (s.empty() || s.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  PasteBuffer.Len = static_cast<int32_t>(s.size());
  PasteBuffer.Text = std::move(s);
  PasteBuffer.Pos = 1;
  return true;
}

void CancelPaste() {
  ClearPaste();
}

void PasteClockTick(int32_t& Interval) {
  if (!PasteRunning() && Interval != PasteIdleInterval) Interval = PasteIdleInterval;
  if (PasteRunning() && CommPort.State == PortOffline) FinishPaste();
  if (!PasteRunning()) return;

  if (PasteBuffer.Pos == 1) {
    Interval = PasteRunInterval;
    LastEscTime = GetTickCount64();
    PasteStartTick = LastEscTime;
    PasteLastChar = 0;
  }
  if (PasteSkipTicks != 0) {
    --PasteSkipTicks;
    return;
  }
  // The paste goes at the line's own speed: a write that had to wait for room
  // would hold the window, so a full queue holds the paste instead.
  if (CommOutputFull()) return;
  if (TicksSince(LastEscTime) > SlowModeMs)
    SendChunk();
  else
    SendSlow();
  if (PasteBuffer.Pos > PasteBuffer.Len) FinishPaste();
}

}  // namespace vistrel
