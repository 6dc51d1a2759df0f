#pragma once
// Modal message boxes. Without a display (unit tests, benchmarks) a message is
// recorded instead of shown, so tests can assert the exact framed text.
#include <functional>
#include <string>
#include <vector>

namespace vistrel {

// Shows Text in a modal message box and returns when the user closed it.
// Window thread only.
void ShowMessage(const std::string& Text);

// Builds the framed text of a message box: CR, then each line as six spaces,
// the line and six spaces followed by CR; an empty line is a lone CR.
std::string FrameMessage(const std::vector<std::string>& Lines);

// The window layer installs the real dialog here; while none is installed,
// messages are recorded.
void SetShowMessageHandler(std::function<void(const std::string&)> Handler);

// Test seam: the messages recorded since the last call, oldest first.
std::vector<std::string> TakeShownMessages();

}  // namespace vistrel
