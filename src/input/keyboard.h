#pragma once
// Keys to bytes for the device. The typed-character event passes characters on
// unchanged; key-down maps the cursor and editing keys and a few combinations
// to VT sequences and single control bytes; key-up maps the function keys, so
// they act on release. Online the bytes go out through WriteCommPort, offline
// they are echoed through WriteTextChar; while a paste runs nothing typed is
// sent, and while the copy view is open the keys only close it.
// Window thread only.
#include <cstdint>
#include <functional>

#include "common/short_string.h"
#include "platform/controls.h"
#include "platform/keys.h"

namespace vistrel {

// The last typed character, or the marker of a mapped key (9 Tab, 0x7F Delete,
// 0xFF Alt+Enter, 0x0A Ctrl+Enter, 0x00 Alt+0), for the status line.
extern uint8_t LastKey;

// Set by the window: the copy view (Memo1), whose visibility idles the keys,
// and what closes it (clear, disable, hide, designed size, popup menu back).
extern TControl* CopyView;
extern std::function<void()> CloseCopyView;
// The hot keys, run on key-up after the function keys and before sending.
extern std::function<void(uint16_t Key, TShiftState Shift)> HotKeys;

// Typed character: remembered in LastKey, then sent or echoed unchanged.
void FormKeyPress(uint8_t Key);

// Key pressed: the cursor and editing keys, Tab, Delete, Alt+Enter (CR LF),
// Ctrl+Enter (LF) and Alt+0 (NUL). Sets Key to 0 to consume Alt+Enter,
// Ctrl+Enter, Alt+0 and F10, so that no typed character or window action
// follows them.
void FormKeyDown(uint16_t& Key, TShiftState Shift);

// Key released: closes the copy view on Enter or Esc, sends the function keys
// (without Alt and Ctrl), then runs the hot keys.
void FormKeyUp(uint16_t& Key, TShiftState Shift);

// The text of a key sequence, as the tables give it; empty for other keys.
ShortString KeyDownText(uint16_t Key);
ShortString FunctionKeyText(uint16_t Key, TShiftState Shift);

// The last step of key-down and key-up: nothing while a paste runs or when S
// is empty; offline each byte is echoed (a sequence starting with ESC wrapped
// as  esc"..."  so it is readable on the screen); online one write of S.
void SendKeyText(const ShortString& S);

}  // namespace vistrel
