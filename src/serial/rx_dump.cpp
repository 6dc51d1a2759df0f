#include "serial/rx_dump.h"

#include <time.h>
#include <unistd.h>

#include <cstdio>

#include "common/files.h"

namespace vistrel {

namespace {

struct TByteName {
  uint8_t Byte;
  std::string_view Name;
};

// The controls a reader of the dump meets most, shown by name.
constexpr TByteName NamedBytes[] = {
    {0x07, "<BEL>"}, {0x08, "<BS>"},  {0x09, "<TAB>"}, {0x0A, "<LF>"},
    {0x0D, "<CR>"},  {0x1B, "<ESC>"}, {0x7F, "<DEL>"},
};

void AppendDumpByte(uint8_t b, std::string& Out) {
  if (b >= 0x20 && b <= 0x7E) {
    Out += static_cast<char>(b);
    return;
  }
  for (const auto& n : NamedBytes) {
    if (n.Byte == b) {
      Out += n.Name;
      return;
    }
  }
  static constexpr char Hex[] = "0123456789ABCDEF";
  Out += '<';
  Out += Hex[b >> 4];
  Out += Hex[b & 0x0F];
  Out += '>';
}

}  // namespace

// Diagnostics must never cost the user anything: text that standard output
// cannot take right now is dropped rather than holding up the window thread
// (and with it reception), and a broken pipe must not kill the terminal.
void WriteDiagnosticText(std::string_view Text) {
  WriteWithoutWaiting(STDOUT_FILENO, Text);
}

TTimeOfDay LocalTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int32_t>(now.tv_nsec / 1000000)};
}

TTimeOfDay (*TimeOfDaySource)() = LocalTimeOfDay;

void FormatRxDump(std::string_view Bytes, const TTimeOfDay& Time, std::string& Out) {
  char header[96];
  const int len =
      std::snprintf(header, sizeof header, "%.2dh %.2dm %.2ds %.4dms   %zu bytes\n", Time.Hour,
                    Time.Minute, Time.Second, Time.Millisecond, Bytes.size());
  Out.append(header, static_cast<std::size_t>(len));
  for (char c : Bytes) AppendDumpByte(static_cast<uint8_t>(c), Out);
  Out += "\n\n";
}

void DumpRxData(std::string_view Bytes) {
  // Kept between calls so that a dump allocates nothing once warmed up.
  static std::string text;
  text.clear();
  FormatRxDump(Bytes, TimeOfDaySource(), text);
  WriteDiagnosticText(text);
}

}  // namespace vistrel
