#pragma once
// The serial port: one device, raw mode, polled reads, single writes. Every
// failure closes the port and shows one framed message. Window thread only.
#include <cstdint>
#include <string>

#include "common/short_string.h"
#include "common/types.h"

namespace vistrel {

bool BaudSupported(int32_t Baud);
void OpenCommPort(const std::string& DevicePath, int32_t Baud, int32_t DataBits, int32_t Parity,
                  int32_t StopBits);
// True when Buf now holds 1..250 received bytes.
bool ReadCommPort(ShortString& Buf);
// True when the device took at least one byte of Data.
bool WriteCommPort(const ShortString& Data);
void CloseCommPort();

}  // namespace vistrel
