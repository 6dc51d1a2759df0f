#pragma once
// Connecting to a device by path and speed, disconnecting, and the watchdog
// that notices a device node that has gone (a USB-to-serial bridge pulled out).
// The window's CONNECT item asks for the text; everything after the box lives
// here. Window thread only.
#include <cstdint>
#include <string>
#include <string_view>

namespace vistrel {

// Text of the CONNECT box: "/dev/tty" at first, then what CONNECT last left.
extern std::string PortPrompt;

extern const char* const ConnectCaption;  // "CONNECT"
extern const char* const ConnectPrompt;   // the line above the text field

// With a saved port, the box starts from the saved path and speed
// ("/dev/ttyUSB0:115200"); otherwise PortPrompt keeps its text.
void PreparePortPrompt();

// The speed after the colon: its decimal value (an optional sign and leading
// zeros allowed), or -1 for anything that is no 32-bit integer.
int32_t ParseBaudText(std::string_view Text);

// Removes every blank from PortPrompt, then opens "path[:speed]" through
// OpenCommPort (38400 baud without a speed; 8 data bits, no parity, 1 stop
// bit). A speed that BaudSupported rejects shows InvalidBaudMessage and leaves
// the port alone. OpenCommPort reports its own failures.
void ConnectToPrompt();

// The framed message for a speed that is not one of the supported ones.
std::string InvalidBaudMessage();

// Closes the port while online; otherwise does nothing.
void Disconnect();

// The watchdog tick: while online, when CommPort.ConnectedPortName no longer
// exists (symbolic links followed, so a dangling link counts as missing),
// closes the port and then shows the device-missing message. Closing first
// lets the ticks that run inside the message box find the port offline.
void WatchdogCheck();

// The framed message naming a device that disappeared.
std::string DeviceMissingMessage(const std::string& Path);

}  // namespace vistrel
