// Layout arithmetic of the main window and the no-keyboard icon; headless.
#include <gtest/gtest.h>

#include "shell/form1.h"

namespace vistrel {
namespace {

struct LayoutCase {
  int Cw, Ch, LabelHeight;
  TRect Frame;
  TPoint Panel;
  int BitmapW, BitmapH;
};

TEST(WindowLayout, FollowsTheCellAndTheStatusRow) {
  const LayoutCase cases[] = {
      // The designed cell and status row.
      {10, 19, 14, {0, 16, 804, 476}, {2, 18}, 800, 456},
      // A stored 9 x 17 cell.
      {9, 17, 14, {0, 16, 724, 428}, {2, 18}, 720, 408},
      // A taller status row pushes the text area down, and only that.
      {10, 19, 20, {0, 22, 804, 482}, {2, 24}, 800, 456},
      // The smallest cell the font command accepts.
      {8, 1, 14, {0, 16, 644, 44}, {2, 18}, 640, 24},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.Cw << "x" << c.Ch << " H=" << c.LabelHeight);
    const TMainLayout l = ComputeMainLayout(c.Cw, c.Ch, c.LabelHeight);
    EXPECT_EQ(l.Frame.Left, c.Frame.Left);
    EXPECT_EQ(l.Frame.Top, c.Frame.Top);
    EXPECT_EQ(l.Frame.Right, c.Frame.Right);
    EXPECT_EQ(l.Frame.Bottom, c.Frame.Bottom);
    EXPECT_EQ(l.Panel.X, c.Panel.X);
    EXPECT_EQ(l.Panel.Y, c.Panel.Y);
    EXPECT_EQ(l.BitmapWidth, c.BitmapW);
    EXPECT_EQ(l.BitmapHeight, c.BitmapH);
    // The frame is 4 pixels larger than the text area each way, and the
    // panel sits 2 pixels inside it.
    EXPECT_EQ(l.Frame.Right - l.Frame.Left, l.BitmapWidth + 4);
    EXPECT_EQ(l.Frame.Bottom - l.Frame.Top, l.BitmapHeight + 4);
    EXPECT_EQ(l.Panel.X - l.Frame.Left, 2);
    EXPECT_EQ(l.Panel.Y - l.Frame.Top, 2);
  }
}

TEST(WindowLayout, StatusLabelsMoveTwoPixelsRight) {
  const TMainLayout l = ComputeMainLayout(10, 19, 14);
  const std::array<int, 8> expected = {2, 198, 247, 296, 338, 415, 492, 576};
  EXPECT_EQ(l.LabelLeft, expected);
}

TEST(WindowLayout, FitsTheWorkAreaUpToItsEdge) {
  struct Case {
    int Cw, Ch, WorkW, WorkH;
    bool Fits;
  } cases[] = {
      {10, 19, 1280, 1024, true},     {10, 19, 804, 476, true},  // exactly the work area
      {10, 19, 803, 476, false},                                 // one pixel too narrow
      {10, 19, 804, 475, false},                                 // one pixel too low
      {409, 1365, 1920, 1080, false},  // the largest cell a bitmap could take
      {23, 44, 1920, 1080, true},     {24, 45, 1920, 1080, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LayoutFits(ComputeMainLayout(c.Cw, c.Ch, 14), c.WorkW, c.WorkH), c.Fits)
        << c.Cw << "x" << c.Ch << " in " << c.WorkW << "x" << c.WorkH;
  }
}

TEST(WindowLayout, AFontTallerThanAnyCellCannotBeLaidOut) {
  struct Case {
    int32_t Size;
    int Cw, Ch;
    bool Fits;
  } cases[] = {
      {12, 10, 19, true},          {0, 10, 19, true},  // 0 is the toolkit's matter
      {1024, 10, 19, true},        // characters as tall as the tallest cell
      {1025, 10, 19, false},       {-1, 10, 19, false},
      {INT32_MAX, 10, 19, false},  {INT32_MIN, 10, 19, false},
      {22369622, 10, 19, false},   {1572864, 10, 19, false},
      {12, 300, 900, false},  // a usable font does not save a cell too big for the screen
  };
  for (const auto& c : cases) {
    TFont f;
    f.Size = c.Size;
    EXPECT_EQ(FontAndCellFit(f, c.Cw, c.Ch, 14, 1920, 1080), c.Fits)
        << "size " << c.Size << " in " << c.Cw << "x" << c.Ch;
  }
}

TEST(NoKeyboardIcon, IsAKeyboardCrossedOutInRedOnBlack) {
  TBitmap b(1, 1);
  DrawNoKeyboardIcon(b);
  ASSERT_EQ(b.Width(), 150);
  ASSERT_EQ(b.Height(), 150);
  TCanvas& c = b.Canvas();
  struct Probe {
    int X, Y;
    TColor Expected;
    const char* What;
  };
  const Probe probes[] = {
      {0, 0, clBlack, "corner outside the ring"},
      {149, 149, clBlack, "opposite corner"},
      {74, 8, clRed, "top of the ring"},
      {8, 74, clRed, "left of the ring"},
      {141, 74, clRed, "right of the ring"},
      {74, 74, clRed, "centre, on the bar"},
      {40, 40, clRed, "bar towards the top left"},
      {30, 100, 0xC0C0C0, "keyboard body"},
      {28, 54, 0x404040, "a key"},
      {100, 30, clBlack, "inside the ring, above the keyboard"},
  };
  for (const auto& p : probes) {
    EXPECT_EQ(c.GetPixel(p.X, p.Y), p.Expected) << p.What << " at " << p.X << "," << p.Y;
  }
  // The ring is round: its pixels at the four compass points agree.
  EXPECT_EQ(c.GetPixel(74, 141), clRed);
}

}  // namespace
}  // namespace vistrel
