#pragma once
// The popup menu's state-dependent items, the log commands (LOG to file,
// STOP logging) and the copy view (select/copy text). The handlers are
// members of TForm1 (PopupMenu1Popup, MenuItem2AClick, MenuItem2BClick,
// MenuItem3Click, defined in menu_log_copy.cpp); what they compute is here.
// Window thread only.
#include <cstdint>
#include <string>
#include <vector>

namespace vistrel {

// Which of the six state-dependent items the popup shows; every other item
// is always shown.
struct TPopupVisibility {
  bool Connect = false, Disconnect = false;
  bool LogToFile = false, StopLogging = false;
  bool Paste = false, CancelPaste = false;
  bool operator==(const TPopupVisibility&) const = default;
};
TPopupVisibility PopupItemVisibility(int32_t PortState, bool IsLogging, bool PasteRuns);

// LOG to file once a name is chosen: Path is created anew (an existing file
// is emptied without a question) and logging starts. On failure logging stays
// off, LogFile keeps Path for a later Alt+L, LogCreateFailedMessage is shown
// and the result is false.
bool StartLogFile(const std::string& Path);
// The message names the file without its directory.
std::string LogCreateFailedMessage(const std::string& Path);

// The 24 rows of ScreenText as the copy view shows them: control bytes as
// blanks, trailing blanks removed.
std::vector<std::string> CopyViewLines();
// The lines joined by line breaks, with none after the last.
std::string CopyViewText();

}  // namespace vistrel
