#pragma once
// Bitmaps and canvases on Cairo image surfaces, with Pango text. Works without
// an X display. Colours are TColor (0x00BBGGRR); nothing is anti-aliased, so
// every pixel is exact and can be read back.
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/types.h"

typedef struct _PangoLayout PangoLayout;
typedef struct _PangoFontDescription PangoFontDescription;

namespace vistrel {

struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;   // exclusive
  int Bottom = 0;  // exclusive
  bool Empty() const { return Right <= Left || Bottom <= Top; }
};

inline TRect Intersect(const TRect& a, const TRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
}

// The smallest rectangle holding both; an empty one adds nothing.
inline TRect Union(const TRect& a, const TRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

inline TRect Offset(const TRect& r, int dx, int dy) {
  return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

struct TPoint {
  int X = 0;
  int Y = 0;
};

// Surface pixels are 0x00RRGGBB in native order; TColor is 0x00BBGGRR.
inline uint32_t ColorToPixel(TColor c) {
  uint32_t v = static_cast<uint32_t>(c);
  return ((v & 0xFF) << 16) | (v & 0xFF00) | ((v >> 16) & 0xFF);
}
inline TColor PixelToColor(uint32_t p) {
  return static_cast<TColor>(((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF));
}

// The tallest characters text is laid out in: the font rasteriser takes at
// most 65535 pixels per em, and Pango's sizes in 1/1024 pixel stay well within
// 32 bits up to there.
constexpr int MaxFontPixelHeight = 65535;

// The character height in pixels of a font of Size points at 96 pixels per
// inch. Takes every 32-bit size: below 0 gives 0, and a height above
// MaxFontPixelHeight gives MaxFontPixelHeight.
constexpr int FontPixelHeight(int32_t Size) {
  const int64_t px = (int64_t{Size} * 96 + 36) / 72;
  return px < 0 ? 0 : (px > MaxFontPixelHeight ? MaxFontPixelHeight : static_cast<int>(px));
}

struct TFont {
  std::string Name = "Monospace";
  int Size = 12;  // points, at 96 pixels per inch; any value is taken
  TColor Color = clBlack;
  TFontStyles Style = 0;
  // Character height in pixels, as the window designer gives it.
  void SetPixelHeight(int px) { Size = static_cast<int>((int64_t{px} * 72 + 48) / 96); }
  int PixelHeight() const { return FontPixelHeight(Size); }
};

// A new Pango description of Font's face, size and weight and slant (not
// its colour, underline or strike-out); the caller frees it. The named face is
// asked for first and the generic "Monospace" after it: every text of the
// program lies in cells and columns, so a face that the machine lacks falls
// back to a fixed-pitch one, not to the proportional face that fontconfig
// gives an unknown name. A substitute that fontconfig's own configuration
// names for the face still comes first.
PangoFontDescription* NewFontDescription(const TFont& Font);

// Whether the text renderer has any face at all to draw with. Without one
// (a font configuration that lists no fonts) Pango measures text with sizes
// it never set, and nothing the program lays out can be trusted.
bool FontsAvailable();

struct TBrush {
  TColor Color = clWhite;
};

struct TPen {
  TColor Color = clBlack;
  int Width = 1;
};

// Kind of flood fill: fsBorder fills up to pixels of the given colour,
// fsSurface fills the connected pixels that have it.
enum class TFillStyle { fsBorder, fsSurface };

class TBitmap;

class TCanvas {
 public:
  explicit TCanvas(TBitmap& owner) : owner_(owner) {}
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  TFont Font;
  TBrush Brush;
  TPen Pen;
  TPoint PenPos;

  // Draws UTF-8 text with its top-left corner at (X, Y), opaque: the text's
  // extent (advance width by line height) in the brush colour, then the
  // glyphs in the font colour.
  void TextOut(int X, int Y, std::string_view Text);
  // The same onto another Cairo target, such as a window; the bitmap is not
  // touched.
  void TextOutOn(cairo_t* Target, int X, int Y, std::string_view Text);
  // Size of Text in the current font: advance width and line height.
  int TextWidth(std::string_view Text);
  int TextHeight(std::string_view Text);
  TPoint TextExtent(std::string_view Text);

  // Fills R in the brush colour; right and bottom edges are exclusive.
  void FillRect(const TRect& R);
  void FillRect(int X1, int Y1, int X2, int Y2) { FillRect(TRect{X1, Y1, X2, Y2}); }

  // Copies Source's rectangle S onto rectangle D of this canvas (same size,
  // clipped to both bitmaps). Overlapping rectangles of one canvas give the
  // result of reading the whole source before writing.
  void CopyRect(const TRect& D, TCanvas& Source, const TRect& S);

  // One pixel; reading outside the bitmap gives clBlack, writing is ignored.
  TColor GetPixel(int X, int Y) const;
  void SetPixel(int X, int Y, TColor C);

  // Pen drawing.
  void MoveTo(int X, int Y);
  // Draws from PenPos to (X, Y) in the pen colour and width; the end point
  // itself is not drawn; PenPos becomes (X, Y). A pen wider than 1 paints every
  // pixel within half its width of the segment, ends included (round ends).
  void LineTo(int X, int Y);
  // Counter-clockwise arc of the ellipse bounded by (X1,Y1)-(X2,Y2), from the
  // radial line through (SX,SY) to the radial line through (EX,EY). The
  // ellipse touches the columns X1 and X2 and the rows Y1 and Y2; it is drawn
  // whole when the two points lie in one direction from its centre. A pen
  // wider than 1 draws a ring of that thickness centred on the curve.
  void Arc(int X1, int Y1, int X2, int Y2, int SX, int SY, int EX, int EY);
  // Four-connected fill from (X, Y) with the brush colour: fsBorder fills the
  // pixels that are not of colour C, fsSurface those that are. Nothing happens
  // outside the bitmap or when (X, Y) itself does not qualify.
  void FloodFill(int X, int Y, TColor C, TFillStyle Style);

  TBitmap& Owner() { return owner_; }

 private:
  // A layout holding Text in Font, shaped only when it was not shaped
  // lately; valid until the next call. Window thread only.
  PangoLayout* LayoutWith(std::string_view Text);
  // The text's extent at (X, Y) in the brush colour; leaves the font colour
  // as cr's source.
  void FillTextBack(cairo_t* cr, int X, int Y, TPoint Size);
  // TextOut's drawing onto cr; returns the text's extent.
  TPoint DrawText(cairo_t* cr, int X, int Y, PangoLayout* l);
  TBitmap& owner_;
};

class TBitmap {
 public:
  TBitmap();
  TBitmap(int Width, int Height);
  ~TBitmap();
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  // Resizing keeps the pixels that still fit; new pixels are black.
  void SetSize(int Width, int Height);
  int Width() const { return width_; }
  int Height() const { return height_; }

  TCanvas& Canvas() { return canvas_; }

  // Direct pixel access for the fast paths (glyph blits, fills, scrolls).
  // Call MarkChanged for what was written.
  uint32_t* ScanLine(int Y) {
    return reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_) + Y * stride_);
  }
  const uint32_t* ScanLine(int Y) const {
    return reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_) + Y * stride_);
  }
  cairo_surface_t* Surface() { return surface_; }

  // The union of the rectangles changed since the last TakeChangedRect; the
  // window repaints only that.
  void MarkChanged(const TRect& R);
  TRect TakeChangedRect();

 private:
  int width_ = 0;
  int height_ = 0;
  int stride_ = 0;
  cairo_surface_t* surface_ = nullptr;
  TRect changed_{};
  TCanvas canvas_{*this};
};

}  // namespace vistrel
