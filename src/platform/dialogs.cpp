/*
 * Sends each message to the installed handler, or records it for TakeShownMessages while none is
 * installed.
 */
#include "platform/dialogs.h"

#include <utility>

namespace vistrel {

namespace {
std::function<void(const std::string&)> handler;
std::vector<std::string> recorded;
}  // namespace

void ShowMessage(const std::string& Text) {
  if (handler) {
    handler(Text);
  } else {
    recorded.push_back(Text);
  }
}

// For {"Hi", ""} the result is "\r", then "      Hi      \r", then "\r".
std::string FrameMessage(const std::vector<std::string>& Lines) {
  std::string s = "\r";
  for (const auto& line : Lines) {
    if (line.empty()) {
      s += "\r";
    } else {
      s += "      " + line + "      \r";
    }
  }
  return s;
}

void SetShowMessageHandler(std::function<void(const std::string&)> Handler) {
  handler = std::move(Handler);
}

// std::exchange returns the recorded messages and leaves the record empty, so each message is
// returned only once.
std::vector<std::string> TakeShownMessages() { return std::exchange(recorded, {}); }

}  // namespace vistrel
