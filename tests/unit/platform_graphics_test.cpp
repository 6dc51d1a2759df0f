#include <glib.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/dialogs.h"
#include "platform/graphics.h"

namespace vistrel {
namespace {

TEST(Canvas, FillRectExcludesRightAndBottomEdges) {
  TBitmap bmp(10, 10);
  bmp.Canvas().Brush.Color = 0x0000FF;
  bmp.Canvas().FillRect(2, 3, 5, 6);
  EXPECT_EQ(bmp.Canvas().GetPixel(2, 3), 0x0000FF);
  EXPECT_EQ(bmp.Canvas().GetPixel(4, 5), 0x0000FF);
  EXPECT_EQ(bmp.Canvas().GetPixel(5, 5), clBlack);
  EXPECT_EQ(bmp.Canvas().GetPixel(4, 6), clBlack);
  EXPECT_EQ(bmp.Canvas().GetPixel(1, 3), clBlack);
}

TEST(Canvas, ColoursRoundTripInBgrOrder) {
  TBitmap bmp(4, 4);
  for (TColor c : {0x000080, 0x008000, 0x800000, 0x123456, 0xFFFFFF}) {
    bmp.Canvas().SetPixel(1, 1, c);
    EXPECT_EQ(bmp.Canvas().GetPixel(1, 1), c);
  }
  // Blue in TColor is the high byte; on the surface it is the low byte.
  bmp.Canvas().SetPixel(0, 0, 0xFF0000);
  EXPECT_EQ(bmp.ScanLine(0)[0] & 0xFFFFFF, 0x0000FFu);
}

// Marks each pixel with its own coordinates so a copy shows where it came from.
void Number(TBitmap& bmp) {
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) bmp.Canvas().SetPixel(x, y, y * 256 + x + 1);
}

TEST(Canvas, CopyRectOverlapReadsSourceWhole) {
  struct Case {
    TRect d, s;
  };
  for (Case c : {Case{{0, 0, 8, 7}, {0, 1, 8, 8}}, Case{{0, 1, 8, 8}, {0, 0, 8, 7}},
                 Case{{1, 0, 8, 8}, {0, 0, 7, 8}}, Case{{0, 0, 7, 8}, {1, 0, 8, 8}}}) {
    TBitmap bmp(8, 8);
    Number(bmp);
    bmp.Canvas().CopyRect(c.d, bmp.Canvas(), c.s);
    for (int y = c.d.Top; y < c.d.Bottom; ++y)
      for (int x = c.d.Left; x < c.d.Right; ++x)
        ASSERT_EQ(bmp.Canvas().GetPixel(x, y),
                  (y - c.d.Top + c.s.Top) * 256 + (x - c.d.Left + c.s.Left) + 1)
            << "at " << x << "," << y;
  }
}

TEST(Canvas, CopyRectClipsAtEdges) {
  TBitmap bmp(8, 8);
  Number(bmp);
  bmp.Canvas().CopyRect({-2, -2, 3, 3}, bmp.Canvas(), {3, 3, 8, 8});
  EXPECT_EQ(bmp.Canvas().GetPixel(0, 0), 5 * 256 + 5 + 1);
  EXPECT_EQ(bmp.Canvas().GetPixel(2, 2), 7 * 256 + 7 + 1);
  EXPECT_EQ(bmp.Canvas().GetPixel(3, 3), 3 * 256 + 3 + 1);
}

TEST(Canvas, TextOutIsOpaqueAndNotAntiAliased) {
  TBitmap bmp(40, 30);
  TCanvas& c = bmp.Canvas();
  c.Font.Name = "Monospace";
  c.Font.SetPixelHeight(16);
  c.Font.Color = 0xFFFFFF;
  c.Brush.Color = 0x800000;
  c.TextOut(0, 0, "W");
  const int w = c.TextWidth("W"), h = c.TextHeight("W");
  ASSERT_GT(w, 5);
  ASSERT_GT(h, 10);
  int fg = 0, bg = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      TColor p = c.GetPixel(x, y);
      ASSERT_TRUE(p == 0xFFFFFF || p == 0x800000) << std::hex << p;
      (p == 0xFFFFFF ? fg : bg)++;
    }
  EXPECT_GT(fg, 10);
  EXPECT_GT(bg, fg);
  EXPECT_EQ(c.GetPixel(w, 0), clBlack);  // nothing painted beyond the extent
}

// The pixels of Text drawn white on black in the named face at 16 pixels.
std::vector<TColor> Drawn(const char* Face, std::string_view Text) {
  TBitmap bmp(200, 30);
  TCanvas& c = bmp.Canvas();
  c.Font.Name = Face;
  c.Font.SetPixelHeight(16);
  c.Font.Color = 0xFFFFFF;
  c.Brush.Color = clBlack;
  c.TextOut(0, 0, Text);
  std::vector<TColor> px;
  for (int y = 0; y < bmp.Height(); ++y)
    for (int x = 0; x < bmp.Width(); ++x) px.push_back(c.GetPixel(x, y));
  return px;
}

// A face the machine lacks, such as the status line's designed one, gives
// way to the fixed-pitch face; a face that is there keeps its own look.
TEST(Canvas, MissingFaceFallsBackToFixedPitch) {
  struct Case {
    const char* face;
    bool fixed;
  };
  const Case cases[] = {{"Courier 10 Pitch", true}, {"No Such Face 7", true}, {"Monospace", true},
                        {"DejaVu Sans Mono", true}, {"DejaVu Sans", false},   {"Sans", false}};
  TBitmap bmp(1, 1);
  TCanvas& c = bmp.Canvas();
  c.Font.SetPixelHeight(16);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.face);
    c.Font.Name = k.face;
    EXPECT_EQ(c.TextWidth("iiiiiiii") == c.TextWidth("MMMMMMMM"), k.fixed);
  }
  const auto mono = Drawn("Monospace", "00  row=01  col=01");
  EXPECT_EQ(Drawn("Courier 10 Pitch", "00  row=01  col=01"), mono);
  EXPECT_NE(Drawn("Sans", "00  row=01  col=01"), mono);
}

TEST(Canvas, ChangedRectCoversEachDrawing) {
  TBitmap bmp(20, 20);
  bmp.TakeChangedRect();
  bmp.Canvas().FillRect(2, 2, 4, 4);
  bmp.Canvas().SetPixel(10, 12, clWhite);
  TRect r = bmp.TakeChangedRect();
  EXPECT_EQ(r.Left, 2);
  EXPECT_EQ(r.Top, 2);
  EXPECT_EQ(r.Right, 11);
  EXPECT_EQ(r.Bottom, 13);
  EXPECT_TRUE(bmp.TakeChangedRect().Empty());
}

TEST(Dialogs, FramedMessagesAreRecordedWithoutDisplay) {
  TakeShownMessages();
  ShowMessage(FrameMessage({"Failed to open /dev/x", "", "next"}));
  auto shown = TakeShownMessages();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "\r      Failed to open /dev/x      \r\r      next      \r");
  EXPECT_TRUE(TakeShownMessages().empty());
}

}  // namespace
}  // namespace vistrel

namespace vistrel {
namespace {

// Counts the font-coloured pixels of one row of a drawn text.
int InkInRow(TCanvas& c, int y, int w) {
  int n = 0;
  for (int x = 0; x < w; ++x) n += c.GetPixel(x, y) == 0xFFFFFF;
  return n;
}

TEST(Canvas, UnderlineDrawsAWholePixelLineBelowTheBaseline) {
  TBitmap plain(40, 40), under(40, 40);
  for (TBitmap* b : {&plain, &under}) {
    TCanvas& c = b->Canvas();
    c.Font.SetPixelHeight(16);
    c.Font.Color = 0xFFFFFF;
    c.Brush.Color = clBlack;
    c.Font.Style = b == &under ? fsUnderline : 0;
    c.TextOut(0, 0, "a");
  }
  const int w = plain.Canvas().TextWidth("a"), h = plain.Canvas().TextHeight("a");
  int full_rows = 0;
  for (int y = 0; y < h; ++y) {
    if (InkInRow(under.Canvas(), y, w) == w && InkInRow(plain.Canvas(), y, w) < w) ++full_rows;
  }
  EXPECT_GE(full_rows, 1);
}

// Canvases share the texts they shaped lately; each must still get its own
// font, and a text shaped again after others pushed it out looks the same.
TEST(Canvas, SharedShapedTextsKeepEachCanvasInItsOwnFont) {
  struct Case {
    int Pixels;
    TFontStyles Style;
  };
  const Case cases[] = {{11, 0}, {22, 0}, {11, fsBold}, {11, fsStrikeOut}, {22, fsItalic}};
  constexpr int kCases = sizeof cases / sizeof cases[0];
  std::vector<std::unique_ptr<TBitmap>> first, again;
  std::vector<TPoint> size;
  for (const Case& k : cases) {
    for (auto* list : {&first, &again}) {
      list->push_back(std::make_unique<TBitmap>(120, 40));
      TCanvas& c = list->back()->Canvas();
      c.Font.SetPixelHeight(k.Pixels);
      c.Font.Style = k.Style;
      c.Font.Color = 0xFFFFFF;
      c.Brush.Color = clBlack;
    }
  }
  for (int i = 0; i < kCases; ++i) {
    size.push_back(first[i]->Canvas().TextExtent("12.3s"));
    first[i]->Canvas().TextOut(0, 0, "12.3s");
  }
  EXPECT_LT(size[0].Y, size[1].Y);
  // Many other texts in between, then every canvas again, in another order.
  TBitmap other(10, 10);
  for (int n = 0; n < 40; ++n) other.Canvas().TextExtent(std::to_string(n));
  for (int i = kCases - 1; i >= 0; --i) {
    TCanvas& c = again[i]->Canvas();
    const TPoint got = c.TextExtent("12.3s");
    EXPECT_EQ(got.X, size[i].X) << "case " << i;
    EXPECT_EQ(got.Y, size[i].Y) << "case " << i;
    c.TextOut(0, 0, "12.3s");
    int differing = 0;
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 120; ++x)
        differing += c.GetPixel(x, y) != first[i]->Canvas().GetPixel(x, y);
    EXPECT_EQ(differing, 0) << "case " << i;
  }
  // Alternating between two fonts with one text gives each its own size.
  for (int n = 0; n < 4; ++n) {
    EXPECT_EQ(first[0]->Canvas().TextExtent("x").Y, first[0]->Canvas().TextHeight("x"));
    EXPECT_LT(first[0]->Canvas().TextHeight("x"), first[1]->Canvas().TextHeight("x"));
  }
}

}  // namespace
}  // namespace vistrel

namespace vistrel {
namespace {

// Counts what Pango and GLib complain about while alive.
class TLogCounter {
 public:
  TLogCounter() {
    for (const char* d : {"Pango", "GLib", "GLib-GObject"})
      ids_.push_back({d, g_log_set_handler(d, kLevels, Count, &count_)});
  }
  ~TLogCounter() {
    for (auto& [d, id] : ids_) g_log_remove_handler(d, id);
  }
  int Count() const { return count_; }

 private:
  static constexpr GLogLevelFlags kLevels = static_cast<GLogLevelFlags>(
      G_LOG_LEVEL_WARNING | G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
  static void Count(const gchar*, GLogLevelFlags, const gchar*, gpointer N) {
    ++*static_cast<int*>(N);
  }
  int count_ = 0;
  std::vector<std::pair<const char*, guint>> ids_;
};

// Every 32-bit size is a font: none overflows on the way to Pango, and sizes
// beyond what the rasteriser takes lay text out as its largest height does.
TEST(Font, EverySizeGivesAHeightThePlatformCanLayOut) {
  const struct {
    int32_t Size;
    int Pixels;
  } cases[] = {
      {INT32_MIN, 0},
      {-22369622, 0},  // Size * 96 overflowed from here down
      {-1, 0},
      {0, 0},
      {1, 1},
      {12, 16},
      {49150, 65533},
      {49151, MaxFontPixelHeight},
      {49152, MaxFontPixelHeight},
      {1572863, MaxFontPixelHeight},  // PixelHeight() * PANGO_SCALE overflowed from 1572864 up
      {1572864, MaxFontPixelHeight},
      {22369621, MaxFontPixelHeight},
      {22369622, MaxFontPixelHeight},
      {INT32_MAX, MaxFontPixelHeight},
  };
  TBitmap largest(10, 19), bmp(10, 19);
  largest.Canvas().Font.SetPixelHeight(MaxFontPixelHeight);
  ASSERT_EQ(largest.Canvas().Font.PixelHeight(), MaxFontPixelHeight);
  const TPoint largest_extent = largest.Canvas().TextExtent("W");
  EXPECT_GT(largest_extent.Y, MaxFontPixelHeight) << "the line is taller than the characters";
  TLogCounter complaints;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    TCanvas& cv = bmp.Canvas();
    cv.Font.Size = c.Size;
    EXPECT_EQ(cv.Font.PixelHeight(), c.Pixels);
    const TPoint e = cv.TextExtent("W");
    if (c.Pixels == MaxFontPixelHeight) {
      EXPECT_EQ(e.Y, largest_extent.Y);
      EXPECT_EQ(e.X, largest_extent.X);
    }
    EXPECT_GE(e.X, 0);
    EXPECT_GE(e.Y, 0);
    cv.Font.Color = clWhite;
    cv.TextOut(0, 0, "W");
  }
  EXPECT_EQ(complaints.Count(), 0) << "Pango refused a size";
}

TEST(Font, PixelHeightsOfEverySizeConvertWithoutOverflow) {
  const struct {
    int Pixels;
    int32_t Size;
  } cases[] = {
      {16, 12}, {0, 0}, {-16, -11}, {INT32_MAX, 1610612735}, {INT32_MIN, -1610612735},
  };
  for (const auto& c : cases) {
    TFont f;
    f.SetPixelHeight(c.Pixels);
    EXPECT_EQ(f.Size, c.Size) << c.Pixels;
  }
}

}  // namespace
}  // namespace vistrel
