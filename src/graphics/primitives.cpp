#include "graphics/primitives.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace vistrel {

TCanvas* GraphicsCanvas = nullptr;

namespace {

// Rectangle edges are worked out in 64 bits: X2 + 1 and the shifted edges of a
// scroll overflow 32 bits near the limits.
struct Edges {
  int64_t Left, Top, Right, Bottom;  // right and bottom excluded
};

// The corner rule shared by CLEAR and SCROLL, one axis at a time: an
// inclusive range when the first value is below the second, otherwise an
// empty one.
void AxisEdges(int32_t A1, int32_t A2, int64_t& Lo, int64_t& Hi) {
  if (A1 < A2) {
    Lo = A1;
    Hi = int64_t{A2} + 1;
  } else {
    Lo = int64_t{A1} + 1;
    Hi = A2;
  }
}

Edges CornerEdges(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  Edges e{};
  AxisEdges(X1, X2, e.Left, e.Right);
  AxisEdges(Y1, Y2, e.Top, e.Bottom);
  return e;
}

int ClampTo(int64_t v, int limit) {
  return static_cast<int>(std::clamp<int64_t>(v, 0, limit));
}

// Clamping to the bitmap keeps an empty rectangle empty and a clipped one the
// same on the bitmap, and brings the edges into the range of int.
void FillBlack(int64_t Left, int64_t Top, int64_t Right, int64_t Bottom) {
  TCanvas& c = *GraphicsCanvas;
  const int w = c.Owner().Width(), h = c.Owner().Height();
  c.Brush.Color = clBlack;
  c.FillRect(ClampTo(Left, w), ClampTo(Top, h), ClampTo(Right, w), ClampTo(Bottom, h));
}

// Trims a source range [S, S + N) and its destination [D, D + N) together to
// [0, Size), so that both stay the same length and keep their offset.
bool ClipCopyRange(int64_t& S, int64_t& D, int64_t& N, int64_t Size) {
  const int64_t cut = std::max({int64_t{0}, -S, -D});
  S += cut;
  D += cut;
  N -= cut;
  N = std::min({N, Size - S, Size - D});
  return N > 0;
}

// Source and destination columns (or rows) of a scroll, and the strip it
// vacates, from the edges Lo..Hi and the shift.
struct ScrollRanges {
  int64_t Src, Dst, Len, VacLo, VacHi;
};

ScrollRanges ShiftRanges(int64_t Lo, int64_t Hi, int64_t Shift) {
  if (Shift < 0) return {Lo - Shift, Lo, Hi - Lo + Shift, Hi + Shift, Hi};
  return {Lo, Lo + Shift, Hi - Lo - Shift, Lo, Lo + Shift};
}

// The point about 1000 pixels from the centre in the direction of a compass
// bearing. t is rounded to single precision before its cosine and sine are
// taken, which decides which nearby bearings meet in one point.
TPoint RadialPoint(int64_t Cx, int64_t Cy, float Bearing) {
  const double pi = std::numbers::pi;
  const float t = static_cast<float>(static_cast<double>(Bearing) * pi / 180 - pi / 2);
  const int64_t x = Cx + static_cast<int64_t>(std::trunc(1000 * std::cos(static_cast<double>(t))));
  const int64_t y = Cy + static_cast<int64_t>(std::trunc(1000 * std::sin(static_cast<double>(t))));
  // Only a box centred within 1000 pixels of the 32-bit limits is bent here.
  constexpr int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  return {static_cast<int>(std::clamp(x, lo, hi)), static_cast<int>(std::clamp(y, lo, hi))};
}

}  // namespace

int32_t GraphicsWidth() {
  return GraphicsCanvas ? GraphicsCanvas->Owner().Width() : 0;
}

int32_t GraphicsHeight() {
  return GraphicsCanvas ? GraphicsCanvas->Owner().Height() : 0;
}

void GraphicsClear(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!GraphicsCanvas) return;
  const Edges e = CornerEdges(X1, Y1, X2, Y2);
  FillBlack(e.Left, e.Top, e.Right, e.Bottom);
}

void GraphicsInk(int32_t R, int32_t G, int32_t B, int32_t Width) {
  if (!GraphicsCanvas) return;
  auto part = [](int32_t v) { return std::clamp<int32_t>(v, 0, 255); };
  GraphicsCanvas->Pen.Color = part(R) + 256 * part(G) + 65536 * part(B);
  GraphicsCanvas->Pen.Width = Width;
}

void GraphicsLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (!GraphicsCanvas) return;
  GraphicsCanvas->MoveTo(X1, Y1);
  GraphicsCanvas->LineTo(X2, Y2);
}

void GraphicsPlot(int32_t X, int32_t Y) {
  if (!GraphicsCanvas) return;
  GraphicsCanvas->SetPixel(X, Y, GraphicsCanvas->Pen.Color);
}

void GraphicsArc(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, float A1, float A2) {
  if (!GraphicsCanvas || !std::isfinite(A1) || !std::isfinite(A2)) return;
  const int64_t cx = (int64_t{X1} + X2) / 2, cy = (int64_t{Y1} + Y2) / 2;
  // The canvas turns counter-clockwise from its first point, so starting at
  // A2 gives the clockwise arc from A1 to A2.
  const TPoint first = RadialPoint(cx, cy, A2), second = RadialPoint(cx, cy, A1);
  GraphicsCanvas->Arc(X1, Y1, X2, Y2, first.X, first.Y, second.X, second.Y);
}

void GraphicsFill(int32_t X, int32_t Y) {
  if (!GraphicsCanvas) return;
  TCanvas& c = *GraphicsCanvas;
  c.Brush.Color = c.Pen.Color;
  c.FloodFill(X, Y, c.Pen.Color, TFillStyle::fsBorder);
  c.Brush.Color = clBlack;
}

void GraphicsMoveTo(int32_t X, int32_t Y) {
  if (!GraphicsCanvas) return;
  GraphicsCanvas->MoveTo(X, Y);
}

void GraphicsDrawTo(int32_t X, int32_t Y) {
  if (!GraphicsCanvas) return;
  GraphicsCanvas->LineTo(X, Y);
}

void GraphicsScroll(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t DX, int32_t DY) {
  if (!GraphicsCanvas || (DX == 0 && DY == 0)) return;
  TCanvas& c = *GraphicsCanvas;
  const Edges e = CornerEdges(X1, Y1, X2, Y2);
  const ScrollRanges cols = ShiftRanges(e.Left, e.Right, DX);
  const ScrollRanges rows = ShiftRanges(e.Top, e.Bottom, DY);
  int64_t sx = cols.Src, dx = cols.Dst, w = cols.Len;
  int64_t sy = rows.Src, dy = rows.Dst, h = rows.Len;
  if (ClipCopyRange(sx, dx, w, c.Owner().Width()) && ClipCopyRange(sy, dy, h, c.Owner().Height())) {
    auto rect = [w, h](int64_t x, int64_t y) {
      return TRect{static_cast<int>(x), static_cast<int>(y), static_cast<int>(x + w),
                   static_cast<int>(y + h)};
    };
    c.CopyRect(rect(dx, dy), c, rect(sx, sy));
  }
  if (DX != 0) FillBlack(cols.VacLo, e.Top, cols.VacHi, e.Bottom);
  if (DY != 0) FillBlack(e.Left, rows.VacLo, e.Right, rows.VacHi);
  c.Brush.Color = clBlack;
}

}  // namespace vistrel
