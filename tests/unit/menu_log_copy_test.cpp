// The popup's state-dependent items, LOG to file and the copy view's text,
// headless. The handlers on the real window are tested in
// menu_commands_test.cpp under the display.
#include "shell/menu_log_copy.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fifo_fixture.h"
#include "text_fixture.h"

namespace vistrel {
namespace {

// Each row gives the port state, the logging flag and whether a paste runs, together with the six
// visibility flags PopupItemVisibility must return; the streamed values name a failing row.
TEST(PopupItems, ShownByStateOfPortLogAndPaste) {
  struct Case {
    int32_t Port;
    bool Log;
    bool PasteRuns;
    TPopupVisibility Shown;
  };
  // The first two flags follow only the port (offline gives true,false; online false,true). The
  // other four follow Log and PasteRuns, but every row sets those two alike, so the table does not
  // show which pair reads which.
  const Case cases[] = {
      {PortOffline, false, false, {true, false, true, false, true, false}},
      {PortOnline, true, true, {false, true, false, true, false, true}},
      {PortOnline, false, false, {false, true, true, false, true, false}},
      {PortOffline, true, true, {true, false, false, true, false, true}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(PopupItemVisibility(c.Port, c.Log, c.PasteRuns), c.Shown)
        << c.Port << " " << c.Log << " " << c.PasteRuns;
}

class LogFileTest : public TextScreenTest {
 protected:
  void SetUp() override {
    TextScreenTest::SetUp();
    // The process id in the name keeps test processes running at the same time out of each other's
    // directories.
    dir_ = std::filesystem::temp_directory_path() / ("vistrel-log-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override {
    // The log is global state shared by tests, so it is closed and LogOpen is called with an empty
    // name before the directory that held its file is deleted.
    LogClose();
    LogOpen("", true);
    std::filesystem::remove_all(dir_);
    TextScreenTest::TearDown();
  }
  static std::string ReadFile(const std::filesystem::path& P) {
    // Binary mode returns the "\r" bytes unchanged, so the comparisons are exact.
    std::ifstream in(P, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
};

TEST_F(LogFileTest, AnExistingFileIsEmptiedWithoutAQuestion) {
  const auto path = dir_ / "old.log";
  // The earlier content must vanish: the file ends up holding only what was written after the
  // start, so the log truncates rather than appends, and no question or message is shown.
  std::ofstream(path) << "earlier session\n";
  EXPECT_TRUE(StartLogFile(path.string()));
  EXPECT_TRUE(Logging);
  Write("new\r");
  LogClose();
  EXPECT_EQ(ReadFile(path), "new\r");
  EXPECT_TRUE(TakeShownMessages().empty());
}

TEST_F(LogFileTest, AFileThatCannotBeCreatedIsNamedWithoutItsDirectory) {
  const auto path = dir_ / "no-such-dir" / "capture.txt";
  EXPECT_FALSE(StartLogFile(path.string()));
  EXPECT_FALSE(Logging);
  // On failure the full path stays as the log's name, while the message shows only the file name,
  // padded by six blanks each side between CRs.
  EXPECT_EQ(LogFile.Name(), path.string()) << "kept for a later reopen";
  EXPECT_EQ(
      TakeShownMessages(),
      std::vector<std::string>{"\r      Could not open file:      \r      capture.txt      \r"});
  EXPECT_EQ(LogCreateFailedMessage("plain.txt"),
            "\r      Could not open file:      \r      plain.txt      \r");
}

// A FIFO without a reader cannot be opened, and says so as any other file
// that cannot, at once.
TEST_F(LogFileTest, AFifoWithoutAReaderCannotBeOpened) {
  const auto fifo = dir_ / "capture.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  bool started = true;
  // The reader is handed to FinishesPromptly's second callback, so an open that does block has a
  // reader to release it and does not hang the test.
  TFifoReader rescue(fifo.string());
  EXPECT_TRUE(FinishesPromptly([&] { started = StartLogFile(fifo.string()); },
                               [&] { rescue.Drain(); }))
      << "LOG to file waited for a reader";
  EXPECT_FALSE(started);
  EXPECT_FALSE(Logging);
  // The expected text comes from the same message builder, so only equality with the shown message
  // is checked.
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{LogCreateFailedMessage(fifo.string())});
}

using CopyViewTest = TextScreenTest;

TEST_F(CopyViewTest, RowsLoseTheirTrailingBlanksAndKeepTheirText) {
  Write("ab");
  // SetCursorPos takes the column and then the row, both from 1: (1, 3) is row index 2 of
  // CopyViewLines.
  SetCursorPos(1, 3);
  Write("  indented  x");
  SetCursorPos(1, 5);
  Write("\x01\x7f\xe9.");  // a control is not drawn; the others show as '?'
  SetCursorPos(1, 24);
  // Eighty characters fill row 24 to its last column; the first row still reading "ab" shows that
  // the screen did not scroll.
  Write(std::string(80, 'z'));
  const std::vector<std::string> lines = CopyViewLines();
  ASSERT_EQ(lines.size(), 24u);
  EXPECT_EQ(lines[0], "ab");
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], "  indented  x");
  EXPECT_EQ(lines[4], "??.");
  EXPECT_EQ(lines[23], std::string(80, 'z'));
}

TEST_F(CopyViewTest, ControlBytesInTheShadowShowAsBlanks) {
  // These bytes are written straight into the shadow, not through Write. NUL, 0x1f and TAB come
  // back as blanks, and the trailing TAB's blank is trimmed, which leaves "a  b".
  ScreenText[0][0] = 'a';
  ScreenText[0][1] = 0x00;
  ScreenText[0][2] = 0x1f;
  ScreenText[0][3] = 'b';
  ScreenText[0][4] = 0x09;
  EXPECT_EQ(CopyViewLines()[0], "a  b");
}

TEST_F(CopyViewTest, TextHasTwentyFourLinesAndNoEmptyOneAfter) {
  // A cleared screen gives 24 empty rows joined by 23 newlines, with none after the last row.
  const std::string cleared = CopyViewText();
  EXPECT_EQ(cleared, std::string(23, '\n'));
  SetCursorPos(1, 24);
  Write("last");
  const std::string text = CopyViewText();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 23);
  EXPECT_EQ(text.substr(text.size() - 5), "\nlast");
}

TEST_F(CopyViewTest, IsASnapshot) {
  Write("before");
  // The string is copied when the call is made: text written later reaches only a new call.
  const std::string first = CopyViewText();
  Write(" after");
  EXPECT_EQ(first.substr(0, 7), "before\n");
  EXPECT_EQ(CopyViewText().substr(0, 13), "before after\n");
}

}  // namespace
}  // namespace vistrel
