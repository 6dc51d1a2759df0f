/*
 * Decides which popup items show from the port, log and paste state, starts and stops the log, and
 * fills the copy view with the screen's text. The free functions compute the results, and the
 * TForm1 handlers only apply them to the controls. PopupMenu1Popup therefore works out the
 * visibility again each time the menu opens.
 */
#include "shell/menu_log_copy.h"

#include "common/types.h"
#include "platform/dialogs.h"
#include "shell/form1.h"
#include "terminal/char_output.h"
#include "terminal/screen.h"

namespace vistrel {

namespace {
constexpr TColor kCopyViewBackground = 0xC0C0C0;  // silver, so it cannot pass for the screen
}  // namespace

TPopupVisibility PopupItemVisibility(int32_t PortState, bool IsLogging, bool PasteRuns) {
  TPopupVisibility v;
  // Only the offline state offers Connect; every other port state offers Disconnect instead.
  v.Connect = PortState == PortOffline;
  v.Disconnect = !v.Connect;
  v.LogToFile = !IsLogging;
  v.StopLogging = IsLogging;
  v.Paste = !PasteRuns;
  v.CancelPaste = !v.Paste;
  return v;
}

bool StartLogFile(const std::string& Path) {
  if (LogOpen(Path, false)) return true;
  ShowMessage(LogCreateFailedMessage(Path));
  return false;
}

std::string LogCreateFailedMessage(const std::string& Path) {
  const size_t slash = Path.rfind('/');
  // Without a slash, the whole path is the name.
  const std::string name = slash == std::string::npos ? Path : Path.substr(slash + 1);
  return FrameMessage({"Could not open file:", name});
}

std::vector<std::string> CopyViewLines() {
  std::vector<std::string> lines;
  lines.reserve(ScreenRows);
  for (const auto& row : ScreenText) {
    std::string line(reinterpret_cast<const char*>(row), ScreenCols);
    for (char& c : line) {
      if (static_cast<uint8_t>(c) < 0x20) c = ' ';
    }
    // On an all-blank row, find_last_not_of gives npos, and npos + 1 wraps to 0, so the row
    // becomes empty.
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string CopyViewText() {
  std::string text;
  for (const std::string& line : CopyViewLines()) text += line + '\n';
  // Drops the line break added after the last row.
  text.pop_back();
  return text;
}

void TForm1::PopupMenu1Popup(TObject*) {
  const TPopupVisibility v = PopupItemVisibility(CommPort.State, Logging, PasteRunning());
  MenuItem1A.SetVisible(v.Connect);
  MenuItem1B.SetVisible(v.Disconnect);
  MenuItem2A.SetVisible(v.LogToFile);
  MenuItem2B.SetVisible(v.StopLogging);
  MenuItem4A.SetVisible(v.Paste);
  MenuItem4B.SetVisible(v.CancelPaste);
}

void TForm1::MenuItem2AClick(TObject*) {
  if (SaveDialog1.Execute()) StartLogFile(SaveDialog1.FileName);
}

void TForm1::MenuItem2BClick(TObject*) {
  LogClose();  // closing the log never troubles the user
}

void TForm1::MenuItem3Click(TObject*) {
  // The view covers the text area, ScreenCols by ScreenRows cells of the cursor label's size.
  Memo1.SetBounds(Memo1.Left, Memo1.Top, ScreenCols * VTcursor.Width, ScreenRows * VTcursor.Height);
  TFont font = VTcursor.Font();
  font.Style = 0;
  font.Color = clBlack;
  Memo1.SetFont(font);
  Memo1.SetColor(kCopyViewBackground);
  Memo1.SetText(CopyViewText());
  // The right button must not open the menu over the view.
  PopupMenu = nullptr;
  Memo1.SetEnabled(true);
  Memo1.Show();
}

}  // namespace vistrel
