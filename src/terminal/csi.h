#pragma once
// The CSI command table: ESC "[", a parameter text of digits, ";" and "?", and
// one final byte. Window thread only.
#include <cstdint>
#include <string_view>

#include "common/types.h"

namespace vistrel {

// Mouse reporting mode: the protocol (MouseX10 or MouseNormal) in the low
// byte, the encoding (MouseSgr or MouseUrxvt) in the next. Only ESC [ ?9,
// ?1000, ?1006 and ?1015 h / l change it here, the terminal reset clears it,
// the mouse handlers read it. It holds one of nine values.
extern int32_t MouseMode;

// Carries out the CSI command selected by Final with the parameter text
// Params. Returns true when the command completed; false when the sequence is
// to be abandoned (unknown final, malformed parameters), in which case nothing
// has been changed. The caller ends the sequence accordingly. The
// cursor-position report is written with WriteCommPort while the port is
// online and no paste runs, and dropped otherwise.
bool ExecuteCsi(uint8_t Final, std::string_view Params);

}  // namespace vistrel
