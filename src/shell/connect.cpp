/*
 * Turns the text of the CONNECT box into an OpenCommPort call, closes the port on request and
 * polls the connected device path so that a node that vanished closes the port. PortPrompt is
 * shared state: PreparePortPrompt fills it from CommPort before the box is shown, and
 * ConnectToPrompt strips and splits it after, so the text entered last stays for the next box.
 */
#include "shell/connect.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "common/types.h"
#include "platform/dialogs.h"
#include "serial/comm_port.h"

namespace vistrel {

std::string PortPrompt = "/dev/tty";

const char* const ConnectCaption = "CONNECT";
const char* const ConnectPrompt = "Enter port name (/dev/ttyXXXn)   [ : baud rate ]";

namespace {
constexpr int32_t DefaultBaud = 38400;
constexpr int32_t DataBits = 8;
constexpr int32_t NoParity = 0;
constexpr int32_t StopBits = 1;
}  // namespace

void PreparePortPrompt() {
  if (!CommPort.PortName.empty()) {
    PortPrompt = CommPort.PortName + ":" + std::to_string(CommPort.PortBaud);
  }
}

int32_t ParseBaudText(std::string_view Text) {
  // from_chars takes a minus but no plus; a plus is a sign users may type.
  if (!Text.empty() && Text.front() == '+') {
    Text.remove_prefix(1);
    // After the plus is dropped, from_chars would accept a minus, so "+-5" is refused here rather
    // than read as -5; "+9600" gives 9600.
    if (!Text.empty() && Text.front() == '-') return -1;
  }
  int32_t value = 0;
  const char* end = Text.data() + Text.size();
  const auto [ptr, ec] = std::from_chars(Text.data(), end, value);
  // "9600x" stops early (ptr before end), "" and "abc" give an error, and a value past 32 bits
  // gives result_out_of_range, so all four return -1; "007" gives 7.
  if (Text.empty() || ec != std::errc() || ptr != end) return -1;
  return value;
}

std::string InvalidBaudMessage() {
  return FrameMessage({"Invalid baud rate entered", "",
                       "Valid speeds are:", "50,  75,  110,  134,  150,  200,  300,  600,",
                       "1200,  1800,  2400,  4800,  9600,  19200,",
                       "38400, 57600, 115200, 230400, 460800"});
}

void ConnectToPrompt() {
  // The blanks are removed in place, so the next box shows the stripped text.
  std::erase(PortPrompt, ' ');
  // The first colon splits the text: "/dev/ttyUSB0:115200" gives the path "/dev/ttyUSB0" and the
  // speed text "115200"; "/dev/ttyS0:" leaves an empty speed, which parses to -1.
  const std::size_t colon = PortPrompt.find(':');
  if (colon == std::string::npos) {
    OpenCommPort(PortPrompt, DefaultBaud, DataBits, NoParity, StopBits);
    return;
  }
  const int32_t baud = ParseBaudText(std::string_view(PortPrompt).substr(colon + 1));
  if (!BaudSupported(baud)) {
    ShowMessage(InvalidBaudMessage());
    return;
  }
  OpenCommPort(PortPrompt.substr(0, colon), baud, DataBits, NoParity, StopBits);
}

void Disconnect() {
  if (CommPort.State == PortOnline) CloseCommPort();
}

std::string DeviceMissingMessage(const std::string& Path) {
  return FrameMessage({"Serial device symlink missing:", Path, "",
                       "If you are using a USB to serial bridge,",
                       "please check that the USB cable has not", "been unplugged."});
}

void WatchdogCheck() {
  if (CommPort.State != PortOnline) return;
  if (access(CommPort.ConnectedPortName.c_str(), F_OK) == 0) return;
  // CloseCommPort may clear the connection's name; keep it for the message.
  const std::string path = CommPort.ConnectedPortName;
  CloseCommPort();
  ShowMessage(DeviceMissingMessage(path));
}

}  // namespace vistrel
