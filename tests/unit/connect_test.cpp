/*
 * Checks how a connect turns the PortPrompt text into a device path and speed, opens a
 * pseudo-terminal through the global CommPort and reports failures as shown messages, and how
 * PreparePortPrompt, Disconnect and WatchdogCheck then treat that port. Every test runs against a
 * live PtyDevice and reads messages with TakeShownMessages, which also empties them, so each count
 * starts from zero. ConnectTest saves CommPort and PortPrompt before each test and puts them back
 * once the port the test opened is closed.
 */
#include "shell/connect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "common/types.h"
#include "live_pty.h"
#include "platform/dialogs.h"
#include "serial/comm_port.h"

namespace vistrel {
namespace {

using testing_support::PollUntil;
using testing_support::PtyDevice;

// Expected whole, blanks and carriage returns included, whenever the speed after the colon is not
// one of the listed rates; several tests compare against it, so the program's wording and this
// text change together.
const char* const kInvalidBaud =
    "\r      Invalid baud rate entered      \r\r      Valid speeds are:      \r"
    "      50,  75,  110,  134,  150,  200,  300,  600,      \r"
    "      1200,  1800,  2400,  4800,  9600,  19200,      \r"
    "      38400, 57600, 115200, 230400, 460800      \r";

// ParseBaudText takes an optional sign followed by decimal digits that fill the whole text and fit
// in int32_t; anything else gives -1. A sign is not refused here: "-5" parses to -5, and the
// negative speed is refused later, as the ":-9600" prompt case shows.
TEST(ParseBaudText, DecimalIntegersOrMinusOne) {
  const struct {
    const char* text;
    int32_t value;
  } cases[] = {
      {"9600", 9600}, {"09600", 9600},    {"+9600", 9600},
      {"-5", -5},     {"0", 0},           {"2147483647", INT32_MAX},
      {"", -1},       {"abc", -1},        {"96a", -1},
      {"9600:1", -1}, {"2147483648", -1}, {"-2147483649", -1},
      {"0x10", -1},   {"+", -1},          {"-", -1},
      {"+-1", -1},    {"\t9600", -1},     {"9600\t", -1},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseBaudText(c.text), c.value) << '"' << c.text << '"';
}

class ConnectTest : public ::testing::Test {
 protected:
  // CommPort starts as an empty TCommPort and old messages are drained, so a test sees only its
  // own; the ASSERT on the pty device ends the test before its body when no device could be made.
  void SetUp() override {
    saved_port_ = CommPort;
    saved_prompt_ = PortPrompt;
    CommPort = TCommPort{};
    TakeShownMessages();
    ASSERT_TRUE(dev_.ok());
  }
  // The port this test opened is closed while CommPort still describes it, and only then does the
  // saved value go back; messages left by a failing check are drained for the next test.
  void TearDown() override {
    CloseCommPort();
    CommPort = saved_port_;
    PortPrompt = saved_prompt_;
    TakeShownMessages();
  }

  // Blanks spread through a text, as a user might type them.
  static std::string Spaced(const std::string& s) {
    // Two blanks follow each slash and colon, and one blank goes at each end: "/a:1" becomes " /
    // a:  1 ".
    std::string out = " ";
    for (char c : s) {
      out += c;
      if (c == '/' || c == ':') out += "  ";
    }
    return out + " ";
  }

  PtyDevice dev_;
  TCommPort saved_port_;
  std::string saved_prompt_;
};

// A prompt of only a path connects at 38400. A speed must be one of those in kInvalidBaud, so
// 14400, an empty speed, a second colon and a negative value all fail, while an empty or all-blank
// path fails to open.
TEST_F(ConnectTest, PromptTextDecidesPathAndSpeed) {
  const std::string p = dev_.path();
  const struct {
    std::string prompt;
    bool online;
    int32_t baud;
    std::string message;  // empty: none expected
  } cases[] = {
      {p, true, 38400, ""},
      {p + ":9600", true, 9600, ""},
      {Spaced(p + ":115200"), true, 115200, ""},
      {p + ":460800", true, 460800, ""},
      {p + ":", false, 0, kInvalidBaud},
      {p + ":abc", false, 0, kInvalidBaud},
      {p + ":9600:1", false, 0, kInvalidBaud},
      {p + ":14400", false, 0, kInvalidBaud},
      {p + ":-9600", false, 0, kInvalidBaud},
      {":9600", false, 0, "\r      Failed to open       \r"},
      {"", false, 0, "\r      Failed to open       \r"},
      {"   ", false, 0, "\r      Failed to open       \r"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE('"' + c.prompt + '"');
    CloseCommPort();
    CommPort = TCommPort{};
    PortPrompt = c.prompt;
    ConnectToPrompt();
    const auto messages = TakeShownMessages();
    if (c.message.empty()) {
      EXPECT_TRUE(messages.empty());
    } else {
      // ASSERT, so that messages[0] is never read from an empty vector.
      ASSERT_EQ(messages.size(), 1u);
      EXPECT_EQ(messages[0], c.message);
    }
    EXPECT_EQ(CommPort.State, c.online ? PortOnline : PortOffline);
    if (c.online) {
      EXPECT_EQ(CommPort.ConnectedPortName, p);
      EXPECT_EQ(CommPort.ConnectedBaud, c.baud);
    }
    // What the next CONNECT shows while no port is saved: the text without blanks.
    EXPECT_EQ(PortPrompt.find(' '), std::string::npos);
  }
}

TEST_F(ConnectTest, RelativePathOpensFromWorkingDirectory) {
  const std::filesystem::path dev(dev_.path());
  const std::string cwd = std::filesystem::current_path();
  // The device is named relative to its own directory; the working directory comes back straight
  // after the connect, before any check can end the test, so later tests still run from where they
  // began.
  ASSERT_EQ(chdir(dev.parent_path().c_str()), 0);
  PortPrompt = dev.filename().string() + " : 9600";
  ConnectToPrompt();
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_TRUE(TakeShownMessages().empty());
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_EQ(CommPort.ConnectedPortName, dev.filename().string());
  EXPECT_EQ(CommPort.ConnectedBaud, 9600);
  // The name stays relative as typed; only the blanks around the colon are dropped.
  EXPECT_EQ(PortPrompt, dev.filename().string() + ":9600");
}

// A typed prompt that fails does not replace the last port that opened: PreparePortPrompt brings
// back its path and speed.
TEST_F(ConnectTest, SavedPortAlwaysStartsThePrompt) {
  PortPrompt = "/dev/ttyS9:50";
  PreparePortPrompt();  // nothing saved: the text stays
  EXPECT_EQ(PortPrompt, "/dev/ttyS9:50");

  PortPrompt = dev_.path() + ":57600";
  ConnectToPrompt();
  ASSERT_EQ(CommPort.State, PortOnline);
  CloseCommPort();

  PortPrompt = "/nonexistent/tty:9600";  // typed, and it fails
  ConnectToPrompt();
  EXPECT_EQ(TakeShownMessages().size(), 1u);
  PreparePortPrompt();
  EXPECT_EQ(PortPrompt, dev_.path() + ":57600");
}

// PreparePortPrompt builds the prompt from the saved name and speed even when the speed is 0, and
// the connect then refuses it as an invalid speed.
TEST_F(ConnectTest, SavedSpeedNotSupportedShowsInvalidSpeed) {
  // A settings file without a speed line leaves the saved speed at 0.
  CommPort.PortName = dev_.path();
  CommPort.PortBaud = 0;
  PreparePortPrompt();
  ConnectToPrompt();
  const auto messages = TakeShownMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], kInvalidBaud);
  EXPECT_EQ(CommPort.State, PortOffline);
}

TEST_F(ConnectTest, DisconnectClosesOnlyAnOpenPort) {
  Disconnect();  // offline: nothing, no message
  EXPECT_EQ(CommPort.State, PortOffline);
  EXPECT_TRUE(TakeShownMessages().empty());

  PortPrompt = dev_.path();
  ConnectToPrompt();
  ASSERT_EQ(CommPort.State, PortOnline);
  const int fd = CommPort.Handle;
  Disconnect();
  EXPECT_EQ(CommPort.State, PortOffline);
  // fcntl gives -1 for a descriptor that is no longer open, which shows Disconnect closed it
  // rather than only marking the port offline.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor is closed
  EXPECT_TRUE(TakeShownMessages().empty());
}

std::string MissingMessage(const std::string& path) {
  return "\r      Serial device symlink missing:      \r      " + path +
         "      \r\r      If you are using a USB to serial bridge,      \r"
         "      please check that the USB cable has not      \r"
         "      been unplugged.      \r";
}

TEST_F(ConnectTest, WatchdogClosesPortWhenDeviceNodeGoes) {
  PortPrompt = dev_.path();
  ConnectToPrompt();
  ASSERT_EQ(CommPort.State, PortOnline);

  WatchdogCheck();  // present: nothing happens
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_TRUE(TakeShownMessages().empty());

  dev_.CloseMaster();  // unplugged: the pts node is removed
  std::vector<std::string> messages;
  // The node need not vanish the instant the master closes, so WatchdogCheck is repeated until the
  // port goes offline or PollUntil gives up.
  ASSERT_TRUE(PollUntil([] { return CommPort.State == PortOffline; }, [] { WatchdogCheck(); }));
  messages = TakeShownMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], MissingMessage(dev_.path()));

  WatchdogCheck();  // offline now: no second message
  EXPECT_TRUE(TakeShownMessages().empty());
}

TEST_F(ConnectTest, WatchdogFollowsSymbolicLinks) {
  char dir_template[] = "/tmp/vistrel-link-XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  const std::string link = std::string(dir_template) + "/ttyUSB0";
  // mkdtemp writes the new directory's name into the template, which then serves as the directory
  // path.
  ASSERT_EQ(symlink(dev_.path().c_str(), link.c_str()), 0);

  PortPrompt = link + ":115200";
  ConnectToPrompt();
  ASSERT_EQ(CommPort.State, PortOnline);
  WatchdogCheck();
  EXPECT_EQ(CommPort.State, PortOnline);

  // The device itself is still there; only the name the port was opened by goes.
  ASSERT_EQ(unlink(link.c_str()), 0);
  WatchdogCheck();
  EXPECT_EQ(CommPort.State, PortOffline);
  auto messages = TakeShownMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], MissingMessage(link));

  // A link whose target has gone counts as missing too.
  char gone_template[] = "/tmp/vistrel-gone-XXXXXX";
  ASSERT_NE(mkdtemp(gone_template), nullptr);
  const std::string target = std::string(gone_template) + "/dev";
  ASSERT_EQ(symlink(dev_.path().c_str(), target.c_str()), 0);
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  PortPrompt = link;
  ConnectToPrompt();
  ASSERT_EQ(CommPort.State, PortOnline);
  // The chain runs link, then target, then the device; removing the middle name leaves the link
  // pointing at nothing.
  ASSERT_EQ(unlink(target.c_str()), 0);  // link -> (nothing)
  WatchdogCheck();
  EXPECT_EQ(CommPort.State, PortOffline);
  messages = TakeShownMessages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], MissingMessage(link));

  // The link was made again for the second half, so it exists here; the target is already gone, so
  // both directories are empty for rmdir.
  unlink(link.c_str());
  rmdir(dir_template);
  rmdir(gone_template);
}

}  // namespace
}  // namespace vistrel
