#pragma once
// Virtual key codes and the modifier set of the key events, and the mapping
// of the toolkit's key symbols onto them. The mapping is a plain function of
// the key symbol and modifier bits, so it is tested without a display.
#include <cstdint>

namespace vistrel {

// Modifier set of key and mouse events.
using TShiftState = uint8_t;
constexpr TShiftState ssShift = 1;
constexpr TShiftState ssAlt = 2;
constexpr TShiftState ssCtrl = 4;
constexpr TShiftState ssLeft = 8;
constexpr TShiftState ssRight = 16;
constexpr TShiftState ssMiddle = 32;

constexpr uint16_t VK_BACK = 8;
constexpr uint16_t VK_TAB = 9;
constexpr uint16_t VK_RETURN = 13;
constexpr uint16_t VK_SHIFT = 16;
constexpr uint16_t VK_CONTROL = 17;
constexpr uint16_t VK_MENU = 18;  // Alt
constexpr uint16_t VK_PAUSE = 19;
constexpr uint16_t VK_CAPITAL = 20;
constexpr uint16_t VK_ESCAPE = 27;
constexpr uint16_t VK_SPACE = 32;
constexpr uint16_t VK_PRIOR = 33;
constexpr uint16_t VK_NEXT = 34;
constexpr uint16_t VK_END = 35;
constexpr uint16_t VK_HOME = 36;
constexpr uint16_t VK_LEFT = 37;
constexpr uint16_t VK_UP = 38;
constexpr uint16_t VK_RIGHT = 39;
constexpr uint16_t VK_DOWN = 40;
constexpr uint16_t VK_INSERT = 45;
constexpr uint16_t VK_DELETE = 46;
constexpr uint16_t VK_0 = 0x30;
constexpr uint16_t VK_A = 0x41;
constexpr uint16_t VK_NUMPAD0 = 96;
constexpr uint16_t VK_MULTIPLY = 106;
constexpr uint16_t VK_ADD = 107;
constexpr uint16_t VK_SUBTRACT = 109;
constexpr uint16_t VK_DECIMAL = 110;
constexpr uint16_t VK_DIVIDE = 111;
constexpr uint16_t VK_F1 = 112;
constexpr uint16_t VK_F2 = 113;
constexpr uint16_t VK_F3 = 114;
constexpr uint16_t VK_F4 = 115;
constexpr uint16_t VK_F5 = 116;
constexpr uint16_t VK_F6 = 117;
constexpr uint16_t VK_F7 = 118;
constexpr uint16_t VK_F8 = 119;
constexpr uint16_t VK_F9 = 120;
constexpr uint16_t VK_F10 = 121;
constexpr uint16_t VK_F11 = 122;
constexpr uint16_t VK_F12 = 123;
constexpr uint16_t VK_NUMLOCK = 144;
constexpr uint16_t VK_SCROLL = 145;
constexpr uint16_t VK_OEM_1 = 186;       // ;
constexpr uint16_t VK_OEM_PLUS = 187;    // =
constexpr uint16_t VK_OEM_COMMA = 188;   // ,
constexpr uint16_t VK_OEM_MINUS = 189;   // -
constexpr uint16_t VK_OEM_PERIOD = 190;  // .
constexpr uint16_t VK_OEM_2 = 191;       // /
constexpr uint16_t VK_OEM_3 = 192;       // `
constexpr uint16_t VK_OEM_4 = 219;       // [
constexpr uint16_t VK_OEM_5 = 220;       // backslash
constexpr uint16_t VK_OEM_6 = 221;       // ]
constexpr uint16_t VK_OEM_7 = 222;       // '

// No typed character for the key.
constexpr int NoTypedChar = -1;

struct TKeyMapping {
  uint16_t Vk = 0;          // 0: the key has no virtual code (it may still type)
  TShiftState Shift = 0;    // ssShift, ssAlt, ssCtrl from the modifier bits
  int Typed = NoTypedChar;  // the byte the key types, or NoTypedChar
};

// Maps one key event. BaseKeyval is the key symbol of the physical key without
// modifiers (it names the key: "1" also when Shift makes it "!"), Keyval the
// symbol with the modifiers applied (it gives the typed character), State the
// toolkit's modifier bits. Rules: Tab, Delete, cursor, editing and function
// keys type nothing; Enter, Backspace and Esc type CR, BS and ESC; Ctrl with a
// letter types its control character (Ctrl+C gives 0x03); Ctrl with a digit,
// Space or any other key, and anything with Alt, type nothing (those are hot
// keys); otherwise the key types its ASCII character, if it has one.
TKeyMapping MapKey(unsigned BaseKeyval, unsigned Keyval, unsigned State);

// The virtual code of a key symbol, 0 when it has none.
uint16_t KeyvalToVk(unsigned Keyval);

// The modifier set of the toolkit's modifier bits.
TShiftState StateToShift(unsigned State);

}  // namespace vistrel
