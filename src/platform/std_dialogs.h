#pragma once
// The standard dialogs on GTK 2: open, save and font dialogs, the one-line
// input box, the real message box behind ShowMessage, and the clipboard. Each
// dialog is modal: it runs a nested event loop, in which timers keep ticking,
// and returns when the user closed it. Window thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms.h"
#include "platform/graphics.h"

namespace vistrel {

// Dialog options that change what the file dialogs do.
constexpr uint32_t ofReadOnly = 1;
constexpr uint32_t ofPathMustExist = 2;
constexpr uint32_t ofFileMustExist = 4;
constexpr uint32_t ofEnableSizing = 8;
constexpr uint32_t ofDontAddToRecent = 16;
constexpr uint32_t ofViewDetail = 32;
constexpr uint32_t ofOverwritePrompt = 64;

class TFileDialog : public TObject {
 public:
  std::string Title;
  std::string InitialDir;  // the folder shown first
  std::string FileName;    // the chosen file after Execute returned true
  std::string DefaultExt;  // appended (".txt") when the chosen name has no extension
  // "Name|pattern|Name|pattern..." pairs; a pattern may hold several globs
  // separated by ";".
  std::string Filter;
  uint32_t Options = 0;
  // Shows the dialog; true when the user chose a file. With ofDontAddToRecent
  // the chosen file is not added to the desktop's recently used files: GTK 2's
  // chooser always adds it in memory, so from the first such dialog on this
  // process never writes that list.
  bool Execute();

 protected:
  explicit TFileDialog(bool Save) : save_(Save) {}

 private:
  bool save_;
};

class TOpenDialog : public TFileDialog {
 public:
  TOpenDialog() : TFileDialog(false) {}
};

class TSaveDialog : public TFileDialog {
 public:
  TSaveDialog() : TFileDialog(true) {}
};

class TFontDialog : public TObject {
 public:
  TFont Font;           // shown first, and the choice after Execute returned true
  int MinFontSize = 0;  // 0: no limit
  int MaxFontSize = 0;
  bool Execute();
};

// Splits "Name|pattern|..." into its pairs; a trailing odd entry is dropped.
struct TFilterEntry {
  std::string Name;
  std::string Patterns;
};
std::vector<TFilterEntry> ParseFilter(const std::string& Filter);

// The name with DefaultExt appended when its file part has no extension.
std::string ApplyDefaultExt(const std::string& Name, const std::string& DefaultExt);

// A modal box with a caption, a prompt and one text field preset with Value.
// OK stores the edited text in Value and gives true; Cancel gives false and
// leaves Value alone.
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);

// Makes ShowMessage show a real modal message box (titled with the
// application's title; CR ends a line of the text).
void InstallMessageDialog();

// The message text as the box shows it: CR and CR LF become line breaks.
std::string MessageDisplayText(const std::string& Framed);

// The clipboard's text ("" when it holds none) and setting it.
std::string ClipboardAsText();
void SetClipboardAsText(const std::string& Text);

}  // namespace vistrel
