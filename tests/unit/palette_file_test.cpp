/*
 * Tests the .PAL palette support. ParsePaletteValue reads one integer, written in one of several
 * notations, into a TColor. ParsePalette takes sixteen such values from the lines of a text.
 * LoadPaletteFile sets the global Palette from a file, or falls back to DefaultPalette, with an
 * error message when a file is there but unusable. SwapPaletteBW complements entries 0 and 15, and
 * PaletteFileName derives the file name from the path ExecutablePath returns. The PaletteFile
 * fixture works in a fresh temporary directory and restores Palette and SwapBW after each test.
 */
#include "shell/palette_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dialogs.h"

namespace vistrel {
namespace {

namespace fs = std::filesystem;

// The text shown whenever a palette file exists but cannot be used.
const std::string kPaletteError =
    "\r      Error reading .PAL file, using default VT palette      \r";

// Hex takes 0x, 0X, $, x or X; % is binary and & is octal. A sign is optional, leading TABs are
// skipped and leading zeros are allowed. Hex, binary and octal wrap to 32 bits: "$FFFFFFFF" is -1
// and "-$FFFFFFFF" is 1, yet decimal outside the int32 range is refused.
TEST(PaletteValue, EveryNotation) {
  struct Case {
    std::string Text;
    TColor Expected;
  };
  const Case cases[] = {
      {"255", 0x0000FF},
      {"0x0000FF", 0x0000FF},
      {"0X0000ff", 0x0000FF},
      {"$FF", 0x0000FF},
      {"$ff", 0x0000FF},
      {"xFF", 0x0000FF},
      {"XfF", 0x0000FF},
      {"%11111111", 0x0000FF},
      {"&377", 0x0000FF},
      {"+255", 0x0000FF},
      {"\t255", 0x0000FF},
      {"\t\t$FF", 0x0000FF},
      {"\t-1", -1},
      {"-255", -255},
      {"-$FF", -255},
      {"+%1", 1},
      {"007", 7},
      {"-0", 0},
      {"0", 0},
      {"$0", 0},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"0xffffffff", -1},
      {"$80000000", INT32_MIN},
      {"%11111111111111111111111111111111", -1},
      {"&37777777777", -1},
      {"$00000000FFFFFF", 0xFFFFFF},
      {"-$FFFFFFFF", 1},
      {"$C0C0C0", 0xC0C0C0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(::testing::PrintToString(tc.Text));
    // v starts at a marker value, so a parse that returned true without storing anything would
    // show.
    TColor v = 0x5A5A5A;
    EXPECT_TRUE(ParsePaletteValue(tc.Text, v));
    EXPECT_EQ(v, tc.Expected);
  }
}

TEST(PaletteValue, RejectsWhatIsNoInteger) {
  // Each entry must fail. A leading blank, any trailing byte (a TAB, CR, letters, an embedded NUL)
  // and a sign after a prefix or a second sign are refused. So are digits outside the base, hex
  // without a prefix, and values past 32 bits, such as "$100000000".
  const std::string cases[] = {
      "",
      "\t",
      "+",
      "-",
      "$",
      "x",
      "0x",
      "%",
      "&",
      "2147483648",
      "-2147483649",
      "$100000000",
      "%2",
      "&8",
      "$G",
      "12abc",
      "255\tred",
      " 255",
      "1 2",
      "0x-1",
      "+-1",
      "-+1",
      "\t-\t1",
      "$ FF",
      "255\r",
      "0b101",
      "1e3",
      "FF",
      "0xx1",
      std::string("25\0"
                  "5",
                  4),
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(::testing::PrintToString(text));
    TColor v = 0x5A5A5A;
    EXPECT_FALSE(ParsePaletteValue(text, v));
    // A failed parse leaves the target as it was.
    EXPECT_EQ(v, 0x5A5A5A);
  }
}

// Sixteen distinct colours written one per line in decimal with a comment.
std::vector<std::string> GoodLines() {
  std::vector<std::string> lines;
  // Entry i holds 0x10101 * i + 3: i = 1 gives 65796 (0x010104) and i = 15 gives 0x0F0F12, so all
  // sixteen differ. Each is followed by a space and a comment.
  for (int i = 0; i < 16; ++i) lines.push_back(std::to_string(0x10101 * i + 3) + " colour");
  return lines;
}

TPalette GoodPalette() {
  TPalette p;
  for (int i = 0; i < 16; ++i) p[i] = 0x10101 * i + 3;
  return p;
}

// Every line gets End, the last one too.
std::string Join(const std::vector<std::string>& Lines, const std::string& End = "\n") {
  std::string s;
  for (const auto& l : Lines) s += l + End;
  return s;
}

// Between them the cases show that a value runs to the first space only (a TAB before a comment
// fails), that a single empty line is skipped but two in a row fail, and that nothing after the
// sixteenth value is read.
TEST(PaletteParse, FilesTable) {
  struct Case {
    const char* Name;
    std::string Text;
    bool Ok;
  };
  std::vector<Case> cases;
  cases.push_back({"one value per line with a comment", Join(GoodLines()), true});
  cases.push_back({"CR LF line ends", Join(GoodLines(), "\r\n"), true});
  cases.push_back({"CR line ends", Join(GoodLines(), "\r"), true});
  {
    std::string s = Join(GoodLines());
    // Drops the final "\n", leaving the last value without a line end.
    s.pop_back();
    cases.push_back({"no line end after the last value", s, true});
  }
  cases.push_back(
      {"lines after the sixteenth are not read", Join(GoodLines()) + "garbage\n\n\n-\n", true});
  {
    auto l = GoodLines();
    // Inserting at index 5 before inserting at the front puts one empty line before value 0 and
    // one before value 5.
    l.insert(l.begin() + 5, "");
    l.insert(l.begin(), "");
    cases.push_back({"a single empty line before a value is skipped", Join(l), true});
  }
  {
    auto l = GoodLines();
    l.insert(l.begin() + 5, "");
    l.insert(l.begin() + 5, "");
    cases.push_back({"two empty lines make an empty value", Join(l), false});
  }
  {
    auto l = GoodLines();
    l.pop_back();
    cases.push_back({"fifteen values", Join(l), false});
    // A trailing empty line does not count as a sixteenth value.
    cases.push_back({"fifteen values and one empty line", Join(l) + "\n", false});
  }
  {
    auto l = GoodLines();
    l[3] = " " + l[3];
    cases.push_back({"a value with a leading blank", Join(l), false});
  }
  {
    auto l = GoodLines();
    l[3] = "771\tcomment";
    cases.push_back({"a value followed by a TAB and a comment", Join(l), false});
  }
  {
    auto l = GoodLines();
    l[15] = "12abc";
    cases.push_back({"digits followed by letters in the last value", Join(l), false});
  }
  {
    auto l = GoodLines();
    // 4294967296 is one past 32 bits, so the first value is out of range.
    l[0] = "4294967296 too big";
    cases.push_back({"out of range", Join(l), false});
  }
  cases.push_back({"empty file", "", false});

  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.Name);
    TPalette p{};
    bool ok = ParsePalette(tc.Text, p);
    EXPECT_EQ(ok, tc.Ok);
    // The palette is compared only when both the parse and the case succeed; a wrong result is
    // already reported by the line above.
    if (ok && tc.Ok) {
      EXPECT_EQ(p, GoodPalette());
    }
  }
}

// Fifteen spellings of 255 across all the notations, with CR LF line ends. The last value shows
// that "$FFFFFFFF" is kept as -1 rather than cut to 24 bits.
TEST(PaletteParse, LeadingTabsAndNotationsInAFile) {
  std::vector<std::string> lines = {"255 red",   "\t0x0000FF", "$FF blue?", "%11111111",
                                    "&377",      "xFF",        "X0000ff",   "+255",
                                    "\t\t255",   "0XFF",       "255",       "255",
                                    "$000000FF", "255",        "255",       "$FFFFFFFF stays -1"};
  TPalette p{};
  ASSERT_TRUE(ParsePalette(Join(lines, "\r\n"), p));
  for (int i = 0; i < 15; ++i) EXPECT_EQ(p[i], 0x0000FF) << i;
  EXPECT_EQ(p[15], -1);
}

// ---------------------------------------------------------------- the file

class PaletteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the XXXXXX and creates the directory, giving each run its own.
    char tmpl[] = "/tmp/vistrel-palette-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    saved_ = Palette;
    savedSwap_ = SwapBW;
    TakeShownMessages();
  }
  void TearDown() override {
    Palette = saved_;
    SwapBW = savedSwap_;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string Write(const std::string& Text) {
    fs::path p = dir_ / "vterm.PAL";
    // Every call writes the same vterm.PAL, truncated, so each test's text replaces the one
    // before. Binary mode keeps the line ends exactly as given.
    std::ofstream(p, std::ios::binary | std::ios::trunc) << Text;
    return p.string();
  }
  // Something else than the default, so a reset to it shows.
  static void Scramble() {
    for (auto& c : Palette) c = 0x123456;
  }
  fs::path dir_;
  TPalette saved_;
  bool savedSwap_;
};

TEST_F(PaletteFile, NoFileGivesTheDefaultSilently) {
  // A missing file and an empty path both give the default with no message. Scramble runs first,
  // so the reset is visible.
  for (const std::string& path : {(dir_ / "missing.PAL").string(), std::string()}) {
    Scramble();
    LoadPaletteFile(path);
    EXPECT_EQ(Palette, DefaultPalette);
    EXPECT_TRUE(TakeShownMessages().empty());
  }
}

TEST_F(PaletteFile, GoodFileReplacesTheColours) {
  Scramble();
  LoadPaletteFile(Write(Join(GoodLines(), "\r\n")));
  EXPECT_EQ(Palette, GoodPalette());
  EXPECT_TRUE(TakeShownMessages().empty());
}

TEST_F(PaletteFile, BadFileFallsBackWithTheMessage) {
  auto late = GoodLines();
  // The fifteenth value fails after fourteen good ones; the whole palette must still be the
  // default, not partly loaded.
  late[14] = "fourteen";  // earlier lines were good
  // The texts are: a bad late value, an empty file, two empty lines, and a good file cut to its
  // first 40 bytes, far fewer than sixteen lines.
  const std::string texts[] = {Join(late), "", "\n\n", Join(GoodLines()).substr(0, 40)};
  for (const auto& text : texts) {
    SCOPED_TRACE(::testing::PrintToString(text));
    Scramble();
    LoadPaletteFile(Write(text));
    EXPECT_EQ(Palette, DefaultPalette);
    EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{kPaletteError});
  }
}

TEST_F(PaletteFile, DirectoryInThePlaceOfTheFileIsAnError) {
  // A directory at the path counts as an unreadable file, not a missing one, so the message is
  // shown.
  fs::create_directory(dir_ / "vterm.PAL");
  Scramble();
  LoadPaletteFile((dir_ / "vterm.PAL").string());
  EXPECT_EQ(Palette, DefaultPalette);
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{kPaletteError});
}

// ---------------------------------------------------------------- the swap

TEST(PaletteSwap, ComplementsEntriesZeroAndFifteen) {
  struct Case {
    TColor Zero, Fifteen, SwappedZero, SwappedFifteen;
  };
  // The results match 0xFFFFFF minus the entry in wrapping 32-bit arithmetic. 0x102030 becomes
  // 0xEFDFCF, -1 becomes 0x1000000, and INT32_MIN becomes 0x80FFFFFF. Swapping twice restores both
  // entries, and entries 1 to 14 never change.
  const Case cases[] = {
      {0x000000, 0xFFFFFF, 0xFFFFFF, 0x000000},
      {0x102030, 0xF0E0D0, 0xEFDFCF, 0x0F1F2F},
      {-1, 0x1000000, 0x1000000, -1},
      {INT32_MIN, INT32_MAX, static_cast<TColor>(0x80FFFFFFu),
       static_cast<TColor>(0x80FFFFFFu + 1u)},
  };
  for (const auto& tc : cases) {
    TPalette p = DefaultPalette;
    p[0] = tc.Zero;
    p[15] = tc.Fifteen;
    SwapPaletteBW(p);
    EXPECT_EQ(p[0], tc.SwappedZero);
    EXPECT_EQ(p[15], tc.SwappedFifteen);
    for (int i = 1; i < 15; ++i) EXPECT_EQ(p[i], DefaultPalette[i]) << i;
    SwapPaletteBW(p);
    EXPECT_EQ(p[0], tc.Zero);
    EXPECT_EQ(p[15], tc.Fifteen);
  }
}

TEST_F(PaletteFile, SwapAppliesToFileValuesAndToTheFallback) {
  // Start-up order: load the file, then swap when the settings chose it.
  auto lines = GoodLines();
  // After the swap this entry is 0xFFFFFF - 0x80 = 0xFFFF7F.
  lines[0] = "$000080";
  LoadPaletteFile(Write(Join(lines)));
  SwapPaletteBW(Palette);
  EXPECT_EQ(Palette[0], 0xFFFFFF - 0x000080);
  EXPECT_EQ(Palette[15], 0xFFFFFF - GoodPalette()[15]);

  // The broken file falls back to the default, and swapping it gives 0xFFFFFF and 0, which means
  // default entry 0 is 0 and entry 15 is 0xFFFFFF.
  LoadPaletteFile(Write("broken\n"));
  SwapPaletteBW(Palette);
  EXPECT_EQ(Palette[0], 0xFFFFFF);
  EXPECT_EQ(Palette[15], 0x000000);
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{kPaletteError});
}

// ---------------------------------------------------------------- the name

TEST(PaletteName, ReplacesOrAppendsTheExtension) {
  struct Case {
    std::string Exe, Expected;
  };
  // Only the last extension of the file name is replaced by ".PAL". A dot inside a directory name
  // or at the start of the file name is not an extension, a trailing dot is replaced, and an empty
  // path stays empty.
  const Case cases[] = {
      {"/opt/vterm", "/opt/vterm.PAL"},
      {"/opt/vterm.bin", "/opt/vterm.PAL"},
      {"/opt/a.b.c", "/opt/a.b.PAL"},
      {"/opt/v1.2/vterm", "/opt/v1.2/vterm.PAL"},
      {"/opt/.vterm", "/opt/.vterm.PAL"},
      {"/opt/vterm.", "/opt/vterm.PAL"},
      {"vterm.exe", "vterm.PAL"},
      {"vterm", "vterm.PAL"},
      {"", ""},
  };
  for (const auto& tc : cases) EXPECT_EQ(PaletteFileName(tc.Exe), tc.Expected) << tc.Exe;
}

TEST(PaletteName, ExecutablePathIsThisProgram) {
  // The path must be absolute, name the same inode and device as /proc/self/exe, and not itself be
  // a symlink.
  std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  EXPECT_EQ(exe[0], '/');
  struct stat mine, found;
  ASSERT_EQ(stat("/proc/self/exe", &mine), 0);
  ASSERT_EQ(stat(exe.c_str(), &found), 0);
  EXPECT_EQ(mine.st_ino, found.st_ino);
  EXPECT_EQ(mine.st_dev, found.st_dev);
  EXPECT_FALSE(fs::is_symlink(exe));
}

}  // namespace
}  // namespace vistrel
