#pragma once
// The serial port: one device, raw mode, polled reads, single writes. Every
// failure closes the port and shows one framed message. Window thread only.
//
// The connection record is CommPort (common/types.h). Handle is meaningful only
// while CommPort.State is PortOnline; whenever this module closes the device it
// sets Handle to -1, so a stale descriptor number can never reach another file.
#include <termios.h>

#include <cstdint>
#include <string>

#include "common/short_string.h"
#include "common/types.h"

namespace vistrel {

// At most this many bytes come back from one ReadCommPort.
constexpr int MaxReadBytes = 250;

// Set while ReadCommPort / WriteCommPort run, including while their error
// message box is open, so a timer tick dispatched by the box's event loop
// cannot enter the same routine again.
extern bool ReadBusy;
extern bool WriteBusy;

// Longest time, in milliseconds, that one WriteCommPort waits for a device
// that does not take data. Past it the write counts as failed and the port is
// closed, so a stuck device cannot freeze the window. It also bounds the
// waiting of all writes together (see WriteCommPort), how long a paste waits
// for room at a device that takes nothing (see CommOutputFull) and how long a
// closing port waits for output that does not move. Tests may lower it.
extern int32_t WriteWaitLimitMs;

// The longest a close waits for output that keeps going out: the kernel's
// own default for a serial port (closing_wait).
constexpr int32_t ClosingWaitMs = 30000;

// Whether a device still takes the output it holds, judged from looks at how
// much it holds (Queued) at times Now on any one scale of milliseconds. Each
// look that finds less than the one before is progress. Stalled once
// WriteWaitLimitMs have passed since the last progress, the first look
// counting as progress. Pure; any thread.
struct TOutputWatch {
  int Queued = -1;  // of the last look; -1 before the first
  uint64_t MovedAt = 0;

  bool Stalled(int NowQueued, uint64_t Now);
};

// True exactly for the 19 speeds of the speed table (50 .. 460800). No side
// effects; any thread.
bool BaudSupported(int32_t Baud);

// The raw-mode record OpenCommPort applies: every byte zero except the speed
// code (B38400 for a speed outside the table), CREAD, CLOCAL, the character
// size (CS8 for anything but 5, 6, 7), parity (1 odd, 2 even, else none) and
// CSTOPB for 2 stop bits. VMIN = VTIME = 0, so a read never waits. Pure.
termios RawCommSettings(int32_t Baud, int32_t DataBits, int32_t Parity, int32_t StopBits);

// Closes any open port first, then opens DevicePath for exclusive use in raw
// mode. On success stamps LastRxTime, LastTxTime, LastEscTime and ConnectTime
// with one clock reading, records DevicePath and Baud (as requested) in
// ConnectedPortName/ConnectedBaud and PortName/PortBaud, and sets PortOnline
// last. On failure the port stays offline, Handle is -1, the name and speed
// fields keep their values and one framed message names what failed ("Failed
// to open", "Failed to flush", "Failed to configure" followed by the path).
void OpenCommPort(const std::string& DevicePath, int32_t Baud, int32_t DataBits, int32_t Parity,
                  int32_t StopBits);

// One non-waiting read of at most MaxBytes (at most 250) bytes. True when Buf
// now holds 1..MaxBytes received bytes (LastRxTime stamped; dumped to
// standard output while DiagMode is DiagRxData). False, with Buf untouched,
// when nothing waits, the port is offline, the routine is busy or MaxBytes is
// below 1 (then the port is not asked). A failing read closes the port,
// discarding queued output, and shows "Error reading data from comm port".
bool ReadCommPort(ShortString& Buf, int MaxBytes = MaxReadBytes);

// One write of all of Data. True when the device took at least one byte
// (LastTxTime stamped); the rest of a short write is not sent. False without
// side effects when Data is empty, the port is offline or the routine is busy.
// A failing write, or a device that has not taken all of Data within
// WriteWaitLimitMs, closes the port and shows "Error writing data to comm
// port". The writes of one connection share a budget of waiting: in all they
// may wait WriteWaitLimitMs, and the budget grows back by one millisecond in
// ten of GetTickCount64 time. A write that would wait past what is left fails
// the same way, so a device that keeps every write waiting just under the
// limit cannot keep the window frozen either. Queued output is discarded when
// a write fails.
bool WriteCommPort(const ShortString& Data);

// For output that may wait its turn (a paste): true when the device's output
// queue has no room now, so that sending more would wait. Nothing is written.
// The device counts as stuck when the queue it holds has not gone down for
// WriteWaitLimitMs while it is asked here (asks more than WriteWaitLimitMs
// apart start afresh): the port closes as after a failed write and shows
// "Error writing data to comm port". False while offline or busy, when a
// write is left to tell.
bool CommOutputFull();

// One write of what the device's output queue takes of Data now; never waits
// for room. Returns the number of bytes taken, 0 when none (LastTxTime
// stamped when some were). 0 without side effects when Data is empty, the
// port is offline or the routine is busy (WriteBusy). A failing write closes
// the port, discarding queued output, and shows "Error writing data to comm
// port".
int32_t WriteCommPortNow(const ShortString& Data);

// The rule for everything the program sends on its own, without a key or a
// paste behind it (the cursor-position report, the graphics size reply, ACK
// for ENQ, mouse reports): the port is online and no paste runs. A reply in
// the middle of a paste would be mixed into the pasted text. Pure read.
bool RepliesAllowed();

// Sends Reply with one WriteCommPort while RepliesAllowed(); otherwise drops
// it for good, since one kept for later would answer a question nobody asks
// any more. What the write reports is not passed on; a failing write is
// handled by WriteCommPort (port closed, message shown).
void SendReply(const ShortString& Reply);

// Ends the connection when one is open; changes nothing otherwise. The name
// and speed fields are kept. Output the device has not taken yet may go out
// first: the close waits (and the window with it) while what the device
// holds keeps going down, at most ClosingWaitMs in all; once it has not gone
// down for WriteWaitLimitMs, the rest is discarded, so the close itself does
// not wait for it. A pseudo-terminal keeps what was written for its other
// side after the close, which never waits there; nothing is discarded.
void CloseCommPort();

// Discards output queued for the device and not sent yet; only while
// online. A device that refuses is left as it is.
void DiscardCommOutput();

}  // namespace vistrel
