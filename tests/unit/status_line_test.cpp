/*
 * Unit tests for the status-line helpers, which turn terminal and connection state into short
 * fixed-width texts, colours and pixel positions. Most of them are pure functions checked against
 * tables of inputs and expected strings. The stateful steps (skip-draw switch, cursor blink,
 * caption, bell overlay) read or write shared globals, so their fixtures reset those globals in
 * SetUp or TearDown to keep one test's leftovers out of the next. Each step function reports
 * whether it changed anything, and the tests check that its outputs are touched only when it
 * returns true.
 */
#include "shell/status_line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/types.h"
#include "terminal/screen.h"

namespace vistrel {
namespace {

constexpr TColor kRed = 0x0000FF;
constexpr TColor kLime = 0x00FF00;
constexpr TColor kAqua = 0xFFFF00;
constexpr TColor kYellow = 0x00FFFF;
constexpr TColor kSilver = 0xC0C0C0;

// The last char and key print as two hex digits, and row and column are zero-padded to at least
// two digits; larger values widen the text instead of being cut.
TEST(StatusLine, CursorFieldShowsLastCharCursorAndKey) {
  const struct {
    uint8_t rx;
    int32_t row, col;
    uint8_t key;
    const char* text;
  } cases[] = {
      {0x1B, 3, 81, 0x0D, "1B  row=03  col=81  key=0D"},
      {0x00, 1, 1, 0x00, "00  row=01  col=01  key=00"},
      {0xAB, 24, 80, 0x7F, "AB  row=24  col=80  key=7F"},
      {0x0A, 12, 9, 0xFF, "0A  row=12  col=09  key=\\n"},  // Alt+Enter
      {0xFF, 2, 2, 0x61, "FF  row=02  col=02  key=61"},    // only the key is renamed
      {0x41, 100, 123, 0x20, "41  row=100  col=123  key=20"},  // wider than the padding
  };
  for (const auto& c : cases) EXPECT_EQ(CursorStatusText(c.rx, c.row, c.col, c.key), c.text);
}

// Under a minute the text is seconds with truncated tenths (1234 ms gives "01.2s"), then minutes
// and seconds up to 59:59; from one hour on it is a fixed five-character marker.
TEST(StatusLine, ElapsedTimeInTenthsMinutesOrOverAnHour) {
  const struct {
    int64_t ms;
    const char* text;
  } cases[] = {
      {0, "00.0s"},         {99, "00.0s"},        {1234, "01.2s"},    {59'999, "59.9s"},
      {60'000, "01:00"},    {61'500, "01:01"},    {125'000, "02:05"}, {3'599'999, "59:59"},
      {3'600'000, " >1h "}, {INT64_MAX, " >1h "},
  };
  for (const auto& c : cases) EXPECT_EQ(ElapsedText(c.ms), c.text) << c.ms;
}

// The idle tick sleeps for these times: a change must never fall inside one,
// and the wait must end on the change itself.
TEST(StatusLine, TimeUntilTheTimeFieldsOrTheBlinkNextChange) {
  // For each stamp the text must stay the same through ms + wait - 1 and differ at ms + wait, so
  // the returned wait is exactly the time to the next change.
  for (int64_t ms :
       {int64_t{0}, int64_t{1}, int64_t{99}, int64_t{1234}, int64_t{59'950}, int64_t{59'999},
        int64_t{60'000}, int64_t{61'500}, int64_t{3'599'001}, int64_t{3'599'999}}) {
    const int64_t wait = MsUntilElapsedTextChange(ms);
    ASSERT_GE(wait, 1) << ms;
    EXPECT_EQ(ElapsedText(ms + wait - 1), ElapsedText(ms)) << ms;
    EXPECT_NE(ElapsedText(ms + wait), ElapsedText(ms)) << ms;
  }
  // 59'950 ms is 50 ms before the switch from tenths to the minute format, and 61'500 ms is 500 ms
  // before the next whole second.
  EXPECT_EQ(MsUntilElapsedTextChange(59'950), 50);
  EXPECT_EQ(MsUntilElapsedTextChange(61'500), 500);
  // Past an hour the text never changes again, so -1 means there is nothing to wait for.
  EXPECT_EQ(MsUntilElapsedTextChange(3'600'000), -1);
  EXPECT_EQ(MsUntilElapsedTextChange(INT64_MAX), -1);
  EXPECT_EQ(MsUntilElapsedTextChange(-40), 1) << "a stamp in the future";

  // The same exact-wait rule is checked for the blink phase, including large tick values.
  for (uint64_t tick : {uint64_t{0}, uint64_t{1}, uint64_t{499}, uint64_t{500}, uint64_t{999},
                        uint64_t{123'456'789}}) {
    const int64_t wait = MsUntilBlinkChange(tick);
    ASSERT_GE(wait, 1) << tick;
    EXPECT_EQ(BlinkPhase(tick + static_cast<uint64_t>(wait) - 1), BlinkPhase(tick)) << tick;
    EXPECT_NE(BlinkPhase(tick + static_cast<uint64_t>(wait)), BlinkPhase(tick)) << tick;
  }
}

// The percentage is truncated, so 655 gives 0% and 656 gives 1%. The colour bands are below 10%,
// 10–39%, 40–69%, and 70% or more.
TEST(StatusLine, RingUseTextAndColourByLevel) {
  const struct {
    uint32_t used;
    const char* text;
    TColor colour;
  } cases[] = {
      {0, "00%", kSilver},
      {655, "00%", kSilver},
      {656, "01%", kSilver},
      {6553, "09%", kSilver},
      {6554, "10%", kAqua},
      {26214, "39%", kAqua},
      {26215, "40%", kYellow},
      {29492, "45%", kYellow},
      {45875, "69%", kYellow},
      {45876, "70%", kRed},
      {64880, "98%", kRed},
      {64881, "99%", kRed},
      {RxBufferSize - 1, "99%", kRed},
  };
  for (const auto& c : cases) {
    const int32_t p = RxUsePercent(c.used);
    EXPECT_EQ(RxUseText(p), c.text) << c.used;
    EXPECT_EQ(RxUseColor(p), c.colour) << c.used;
  }
}

// SkipTextDraw is a global, so it is cleared after each test to keep its state from reaching other
// tests.
class SkipTextDrawTest : public ::testing::Test {
 protected:
  void TearDown() override { SkipTextDraw = false; }
};

// The switch uses hysteresis: it turns on at 99% (64'881 used) and stays on while the ring drains
// until the use falls below 95% (62'259 gives 94%). This keeps it from flickering near a single
// threshold.
TEST_F(SkipTextDrawTest, SwitchesOffAtNinetyNineAndOnBelowNinetyFive) {
  // The ring fills to the top, then drains; the switch follows with a gap.
  const struct {
    uint32_t used;
    bool skip;
  } steps[] = {
      {0, false},     {64'880, false}, {64'881, true},  {65'535, true}, {64'880, true},
      {62'260, true}, {62'259, false}, {64'880, false}, {64'881, true}, {0, false},
  };
  SkipTextDraw = false;
  for (const auto& s : steps) {
    UpdateSkipTextDraw(RxUsePercent(s.used));
    EXPECT_EQ(SkipTextDraw, s.skip) << s.used;
  }
}

// The count left is len - pos + 1 (1000 and 11 give 990), clamped to 0..999'999. The
// INT32_MIN/INT32_MAX case must still clamp to zero despite the extreme operands.
TEST(StatusLine, PasteCountLeftClamped) {
  const struct {
    int32_t len, pos;
    const char* text;
  } cases[] = {
      {1000, 11, "[000990]"}, {1000, 1, "[001000]"},      {1000, 1001, "[000000]"},
      {5, 40, "[000000]"},    {INT32_MAX, 1, "[999999]"}, {INT32_MIN, INT32_MAX, "[000000]"},
  };
  for (const auto& c : cases) EXPECT_EQ(PasteLeftText(c.len, c.pos), c.text);
  // Counts up to 500, including zero, get one colour, and anything above 500 gets the other.
  EXPECT_EQ(PasteLeftColor(500), kAqua);
  EXPECT_EQ(PasteLeftColor(501), kLime);
  EXPECT_EQ(PasteLeftColor(0), kAqua);
}

// The column is clamped to 1..80 and the row to 1..24, each separately, so (INT32_MIN, INT32_MAX)
// becomes (01,24).
TEST(StatusLine, PointerCellClampedToScreen) {
  const struct {
    int32_t col, row;
    const char* text;
  } cases[] = {
      {-1, -1, "(01,01)"},
      {7, 12, "(07,12)"},
      {80, 24, "(80,24)"},
      {81, 25, "(80,24)"},
      {INT32_MIN, INT32_MAX, "(01,24)"},
  };
  for (const auto& c : cases) EXPECT_EQ(MouseCellText(c.col, c.row), c.text);
}

// The left edge is (column - 1) * cell width. Column 81, the pending-wrap state after writing
// column 80, draws in column 80 (790 px), and column 0 clamps to the first cell.
TEST(StatusLine, CursorBlockInCellWithPendingWrapInLastColumn) {
  EXPECT_EQ(CursorBlockLeft(1, 10), 0);
  EXPECT_EQ(CursorBlockLeft(80, 10), 790);
  EXPECT_EQ(CursorBlockLeft(81, 10), 790);
  EXPECT_EQ(CursorBlockLeft(0, 10), 0);
  // The top edge is (row - 1) * cell height, clamped to row 24: 23 * 19 = 437.
  EXPECT_EQ(CursorBlockTop(1, 19), 0);
  EXPECT_EQ(CursorBlockTop(3, 19), 38);
  EXPECT_EQ(CursorBlockTop(24, 19), 437);
  EXPECT_EQ(CursorBlockTop(99, 19), 437);
}

// Shift and Caps Lock cancel each other, so the colour follows their exclusive or: lime when
// exactly one is active.
TEST(StatusLine, CursorColourFollowsTheCaseTypingGives) {
  const struct {
    bool shift, caps;
    TColor colour;
  } cases[] = {
      {false, false, kRed},
      {true, false, kLime},
      {false, true, kLime},
      {true, true, kRed},
  };
  for (const auto& c : cases) EXPECT_EQ(CursorBlockColor(c.shift, c.caps), c.colour);
}

// BlinkOn and PrevBlinkOn are globals that carry the last phase between BlinkStep calls, so every
// test starts and ends with both off.
class BlinkTest : public ::testing::Test {
 protected:
  void SetUp() override { BlinkOn = PrevBlinkOn = false; }
  void TearDown() override { BlinkOn = PrevBlinkOn = false; }
};

// The phase is on in the first half of each second (10'000–10'499) and off in the second half. The
// cursor shows if it may show and is either in the on phase or has moved since the last change.
TEST_F(BlinkTest, StillCursorBlinksMovedCursorStaysOn) {
  // tick, cursor-moved flag before the step, may show; expected result.
  const struct {
    uint64_t tick;
    int32_t moved;
    bool may_show;
    bool changed, visible;
  } steps[] = {
      {10'000, 0, true, true, true},    // first half of a second: on
      {10'200, 1, true, false, false},  // no phase change: nothing touched
      {10'500, 1, true, true, true},    // moved since: stays on through the off half
      {11'000, 0, true, true, true},    // on half again
      {11'600, 0, true, true, false},   // still cursor goes off
      {11'999, 0, true, false, false},
      {12'000, 1, false, true, false},  // switched off (CSI ?25 l or a paste)
      {12'700, 1, true, true, true},
  };
  for (const auto& s : steps) {
    int32_t moved = s.moved;
    bool visible = false;
    // When a step reports a change it writes visible and resets the moved flag to 0; otherwise
    // both are left as passed in.
    EXPECT_EQ(BlinkStep(s.tick, moved, s.may_show, visible), s.changed) << s.tick;
    if (s.changed) {
      EXPECT_EQ(visible, s.visible) << s.tick;
      EXPECT_EQ(moved, 0) << s.tick;
    } else {
      EXPECT_EQ(moved, s.moved) << s.tick;
    }
  }
}

// CommPort is a global, so it is saved and restored. PrevPortState is set back to -1 so the next
// caption step always acts.
class CaptionTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = CommPort; }
  void TearDown() override {
    CommPort = saved_;
    PrevPortState = -1;
  }
  TCommPort saved_;
};

TEST_F(CaptionTest, FollowsConnectionStateOnlyWhenItChanges) {
  const std::string offline = std::string("Corvane (LINUX)   ") + BuildLabel;
  EXPECT_EQ(OfflineCaption(), offline);
  // -1 matches no port state, so the first step below is forced to act.
  PrevPortState = -1;
  CommPort.State = PortOffline;
  std::string caption, title;

  // The step returns true only when CommPort.State differs from PrevPortState, and only then
  // writes caption and title.
  ASSERT_TRUE(CaptionStep(caption, title));  // the first tick acts
  EXPECT_EQ(caption, offline);
  EXPECT_EQ(title, "offline");

  caption = title = "untouched";
  EXPECT_FALSE(CaptionStep(caption, title));
  EXPECT_EQ(caption, "untouched");

  CommPort.State = PortOnline;
  CommPort.ConnectedPortName = "/dev/ttyUSB0";
  CommPort.ConnectedBaud = 115200;
  ASSERT_TRUE(CaptionStep(caption, title));
  EXPECT_EQ(caption, "/dev/ttyUSB0:115200   Corvane (LINUX)   " + std::string(BuildLabel));
  EXPECT_EQ(title, "/dev/ttyUSB0:115200");
  EXPECT_FALSE(CaptionStep(caption, title));

  // Going offline also clears the connected port name and baud.
  CommPort.State = PortOffline;
  ASSERT_TRUE(CaptionStep(caption, title));
  EXPECT_EQ(caption, offline);
  EXPECT_EQ(title, "offline");
  EXPECT_EQ(CommPort.ConnectedPortName, "");
  EXPECT_EQ(CommPort.ConnectedBaud, 0);

  // A state that is neither leaves caption and title alone.
  CommPort.State = 1;
  caption = title = "untouched";
  EXPECT_FALSE(CaptionStep(caption, title));
  EXPECT_EQ(caption, "untouched");
  EXPECT_EQ(PrevPortState, 1);
}

TEST(StatusLine, BellOverlayHidesAfterItsTimeRunsOut) {
  int32_t tag = 3000;
  int ticks = 0;
  // Each step takes the interval off the tag and returns true on the step that brings it to zero:
  // 3000 / 15 gives 200 steps.
  while (!BellOverlayStep(tag, 15)) {
    ++ticks;
    ASSERT_LT(ticks, 1000);
  }
  EXPECT_EQ(ticks + 1, 200);
  EXPECT_EQ(tag, 0);
  EXPECT_FALSE(BellOverlayStep(tag, 15));  // nothing to count down

  // A tag smaller than one interval, or a negative one, ends in a single step and is set to 0.
  tag = 7;  // less than one interval left
  EXPECT_TRUE(BellOverlayStep(tag, 15));
  tag = -40;  // a negative count ends at once
  EXPECT_TRUE(BellOverlayStep(tag, 15));
  EXPECT_EQ(tag, 0);
}

}  // namespace
}  // namespace vistrel
