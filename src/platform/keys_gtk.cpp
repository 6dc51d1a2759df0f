/*
 * Turns a GDK key event into a virtual key code, a modifier set and the byte the key types, using
 * only its arguments and no shared state. KeyvalToVk works out letters, digits, keypad digits and
 * F1..F12 from contiguous symbol ranges and looks every other key up in a table. MapKey takes the
 * code from the unmodified symbol and uses the modified one only when that gives no code. It then
 * picks the typed byte from the code, the modifiers and the modified symbol.
 */
#include <gdk/gdk.h>
#include <gdk/gdkkeysyms.h>

#include "platform/keys.h"

namespace vistrel {

namespace {

// One table entry: a GDK key symbol and the virtual code it maps to.
struct KeyvalVk {
  unsigned Keyval;
  uint16_t Vk;
};

// Keys whose code is not derived from their character.
constexpr KeyvalVk kNamedKeys[] = {
    {GDK_BackSpace, VK_BACK},
    {GDK_Tab, VK_TAB},
    {GDK_ISO_Left_Tab, VK_TAB},
    {GDK_KP_Tab, VK_TAB},
    {GDK_Return, VK_RETURN},
    {GDK_KP_Enter, VK_RETURN},
    {GDK_ISO_Enter, VK_RETURN},
    {GDK_Shift_L, VK_SHIFT},
    {GDK_Shift_R, VK_SHIFT},
    {GDK_Control_L, VK_CONTROL},
    {GDK_Control_R, VK_CONTROL},
    {GDK_Alt_L, VK_MENU},
    {GDK_Alt_R, VK_MENU},
    {GDK_Meta_L, VK_MENU},
    {GDK_Meta_R, VK_MENU},
    {GDK_Pause, VK_PAUSE},
    {GDK_Caps_Lock, VK_CAPITAL},
    {GDK_Escape, VK_ESCAPE},
    {GDK_space, VK_SPACE},
    {GDK_KP_Space, VK_SPACE},
    {GDK_Page_Up, VK_PRIOR},
    {GDK_KP_Page_Up, VK_PRIOR},
    {GDK_Page_Down, VK_NEXT},
    {GDK_KP_Page_Down, VK_NEXT},
    {GDK_End, VK_END},
    {GDK_KP_End, VK_END},
    {GDK_Home, VK_HOME},
    {GDK_KP_Home, VK_HOME},
    {GDK_Left, VK_LEFT},
    {GDK_KP_Left, VK_LEFT},
    {GDK_Up, VK_UP},
    {GDK_KP_Up, VK_UP},
    {GDK_Right, VK_RIGHT},
    {GDK_KP_Right, VK_RIGHT},
    {GDK_Down, VK_DOWN},
    {GDK_KP_Down, VK_DOWN},
    {GDK_Insert, VK_INSERT},
    {GDK_KP_Insert, VK_INSERT},
    {GDK_Delete, VK_DELETE},
    {GDK_KP_Delete, VK_DELETE},
    {GDK_KP_Multiply, VK_MULTIPLY},
    {GDK_KP_Add, VK_ADD},
    {GDK_KP_Subtract, VK_SUBTRACT},
    {GDK_KP_Decimal, VK_DECIMAL},
    {GDK_KP_Separator, VK_DECIMAL},
    {GDK_KP_Divide, VK_DIVIDE},
    {GDK_Num_Lock, VK_NUMLOCK},
    {GDK_Scroll_Lock, VK_SCROLL},
    {GDK_semicolon, VK_OEM_1},
    {GDK_equal, VK_OEM_PLUS},
    {GDK_comma, VK_OEM_COMMA},
    {GDK_minus, VK_OEM_MINUS},
    {GDK_period, VK_OEM_PERIOD},
    {GDK_slash, VK_OEM_2},
    {GDK_grave, VK_OEM_3},
    {GDK_bracketleft, VK_OEM_4},
    {GDK_backslash, VK_OEM_5},
    {GDK_bracketright, VK_OEM_6},
    {GDK_apostrophe, VK_OEM_7},
};

bool IsNavigationOrFunction(uint16_t Vk) {
  return Vk == VK_TAB || (Vk >= VK_PRIOR && Vk <= VK_DOWN) || Vk == VK_INSERT || Vk == VK_DELETE ||
         (Vk >= VK_F1 && Vk <= VK_F12) || Vk == VK_SHIFT || Vk == VK_CONTROL || Vk == VK_MENU ||
         Vk == VK_CAPITAL || Vk == VK_PAUSE || Vk == VK_NUMLOCK || Vk == VK_SCROLL;
}

}  // namespace

uint16_t KeyvalToVk(unsigned Keyval) {
  // Lower and upper case give one code: GDK_c and GDK_C both give VK_A + 2 = 0x43.
  if (Keyval >= GDK_a && Keyval <= GDK_z) return static_cast<uint16_t>(VK_A + (Keyval - GDK_a));
  if (Keyval >= GDK_A && Keyval <= GDK_Z) return static_cast<uint16_t>(VK_A + (Keyval - GDK_A));
  if (Keyval >= GDK_0 && Keyval <= GDK_9) return static_cast<uint16_t>(VK_0 + (Keyval - GDK_0));
  if (Keyval >= GDK_KP_0 && Keyval <= GDK_KP_9)
    return static_cast<uint16_t>(VK_NUMPAD0 + (Keyval - GDK_KP_0));
  // F1..F12 only: the codes above F12 mean other keys to the handlers.
  if (Keyval >= GDK_F1 && Keyval <= GDK_F12)
    return static_cast<uint16_t>(VK_F1 + (Keyval - GDK_F1));
  // Linear search of the table; a symbol in none of the ranges and not in the table gives 0.
  for (const auto& k : kNamedKeys) {
    if (k.Keyval == Keyval) return k.Vk;
  }
  return 0;
}

// Only these six GDK bits are kept; any other modifier bit is dropped.
TShiftState StateToShift(unsigned State) {
  TShiftState s = 0;
  if (State & GDK_SHIFT_MASK) s |= ssShift;
  if (State & GDK_MOD1_MASK) s |= ssAlt;
  if (State & GDK_CONTROL_MASK) s |= ssCtrl;
  if (State & GDK_BUTTON1_MASK) s |= ssLeft;
  if (State & GDK_BUTTON2_MASK) s |= ssMiddle;
  if (State & GDK_BUTTON3_MASK) s |= ssRight;
  return s;
}

TKeyMapping MapKey(unsigned BaseKeyval, unsigned Keyval, unsigned State) {
  TKeyMapping m;
  // The unmodified symbol names the key, so Shift+1 gives VK_0 + 1 although its modified symbol is
  // "!".
  m.Vk = KeyvalToVk(BaseKeyval);
  if (m.Vk == 0) m.Vk = KeyvalToVk(Keyval);
  // Mouse button bits are cleared: a key event carries only Shift, Alt and Ctrl.
  m.Shift = StateToShift(State) & (ssShift | ssAlt | ssCtrl);
  // Alt is tested first, so even Alt+Enter types nothing.
  if (m.Shift & ssAlt) return m;
  if (IsNavigationOrFunction(m.Vk)) return m;
  switch (m.Vk) {
    case VK_RETURN: m.Typed = 0x0D; return m;
    case VK_BACK: m.Typed = 0x08; return m;
    case VK_ESCAPE: m.Typed = 0x1B; return m;
    default: break;
  }
  // Under Ctrl only letters type: Ctrl+C gives 0x43 - 0x41 + 1 = 3, and because the code comes
  // from the unmodified symbol, Ctrl+Shift+C gives 3 as well.
  if (m.Shift & ssCtrl) {
    if (m.Vk >= VK_A && m.Vk < VK_A + 26) m.Typed = m.Vk - VK_A + 1;
    return m;
  }
  // The modified symbol gives the character, so Shift+1 types '!'; symbols without a printable
  // ASCII character type nothing.
  const guint32 u = gdk_keyval_to_unicode(Keyval);
  if (u >= 0x20 && u < 0x7F) m.Typed = static_cast<int>(u);
  return m;
}

}  // namespace vistrel
