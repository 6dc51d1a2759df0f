// The mapping of key symbols to virtual key codes and typed characters;
// headless (it needs the key symbol tables only).
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include "platform/keys.h"
#include "platform/std_dialogs.h"

namespace vistrel {
namespace {

// Modifier bits as they arrive in the key event's state, matching the GDK masks named beside them;
// the cases below combine them with |.
constexpr unsigned kShift = 1 << 0;    // GDK_SHIFT_MASK
constexpr unsigned kControl = 1 << 2;  // GDK_CONTROL_MASK
constexpr unsigned kAlt = 1 << 3;      // GDK_MOD1_MASK

// One key event and what MapKey must make of it: Base is the unshifted key symbol, Keyval the
// symbol the event carries and State its modifier bits; Vk, Shift and Typed are the expected code,
// shift state and character, with NoTypedChar where nothing is typed.
struct KeyCase {
  const char* What;
  unsigned Base, Keyval, State;
  uint16_t Vk;
  TShiftState Shift;
  int Typed;
};

// The virtual code follows Base, so Shift+1 gives 0x31 while typing '!'. Control turns a letter
// into its control character (Ctrl+C: 'C' 0x43 minus 0x40 gives 0x03) but makes a digit or space a
// hot key that types nothing. Alt makes every case here a hot key, even Enter, which Ctrl leaves
// as CR.
TEST(WindowKeys, MapsKeysToCodesAndTypedCharacters) {
  const KeyCase cases[] = {
      {"letter", GDK_a, GDK_a, 0, 0x41, 0, 'a'},
      {"shifted letter", GDK_a, GDK_A, kShift, 0x41, ssShift, 'A'},
      {"shifted digit types its symbol, named by the digit", GDK_1, GDK_exclam, kShift, 0x31,
       ssShift, '!'},
      {"space", GDK_space, GDK_space, 0, 32, 0, ' '},
      {"comma", GDK_comma, GDK_comma, 0, 188, 0, ','},
      {"period", GDK_period, GDK_period, 0, 190, 0, '.'},
      {"Enter types CR", GDK_Return, GDK_Return, 0, 13, 0, 0x0D},
      {"keypad Enter types CR", GDK_KP_Enter, GDK_KP_Enter, 0, 13, 0, 0x0D},
      {"Backspace types BS", GDK_BackSpace, GDK_BackSpace, 0, 8, 0, 0x08},
      {"Esc types ESC", GDK_Escape, GDK_Escape, 0, 27, 0, 0x1B},
      {"Tab types nothing", GDK_Tab, GDK_Tab, 0, 9, 0, NoTypedChar},
      {"Shift+Tab", GDK_Tab, GDK_ISO_Left_Tab, kShift, 9, ssShift, NoTypedChar},
      {"Delete", GDK_Delete, GDK_Delete, 0, 46, 0, NoTypedChar},
      {"keypad Delete", GDK_KP_Delete, GDK_KP_Delete, 0, 46, 0, NoTypedChar},
      {"Insert", GDK_Insert, GDK_Insert, 0, 45, 0, NoTypedChar},
      {"Home", GDK_Home, GDK_Home, 0, 36, 0, NoTypedChar},
      {"End", GDK_End, GDK_End, 0, 35, 0, NoTypedChar},
      {"Page Up", GDK_Page_Up, GDK_Page_Up, 0, 33, 0, NoTypedChar},
      {"Page Down", GDK_Page_Down, GDK_Page_Down, 0, 34, 0, NoTypedChar},
      {"Left", GDK_Left, GDK_Left, 0, 37, 0, NoTypedChar},
      {"Up", GDK_Up, GDK_Up, 0, 38, 0, NoTypedChar},
      {"Right", GDK_Right, GDK_Right, 0, 39, 0, NoTypedChar},
      {"Down", GDK_Down, GDK_Down, 0, 40, 0, NoTypedChar},
      {"Ctrl+Up", GDK_Up, GDK_Up, kControl, 38, ssCtrl, NoTypedChar},
      {"F1", GDK_F1, GDK_F1, 0, 112, 0, NoTypedChar},
      {"F10", GDK_F10, GDK_F10, 0, 121, 0, NoTypedChar},
      {"Shift+F10", GDK_F10, GDK_F10, kShift, 121, ssShift, NoTypedChar},
      {"F12", GDK_F12, GDK_F12, 0, 123, 0, NoTypedChar},
      {"Ctrl+C types ETX", GDK_c, GDK_c, kControl, 0x43, ssCtrl, 0x03},
      {"Ctrl+A types SOH", GDK_a, GDK_a, kControl, 0x41, ssCtrl, 0x01},
      {"Ctrl+Z types SUB", GDK_z, GDK_z, kControl, 0x5A, ssCtrl, 0x1A},
      {"Ctrl+Shift+C types ETX", GDK_c, GDK_C, kControl | kShift, 0x43, ssCtrl | ssShift, 0x03},
      {"Ctrl+digit is a hot key", GDK_8, GDK_8, kControl, 0x38, ssCtrl, NoTypedChar},
      {"Ctrl+Space is a hot key", GDK_space, GDK_space, kControl, 32, ssCtrl, NoTypedChar},
      {"Ctrl+Enter", GDK_Return, GDK_Return, kControl, 13, ssCtrl, 0x0D},
      {"Alt+letter is a hot key", GDK_l, GDK_l, kAlt, 0x4C, ssAlt, NoTypedChar},
      {"Alt+comma", GDK_comma, GDK_comma, kAlt, 188, ssAlt, NoTypedChar},
      {"Alt+Enter", GDK_Return, GDK_Return, kAlt, 13, ssAlt, NoTypedChar},
      {"Alt+0", GDK_0, GDK_0, kAlt, 0x30, ssAlt, NoTypedChar},
      {"Ctrl+Alt+letter", GDK_a, GDK_a, kAlt | kControl, 0x41, ssAlt | ssCtrl, NoTypedChar},
      {"keypad digit", GDK_KP_1, GDK_KP_1, 0, 97, 0, '1'},
      {"modifier key alone", GDK_Shift_L, GDK_Shift_L, 0, 16, 0, NoTypedChar},
      {"Caps Lock", GDK_Caps_Lock, GDK_Caps_Lock, 0, 20, 0, NoTypedChar},
      {"a key without a code or an ASCII character", GDK_eacute, GDK_eacute, 0, 0, 0, NoTypedChar},
  };
  // SCOPED_TRACE names the failing case, since every case shares the same three checks.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const TKeyMapping m = MapKey(c.Base, c.Keyval, c.State);
    EXPECT_EQ(m.Vk, c.Vk);
    EXPECT_EQ(m.Shift, c.Shift);
    EXPECT_EQ(m.Typed, c.Typed);
  }
}

TEST(WindowKeys, ModifierBitsBecomeTheShiftState) {
  EXPECT_EQ(StateToShift(0), 0);
  EXPECT_EQ(StateToShift(kShift | kControl | kAlt), ssShift | ssCtrl | ssAlt);
  // Bit 1 carries no modifier, so it adds no shift flag.
  EXPECT_EQ(StateToShift(1 << 1), 0);  // Caps Lock is no modifier of the handlers
  // Bit 8, GDK's first mouse button mask, becomes ssLeft.
  EXPECT_EQ(StateToShift(1 << 8), ssLeft);
}

// The filter alternates names and patterns separated by '|', and each name-pattern pair becomes
// one entry. A name with no pattern after it gives no entry, and an empty string gives none.
TEST(WindowDialogs, FiltersSplitIntoNamedPatterns) {
  const auto f =
      ParseFilter("Text Files (*.TXT)|*.txt|Basic Files (*.BAS)|*.bas|All Files (*.*)|*.*");
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0].Name, "Text Files (*.TXT)");
  EXPECT_EQ(f[0].Patterns, "*.txt");
  EXPECT_EQ(f[1].Patterns, "*.bas");
  EXPECT_EQ(f[2].Name, "All Files (*.*)");
  EXPECT_EQ(f[2].Patterns, "*.*");
  EXPECT_TRUE(ParseFilter("").empty());
  EXPECT_EQ(ParseFilter("Only a name").size(), 0u);
}

// The extension is appended only when the last path part has no dot, so a dot in a directory name
// does not count. A missing leading dot is added, and an empty extension or an empty name leaves
// the name unchanged.
TEST(WindowDialogs, DefaultExtensionOnlyWhenTheNameHasNone) {
  struct Case {
    const char* Name;
    const char* Ext;
    const char* Expected;
  } cases[] = {
      {"/tmp/prog", ".txt", "/tmp/prog.txt"},
      {"/tmp/prog.bas", ".txt", "/tmp/prog.bas"},
      {"/tmp/dir.d/prog", ".txt", "/tmp/dir.d/prog.txt"},
      {"/tmp/prog", "txt", "/tmp/prog.txt"},
      {"/tmp/prog", "", "/tmp/prog"},
      {"", ".txt", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ApplyDefaultExt(c.Name, c.Ext), c.Expected) << c.Name;
}

// Each CR becomes a line feed, a CR LF pair becomes a single line feed, and a lone LF stays as it
// is, so "a\r\rb" keeps its blank line.
TEST(WindowDialogs, MessageTextBreaksAtCr) {
  EXPECT_EQ(MessageDisplayText("\r      Failed to write to config file      \r"),
            "\n      Failed to write to config file      \n");
  EXPECT_EQ(MessageDisplayText("a\r\rb\r\nc\nd"), "a\n\nb\nc\nd");
}

}  // namespace
}  // namespace vistrel
