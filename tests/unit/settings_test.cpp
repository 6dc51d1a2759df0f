/*
 * Tests for the settings code: parsing the ten-line settings text into a TConfigValues record,
 * loading and saving that record through a file, the save's handling of links, modes, owners, full
 * disks and things at the path that are not regular files, carrying the program variables through
 * a save and the next start, and building the settings path from the environment. Expected records
 * are built as changes to Designed() or FullValues(), so a case names only the fields it expects
 * to differ. The SettingsFile fixture gives each test a fresh folder and drains the shown messages
 * first, so every message check sees only that test's own reports. Mode and owner cases run their
 * body in a forked child through AsUnprivilegedUser, which returns a text report, while
 * SettingsGlobals and ConfigPath put back the globals and environment they change.
 */
#include "shell/settings.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <vector>

#include "common/types.h"
#include "fifo_fixture.h"
#include "platform/dialogs.h"
#include "terminal/screen.h"

namespace vistrel {

// Readable failure output for whole records.
void PrintTo(const TConfigValues& V, std::ostream* os) {
  *os << "{port '" << V.PortName << "' " << V.PortBaud << ", font '" << V.FontName << "' "
      << V.FontSize << ", autosize " << V.AutoSize << ", cell " << V.CellWidth << "x"
      << V.CellHeight << ", colour item " << V.FontColour << " swap " << V.SwapBW << " fg "
      << V.DefaultFg << "/" << V.CurAttrFg << ", dim item " << V.DimCheck << " mode " << V.DimMode
      << ", bell " << V.BellVolume << "}";
}

namespace {

namespace fs = std::filesystem;

// Exact texts the save reports through TakeShownMessages; the tests compare them whole, carriage
// returns and padding included.
const std::string kCreateDirFailed = "\r      Failed to create config directory      \r";
const std::string kWriteFailed = "\r      Failed to write to config file      \r";

// What the window holds before any settings file is read.
TConfigValues Designed() {
  // Every parse, load and round-trip expectation starts from this record, so a change here moves
  // the expected value of every case that does not set the field itself.
  TConfigValues v;
  v.PortName = "";
  v.PortBaud = 0;
  v.FontName = "Monospace";
  v.FontSize = 12;
  v.AutoSize = true;
  v.CellWidth = 10;
  v.CellHeight = 19;
  v.FontColour = 7;
  v.SwapBW = false;
  v.DefaultFg = 7;
  v.CurAttrFg = 7;
  v.DimCheck = 0;
  v.DimMode = 0;
  v.BellVolume = 50;
  return v;
}

// Copies Designed() and applies Change, so e.g. With(v.BellVolume = 75) differs from the baseline
// in that one field only.
TConfigValues With(std::function<void(TConfigValues&)> Change) {
  TConfigValues v = Designed();
  Change(v);
  return v;
}

std::string ReadFile(const fs::path& P) {
  // Binary mode keeps CR bytes, so saved line ends are compared byte for byte.
  std::ifstream in(P, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& P, const std::string& Text) {
  // Truncates any earlier content, so the file holds exactly Text afterwards.
  std::ofstream out(P, std::ios::binary | std::ios::trunc);
  out << Text;
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp rewrites the XXXXXX in place, which is why the template is a writable array and not
    // a literal.
    char tmpl[] = "/tmp/vistrel-settings-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    // Drops messages left by earlier tests, so each test's message checks start from an empty
    // list.
    TakeShownMessages();
  }
  void TearDown() override {
    std::error_code ec;
    // Gives the owner full access to the test folder again before removal; the error_code
    // overloads keep teardown from throwing when a case left something it cannot remove.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // Every entry of the test directory's top level, by name.
  std::vector<std::string> Entries(const fs::path& Dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename());
    // directory_iterator gives no fixed order, so names are sorted before they are compared with
    // expected lists.
    std::sort(names.begin(), names.end());
    return names;
  }
  // A new folder per test, removed in TearDown.
  fs::path dir_;
};

// ---------------------------------------------------------------- reading

struct ParseCase {
  // Shown through SCOPED_TRACE, so several cases may share a name when their text differs.
  const char* Name;
  std::string Text;
  TConfigValues Expected;
  std::optional<TConfigValues> Before;  // the caller's state; Designed() when absent
};

// Lines in order: mark, port, baud, font name, font size, cell width, cell height, colour,
// dimming, bell volume, as FullValues maps them.
const std::string kFull = "v3\n/dev/ttyUSB0\n115200\nDejaVu Sans Mono\n14\n9\n17\n3\n1\n80\n";

TConfigValues FullValues() {
  return With([](TConfigValues& v) {
    v.PortName = "/dev/ttyUSB0";
    v.PortBaud = 115200;
    v.FontName = "DejaVu Sans Mono";
    v.FontSize = 14;
    v.CellWidth = 9;
    v.CellHeight = 17;
    // One colour line sets these three fields together when it holds 1 to 7; 8 and out-of-range
    // values are handled in the cases below.
    v.FontColour = v.DefaultFg = v.CurAttrFg = 3;
    // The dimming line sets both the check and the mode when it holds 0 to 2.
    v.DimCheck = v.DimMode = 1;
    v.BellVolume = 80;
  });
}

// Same as With, but based on the full file's values, for cases that change one line of kFull.
TConfigValues FullWith(std::function<void(TConfigValues&)> Change) {
  TConfigValues v = FullValues();
  Change(v);
  return v;
}

std::string Replace(std::string S, const std::string& From, const std::string& To) {
  // The search resumes after the inserted text, so a To that contains From is not replaced again:
  // "a\nb" with "\n" to "\r\n" finds "\n" at 1, inserts, and next searches from 3.
  for (size_t at = S.find(From); at != std::string::npos; at = S.find(From, at + To.size()))
    S.replace(at, From.size(), To);
  return S;
}

// The ten lines with one of them (1-based) replaced.
std::string FullWithLine(int Line, const std::string& Text) {
  std::vector<std::string> lines;
  std::stringstream ss(kFull);
  for (std::string l; std::getline(ss, l);) lines.push_back(l);
  // Line must lie between 1 and 10; the result still ends each line with "\n", so an empty Text
  // makes a blank line.
  lines[Line - 1] = Text;
  std::string out;
  for (const auto& l : lines) out += l + "\n";
  return out;
}

std::vector<ParseCase> ParseCases() {
  std::vector<ParseCase> c;
  // An empty Before means the parse starts from Designed().
  c.push_back({"all ten values, LF", kFull, FullValues(), {}});
  c.push_back({"CR LF line ends", Replace(kFull, "\n", "\r\n"), FullValues(), {}});
  c.push_back({"CR line ends", Replace(kFull, "\n", "\r"), FullValues(), {}});
  // Drops only the final "\n", so the volume line ends at the end of the text.
  c.push_back({"no final line end", kFull.substr(0, kFull.size() - 1), FullValues(), {}});
  // Number lines take the leading integer and ignore anything after a blank or a tab.
  c.push_back({"comments after the numbers",
               "v3\n/dev/ttyUSB0\n115200 baud\nDejaVu Sans Mono\n14 pt\n9 wide\n17 high\n3 "
               "yellow\n1\t bright\n80 loud\n",
               FullValues(),
               {}});
  c.push_back({"line 3 holds a number, a space and a word",
               FullWithLine(3, "38400 fast"),
               FullWith([](TConfigValues& v) { v.PortBaud = 38400; }),
               {}});
  // Only the exact mark "v3" selects the ten-line layout; any other first line, even "V3", makes
  // the parser take only the next integer as the bell volume and ignore the rest.
  c.push_back({"mark in upper case sets only the volume",
               "V3\n75\n3\n4\n5\n",
               With([](TConfigValues& v) { v.BellVolume = 75; }),
               {}});
  c.push_back({"mark with a trailing blank sets only the volume",
               "v3 \n75\n3\n",
               With([](TConfigValues& v) { v.BellVolume = 75; }),
               {}});
  // The blank line is passed over and the leading 75 taken; 9600 is never reached.
  c.push_back({"other first line: first integer after it is the volume",
               "settings\n\n  75 and more\n9600\n",
               With([](TConfigValues& v) { v.BellVolume = 75; }),
               {}});
  // With no integer line left, the read yields 0, as the reader test below shows for reads past
  // the end.
  c.push_back(
      {"empty file gives volume 0", "", With([](TConfigValues& v) { v.BellVolume = 0; }), {}});
  // "loud" is no integer, so the volume keeps Designed's 50.
  c.push_back(
      {"non-numeric line after an unknown mark keeps the volume", "v2\nloud\n", Designed(), {}});
  // Every read past the mark returns an empty text or 0: width and height 0 fall back, colour 0 is
  // out of range and leaves colour 7, dimming 0 is valid and equals the baseline.
  c.push_back({"mark only: short file reads zeros and empty texts",
               "v3\n",
               With([](TConfigValues& v) {
                 v.FontName = "";
                 v.FontSize = 0;
                 v.BellVolume = 0;  // width and height 0 cannot be laid out: kept
               }),
               {}});
  // The height reads 0 past the end and keeps 19; the colour reads 0 and leaves 7.
  c.push_back({"short file stops after the width",
               "v3\n/dev/ttyS1\n9600\nMono\n11\n12\n",
               With([](TConfigValues& v) {
                 v.PortName = "/dev/ttyS1";
                 v.PortBaud = 9600;
                 v.FontName = "Mono";
                 v.FontSize = 11;
                 v.CellWidth = 12;
                 v.BellVolume = 0;
               }),
               {}});
  // Colour 8 means black and white swapped: the check holds 8 while both foregrounds become 7.
  c.push_back({"swap B/W stored as colour 8",
               FullWithLine(8, "8"),
               FullWith([](TConfigValues& v) {
                 v.FontColour = 8;
                 v.SwapBW = true;
                 v.DefaultFg = v.CurAttrFg = 7;
               }),
               {}});
  // Valid colours are 1 to 8: for 0, 9 or -1 the colour check keeps the caller's 2 while both
  // foregrounds are reset to 7.
  for (const char* bad : {"0", "9", "-1"}) {
    // The caller had "Green" checked: a bad colour leaves the check alone.
    TConfigValues before =
        With([](TConfigValues& v) { v.FontColour = v.DefaultFg = v.CurAttrFg = 2; });
    TConfigValues expected = FullValues();
    expected.FontColour = 2;
    expected.DefaultFg = expected.CurAttrFg = 7;
    c.push_back({"font colour out of range", FullWithLine(8, bad), expected, before});
  }
  // Valid dimming is 0 to 2: outside it the check keeps the caller's 2 and the mode drops to 0.
  for (const char* bad : {"-1", "3"}) {
    TConfigValues before = With([](TConfigValues& v) { v.DimCheck = v.DimMode = 2; });
    TConfigValues expected = FullValues();
    expected.DimCheck = 2;
    expected.DimMode = 0;
    c.push_back({"dimming out of range", FullWithLine(9, bad), expected, before});
  }
  c.push_back({"dimming 2",
               FullWithLine(9, "2"),
               FullWith([](TConfigValues& v) { v.DimCheck = v.DimMode = 2; }),
               {}});
  // The volume is clamped into 0 to 100, even for values at the 32-bit limits, e.g. "250" gives
  // 100 and "-3" gives 0.
  for (auto [text, volume] : std::vector<std::pair<std::string, int>>{{"250", 100},
                                                                      {"101", 100},
                                                                      {"100", 100},
                                                                      {"0", 0},
                                                                      {"-3", 0},
                                                                      {"2147483647", 100},
                                                                      {"-2147483648", 0}}) {
    c.push_back({"bell volume clamps",
                 FullWithLine(10, text),
                 FullWith([volume = volume](TConfigValues& v) { v.BellVolume = volume; }),
                 {}});
  }
  c.push_back({"blank line 6 shifts every later value one line",
               FullWithLine(6, ""),
               FullWith([](TConfigValues& v) {
                 v.CellWidth = 17;                              // from line 7
                 v.CellHeight = 3;                              // from line 8
                 v.FontColour = v.DefaultFg = v.CurAttrFg = 1;  // from line 9
                 v.DimCheck = v.DimMode = 0;  // 80 is no dimming rule; check stays "enabled"
                 v.BellVolume = 0;            // end of file
               }),
               {}});
  // A text line is taken as it stands, empty or not, while an integer read passes over lines that
  // hold only blanks and tabs.
  c.push_back({"blank lines and tabs before a number are skipped",
               "v3\n\n\n \t\n9600\n",
               With([](TConfigValues& v) {
                 // The port line is the first empty line; the font name the line after 9600.
                 v.PortBaud = 9600;
                 v.FontName = "";
                 v.FontSize = 0;
                 v.BellVolume = 0;
               }),
               {}});
  // A line that holds no integer ends the parse: fields read before it keep their new values, all
  // later ones keep the caller's.
  c.push_back({"non-numeric line 3 keeps the port and nothing after",
               FullWithLine(3, "fast"),
               With([](TConfigValues& v) { v.PortName = "/dev/ttyUSB0"; }),
               {}});
  {
    TConfigValues before = Designed();
    before.AutoSize = false;  // whatever the caller had, the label sizes itself afterwards
    c.push_back({"non-numeric line 7 keeps font and width, not height", FullWithLine(7, "tall"),
                 With([](TConfigValues& v) {
                   v.PortName = "/dev/ttyUSB0";
                   v.PortBaud = 115200;
                   v.FontName = "DejaVu Sans Mono";
                   v.FontSize = 14;
                   v.CellWidth = 9;
                 }),
                 before});
  }
  // Letters right after the digits spoil the integer, unlike "38400 fast", where a blank separates
  // them.
  c.push_back({"baud with trailing letters is no integer",
               FullWithLine(3, "9600x"),
               With([](TConfigValues& v) { v.PortName = "/dev/ttyUSB0"; }),
               {}});
  // 2147483648 is one past the largest 32-bit value, so it is rejected rather than wrapped, while
  // -2147483648 below is accepted.
  c.push_back({"baud beyond 32 bits is no integer",
               FullWithLine(3, "2147483648"),
               With([](TConfigValues& v) { v.PortName = "/dev/ttyUSB0"; }),
               {}});
  // Only decimal digits are read; a "$" prefix makes the line no integer.
  c.push_back({"hexadecimal is no integer here",
               FullWithLine(3, "$2580"),
               With([](TConfigValues& v) { v.PortName = "/dev/ttyUSB0"; }),
               {}});
  c.push_back({"signed numbers",
               FullWithLine(3, "+2400"),
               FullWith([](TConfigValues& v) { v.PortBaud = 2400; }),
               {}});
  // The baud is not range-checked: any 32-bit value is stored as read.
  c.push_back({"negative baud is kept as it stands",
               FullWithLine(3, "-2147483648"),
               FullWith([](TConfigValues& v) { v.PortBaud = INT32_MIN; }),
               {}});
  // The caller's width, Designed's 10, is kept when the file gives zero, a negative value, or one
  // as large as 410.
  for (const char* cell : {"0", "-4", "410", "2147483647"}) {
    c.push_back({"cell width that cannot be laid out keeps the caller's",
                 FullWithLine(6, cell),
                 FullWith([](TConfigValues& v) { v.CellWidth = 10; }),
                 {}});
  }
  // Rejected heights keep Designed's 19; the next case shows 1365 passes, so 1366 is the first
  // value too large.
  for (const char* cell : {"0", "-19", "1366"}) {
    c.push_back({"cell height that cannot be laid out keeps the caller's",
                 FullWithLine(7, cell),
                 FullWith([](TConfigValues& v) { v.CellHeight = 19; }),
                 {}});
  }
  c.push_back({"largest usable cell",
               FullWithLine(7, "1365"),
               FullWith([](TConfigValues& v) { v.CellHeight = 1365; }),
               {}});
  // The port and font lines keep their leading and trailing blanks and tabs; CR LF and a lone CR
  // both end a line, so no CR enters a text, and everything after the font name reads past the
  // end.
  c.push_back({"texts keep blanks and stop at CR",
               "v3\n  /dev/tty S0 \r\n1\n\tA B \r",
               With([](TConfigValues& v) {
                 v.PortName = "  /dev/tty S0 ";
                 v.PortBaud = 1;
                 v.FontName = "\tA B ";
                 v.FontSize = 0;
                 v.BellVolume = 0;
               }),
               {}});
  return c;
}

TEST(SettingsParse, EdgeCases) {
  // Each case parses into its own copy of the caller's record, so cases cannot leak into each
  // other.
  for (const auto& tc : ParseCases()) {
    SCOPED_TRACE(tc.Name);
    // The text is printed escaped, so CRs and tabs in a failing case are visible.
    SCOPED_TRACE(::testing::PrintToString(tc.Text));
    TConfigValues v = tc.Before.value_or(Designed());
    // The record is updated in place; fields the text does not reach keep what v held.
    ParseConfigValues(tc.Text, v);
    EXPECT_EQ(v, tc.Expected);
  }
}

TEST(SettingsParse, ReaderKeepsItsPlaceAcrossLineEnds) {
  // LF, CR and CR LF each end one line; an empty line between them stays a line.
  TTextReader r("a\rb\r\nc\n\r\n\nd");
  std::vector<std::string> lines;
  while (!r.AtEnd()) lines.emplace_back(r.ReadLine());
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c", "", "", "d"}));
  // Reads past the end succeed with empty or zero results; this is what gives short files their
  // zeros and empty texts.
  EXPECT_EQ(r.ReadLine(), "");  // past the end: empty, and stays there
  int32_t v = 5;
  EXPECT_TRUE(r.ReadInteger(v));
  EXPECT_EQ(v, 0);
}

// ---------------------------------------------------------------- load and save

TEST_F(SettingsFile, NoFileLeavesEverythingAndSaysNothing) {
  // With no file, even AutoSize stays false, unlike a load that reads a file.
  TConfigValues v = FullValues();
  v.AutoSize = false;
  const TConfigValues before = v;
  LoadConfigValues((dir_ / "Vistrel.cfg").string(), v);
  EXPECT_EQ(v, before);
  EXPECT_TRUE(TakeShownMessages().empty());
}

TEST_F(SettingsFile, LoadReadsTheFileAndTurnsAutoSizeOn) {
  fs::path p = dir_ / "Vistrel.cfg";
  WriteFile(p, FullWithLine(7, "tall"));
  TConfigValues v = Designed();
  v.AutoSize = false;
  LoadConfigValues(p.string(), v);
  EXPECT_EQ(v.PortBaud, 115200);
  EXPECT_EQ(v.CellWidth, 9);
  EXPECT_EQ(v.CellHeight, 19);
  EXPECT_TRUE(v.AutoSize);
  EXPECT_TRUE(TakeShownMessages().empty());
}

TEST_F(SettingsFile, RoundTripRestoresEveryValue) {
  // Each record is saved to the same path, so all but the first also check that an existing file
  // is replaced.
  std::vector<TConfigValues> cases = {
      FullValues(),
      Designed(),
      With([](TConfigValues& v) {
        v.PortName = "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0";
        v.PortBaud = 460800;
        v.FontName = "Liberation Mono";
        // A negative font size and a one-pixel cell height both survive the round trip.
        v.FontSize = -16;
        v.CellWidth = 8;
        v.CellHeight = 1;
        v.FontColour = 8;
        v.SwapBW = true;  // stored as 8, read back as check 8 with colour 7
        v.DimCheck = v.DimMode = 2;
        v.BellVolume = 0;
      }),
      With([](TConfigValues& v) {
        v.FontColour = v.DefaultFg = v.CurAttrFg = 1;
        v.BellVolume = 100;
        // The largest cell sizes the code names must also load back unchanged.
        v.CellWidth = MaxCellWidth;
        v.CellHeight = MaxCellHeight;
      }),
  };
  fs::path p = dir_ / "Vistrel.cfg";
  for (const auto& saved : cases) {
    SCOPED_TRACE(::testing::PrintToString(saved));
    SaveConfigValues(p.string(), saved);
    EXPECT_TRUE(TakeShownMessages().empty());
    // Read back over a record that differs in every field.
    TConfigValues v = With([](TConfigValues& o) {
      o.PortName = "old";
      o.PortBaud = 1;
      o.FontName = "old";
      o.FontSize = 99;
      o.AutoSize = false;
      o.CellWidth = 33;
      o.CellHeight = 44;
      o.FontColour = o.DefaultFg = o.CurAttrFg = 5;
      o.DimCheck = o.DimMode = 1;
      o.BellVolume = 42;
    });
    LoadConfigValues(p.string(), v);
    // The saved records all have AutoSize true and the load turns it on, so whole records can be
    // compared.
    EXPECT_EQ(v, saved);
  }
}

TEST_F(SettingsFile, SavedFileIsTheTenLines) {
  fs::path p = dir_ / "Vistrel.cfg";
  TConfigValues v = FullValues();
  v.SwapBW = true;
  v.BellVolume = 7;
  SaveConfigValues(p.string(), v);
  // SwapBW writes 8 on the colour line in place of FontColour 3.
  EXPECT_EQ(ReadFile(p), "v3\n/dev/ttyUSB0\n115200\nDejaVu Sans Mono\n14\n9\n17\n8\n1\n7\n");
  v.SwapBW = false;
  v.PortBaud = -5;
  v.PortName = "";
  SaveConfigValues(p.string(), v);
  // An empty port gives an empty second line, a negative baud is written as it stands, and without
  // the swap the colour line holds FontColour again.
  EXPECT_EQ(ReadFile(p), "v3\n\n-5\nDejaVu Sans Mono\n14\n9\n17\n3\n1\n7\n");
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"Vistrel.cfg"});  // no temporary left
}

TEST_F(SettingsFile, SaveCreatesMissingDirectories) {
  fs::path p = dir_ / "home" / "u" / ".config" / "Vistrel.cfg";
  SaveConfigValues(p.string(), FullValues());
  EXPECT_TRUE(TakeShownMessages().empty());
  EXPECT_EQ(ReadFile(p), kFull);
}

TEST_F(SettingsFile, DirectoryThatCannotBeMadeWritesNothing) {
  // A regular file where a folder is needed makes creating the parent folders fail.
  WriteFile(dir_ / "plain", "not a directory");
  fs::path p = dir_ / "plain" / "sub" / "Vistrel.cfg";
  SaveConfigValues(p.string(), FullValues());
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{kCreateDirFailed});
  EXPECT_EQ(ReadFile(dir_ / "plain"), "not a directory");
  // Nothing is created beside it and its content is untouched.
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"plain"});
}

// Lowers the file size limit of this process for one scope, so that a write
// past Bytes fails with EFBIG, as it does on a full disk.
class FileSizeLimit {
 public:
  // SIGXFSZ is ignored for the scope, since its default action ends the process; with it ignored,
  // a write past the limit returns EFBIG instead.
  explicit FileSizeLimit(rlim_t Bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit lim = saved_;
    lim.rlim_cur = Bytes;
    setrlimit(RLIMIT_FSIZE, &lim);
  }
  // The limit is restored before the handler, so no write can raise SIGXFSZ while the default
  // action is back and the limit still low.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  // Limit and handler in force before the constructor, put back by the destructor.
  rlimit saved_;
  sighandler_t old_handler_;
};

TEST_F(SettingsFile, FailedSaveKeepsThePreviousFileWhole) {
  fs::path p = dir_ / "Vistrel.cfg";
  SaveConfigValues(p.string(), FullValues());
  const std::string before = ReadFile(p);
  ASSERT_EQ(before, kFull);
  TConfigValues next = Designed();
  next.PortName = "/dev/" + std::string(100, 'p');  // longer than the file it replaces
  // Limits 0, 5 and the old file's size all stop the longer new text part way, so a partial write
  // must never reach the settings path.
  for (rlim_t limit : {rlim_t{0}, rlim_t{5}, rlim_t{before.size()}}) {
    SCOPED_TRACE(limit);
    {
      // The scope closes before the checks, so reading the file back and the later rounds run
      // under the normal limit.
      FileSizeLimit cap(limit);
      SaveConfigValues(p.string(), next);
    }
    EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{kWriteFailed});
    EXPECT_EQ(ReadFile(p), before);
    // No scratch file may stay beside the settings file after a failed write.
    EXPECT_EQ(Entries(dir_), std::vector<std::string>{"Vistrel.cfg"});
  }
}

TEST_F(SettingsFile, TargetThatCannotBeReplacedReportsAndLeavesNoTemporary) {
  fs::path p = dir_ / "Vistrel.cfg";
  // A folder with content sits at the settings path, so no file can take its place.
  fs::create_directories(p / "inside");
  SaveConfigValues(p.string(), FullValues());
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{kWriteFailed});
  EXPECT_TRUE(fs::is_directory(p / "inside"));
  EXPECT_EQ(Entries(dir_), std::vector<std::string>{"Vistrel.cfg"});
}

TEST_F(SettingsFile, SaveKeepsTheFileModeAndFollowsALink) {
  fs::path real = dir_ / "dotfiles" / "Vistrel.cfg";
  fs::create_directories(real.parent_path());
  WriteFile(real, "old");
  // 0640 differs from the 0600 that a newly created settings file gets in the mode cases below, so
  // the check shows the mode was carried over.
  ASSERT_EQ(chmod(real.c_str(), 0640), 0);
  fs::path link = dir_ / "config" / "Vistrel.cfg";
  fs::create_directories(link.parent_path());
  fs::create_symlink(real, link);

  SaveConfigValues(link.string(), FullValues());
  EXPECT_TRUE(TakeShownMessages().empty());
  // The link itself stays a link; the new text lands in the file it points to.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), kFull);
  struct stat st;
  ASSERT_EQ(stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST_F(SettingsFile, SmallFileReadStopsAtTheLimit) {
  fs::path p = dir_ / "big";
  WriteFile(p, std::string(10000, 'x'));
  std::string text;
  // A limit of 4097 reads exactly 4097 of the 10000 bytes.
  ASSERT_TRUE(ReadSmallFile(p.string(), text, 4097));
  EXPECT_EQ(text, std::string(4097, 'x'));
  ASSERT_TRUE(ReadSmallFile(p.string(), text));
  EXPECT_EQ(text.size(), 10000u);
  EXPECT_FALSE(ReadSmallFile((dir_ / "missing").string(), text));
  // A missing path and a folder both make the read fail.
  EXPECT_FALSE(ReadSmallFile(dir_.string(), text));  // a directory cannot be read
}

// Only a regular file is read or written: a FIFO (which would hang an
// ordinary open), a serial device (whose open alone raises DTR) and a folder
// at the settings path are left closed and in place, the load keeps every
// value, and the save, which would lose what the thing there holds, says it
// failed.
TEST_F(SettingsFile, WhatIsNoRegularFileIsNeitherReadNorReplaced) {
  int master = -1, slave = -1;
  char slave_name[256] = {};
  // openpty gives a real character device whose path the link case points at.
  ASSERT_EQ(openpty(&master, &slave, slave_name, nullptr, nullptr), 0);
  struct Case {
    const char* Name;
    std::function<void(const fs::path&)> Make;
    fs::file_type Type;
    std::string Watched;  // what an open would reach, when not the path itself
  };
  const Case cases[] = {
      {"FIFO", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); },
       fs::file_type::fifo, ""},
      {"link to a serial device", [&](const fs::path& p) { fs::create_symlink(slave_name, p); },
       fs::file_type::character, slave_name},
      {"folder", [](const fs::path& p) { fs::create_directory(p); }, fs::file_type::directory, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path p = dir_ / c.Name / "Vistrel.cfg";
    fs::create_directories(p.parent_path());
    c.Make(p);
    const std::string watched = c.Watched.empty() ? p.string() : c.Watched;
    EXPECT_FALSE(OpenedDuring(watched, [&] {
      TConfigValues v = FullValues();
      // The load reports Unreadable and leaves every value as it was.
      EXPECT_EQ(LoadConfigValues(p.string(), v), TConfigFound::Unreadable);
      EXPECT_EQ(v, FullValues());
      // Told the file was unreadable, the save refuses and reports the write as failed.
      SaveConfigValues(p.string(), Designed(), TConfigFound::Unreadable);
      EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{kWriteFailed});
      // Even without the load's word, a save does not replace what it may
      // not open as a regular file.
      SaveConfigValues(p.string(), Designed());
      EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{kWriteFailed});
    }));
    // After both saves the FIFO, the link and the folder are still what the case made.
    EXPECT_EQ(fs::status(p).type(), c.Type);
    EXPECT_EQ(Entries(p.parent_path()), std::vector<std::string>{"Vistrel.cfg"});
  }
  // Closed only after every case, since the link case needs the device to exist.
  close(slave);
  close(master);
}

// ---------------------------------------------------------------- file modes

// Runs Body in a child process as a user whom file modes bind, with Dir
// handed to that user: nobody when the tests run as root (root passes every
// mode check), else the user running the tests. Returns what Body returned,
// or why it could not run. Body runs in another process: it reports through
// its result and asserts nothing itself.
std::string AsUnprivilegedUser(const fs::path& Dir, const std::function<std::string()>& Body) {
  uid_t uid = geteuid();
  gid_t gid = getegid();
  // As root, mode checks would not bind, so the child runs as nobody, with 65534 when the passwd
  // entry is missing, and the folder is given to that user so it may create entries in it.
  if (uid == 0) {
    const passwd* pw = getpwnam("nobody");
    uid = pw ? pw->pw_uid : 65534;
    gid = pw ? pw->pw_gid : 65534;
    if (chown(Dir.c_str(), uid, gid) != 0) return "cannot give the test folder to nobody";
  }
  int out[2];
  // O_CLOEXEC keeps the pipe ends out of any program the child might start.
  if (pipe2(out, O_CLOEXEC) != 0) return "no pipe";
  const pid_t pid = fork();
  if (pid == 0) {
    close(out[0]);
    std::string report;
    // Supplementary groups and the group are dropped before the user, since after setuid the
    // process may no longer change them; when not root, Body runs as the current user.
    if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0))
      report = "cannot become an unprivileged user";
    else
      report = Body();
    // Loops until the whole report is written, as one write may take only part; it gives up on an
    // error.
    for (std::string_view rest = report; !rest.empty();) {
      const ssize_t n = write(out[1], rest.data(), rest.size());
      if (n <= 0) break;
      rest.remove_prefix(static_cast<size_t>(n));
    }
    // _exit ends the child without running the exit handlers and static destructors of the copied
    // test process.
    _exit(0);
  }
  // The parent closes its write end, so the read loop sees end of file once the child has
  // finished.
  close(out[1]);
  std::string report;
  char buf[4096];
  // Reads until end of file, retrying reads cut short by a signal.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    report.append(buf, static_cast<size_t>(n));
  }
  close(out[0]);
  int status = 0;
  // A failed fork, an abnormal exit or a nonzero status appends a marker, so the report no longer
  // matches the expected text.
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    report += " (the child process failed)";
  return report;
}

// Differs from kFull, so DescribeFile can tell the old and the new text apart.
const std::string kOld = "v3\n/dev/ttyS3\n57600\nMonospace\n12\n10\n19\n7\n0\n50\n";

// The settings file as a report line: what is there, in which mode.
std::string DescribeFile(const fs::path& P) {
  struct stat st;
  // lstat does not follow links, so a missing file reads as "no file".
  if (lstat(P.c_str(), &st) != 0) return "no file";
  char mode[8];
  // The mode as four octal digits, e.g. 0640 or 0000.
  snprintf(mode, sizeof mode, "%04o", st.st_mode & 07777);
  chmod(P.c_str(), 0600);  // the owner may always read it back
  const std::string text = ReadFile(P);
  // The original mode is put back after reading, so the owner's read access never changes the
  // result.
  chmod(P.c_str(), st.st_mode & 07777);
  return std::string(mode) + " " +
         (text == kOld    ? "old"
          : text == kFull ? "new"
                          : "'" + text + "'");
}

std::string FoundName(TConfigFound F) {
  switch (F) {
    case TConfigFound::NoFile: return "no file";
    case TConfigFound::Read: return "read";
    case TConfigFound::Unreadable: return "unreadable";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

// A run under real file modes: the start's load finds the file, the run
// changes the settings, the end's save writes them. The save must never
// lose stored settings: a file the user may not write stays as it is, as a
// plain rewrite would; one that could not be read at start is not
// overwritten (its port and speed were never loaded); a writable file in a
// folder the user may not write in is rewritten in place; every saved file
// keeps its mode.
TEST_F(SettingsFile, SaveHonoursTheFileModesOfAnUnprivilegedUser) {
  struct Case {
    const char* Name;
    std::optional<mode_t> File;  // none: no file at start
    mode_t Folder;
    TConfigFound Found;
    std::string After;  // the file after the save (DescribeFile)
  };
  // E.g. "write-only file": the load cannot read it, so the save refuses with one message and the
  // file stays "0200 old"; "no file, read-only folder": nothing can be created, one message, no
  // entry.
  const Case cases[] = {
      {"writable file, its own mode", 0640, 0755, TConfigFound::Read, "0640 new"},
      {"read-only file", 0444, 0755, TConfigFound::Read, "0444 old"},
      {"read-only file, read-only folder", 0444, 0555, TConfigFound::Read, "0444 old"},
      {"unreadable file", 0000, 0755, TConfigFound::Unreadable, "0000 old"},
      {"write-only file", 0200, 0755, TConfigFound::Unreadable, "0200 old"},
      {"writable file, read-only folder", 0664, 0555, TConfigFound::Read, "0664 new"},
      {"no file", std::nullopt, 0755, TConfigFound::NoFile, "0600 new"},
      {"no file, read-only folder", std::nullopt, 0555, TConfigFound::NoFile, "no file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path folder = dir_ / c.Name;
    const fs::path p = folder / "Vistrel.cfg";
    // Everything in this body runs in the child, as the user whom the modes bind, who also creates
    // the folder and the file.
    const std::string report = AsUnprivilegedUser(dir_, [&] {
      std::string r;
      fs::create_directory(folder);
      if (c.File) {
        WriteFile(p, kOld);
        chmod(p.c_str(), *c.File);
      }
      // The folder mode is set after the file is written, so a read-only folder still holds the
      // old file.
      chmod(folder.c_str(), c.Folder);
      TConfigValues v = Designed();
      const TConfigFound found = LoadConfigValues(p.string(), v);
      r += FoundName(found) + ", port '" + v.PortName + "' " + std::to_string(v.PortBaud);
      // The load's result is passed on, so the save knows whether the stored port and speed were
      // ever read.
      SaveConfigValues(p.string(), FullValues(), found);
      r += ", messages " + std::to_string(TakeShownMessages().size());
      // The folder is made writable again so the fixture can remove it afterwards.
      chmod(folder.c_str(), 0755);
      r += ", " + DescribeFile(p);
      for (const auto& name : Entries(folder)) r += ", " + name;
      return r;
    });
    const bool read = c.Found == TConfigFound::Read;
    const bool saved = c.After.ends_with("new");
    // Derived from the case: e.g. "read-only file" must give "read, port '/dev/ttyS3' 57600,
    // messages 1, 0444 old, Vistrel.cfg".
    EXPECT_EQ(report, FoundName(c.Found) + ", port '" + (read ? "/dev/ttyS3' 57600" : "' 0") +
                          ", messages " + (saved ? "0" : "1") + ", " + c.After +
                          (c.After == "no file" ? "" : ", Vistrel.cfg"));
  }
}

// A save never hands the settings file to another owner: a root session
// replacing a user's file gives the new file that user and mode, and a user
// who may write a file of someone else rewrites it in place, as the new file
// could not be given its owner.
TEST_F(SettingsFile, SaveKeepsTheFileOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "only root can make a file that belongs to another user";
  const passwd* pw = getpwnam("nobody");
  // The same fallback ids as in AsUnprivilegedUser.
  const uid_t nobody = pw ? pw->pw_uid : 65534;
  const gid_t nogroup = pw ? pw->pw_gid : 65534;
  struct Case {
    const char* Name;
    uid_t FileUid;
    gid_t FileGid;
    mode_t Mode;
    bool SaveAsNobody;
  };
  const Case cases[] = {
      {"root saves a user's file", nobody, nogroup, 0640, false},
      {"a user saves root's file", 0, 0, 0666, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path folder = dir_ / c.Name;
    const fs::path p = folder / "Vistrel.cfg";
    fs::create_directory(folder);
    WriteFile(p, kOld);
    ASSERT_EQ(chown(p.c_str(), c.FileUid, c.FileGid), 0);
    ASSERT_EQ(chmod(p.c_str(), c.Mode), 0);
    if (c.SaveAsNobody) {
      // With the folder open to nobody, the root owner expected afterwards shows the file was not
      // replaced by one nobody created.
      ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
      EXPECT_EQ(AsUnprivilegedUser(dir_,
                                   [&] {
                                     SaveConfigValues(p.string(), FullValues());
                                     return std::to_string(TakeShownMessages().size()) +
                                            " messages";
                                   }),
                "0 messages");
    } else {
      SaveConfigValues(p.string(), FullValues());
      EXPECT_TRUE(TakeShownMessages().empty());
    }
    struct stat st;
    ASSERT_EQ(stat(p.c_str(), &st), 0);
    EXPECT_EQ(ReadFile(p), kFull);
    EXPECT_EQ(st.st_uid, c.FileUid);
    EXPECT_EQ(st.st_gid, c.FileGid);
    EXPECT_EQ(st.st_mode & 07777, c.Mode);
    // No scratch file may remain beside the settings file in either case.
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"Vistrel.cfg"});
  }
}

// ---------------------------------------------------------------- program variables

// Saves and restores every program variable the settings reach.
class SettingsGlobals : public SettingsFile {
 protected:
  void SetUp() override {
    SettingsFile::SetUp();
    port_ = CommPort;
    swap_ = SwapBW;
    fg_ = DefaultFg;
    attr_ = CurAttr;
    dim_ = DimMode;
    // BellVolume is read and written through load and store, unlike the other variables.
    bell_ = BellVolume.load();
  }
  void TearDown() override {
    CommPort = port_;
    SwapBW = swap_;
    DefaultFg = fg_;
    CurAttr = attr_;
    DimMode = dim_;
    BellVolume.store(bell_);
    SettingsFile::TearDown();
  }
  // Copies taken in SetUp and written back in TearDown, so later tests start from the variables as
  // they were.
  TCommPort port_;
  bool swap_ = false;
  int32_t fg_ = 7;
  TTextAttributes attr_;
  int32_t dim_ = 0;
  uint8_t bell_ = 50;
};

TEST_F(SettingsGlobals, ShutdownAndStartUpCarryTheVariables) {
  struct Case {
    const char* Name;
    std::string Port;
    int32_t Baud;
    bool Swap;
    int32_t Fg, Dim;
    uint8_t Bell;
  };
  const Case cases[] = {
      {"red, bright #2, loud", "/dev/ttyACM0", 230400, false, 1, 2, 100},
      {"swap B/W, silent", "/dev/ttyUSB1", 9600, true, 7, 1, 0},
      {"designed", "", 0, false, 7, 0, 50},
  };
  fs::path p = dir_ / "Vistrel.cfg";
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.Name);
    // The run that shuts down.
    CommPort.PortName = tc.Port;
    CommPort.PortBaud = tc.Baud;
    SwapBW = tc.Swap;
    DefaultFg = tc.Fg;
    CurAttr.Fg = 3;  // a colour the device chose is not what is saved
    DimMode = tc.Dim;
    BellVolume.store(tc.Bell);
    TConfigValues saved = Designed();
    // Fills the record from the program variables; CurAttrFg takes the device's colour 3 while
    // FontColour follows DefaultFg or the swap.
    CaptureConfigGlobals(saved);
    EXPECT_EQ(saved.CurAttrFg, 3);
    SaveConfigValues(p.string(), saved);

    // The next run, from the initial values.
    CommPort.PortName = "";
    CommPort.PortBaud = 0;
    SwapBW = false;
    DefaultFg = CurAttr.Fg = 7;
    DimMode = 0;
    BellVolume.store(50);
    TConfigValues v = Designed();
    // Captured before the load, so fields the file does not reach hold the running program's
    // values.
    CaptureConfigGlobals(v);
    LoadConfigValues(p.string(), v);
    // The loaded colour line sets both DefaultFg and CurAttr.Fg, which is why the device's colour
    // 3 does not come back.
    ApplyConfigGlobals(v);
    EXPECT_EQ(CommPort.PortName, tc.Port);
    EXPECT_EQ(CommPort.PortBaud, tc.Baud);
    EXPECT_EQ(SwapBW, tc.Swap);
    EXPECT_EQ(DefaultFg, tc.Fg);
    EXPECT_EQ(CurAttr.Fg, tc.Fg);
    EXPECT_EQ(DimMode, tc.Dim);
    EXPECT_EQ(BellVolume.load(), tc.Bell);
    // FontColour holds 8 while swapping, else the foreground colour.
    EXPECT_EQ(v.FontColour, tc.Swap ? 8 : tc.Fg);
    EXPECT_EQ(v.DimCheck, tc.Dim);
  }
  EXPECT_TRUE(TakeShownMessages().empty());
}

TEST_F(SettingsGlobals, ApplyClampsTheBellVolume) {
  // The stored volume is a uint8_t, so 256 written as it is would wrap to 0; the apply clamps it
  // to 100 and -1 to 0.
  for (auto [given, stored] :
       {std::pair{-1, 0}, std::pair{0, 0}, std::pair{100, 100}, std::pair{256, 100}}) {
    TConfigValues v = Designed();
    v.BellVolume = given;
    ApplyConfigGlobals(v);
    EXPECT_EQ(BellVolume.load(), stored) << given;
  }
}

// ---------------------------------------------------------------- the path

class ConfigPath : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"XDG_CONFIG_HOME", "HOME"}) {
      const char* v = getenv(name);
      // An unset variable is kept as nullopt, so TearDown can unset it again rather than set it
      // empty.
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) Set(name, value);
  }
  static void Set(const std::string& Name, const std::optional<std::string>& Value) {
    // An empty string sets the variable to empty, which the path rules below treat like unset.
    if (Value)
      setenv(Name.c_str(), Value->c_str(), 1);
    else
      unsetenv(Name.c_str());
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ConfigPath, FollowsTheEnvironment) {
  const passwd* pw = getpwuid(getuid());
  ASSERT_NE(pw, nullptr);
  const std::string pwHome = pw->pw_dir;
  struct Case {
    std::optional<std::string> Xdg, Home;
    std::string Expected;
  };
  // A non-empty XDG_CONFIG_HOME wins, its trailing slash dropped; otherwise HOME/.config, with "/"
  // giving "/.config"; with both empty or unset, the passwd home of the real user.
  const Case cases[] = {
      {"/x/cfg", "/home/u", "/x/cfg/Vistrel.cfg"},
      {"/x/cfg/", "/home/u", "/x/cfg/Vistrel.cfg"},
      {"", "/home/u", "/home/u/.config/Vistrel.cfg"},
      {std::nullopt, "/home/u/", "/home/u/.config/Vistrel.cfg"},
      {std::nullopt, "/", "/.config/Vistrel.cfg"},
      {std::nullopt, std::nullopt, (fs::path(pwHome) / ".config" / "Vistrel.cfg").string()},
      {"", "", (fs::path(pwHome) / ".config" / "Vistrel.cfg").string()},
  };
  for (const auto& tc : cases) {
    // Unset values are shown as "(unset)" to tell them apart from empty ones.
    SCOPED_TRACE(tc.Xdg.value_or("(unset)") + " " + tc.Home.value_or("(unset)"));
    Set("XDG_CONFIG_HOME", tc.Xdg);
    Set("HOME", tc.Home);
    EXPECT_EQ(ConfigFilePath(), tc.Expected);
  }
}

}  // namespace
}  // namespace vistrel
