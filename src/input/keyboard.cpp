/*
 * Turns the window's keyboard events into bytes for the device. FormKeyPress passes typed
 * characters on unchanged; FormKeyDown maps the cursor and editing keys and the Alt/Ctrl
 * combinations through KeyDownText; FormKeyUp maps the function keys through FunctionKeyText and
 * runs HotKeys. Each path ends in SendKeyText or a direct write, and each records LastKey where it
 * applies. While CopyView is visible every handler returns at once, except that a released Enter
 * or Esc closes the view.
 */
#include "input/keyboard.h"

#include <array>

#include "common/types.h"
#include "input/paste.h"
#include "serial/comm_port.h"
#include "terminal/char_output.h"

namespace vistrel {

uint8_t LastKey = 0;
TControl* CopyView = nullptr;
std::function<void()> CloseCopyView;
std::function<void(uint16_t Key, TShiftState Shift)> HotKeys;

namespace {

constexpr char ESC = 0x1B;
constexpr char DEL = 0x7F;

bool CopyViewOpen() {
  return CopyView != nullptr && CopyView->Visible();
}
bool Online() {
  return CommPort.State == PortOnline;
}

struct TFunctionKey {
  const char* Plain;
  const char* Shifted;  // nullptr: nothing with Shift
};

// F1..F12, the VT220 numbering with its gaps.
constexpr std::array<TFunctionKey, 12> FunctionKeys = {{
    {"\x1b[11~", nullptr},
    {"\x1b[12~", nullptr},
    {"\x1b[13~", "\x1b[25~"},
    {"\x1b[14~", "\x1b[26~"},
    {"\x1b[15~", "\x1b[28~"},
    {"\x1b[17~", "\x1b[29~"},
    {"\x1b[18~", "\x1b[31~"},
    {"\x1b[19~", "\x1b[32~"},
    {"\x1b[20~", "\x1b[33~"},
    {"\x1b[21~", "\x1b[34~"},
    {"\x1b[23~", nullptr},
    {"\x1b[24~", nullptr},
}};

}  // namespace

ShortString KeyDownText(uint16_t Key) {
  switch (Key) {
    case VK_TAB: return ShortString('\t');
    case VK_PRIOR: return "\x1b[5~";
    case VK_NEXT: return "\x1b[6~";
    case VK_END: return "\x1b[4~";
    case VK_HOME: return "\x1b[1~";
    case VK_LEFT: return "\x1b[D";
    case VK_UP: return "\x1b[A";
    case VK_RIGHT: return "\x1b[C";
    case VK_DOWN: return "\x1b[B";
    case VK_INSERT: return "\x1b[2~";
    case VK_DELETE: return ShortString(DEL);
    default: return {};
  }
}

ShortString FunctionKeyText(uint16_t Key, TShiftState Shift) {
  // Any Alt or Ctrl gives empty, which leaves those combinations to the hot keys; the range check
  // keeps the table index within 0..11.
  if ((Shift & (ssAlt | ssCtrl)) != 0 || Key < VK_F1 || Key > VK_F12) return {};
  const TFunctionKey& f = FunctionKeys[Key - VK_F1];
  // Shift+F3, for example, takes entry 2 and gives "\x1b[25~"; Shift+F1 finds nullptr and gives
  // empty.
  const char* text = (Shift & ssShift) != 0 ? f.Shifted : f.Plain;
  return text != nullptr ? ShortString(text) : ShortString();
}

void SendKeyText(const ShortString& S) {
  if (PasteRunning() || S.empty()) return;
  if (Online()) {
    WriteCommPort(S);
    return;
  }
  // The screen would swallow a bare sequence or act on it; wrapped, the user
  // sees which key was pressed while no device is there to receive it.
  if (S[0] == ESC) {
    // Up offline, for example, is echoed as  esc" , the sequence itself, then " .
    ShortString wrapped(" esc\"");
    wrapped += S.view();
    wrapped += "\" ";
    for (char c : wrapped) WriteTextChar(static_cast<uint8_t>(c));
    return;
  }
  for (char c : S) WriteTextChar(static_cast<uint8_t>(c));
}

void FormKeyPress(uint8_t Key) {
  // LastKey is left alone while the copy view is open but still updated during a paste.
  if (CopyViewOpen()) return;
  LastKey = Key;
  if (PasteRunning()) return;
  if (Online()) {
    WriteCommPort(ShortString(static_cast<char>(Key)));
  } else {
    WriteTextChar(Key);
  }
}

void FormKeyDown(uint16_t& Key, TShiftState Shift) {
  if (CopyViewOpen()) return;
  ShortString s = KeyDownText(Key);
  if (Key == VK_TAB) LastKey = '\t';
  if (Key == VK_DELETE) LastKey = DEL;
  if (Key == VK_F10) Key = 0;  // released F10 sends its sequence; pressed, nothing

  // Alt is tested first, so Ctrl+Alt+Enter is Alt+Enter.
  if ((Shift & ssAlt) != 0 && Key == VK_RETURN) {
    s = "\r\n";
    LastKey = 0xFF;
    Key = 0;
  }
  if ((Shift & ssCtrl) != 0 && Key == VK_RETURN) {
    s = ShortString('\n');
    LastKey = '\n';
    Key = 0;
  }
  if ((Shift & ssAlt) != 0 && Key == VK_0) {
    s = ShortString('\0');
    LastKey = 0;
    Key = 0;
  }
  // An unmapped key leaves s empty, which SendKeyText ignores.
  SendKeyText(s);
}

void FormKeyUp(uint16_t& Key, TShiftState Shift) {
  if (CopyViewOpen()) {
    if ((Key == VK_RETURN || Key == VK_ESCAPE) && CloseCopyView) CloseCopyView();
    return;
  }
  // The function-key text is taken before HotKeys runs and is sent after it returns.
  const ShortString s = FunctionKeyText(Key, Shift);
  if (HotKeys) HotKeys(Key, Shift);
  SendKeyText(s);
}

}  // namespace vistrel
