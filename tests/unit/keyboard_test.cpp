/*
 * Tests the keyboard's translation of keys into bytes for the serial port: first the tables of
 * key-down and function-key sequences, then FormKeyDown, FormKeyUp and FormKeyPress on a device
 * screen. Online, Sent() returns what reached the device; offline, the same bytes are echoed onto
 * the screen instead. A running paste stops sending, a visible copy view swallows keys until Enter
 * or Esc is released, and a device that vanishes takes the port offline with a message.
 */
#include "input/keyboard.h"

#include <gtest/gtest.h>

#include <string>

#include "common/types.h"
#include "device_fixture.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"
#include "serial/comm_port.h"
#include "terminal/char_output.h"
#include "terminal/screen.h"

namespace vistrel {
namespace {

// LastKey and the three hooks are cleared before and after each test, so a hook that captures one
// test's locals is never called in another.
class KeyboardTest : public DeviceScreenTest {
 protected:
  void SetUp() override {
    DeviceScreenTest::SetUp();
    ResetKeyboard();
  }
  void TearDown() override {
    ResetKeyboard();
    DeviceScreenTest::TearDown();
  }
  static void ResetKeyboard() {
    LastKey = 0;
    CopyView = nullptr;
    CloseCopyView = nullptr;
    HotKeys = nullptr;
  }
};

// Only Tab, the cursor and the editing keys map here; Delete sends DEL (0x7f), while the function
// keys, Enter, Esc, letters, digits and backspace (8) give nothing.
TEST(KeyTables, KeyDownTextForEveryMappedKey) {
  const struct {
    uint16_t key;
    const char* text;
  } cases[] = {
      {VK_TAB, "\t"},
      {VK_PRIOR, "\x1b[5~"},
      {VK_NEXT, "\x1b[6~"},
      {VK_END, "\x1b[4~"},
      {VK_HOME, "\x1b[1~"},
      {VK_LEFT, "\x1b[D"},
      {VK_UP, "\x1b[A"},
      {VK_RIGHT, "\x1b[C"},
      {VK_DOWN, "\x1b[B"},
      {VK_INSERT, "\x1b[2~"},
      {VK_DELETE, "\x7f"},
      {VK_F10, ""},
      {VK_RETURN, ""},
      {VK_ESCAPE, ""},
      {0x41, ""},
      {VK_0, ""},
      {8, ""},
      {VK_F1, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyDownText(c.key), c.text) << c.key;
}

// F1 to F12 are codes 112 to 123, and 111 and 124 lie just outside. Plain keys skip 16 and 22 in
// their sequences (F5 is 15, F6 17; F10 is 21, F11 23); Shift gives a sequence only for F3 to F10,
// and Alt or Ctrl in any combination gives nothing.
TEST(KeyTables, FunctionKeysPlainShiftedAndWithAltOrCtrl) {
  const struct {
    uint16_t key;
    const char* plain;
    const char* shifted;
  } cases[] = {
      {112, "\x1b[11~", ""},
      {113, "\x1b[12~", ""},
      {114, "\x1b[13~", "\x1b[25~"},
      {115, "\x1b[14~", "\x1b[26~"},
      {116, "\x1b[15~", "\x1b[28~"},
      {117, "\x1b[17~", "\x1b[29~"},
      {118, "\x1b[18~", "\x1b[31~"},
      {119, "\x1b[19~", "\x1b[32~"},
      {120, "\x1b[20~", "\x1b[33~"},
      {121, "\x1b[21~", "\x1b[34~"},
      {122, "\x1b[23~", ""},
      {123, "\x1b[24~", ""},
      {111, "", ""},
      {124, "", ""},
      {VK_UP, "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FunctionKeyText(c.key, 0), c.plain) << c.key;
    EXPECT_EQ(FunctionKeyText(c.key, ssShift), c.shifted) << c.key;
    for (TShiftState s : {ssAlt, ssCtrl, TShiftState(ssAlt | ssShift),
                          TShiftState(ssCtrl | ssShift), TShiftState(ssAlt | ssCtrl)}) {
      EXPECT_EQ(FunctionKeyText(c.key, s), "") << c.key << " shift " << int(s);
    }
  }
}

// LastKey is set to 0x55 before each case, so -1 means the key left it alone, and key_after 0
// means FormKeyDown consumed the key. Cursor keys send the same sequence whatever the modifiers.
// Alt+Enter sends CR LF and records 0xFF, Ctrl+Enter sends LF, and Alt wins when both are held;
// Alt+0 sends one NUL.
TEST_F(KeyboardTest, KeyDownSendsOnlineAsTheTableSays) {
  GoOnline();
  const struct {
    uint16_t key;
    TShiftState shift;
    std::string sent;
    int last_key;  // -1: unchanged
    uint16_t key_after;
  } cases[] = {
      {VK_UP, 0, "\x1b[A", -1, VK_UP},
      {VK_UP, ssShift, "\x1b[A", -1, VK_UP},
      {VK_UP, ssCtrl, "\x1b[A", -1, VK_UP},
      {VK_UP, ssAlt, "\x1b[A", -1, VK_UP},
      {VK_HOME, ssCtrl, "\x1b[1~", -1, VK_HOME},
      {VK_END, 0, "\x1b[4~", -1, VK_END},
      {VK_PRIOR, 0, "\x1b[5~", -1, VK_PRIOR},
      {VK_NEXT, 0, "\x1b[6~", -1, VK_NEXT},
      {VK_INSERT, 0, "\x1b[2~", -1, VK_INSERT},
      {VK_LEFT, 0, "\x1b[D", -1, VK_LEFT},
      {VK_RIGHT, 0, "\x1b[C", -1, VK_RIGHT},
      {VK_DOWN, 0, "\x1b[B", -1, VK_DOWN},
      {VK_TAB, 0, "\t", 9, VK_TAB},
      {VK_DELETE, 0, "\x7f", 0x7F, VK_DELETE},
      {VK_F10, 0, "", -1, 0},
      {VK_F10, ssAlt, "", -1, 0},
      {VK_F5, 0, "", -1, VK_F5},
      {VK_RETURN, 0, "", -1, VK_RETURN},
      {VK_ESCAPE, 0, "", -1, VK_ESCAPE},
      {VK_RETURN, ssAlt, "\r\n", 0xFF, 0},
      {VK_RETURN, ssCtrl, "\n", 0x0A, 0},
      {VK_RETURN, TShiftState(ssCtrl | ssAlt), "\r\n", 0xFF, 0},
      {VK_RETURN, TShiftState(ssCtrl | ssShift), "\n", 0x0A, 0},
      {VK_0, ssAlt, std::string(1, '\0'), 0, 0},
      {VK_0, TShiftState(ssAlt | ssShift), std::string(1, '\0'), 0, 0},
      {VK_0, ssCtrl, "", -1, VK_0},
      {VK_0, 0, "", -1, VK_0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "key " << c.key << " shift " << int(c.shift));
    LastKey = 0x55;
    uint16_t key = c.key;
    FormKeyDown(key, c.shift);
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(LastKey, c.last_key < 0 ? 0x55 : c.last_key);
    EXPECT_EQ(key, c.key_after);
  }
}

// Function keys send on release only; Shift+F1 and Shift+F12 send nothing, and neither does any
// Alt or Ctrl.
TEST_F(KeyboardTest, FunctionKeysSendOnRelease) {
  GoOnline();
  const struct {
    uint16_t key;
    TShiftState shift;
    const char* sent;
  } cases[] = {
      {VK_F1, 0, "\x1b[11~"},        {VK_F5, 0, "\x1b[15~"},
      {VK_F10, 0, "\x1b[21~"},       {VK_F3, ssShift, "\x1b[25~"},
      {VK_F10, ssShift, "\x1b[34~"}, {VK_F1, ssShift, ""},
      {VK_F12, ssShift, ""},         {VK_F10, ssAlt, ""},
      {VK_F10, ssCtrl, ""},          {VK_UP, 0, ""},  // cursor keys act on press only
  };
  for (const auto& c : cases) {
    uint16_t key = c.key;
    FormKeyUp(key, c.shift);
    EXPECT_EQ(Sent(), c.sent) << c.key << " shift " << int(c.shift);
  }
}

// Control bytes and 0xE9 go out as they are and are recorded as LastKey.
TEST_F(KeyboardTest, TypedCharactersGoOutUnchanged) {
  GoOnline();
  for (int ch : {0x61, 0x5A, 0x03, 0x0D, 0x08, 0x1B, 0xE9}) {
    FormKeyPress(static_cast<uint8_t>(ch));
    EXPECT_EQ(Sent(), std::string(1, static_cast<char>(ch)));
    EXPECT_EQ(LastKey, ch);
  }
}

TEST_F(KeyboardTest, OfflineKeysAreEchoedOnTheScreen) {
  // Offline nothing is sent; the bytes for a key are echoed on the screen as text, starting at the
  // cursor.
  uint16_t key = VK_UP;
  FormKeyDown(key, 0);
  // Ten bytes reach the screen; the ESC among them shows nothing.
  EXPECT_EQ(Cells(1, 1, 10), " esc\"[A\"  ");
  EXPECT_EQ(CursorCol, 10);

  SetCursorPos(1, 2);
  key = VK_DELETE;
  FormKeyDown(key, 0);  // not wrapped: one glyph, kept as "?" in the shadow
  EXPECT_EQ(ScreenText[1][0], '?');
  EXPECT_EQ(CursorCol, 2);

  SetCursorPos(5, 3);
  key = VK_RETURN;
  // Alt+Enter is echoed as CR LF, taking the cursor from column 5, row 3, to column 1, row 4.
  FormKeyDown(key, ssAlt);
  EXPECT_EQ(CursorCol, 1);
  EXPECT_EQ(CursorRow, 4);

  SetCursorPos(1, 6);
  key = VK_F5;
  // A released function key is echoed too, here on row 6.
  FormKeyUp(key, 0);
  EXPECT_EQ(Cells(6, 1, 9), " esc\"[15~");

  SetCursorPos(1, 8);
  FormKeyPress('q');
  EXPECT_EQ(ScreenText[7][0], 'q');
  EXPECT_EQ(LastKey, 'q');
}

// With a paste three bytes in, keys still update LastKey and are consumed as online, but nothing
// reaches the device.
TEST_F(KeyboardTest, NothingIsSentWhileAPasteRuns) {
  GoOnline();
  PasteBuffer.Text = "0123456789";
  PasteBuffer.Len = 10;
  PasteBuffer.Pos = 3;
  FormKeyPress('a');
  EXPECT_EQ(LastKey, 0x61);  // the status line still shows it
  uint16_t key = VK_UP;
  FormKeyDown(key, 0);
  key = VK_RETURN;
  FormKeyDown(key, ssAlt);
  EXPECT_EQ(key, 0);  // still consumed
  EXPECT_EQ(LastKey, 0xFF);
  key = VK_F5;
  FormKeyUp(key, 0);
  PasteBuffer = TPasteBuffer{};
  EXPECT_EQ(Sent(), "");
}

// While the copy view is shown, presses, key-downs and other releases do nothing: LastKey stays
// 0x11, Alt+Enter is not consumed and the hot-key hook is not called. Releasing Enter or Esc, even
// with Shift or Ctrl held, calls CloseCopyView and sends nothing.
TEST_F(KeyboardTest, CopyViewIdlesKeysUntilEnterOrEscReleased) {
  GoOnline();
  TControl memo;
  memo.Show();
  CopyView = &memo;
  int closed = 0;
  CloseCopyView = [&] {
    ++closed;
    memo.Hide();
  };
  int hot = 0;
  HotKeys = [&](uint16_t, TShiftState) { ++hot; };

  LastKey = 0x11;
  FormKeyPress('a');
  uint16_t key = VK_DELETE;
  FormKeyDown(key, 0);
  key = VK_RETURN;
  FormKeyDown(key, ssAlt);
  EXPECT_EQ(key, VK_RETURN);  // not consumed either
  EXPECT_EQ(LastKey, 0x11);
  key = VK_F5;
  FormKeyUp(key, 0);
  key = 0x41;
  FormKeyUp(key, ssAlt);
  EXPECT_EQ(closed, 0);
  EXPECT_EQ(hot, 0);

  key = VK_RETURN;
  FormKeyUp(key, ssShift);
  EXPECT_EQ(closed, 1);
  EXPECT_EQ(Sent(), "");  // the Enter that closes it sends nothing

  memo.Show();
  key = VK_ESCAPE;
  FormKeyUp(key, ssCtrl);
  EXPECT_EQ(closed, 2);
  EXPECT_EQ(hot, 0);

  // Closed: keys work again and the hot keys see the release.
  key = 0x41;
  FormKeyUp(key, ssAlt);
  EXPECT_EQ(hot, 1);
  FormKeyPress('b');
  EXPECT_EQ(Sent(), "b");
}

// Closing the master makes the next write fail: one message is shown and the port goes offline.
TEST_F(KeyboardTest, KeyToVanishedDeviceReportsWriteError) {
  GoOnline();
  dev_.CloseMaster();
  FormKeyPress('x');
  const auto messages = TakeShownMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "\r      Error writing data to comm port      \r");
  EXPECT_EQ(CommPort.State, PortOffline);
  // Later keys are echoed locally.
  SetCursorPos(1, 10);
  FormKeyPress('y');
  EXPECT_EQ(ScreenText[9][0], 'y');
}

}  // namespace
}  // namespace vistrel
