// Lines, arcs and the flood fill of TCanvas, rasterised straight into the
// surface pixels. Every loop runs over the rows or columns of the bitmap, never
// over the length of the shape, so coordinates and pen widths anywhere in the
// 32-bit range cost no more than shapes that fit on screen.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "platform/graphics.h"

namespace vistrel {

namespace {

constexpr double kEps = 1e-9;
constexpr double kTwoPi = 2 * std::numbers::pi;

// Writes pixels of one colour and remembers the box they cover, so that the
// window repaints only that.
class PixelWriter {
 public:
  PixelWriter(TBitmap& bmp, TColor c)
      : bmp_(bmp),
        px_(ColorToPixel(c)),
        base_(bmp.ScanLine(0)),
        stride_(bmp.Height() > 1 ? bmp.ScanLine(1) - bmp.ScanLine(0) : 0) {}
  PixelWriter(const PixelWriter&) = delete;
  PixelWriter& operator=(const PixelWriter&) = delete;
  ~PixelWriter() {
    if (left_ <= right_) bmp_.MarkChanged({left_, top_, right_ + 1, bottom_ + 1});
  }

  int Width() const { return bmp_.Width(); }
  int Height() const { return bmp_.Height(); }

  void Plot(int64_t x, int64_t y) {
    if (x < 0 || y < 0 || x >= bmp_.Width() || y >= bmp_.Height()) return;
    Row(y)[x] = px_;
    Touch(static_cast<int>(x), static_cast<int>(x), static_cast<int>(y));
  }

  // Columns x0..x1 inclusive of row y, clipped.
  void Span(int64_t y, int64_t x0, int64_t x1) {
    if (y < 0 || y >= bmp_.Height()) return;
    x0 = std::max<int64_t>(x0, 0);
    x1 = std::min<int64_t>(x1, bmp_.Width() - 1);
    if (x0 > x1) return;
    std::fill(Row(y) + x0, Row(y) + x1 + 1, px_);
    Touch(static_cast<int>(x0), static_cast<int>(x1), static_cast<int>(y));
  }

 private:
  uint32_t* Row(int64_t y) { return base_ + y * stride_; }

  void Touch(int x0, int x1, int y) {
    left_ = std::min(left_, x0);
    right_ = std::max(right_, x1);
    top_ = std::min(top_, y);
    bottom_ = std::max(bottom_, y);
  }

  TBitmap& bmp_;
  uint32_t px_;
  uint32_t* base_;         // row 0
  std::ptrdiff_t stride_;  // pixels from one row to the next
  int left_ = std::numeric_limits<int>::max();
  int right_ = std::numeric_limits<int>::min();
  int top_ = std::numeric_limits<int>::max();
  int bottom_ = std::numeric_limits<int>::min();
};

// Clamps a double to the range where the conversion to int64 is defined; the
// callers clip the result to the bitmap afterwards.
int64_t ClampToInt64(double v) {
  constexpr double kLimit = 4e18;
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -kLimit, kLimit));
}

// The whole coordinates from Lo to Hi that lie on a bitmap axis of Size pixels.
struct PixelRange {
  int64_t From, To;
  PixelRange(double Lo, double Hi, int Size)
      : From(std::max<int64_t>(0, ClampToInt64(std::ceil(Lo - kEps)))),
        To(std::min<int64_t>(Size - 1, ClampToInt64(std::floor(Hi + kEps)))) {}
};

// round(i * num / den) with halves rounded up, den > 0. Exact in 64 bits for
// every line whose ends are less than 2^31 apart; beyond that only the part of
// the line on the bitmap matters and floating point is close enough.
int64_t RoundedStep(int64_t i, int64_t num, int64_t den) {
  constexpr int64_t kExact = int64_t{1} << 31;
  if (i < kExact && num < kExact && num > -kExact && den < kExact) {
    const int64_t a = 2 * i * num + den, b = 2 * den;
    return a >= 0 ? a / b : -((-a + b - 1) / b);
  }
  return ClampToInt64(std::floor(static_cast<long double>(i) * num / den + 0.5L));
}

// One-pixel line from (x1, y1) toward (x2, y2), the end point left out: one
// pixel per step of the longer axis, only the steps that land on the bitmap.
void ThinLine(PixelWriter& out, int64_t x1, int64_t y1, int64_t x2, int64_t y2) {
  const int64_t dx = x2 - x1, dy = y2 - y1;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const int64_t n = xMajor ? std::llabs(dx) : std::llabs(dy);
  if (n == 0) return;
  const int64_t major0 = xMajor ? x1 : y1;
  const int64_t minor0 = xMajor ? y1 : x1;
  const int64_t minorDelta = xMajor ? dy : dx;
  const int64_t step = (xMajor ? dx : dy) > 0 ? 1 : -1;
  const int64_t size = xMajor ? out.Width() : out.Height();
  // Steps i in [0, n) whose major coordinate major0 + step * i lies in [0, size).
  int64_t lo = 0, hi = n - 1;
  if (step > 0) {
    lo = std::max(lo, -major0);
    hi = std::min(hi, size - 1 - major0);
  } else {
    lo = std::max(lo, major0 - (size - 1));
    hi = std::min(hi, major0);
  }
  for (int64_t i = lo; i <= hi; ++i) {
    const int64_t major = major0 + step * i;
    const int64_t minor = minor0 + RoundedStep(i, minorDelta, n);
    if (xMajor)
      out.Plot(major, minor);
    else
      out.Plot(minor, major);
  }
}

struct Interval {
  double Lo = std::numeric_limits<double>::infinity();
  double Hi = -std::numeric_limits<double>::infinity();
  bool Empty() const { return Lo > Hi; }
  void Unite(const Interval& o) {
    if (o.Empty()) return;
    Lo = std::min(Lo, o.Lo);
    Hi = std::max(Hi, o.Hi);
  }
  void Intersect(const Interval& o) {
    Lo = std::max(Lo, o.Lo);
    Hi = std::min(Hi, o.Hi);
  }
};

// The x for which lo <= a * x + b <= hi.
Interval SolveLinear(double a, double b, double lo, double hi) {
  if (a == 0) {
    if (b >= lo && b <= hi)
      return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    return {};
  }
  double x0 = (lo - b) / a, x1 = (hi - b) / a;
  if (x0 > x1) std::swap(x0, x1);
  return {x0, x1};
}

// Chord of the disc of radius r around (cx, cy) on row y.
Interval DiscChord(double cx, double cy, double r, double y) {
  const double v = y - cy;
  if (std::fabs(v) > r) return {};
  const double h = std::sqrt(r * r - v * v);
  return {cx - h, cx + h};
}

// Fills the columns of row y from ceil(Lo) to floor(Hi).
void FillChord(PixelWriter& out, int64_t y, const Interval& c) {
  if (c.Empty()) return;
  out.Span(y, ClampToInt64(std::ceil(c.Lo - kEps)), ClampToInt64(std::floor(c.Hi + kEps)));
}

// A pen wider than one pixel paints every pixel within half the width of the
// segment: uniform thickness in every direction and round ends, so that lines
// drawn one after another join without notches. An even width has no middle
// pixel; its centre line moves half a pixel up and left, so that it covers
// exactly Width rows or columns when horizontal or vertical.
void WideLine(PixelWriter& out, double ax, double ay, double bx, double by, int width) {
  const double r = width / 2.0;
  if (width % 2 == 0) {
    ax -= 0.5;
    ay -= 0.5;
    bx -= 0.5;
    by -= 0.5;
  }
  const double dx = bx - ax, dy = by - ay;
  const double len2 = dx * dx + dy * dy;
  const double len = std::sqrt(len2);
  const PixelRange rows(std::min(ay, by) - r, std::max(ay, by) + r, out.Height());
  for (int64_t y = rows.From; y <= rows.To; ++y) {
    const double fy = static_cast<double>(y);
    Interval row = DiscChord(ax, ay, r, fy);
    row.Unite(DiscChord(bx, by, r, fy));
    if (len2 > 0) {
      // Between the two ends: the projection on the segment lies within it and
      // the distance from its line is at most r.
      Interval body = SolveLinear(dx, (fy - ay) * dy - ax * dx, 0, len2);
      body.Intersect(SolveLinear(-dy, dx * (fy - ay) + dy * ax, -r * len, r * len));
      row.Unite(body);
    }
    FillChord(out, y, row);
  }
}

// The part of the ellipse outline that an arc keeps: the directions seen from
// the centre, counter-clockwise on screen from the start ray through Sweep
// radians to the end ray. Tested with cross products against the two rays, so
// that a wide arc costs no trigonometry per pixel.
class ArcRange {
 public:
  ArcRange(double Cx, double Cy) : cx_(Cx), cy_(Cy) {}

  void Limit(double Start, double Sweep) {
    whole_ = false;
    sx_ = std::cos(Start);
    sy_ = std::sin(Start);
    ex_ = std::cos(Start + Sweep);
    ey_ = std::sin(Start + Sweep);
    wide_ = Sweep > std::numbers::pi;
  }

  bool Whole() const { return whole_; }

  bool Contains(double x, double y) const {
    if (whole_) return true;
    const double px = x - cx_, py = cy_ - y;  // upward y, as the angles are
    const double tol = kEps * (std::fabs(px) + std::fabs(py));
    const double fromStart = sx_ * py - sy_ * px;  // > 0: counter-clockwise of the start
    const double toEnd = px * ey_ - py * ex_;      // > 0: clockwise of the end
    // Beyond half a turn the arc is everything outside the narrower gap from
    // the end ray round to the start ray.
    if (wide_) return !(fromStart < -tol && toEnd < -tol);
    return fromStart >= -tol && toEnd >= -tol;
  }

 private:
  double cx_, cy_;
  double sx_ = 1, sy_ = 0, ex_ = 1, ey_ = 0;
  bool wide_ = false;
  bool whole_ = true;
};

double ScreenAngle(double cx, double cy, double x, double y) {
  return std::atan2(cy - y, x - cx);
}

// One pass over the pixels along one axis within Lim of the centre C, with the
// two points of the curve across each; Plot takes the coordinate along the
// axis first. An ellipse without extent along the axis has no such pass.
template <class PlotFn>
void OutlinePass(double C, double R, double COther, double ROther, double Lim, int Size,
                 PlotFn Plot) {
  if (R <= 0) return;
  const PixelRange along(C - Lim, C + Lim, Size);
  for (int64_t k = along.From; k <= along.To; ++k) {
    const double t = (static_cast<double>(k) - C) / R;
    const double h = ROther * std::sqrt(std::max(0.0, 1 - t * t));
    Plot(k, ClampToInt64(std::floor(COther + h + 0.5)));
    Plot(k, ClampToInt64(std::floor(COther - h + 0.5)));
  }
}

// One-pixel outline: where the curve is steep one pixel per row, where it is
// flat one pixel per column, which keeps it thin and without gaps.
void ThinEllipse(PixelWriter& out, double cx, double cy, double a, double b, const ArcRange& arc) {
  auto plot = [&](int64_t x, int64_t y) {
    if (arc.Contains(static_cast<double>(x), static_cast<double>(y))) out.Plot(x, y);
  };
  auto round = [](double v) { return ClampToInt64(std::floor(v + 0.5)); };
  if (a == 0 && b == 0) {
    plot(round(cx), round(cy));
    return;
  }
  // The ends of the axes, which the two passes below can miss on boxes of a
  // pixel or two.
  plot(round(cx + a), round(cy));
  plot(round(cx - a), round(cy));
  plot(round(cx), round(cy + b));
  plot(round(cx), round(cy - b));
  const double diag = std::sqrt(a * a + b * b);
  // Rows within vLim of the centre are on the steep part of the curve, columns
  // within uLim on the flat part. A flat ellipse (a line) has no steep part,
  // a thin one no flat part.
  const double vLim = b * b / diag, uLim = a * a / diag;
  OutlinePass(cy, b, cx, a, vLim, out.Height(), [&](int64_t y, int64_t x) { plot(x, y); });
  OutlinePass(cx, a, cy, b, uLim, out.Width(), plot);
}

// Chord of the ellipse with half-axes a, b around (cx, cy) on row y.
Interval EllipseChord(double cx, double cy, double a, double b, double y) {
  if (a < 0 || b < 0) return {};
  const double v = y - cy;
  if (std::fabs(v) > b) return {};
  const double h = b == 0 ? a : a * std::sqrt(std::max(0.0, 1 - (v / b) * (v / b)));
  return {cx - h, cx + h};
}

// Wide outline: the ring between the ellipses half the pen width inside and
// outside the curve, the inner edge left out so that the ring is Width pixels
// thick where it crosses the axes.
void WideEllipse(PixelWriter& out, double cx, double cy, double a, double b, int width,
                 const ArcRange& arc) {
  const double h = width / 2.0;
  const double ao = a + h, bo = b + h, ai = a - h, bi = b - h;
  const PixelRange rows(cy - bo, cy + bo, out.Height());
  for (int64_t y = rows.From; y <= rows.To; ++y) {
    const double fy = static_cast<double>(y);
    const Interval outer = EllipseChord(cx, cy, ao, bo, fy);
    if (outer.Empty()) continue;
    // The row crosses the ring in one span, or in two on either side of the
    // hole; a pixel on the inner ellipse belongs to the hole.
    Interval hole;
    if (ai > 0 && bi > 0) hole = EllipseChord(cx, cy, ai, bi, fy);
    const int64_t holeFrom = hole.Empty() ? 0 : ClampToInt64(std::ceil(hole.Lo - kEps));
    const int64_t holeTo = hole.Empty() ? -1 : ClampToInt64(std::floor(hole.Hi + kEps));
    const PixelRange cols(outer.Lo, outer.Hi, out.Width());
    auto span = [&](int64_t from, int64_t to) {
      if (arc.Whole()) return out.Span(y, from, to);
      for (int64_t x = std::max<int64_t>(from, 0); x <= std::min<int64_t>(to, out.Width() - 1); ++x)
        if (arc.Contains(static_cast<double>(x), fy)) out.Plot(x, y);
    };
    if (holeFrom > holeTo) {
      span(cols.From, cols.To);
    } else {
      span(cols.From, std::min(cols.To, holeFrom - 1));
      span(std::max(cols.From, holeTo + 1), cols.To);
    }
  }
}

}  // namespace

void TCanvas::LineTo(int X, int Y) {
  {
    PixelWriter out(owner_, Pen.Color);
    if (Pen.Width > 1)
      WideLine(out, PenPos.X, PenPos.Y, X, Y, Pen.Width);
    else
      ThinLine(out, PenPos.X, PenPos.Y, X, Y);
  }
  PenPos = {X, Y};
}

void TCanvas::Arc(int X1, int Y1, int X2, int Y2, int SX, int SY, int EX, int EY) {
  const double cx = (static_cast<double>(X1) + X2) / 2, cy = (static_cast<double>(Y1) + Y2) / 2;
  const double a = std::fabs(static_cast<double>(X2) - X1) / 2;
  const double b = std::fabs(static_cast<double>(Y2) - Y1) / 2;
  ArcRange arc(cx, cy);
  if (SX != EX || SY != EY) {
    const double start = ScreenAngle(cx, cy, SX, SY);
    double sweep = std::fmod(ScreenAngle(cx, cy, EX, EY) - start, kTwoPi);
    if (sweep < 0) sweep += kTwoPi;
    // Two points on one ray from the centre: a full turn, as for one point.
    if (sweep > kEps) arc.Limit(start, sweep);
  }
  PixelWriter out(owner_, Pen.Color);
  if (Pen.Width > 1)
    WideEllipse(out, cx, cy, a, b, Pen.Width, arc);
  else
    ThinEllipse(out, cx, cy, a, b, arc);
}

// Scanline fill with an explicit stack of seeds: memory grows with the number
// of spans, not with the call depth, and each row is scanned a bounded number
// of times.
void TCanvas::FloodFill(int X, int Y, TColor C, TFillStyle Style) {
  const int w = owner_.Width(), h = owner_.Height();
  if (X < 0 || Y < 0 || X >= w || Y >= h) return;
  const uint32_t key = ColorToPixel(C) & 0xFFFFFF;
  const uint32_t paint = ColorToPixel(Brush.Color);
  const bool border = Style == TFillStyle::fsBorder;
  // Usually a painted pixel no longer qualifies by its colour (a border fill in
  // the border colour). Otherwise painted pixels are told apart by a mask.
  const bool selfLimiting = border == ((paint & 0xFFFFFF) == key);
  std::vector<uint8_t> done(selfLimiting ? 0 : static_cast<std::size_t>(w) * h, 0);
  auto fillable = [&](const uint32_t* row, int x, int y) {
    if (!selfLimiting && done[static_cast<std::size_t>(y) * w + x]) return false;
    return border != ((row[x] & 0xFFFFFF) == key);
  };
  if (!fillable(owner_.ScanLine(Y), X, Y)) return;
  struct Seed {
    int X, Y;
  };
  std::vector<Seed> stack{{X, Y}};
  int left = X, right = X, top = Y, bottom = Y;
  while (!stack.empty()) {
    const Seed s = stack.back();
    stack.pop_back();
    uint32_t* row = owner_.ScanLine(s.Y);
    if (!fillable(row, s.X, s.Y)) continue;
    int l = s.X, r = s.X;
    while (l > 0 && fillable(row, l - 1, s.Y)) --l;
    while (r < w - 1 && fillable(row, r + 1, s.Y)) ++r;
    std::fill(row + l, row + r + 1, paint);
    if (!selfLimiting)
      std::fill(done.begin() + static_cast<std::ptrdiff_t>(s.Y) * w + l,
                done.begin() + static_cast<std::ptrdiff_t>(s.Y) * w + r + 1, 1);
    left = std::min(left, l);
    right = std::max(right, r);
    top = std::min(top, s.Y);
    bottom = std::max(bottom, s.Y);
    for (int ny : {s.Y - 1, s.Y + 1}) {
      if (ny < 0 || ny >= h) continue;
      const uint32_t* next = owner_.ScanLine(ny);
      bool inRun = false;
      for (int x = l; x <= r; ++x) {
        const bool f = fillable(next, x, ny);
        if (f && !inRun) stack.push_back({x, ny});
        inRun = f;
      }
    }
  }
  owner_.MarkChanged({left, top, right + 1, bottom + 1});
}

}  // namespace vistrel
