/*
 * Tests the drawing primitives on a layer bitmap supplied by GraphicsLayerTest: clear, ink, plot,
 * line, move and draw, arcs, scrolls and flood fills. Each test draws, then reads the layer back
 * pixel by pixel, using Coloured and NonBlack to collect the pixels of a colour and EightConnected
 * to check that outlines have no gaps. Many cases pass int32 extremes to show that shapes are
 * clipped rather than walked, and that nothing crashes. The tests expect the pen to start red with
 * width 1 and the brush to be left black after every fill.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <set>
#include <utility>

#include "graphics/primitives.h"
#include "graphics_test_util.h"

namespace vistrel {
namespace {

// Used as coordinates and sizes to check clipping and overflow.
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

using Pixels = std::set<std::pair<int, int>>;

// The helpers scan the whole layer on each call and return ordered sets, so whole drawings can be
// compared with ==.
class GraphicsPrimitives : public GraphicsLayerTest {
 protected:
  Pixels Coloured(TColor c) {
    Pixels p;
    for (int y = 0; y < kLayerHeight; ++y)
      for (int x = 0; x < kLayerWidth; ++x)
        if (Pixel(x, y) == c) p.insert({x, y});
    return p;
  }
  Pixels NonBlack() {
    Pixels p;
    for (int y = 0; y < kLayerHeight; ++y)
      for (int x = 0; x < kLayerWidth; ++x)
        if (Pixel(x, y) != clBlack) p.insert({x, y});
    return p;
  }
};

// Every pixel of the set can be reached from every other through neighbours,
// diagonal ones included: an outline without gaps.
bool EightConnected(const Pixels& p) {
  // An empty set counts as connected; this matters for arcs clipped off the layer.
  if (p.empty()) return true;
  // A depth-first walk from an arbitrary pixel; seen also marks what has been visited.
  Pixels seen{*p.begin()};
  std::vector<std::pair<int, int>> todo{*p.begin()};
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        std::pair<int, int> n{x + dx, y + dy};
        // insert(...).second is true only on the first visit, so each pixel is queued at most
        // once.
        if (p.count(n) && seen.insert(n).second) todo.push_back(n);
      }
  }
  // The set is connected exactly when the walk reached all of it.
  return seen.size() == p.size();
}

TEST_F(GraphicsPrimitives, SizeIsTheBitmapsAndNothingWithoutCanvas) {
  EXPECT_EQ(GraphicsWidth(), kLayerWidth);
  EXPECT_EQ(GraphicsHeight(), kLayerHeight);
  // With no canvas installed, both sizes read as 0 and every primitive below must do nothing.
  GraphicsCanvas = nullptr;
  EXPECT_EQ(GraphicsWidth(), 0);
  EXPECT_EQ(GraphicsHeight(), 0);
  // Before window creation installs the canvas nothing may crash.
  GraphicsClear(0, 0, 10, 10);
  GraphicsLine(0, 0, 10, 10);
  GraphicsArc(0, 0, 10, 10, 0, 90);
  GraphicsFill(1, 1);
  GraphicsScroll(0, 0, 10, 10, 1, 1);
  GraphicsPlot(1, 1);
  GraphicsCanvas = &Canvas();
  EXPECT_TRUE(NonBlack().empty());
}

// Clear paints only when x1 < x2 and y1 < y2, and both corners are included: 10..20 covers 11 by
// 11, or 121 pixels.
TEST_F(GraphicsPrimitives, ClearPaintsTheInclusiveRectangleOnlyForOrderedCorners) {
  struct Case {
    int32_t x1, y1, x2, y2;
    bool painted;
  };
  const Case cases[] = {
      {10, 10, 20, 20, true},      // 11 x 11 pixels
      {20, 20, 10, 10, false},     // reversed
      {10, 10, 10, 20, false},     // equal columns
      {10, 20, 20, 20, false},     // equal rows
      {20, 10, 10, 20, false},     // reversed columns only
      {-5, -7, 3, 2, true},        // clipped at the top left
      {790, 450, 900, 999, true},  // clipped at the bottom right
      {0, 0, kLayerWidth, kLayerHeight, true},
      {kMin, kMin, kMax, kMax, true},
      {kMax, kMax, kMin, kMin, false},
  };
  for (const Case& c : cases) {
    Paint(clWhite);
    Canvas().Brush.Color = clWhite;
    GraphicsClear(c.x1, c.y1, c.x2, c.y2);
    // The brush is left black even though it was white before the call.
    EXPECT_EQ(Canvas().Brush.Color, clBlack);
    int wrong = 0;
    for (int y = 0; y < kLayerHeight; ++y)
      for (int x = 0; x < kLayerWidth; ++x) {
        const bool inside = c.painted && x >= c.x1 && x <= c.x2 && y >= c.y1 && y <= c.y2;
        wrong += Pixel(x, y) != (inside ? clBlack : clWhite);
      }
    EXPECT_EQ(wrong, 0) << c.x1 << "," << c.y1 << " " << c.x2 << "," << c.y2;
  }
  Paint(clWhite);
  GraphicsClear(10, 10, 20, 20);
  EXPECT_EQ(Coloured(clBlack).size(), 121u);
}

// Each part is clamped to 0..255 and packed with red lowest: (300, -5, 128) gives R 255, G 0, B
// 128, or 0x8000FF. The width is kept as given, even 0 or negative.
TEST_F(GraphicsPrimitives, InkClampsEachPartAndKeepsTheWidth) {
  struct Case {
    int32_t r, g, b, width;
    TColor colour;
  };
  const Case cases[] = {
      {300, -5, 128, 3, 0x8000FF},      {0, 0, 0, 1, 0x000000}, {255, 255, 255, -7, 0xFFFFFF},
      {kMin, kMax, 17, kMax, 0x11FF00}, {1, 2, 3, 0, 0x030201},
  };
  for (const Case& c : cases) {
    GraphicsInk(c.r, c.g, c.b, c.width);
    EXPECT_EQ(Canvas().Pen.Color, c.colour);
    EXPECT_EQ(Canvas().Pen.Width, c.width);
  }
}

TEST_F(GraphicsPrimitives, BlackInkErases) {
  Paint(clWhite);
  GraphicsInk(0, 0, 0, 1);
  // Lines leave out their end pixel: columns 10 to 19 make 10 pixels, and the plot adds the 11th.
  GraphicsLine(10, 5, 20, 5);
  GraphicsPlot(30, 30);
  const Pixels black = Coloured(clBlack);
  EXPECT_EQ(black.size(), 11u);
  EXPECT_TRUE(black.count({10, 5}) && black.count({19, 5}) && black.count({30, 30}));
}

TEST_F(GraphicsPrimitives, PlotSetsOnePixelAndIgnoresOutside) {
  // A width of 7 does not enlarge a plot; it is still one pixel.
  GraphicsInk(0, 255, 0, 7);
  GraphicsMoveTo(3, 4);
  for (auto [x, y] :
       {std::pair{-1, -1}, {kLayerWidth, 0}, {0, kLayerHeight}, {kMax, kMin}, {kMin, 5}, {-1, 10}})
    GraphicsPlot(x, y);
  EXPECT_TRUE(NonBlack().empty());
  GraphicsPlot(5, 6);
  GraphicsPlot(kLayerWidth - 1, kLayerHeight - 1);
  EXPECT_EQ(Coloured(0x00FF00), (Pixels{{5, 6}, {kLayerWidth - 1, kLayerHeight - 1}}));
  // Plot never moves the pen.
  EXPECT_EQ(Canvas().PenPos.X, 3);
  EXPECT_EQ(Canvas().PenPos.Y, 4);
}

TEST_F(GraphicsPrimitives, LineThenDrawToJoin) {
  GraphicsLine(0, 0, 50, 0);
  EXPECT_EQ(Canvas().PenPos.X, 50);
  EXPECT_EQ(Canvas().PenPos.Y, 0);
  // DrawTo starts at the pen position Line left behind, so the first line's missing end pixel is
  // drawn here.
  GraphicsDrawTo(50, 50);
  EXPECT_EQ(Canvas().PenPos.X, 50);
  EXPECT_EQ(Canvas().PenPos.Y, 50);
  const Pixels red = Coloured(clRed);
  for (int x = 0; x < 50; ++x) EXPECT_TRUE(red.count({x, 0})) << x;
  for (int y = 0; y < 50; ++y) EXPECT_TRUE(red.count({50, y})) << y;
  EXPECT_TRUE(EightConnected(red));
  // Nothing but the two lines.
  for (auto [x, y] : red) EXPECT_TRUE(y == 0 || x == 50) << x << "," << y;
}

TEST_F(GraphicsPrimitives, MoveToDrawsNothingAndDrawToStartsThere) {
  GraphicsMoveTo(100, 100);
  EXPECT_TRUE(NonBlack().empty());
  GraphicsDrawTo(100, 110);
  const Pixels red = Coloured(clRed);
  // Rows 100 to 109 are drawn; the end at 110 is left out.
  EXPECT_EQ(red.size(), 10u);
  EXPECT_TRUE(red.count({100, 100}));
}

// A one-pixel line has one pixel per step of its longer axis, each the
// nearest to the ideal line, from the start up to the end.
TEST_F(GraphicsPrimitives, ThinLinesFollowTheIdealLine) {
  struct Case {
    int32_t x1, y1, x2, y2;
  };
  for (const Case& c :
       {Case{10, 10, 30, 15}, Case{30, 15, 10, 10}, Case{5, 5, 12, 40}, Case{200, 100, 150, 90},
        Case{0, 0, 455, 455}, Case{7, 300, 7, 200}, Case{-40, -40, 60, 20}}) {
    Paint(clBlack);
    GraphicsLine(c.x1, c.y1, c.x2, c.y2);
    const Pixels red = Coloured(clRed);
    const double dx = c.x2 - c.x1, dy = c.y2 - c.y1;
    const bool xMajor = std::fabs(dx) >= std::fabs(dy);
    std::set<int> majors;
    for (auto [x, y] : red) {
      // t is the position along the major axis. Requiring 0 <= t < 1 means the start pixel may
      // appear and the end pixel may not.
      const double t = xMajor ? (x - c.x1) / dx : (y - c.y1) / dy;
      EXPECT_GE(t, 0);
      EXPECT_LT(t, 1);
      const double ideal = xMajor ? c.y1 + t * dy : c.x1 + t * dx;
      // The minor coordinate must lie within half a pixel of the ideal line.
      EXPECT_LE(std::fabs((xMajor ? y : x) - ideal), 0.5 + 1e-9) << x << "," << y;
      EXPECT_TRUE(majors.insert(xMajor ? x : y).second) << "two pixels in one step";
    }
    // Every step that lies on the bitmap is drawn.
    int visible = 0;
    const int n = static_cast<int>(std::fabs(xMajor ? dx : dy));
    for (int i = 0; i < n; ++i) {
      const double t = static_cast<double>(i) / n;
      const double x = c.x1 + t * dx, y = c.y1 + t * dy;
      // Only negative coordinates can clip these cases. For (-40,-40)-(60,20), step i has x =
      // -40+i and y = -40+0.6i, so y >= -0.5 needs i >= 66, leaving 34 visible steps.
      visible += x >= -0.5 && y >= -0.5;
    }
    EXPECT_EQ(static_cast<int>(red.size()), visible);
    EXPECT_TRUE(EightConnected(red));
  }
}

TEST_F(GraphicsPrimitives, WideLinesAreAsThickAsThePen) {
  for (int width : {2, 3, 4, 7}) {
    Paint(clBlack);
    GraphicsInk(255, 0, 0, width);
    GraphicsLine(100, 100, 200, 100);
    GraphicsLine(400, 50, 400, 150);
    int rows = 0, cols = 0;
    // A horizontal line of width w covers exactly w rows at x = 150, and a vertical one w columns
    // at y = 100.
    for (int y = 80; y < 120; ++y) rows += Pixel(150, y) == clRed;
    for (int x = 380; x < 420; ++x) cols += Pixel(x, 100) == clRed;
    EXPECT_EQ(rows, width);
    EXPECT_EQ(cols, width);
  }
  // A slanted wide line covers what lies well within half the width of the
  // segment and nothing much beyond it.
  Paint(clBlack);
  GraphicsInk(255, 0, 0, 9);
  GraphicsLine(100, 100, 300, 220);
  const double dx = 200, dy = 120, len = std::hypot(dx, dy);
  for (int y = 60; y < 260; ++y)
    for (int x = 60; x < 340; ++x) {
      // Distance to the segment: the pixel is projected onto it and t is clamped to its ends. Half
      // the width of 9 is 4.5, so the band between 3.5 and 5 is left unchecked for rounding.
      const double t = std::clamp(((x - 100) * dx + (y - 100) * dy) / (len * len), 0.0, 1.0);
      const double d = std::hypot(x - 100 - t * dx, y - 100 - t * dy);
      if (d <= 3.5) {
        EXPECT_EQ(Pixel(x, y), clRed) << x << "," << y;
      } else if (d > 5) {
        EXPECT_EQ(Pixel(x, y), clBlack) << x << "," << y;
      }
    }
}

TEST_F(GraphicsPrimitives, WideLinesJoinWithoutNotches) {
  GraphicsInk(255, 0, 0, 6);
  GraphicsMoveTo(100, 100);
  GraphicsDrawTo(200, 100);
  GraphicsDrawTo(200, 200);
  // The outer corner is covered within the pen's radius.
  for (int y = 98; y <= 102; ++y)
    for (int x = 198; x <= 202; ++x) EXPECT_EQ(Pixel(x, y), clRed) << x << "," << y;
}

TEST_F(GraphicsPrimitives, ExtremeLinesAreClippedNotWalked) {
  // Crosses the whole layer along row 228, drawing exactly the 800 pixels of that row.
  GraphicsLine(kMin, 228, kMax, 228);
  Pixels expected;
  for (int x = 0; x < kLayerWidth; ++x) expected.insert({x, 228});
  EXPECT_EQ(Coloured(clRed), expected);

  Paint(clBlack);
  GraphicsLine(kMin, kMin, kMax, kMax);
  const Pixels diagonal = Coloured(clRed);
  // The extreme diagonal runs within a pixel of x = y across all rows.
  EXPECT_GE(diagonal.size(), static_cast<std::size_t>(kLayerHeight - 1));
  for (auto [x, y] : diagonal) EXPECT_LE(std::abs(x - y), 1) << x << "," << y;

  // A pen wider than the layer paints all of it.
  Paint(clBlack);
  // The ink (0, 0, 255) packs to 0xFF0000. A pen of width kMax covers every pixel, even for a
  // short segment.
  GraphicsInk(0, 0, 255, kMax);
  GraphicsLine(10, 10, 20, 20);
  EXPECT_EQ(Coloured(0xFF0000).size(), static_cast<std::size_t>(kLayerWidth) * kLayerHeight);
  Paint(clBlack);
  GraphicsLine(kMax, kMin, kMin, kMax);
  EXPECT_EQ(Coloured(0xFF0000).size(), static_cast<std::size_t>(kLayerWidth) * kLayerHeight);
}

class GraphicsArcs : public GraphicsPrimitives {
 protected:
  // Circle of the box (100, 100)-(300, 300): centre (200, 200), radius 100.
  Pixels Arc(float a1, float a2, int width = 1) {
    Paint(clBlack);
    GraphicsInk(255, 0, 0, width);
    GraphicsArc(100, 100, 300, 300, a1, a2);
    return Coloured(clRed);
  }
  static double Radius(std::pair<int, int> p) { return std::hypot(p.first - 200, p.second - 200); }
};

TEST_F(GraphicsArcs, QuarterRunsClockwiseFromTopToRight) {
  const Pixels q = Arc(0, 90);
  // Bearings are measured clockwise from the top, like a compass, on a layer whose y axis points
  // down.
  EXPECT_TRUE(q.count({200, 100}));  // bearing 0, the top
  EXPECT_TRUE(q.count({300, 200}));  // bearing 90, the right
  for (auto p : q) {
    EXPECT_GE(p.first, 200);
    EXPECT_LE(p.second, 200);
    EXPECT_NEAR(Radius(p), 100, 0.75);
  }
  EXPECT_TRUE(EightConnected(q));
}

TEST_F(GraphicsArcs, ThreeQuartersRunFromRightThroughBottomAndLeftToTop) {
  const Pixels q = Arc(90, 0);
  for (auto p : {std::pair{300, 200}, {200, 300}, {100, 200}, {200, 100}})
    EXPECT_TRUE(q.count(p)) << p.first << "," << p.second;
  for (auto p : q) {
    // No pixel may fall inside the open top-right quadrant, which the arc from 90 back around to 0
    // leaves out.
    EXPECT_FALSE(p.first > 200 && p.second < 200) << p.first << "," << p.second;
    EXPECT_NEAR(Radius(p), 100, 0.75);
  }
  EXPECT_TRUE(EightConnected(q));
}

TEST_F(GraphicsArcs, CoincidingBearingsDrawTheWholeCircle) {
  // Equal bearings draw the whole circle, as 0 to 360 and -90 to 270 do.
  const Pixels whole = Arc(45, 45);
  EXPECT_EQ(Arc(0, 360), whole);
  EXPECT_EQ(Arc(-90, 270), whole);
  // The two complementary arcs make up the circle and meet only at their ends.
  const Pixels quarter = Arc(0, 90), rest = Arc(90, 0);
  Pixels both = quarter;
  both.insert(rest.begin(), rest.end());
  EXPECT_EQ(both, whole);
  std::size_t shared = 0;
  for (auto p : quarter) shared += rest.count(p);
  // The two complementary arcs may share only their two end pixels.
  EXPECT_LE(shared, 2u);
  // Every direction has its pixel.
  for (int deg = 0; deg < 360; ++deg) {
    // Point at bearing deg: x = cx + r sin, y = cy - r cos, because y grows downward.
    const double x = 200 + 100 * std::sin(deg * M_PI / 180),
                 y = 200 - 100 * std::cos(deg * M_PI / 180);
    bool near = false;
    for (auto p : whole) near |= std::hypot(p.first - x, p.second - y) <= 1.0;
    EXPECT_TRUE(near) << deg;
  }
  EXPECT_TRUE(EightConnected(whole));
  for (auto p : whole) EXPECT_NEAR(Radius(p), 100, 0.75);
}

TEST_F(GraphicsArcs, EndsLieOnTheBearingsRays) {
  const Pixels a = Arc(30, 120);
  double lo = 360, hi = 0;
  for (auto [x, y] : a) {
    // Compass bearing of the pixel seen from the centre.
    double b = std::atan2(x - 200, 200 - y) * 180 / M_PI;
    if (b < 0) b += 360;
    lo = std::min(lo, b);
    hi = std::max(hi, b);
  }
  // One pixel on a circle of radius 100 spans about 0.6 degrees.
  EXPECT_GE(lo, 29.9);
  EXPECT_LE(lo, 30.7);
  EXPECT_LE(hi, 120.1);
  EXPECT_GE(hi, 119.3);
  EXPECT_TRUE(EightConnected(a));
}

TEST_F(GraphicsArcs, EllipsesFollowTheirBox) {
  struct Box {
    int32_t x1, y1, x2, y2;
  };
  // Includes boxes one pixel wide, one of zero height that draws as a flat line, and one given
  // with reversed corners.
  for (Box b : {Box{100, 50, 300, 150}, Box{400, 20, 430, 420}, Box{10, 10, 11, 60},
                Box{500, 300, 501, 301}, Box{600, 100, 700, 100}, Box{300, 300, 100, 200}}) {
    Paint(clBlack);
    GraphicsArc(b.x1, b.y1, b.x2, b.y2, 0, 0);
    const Pixels e = Coloured(clRed);
    const double cx = (b.x1 + b.x2) / 2.0, cy = (b.y1 + b.y2) / 2.0;
    const double rx = std::abs(b.x2 - b.x1) / 2.0, ry = std::abs(b.y2 - b.y1) / 2.0;
    // The four extremes sit on the box edges at the centre row and column, rounded half up.
    for (auto p : {std::pair{std::min(b.x1, b.x2), static_cast<int>(std::floor(cy + 0.5))},
                   {std::max(b.x1, b.x2), static_cast<int>(std::floor(cy + 0.5))},
                   {static_cast<int>(std::floor(cx + 0.5)), std::min(b.y1, b.y2)},
                   {static_cast<int>(std::floor(cx + 0.5)), std::max(b.y1, b.y2)}})
      EXPECT_TRUE(e.count(p)) << "extreme " << p.first << "," << p.second;
    for (auto [x, y] : e) {
      // Within a pixel of the ideal curve, measured along both axes.
      double dxAlong = std::numeric_limits<double>::infinity();
      double dyAlong = std::numeric_limits<double>::infinity();
      // A zero radius takes u or v as 0, which avoids dividing by zero; the distance is then
      // measured only along the other axis.
      const double v = ry > 0 ? (y - cy) / ry : 0, u = rx > 0 ? (x - cx) / rx : 0;
      if (std::fabs(v) <= 1) dxAlong = std::fabs(std::fabs(x - cx) - rx * std::sqrt(1 - v * v));
      if (std::fabs(u) <= 1) dyAlong = std::fabs(std::fabs(y - cy) - ry * std::sqrt(1 - u * u));
      EXPECT_LE(std::min(dxAlong, dyAlong), 1.0) << x << "," << y;
    }
    EXPECT_TRUE(EightConnected(e)) << b.x1 << "," << b.y1;
  }
}

TEST_F(GraphicsArcs, WidePenMakesARingOfThatThickness) {
  for (int width : {2, 3, 5}) {
    const Pixels ring = Arc(0, 0, width);
    int top = 0, right = 0;
    for (int y = 80; y < 120; ++y) top += ring.count({200, y});
    for (int x = 280; x < 320; ++x) right += ring.count({x, 200});
    // A ring of width w is exactly w pixels thick at the top and at the right.
    EXPECT_EQ(top, width);
    EXPECT_EQ(right, width);
    for (auto p : ring) EXPECT_NEAR(Radius(p), 100, width / 2.0 + 0.5);
  }
  // A wide quarter keeps to its quarter.
  for (auto [x, y] : Arc(0, 90, 5)) {
    EXPECT_GE(x, 200);
    EXPECT_LE(y, 200);
  }
}

TEST_F(GraphicsArcs, HugeBoxesAreClipped) {
  // A circle of radius 10^9 whose top touches row 228 crosses the layer as a
  // straight row.
  Paint(clBlack);
  // The centre lies at (400, 228 + 10^9) with radius 10^9, so the top of the circle touches row
  // 228. All four corners fit in int32.
  GraphicsArc(400 - 1000000000, 228, 400 + 1000000000, 228 + 2000000000, 0, 0);
  Pixels row;
  for (int x = 0; x < kLayerWidth; ++x) row.insert({x, 228});
  EXPECT_EQ(Coloured(clRed), row);
  Paint(clBlack);
  // These calls must only clip, not overflow or walk the huge outline; only the last one is
  // checked.
  GraphicsArc(kMin, kMin, kMax, kMax, 0, 360);
  GraphicsInk(255, 0, 0, kMax);
  GraphicsArc(kMin, kMin, kMax, kMax, 10, 20);
  GraphicsArc(kMax, kMax, kMin, kMin, 0, 0);
  GraphicsArc(0, 0, 10, 10, 0, 0);
  // The last ring covers the whole layer around a small box.
  EXPECT_EQ(Pixel(kLayerWidth - 1, kLayerHeight - 1), clRed);
}

TEST_F(GraphicsPrimitives, OnlyLineMoveToAndDrawToMoveThePen) {
  GraphicsMoveTo(33, 44);
  // None of these may change the pen position, not even Arc, Fill or Scroll.
  const std::function<void()> others[] = {
      [] { GraphicsPlot(1, 2); },
      [] { GraphicsArc(0, 0, 100, 100, 0, 90); },
      [] { GraphicsClear(0, 0, 10, 10); },
      [] { GraphicsFill(300, 300); },
      [] { GraphicsScroll(0, 0, 99, 99, 5, 5); },
      [] { GraphicsInk(1, 2, 3, 4); },
  };
  for (const auto& f : others) {
    f();
    EXPECT_EQ(Canvas().PenPos.X, 33);
    EXPECT_EQ(Canvas().PenPos.Y, 44);
  }
}

class GraphicsScrolls : public GraphicsPrimitives {};

TEST_F(GraphicsScrolls, ContentsMoveInsideTheRectangleAndVacatedStripsTurnBlack) {
  struct Case {
    int32_t x1, y1, x2, y2, dx, dy;
  };
  for (Case c :
       {Case{0, 0, 99, 99, 10, 0}, Case{0, 0, 99, 99, 5, -3}, Case{0, 0, 99, 99, -7, 4},
        Case{0, 0, 99, 99, 0, -20}, Case{0, 0, 99, 99, -1, -1}, Case{200, 100, 400, 300, 13, -9},
        Case{0, 0, 799, 455, 0, 1}, Case{300, 200, 310, 260, -10, 59}}) {
    // Number paints the layer so that Numbered(x, y) gives each pixel's expected colour, making
    // moved content traceable.
    Number();
    GraphicsScroll(c.x1, c.y1, c.x2, c.y2, c.dx, c.dy);
    EXPECT_EQ(Canvas().Brush.Color, clBlack);
    int wrong = 0;
    for (int y = 0; y < kLayerHeight; ++y)
      for (int x = 0; x < kLayerWidth; ++x) {
        auto inside = [&](int px, int py) {
          return px >= c.x1 && px <= c.x2 && py >= c.y1 && py <= c.y2;
        };
        TColor want = Numbered(x, y);
        if (inside(x, y))
          want = inside(x - c.dx, y - c.dy) ? Numbered(x - c.dx, y - c.dy) : clBlack;
        wrong += Pixel(x, y) != want;
      }
    EXPECT_EQ(wrong, 0) << c.x1 << "," << c.y1 << " " << c.dx << "," << c.dy;
  }
}

TEST_F(GraphicsScrolls, ZeroShiftChangesNothing) {
  Number();
  const auto before = Snapshot();
  GraphicsScroll(0, 0, 99, 99, 0, 0);
  // A zero shift changes nothing, even over an extreme rectangle.
  GraphicsScroll(kMin, kMin, kMax, kMax, 0, 0);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(GraphicsScrolls, ExtremeRectanglesKeepTheShift) {
  Number();
  GraphicsScroll(kMin, kMin, kMax, kMax, 5, -2);
  int wrong = 0;
  // An extreme rectangle covers the layer: it shifts right by 5 and up by 2.
  for (int y = 0; y < kLayerHeight - 2; ++y)
    for (int x = 5; x < kLayerWidth; ++x) wrong += Pixel(x, y) != Numbered(x - 5, y + 2);
  EXPECT_EQ(wrong, 0);
  // Extreme shifts and a rectangle off the layer must not overflow or crash; only their completion
  // is tested.
  for (auto [x1, y1, x2, y2, dx, dy] : {std::tuple{kMin, kMin, kMax, kMax, kMin, kMax},
                                        {kMax, kMax, kMin, kMin, kMax, kMin},
                                        {0, 0, 99, 99, kMax, kMax},
                                        {0, 0, 99, 99, kMin, kMin},
                                        {kMax, 0, kMax, 10, 1, 1}})
    GraphicsScroll(x1, y1, x2, y2, dx, dy);
}

class GraphicsFills : public GraphicsPrimitives {};

// Fill uses the pen colour and stops at pixels of that colour; pixels of other colours inside are
// painted over.
TEST_F(GraphicsFills, FillStopsAtARectangleOfThePenColour) {
  GraphicsInk(255, 255, 255, 1);
  GraphicsMoveTo(100, 100);
  GraphicsDrawTo(200, 100);
  GraphicsDrawTo(200, 200);
  GraphicsDrawTo(100, 200);
  GraphicsDrawTo(100, 100);
  Canvas().SetPixel(150, 150, 0x00FF00);  // another colour inside is filled over
  Canvas().SetPixel(50, 50, 0x00FF00);    // outside stays
  GraphicsFill(120, 130);
  // The brush is left black after filling.
  EXPECT_EQ(Canvas().Brush.Color, clBlack);
  int wrong = 0;
  for (int y = 0; y < kLayerHeight; ++y)
    for (int x = 0; x < kLayerWidth; ++x) {
      const bool box = x >= 100 && x <= 200 && y >= 100 && y <= 200;
      const TColor want = box ? clWhite : (x == 50 && y == 50 ? 0x00FF00 : clBlack);
      wrong += Pixel(x, y) != want;
    }
  EXPECT_EQ(wrong, 0);
}

TEST_F(GraphicsFills, FillOfAnEmptyLayerCoversIt) {
  GraphicsInk(0, 0, 255, 1);
  GraphicsFill(400, 228);
  EXPECT_EQ(Coloured(0xFF0000).size(), static_cast<std::size_t>(kLayerWidth) * kLayerHeight);
}

TEST_F(GraphicsFills, FillDoesNotLeakThroughDiagonalSteps) {
  // A one-pixel diagonal touches only at corners; the region is four-connected.
  GraphicsLine(0, 300, 301, -1);
  GraphicsFill(10, 10);
  EXPECT_EQ(Pixel(10, 10), clRed);
  EXPECT_EQ(Pixel(200, 200), clBlack);
  EXPECT_EQ(Pixel(799, 455), clBlack);
  // Walks the anti-diagonal x + y = 298 just inside the filled triangle.
  for (int x = 0; x < 299; ++x) EXPECT_EQ(Pixel(x, 299 - x - 1), clRed) << x;
}

TEST_F(GraphicsFills, FillOnThePenColourOrOutsideChangesNothing) {
  GraphicsLine(0, 10, 100, 10);
  const auto before = Snapshot();
  // A start on the pen colour, or off the layer, changes nothing.
  GraphicsFill(5, 10);
  GraphicsFill(-1, 0);
  GraphicsFill(kLayerWidth, 0);
  GraphicsFill(kMax, kMin);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(GraphicsFills, FillSurroundsIslands) {
  // Rings of the pen colour in a field: the fill runs around them and leaves
  // their insides alone.
  GraphicsInk(0, 255, 0, 1);
  // The twenty rings run from x = 20 to 772, each 30 pixels across at rows 200 to 230.
  for (int i = 0; i < 20; ++i) GraphicsArc(20 + i * 38, 200, 50 + i * 38, 230, 0, 0);
  GraphicsFill(0, 0);
  EXPECT_EQ(Pixel(35, 215), clBlack);
  EXPECT_EQ(Pixel(35 + 19 * 38, 215), clBlack);
  EXPECT_EQ(Pixel(799, 455), 0x00FF00);
  // Just below the first ring, which the fill reached by going around it.
  EXPECT_EQ(Pixel(36, 240), 0x00FF00);
}

TEST_F(GraphicsFills, CanvasFillsWithABrushOtherThanTheDecidingColour) {
  Canvas().Brush.Color = clWhite;
  // FillRect leaves out the right and bottom edges, so each square is 11 by 11, or 121 pixels.
  Canvas().FillRect(10, 10, 21, 21);
  Canvas().FillRect(30, 10, 41, 21);
  // Surface kind: the connected white square becomes green, the other stays.
  Canvas().Brush.Color = 0x00FF00;
  Canvas().FloodFill(15, 15, clWhite, TFillStyle::fsSurface);
  EXPECT_EQ(Coloured(0x00FF00).size(), 121u);
  EXPECT_EQ(Pixel(10, 10), 0x00FF00);
  EXPECT_EQ(Coloured(clWhite).size(), 121u);
  EXPECT_EQ(Pixel(30, 10), clWhite);
  // Border kind with a brush unlike the border: painted pixels still count as
  // fillable by colour, yet the fill ends, bounded by the white square.
  Canvas().Brush.Color = 0x0000FF;
  Canvas().FloodFill(0, 0, clWhite, TFillStyle::fsBorder);
  EXPECT_EQ(Coloured(clWhite).size(), 121u);
  EXPECT_EQ(Pixel(35, 15), clWhite);
  EXPECT_EQ(Pixel(15, 15), 0x0000FF);  // the green square is not of the border colour
  // The border fill painted everything except the remaining white square, including the green one.
  EXPECT_EQ(Coloured(0x0000FF).size(), static_cast<std::size_t>(kLayerWidth) * kLayerHeight - 121);
}

}  // namespace
}  // namespace vistrel
