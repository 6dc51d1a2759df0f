#pragma once
// The text screen fixture with a pty device the program can connect to, and
// a way to read exactly what the program sent: it writes a marker last, and
// everything read before the marker is what came before it.
#include <string>

#include "common/types.h"
#include "live_pty.h"
#include "platform/dialogs.h"
#include "serial/comm_port.h"
#include "text_fixture.h"

namespace vistrel {

class DeviceScreenTest : public TextScreenTest {
 protected:
  void SetUp() override {
    TextScreenTest::SetUp();
    saved_port_ = CommPort;
    CommPort = TCommPort{};
    PasteBuffer = TPasteBuffer{};
    PasteCRsPending = 0;
  }
  void TearDown() override {
    SetShowMessageHandler(nullptr);
    CloseCommPort();
    CommPort = saved_port_;
    PasteBuffer = TPasteBuffer{};
    PasteCRsPending = 0;
    TextScreenTest::TearDown();
  }

  void GoOnline() {
    ASSERT_TRUE(dev_.ok());
    OpenCommPort(dev_.path(), 115200, 8, 0, 1);
    ASSERT_EQ(CommPort.State, PortOnline);
  }

  // Everything the program sent to the device since the last call.
  std::string Sent() {
    static constexpr const char* kMark = "<end>";
    WriteCommPort(kMark);
    return dev_.ReceiveUntil(kMark);
  }

  testing_support::PtyDevice dev_;
  TCommPort saved_port_;
};

}  // namespace vistrel
