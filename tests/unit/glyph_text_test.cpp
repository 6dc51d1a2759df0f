#include "platform/glyph_text.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/graphics.h"

namespace vistrel {
namespace {

constexpr int kW = 240;
constexpr int kH = 40;

// Pixels of Text drawn onto a window-like target (TextOutOn, which takes
// glyphs where it can) against the same text drawn by Pango into a bitmap
// (TextOut shapes every text), both at (3, 2) over the same black.
int DifferingPixels(TCanvas& Pango, const std::string& Text) {
  Pango.Brush.Color = clBlack;
  Pango.FillRect(0, 0, kW, kH);
  Pango.Brush.Color = 0x204060;
  Pango.TextOut(3, 2, Text);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, kW, kH);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_paint(cr);
  Pango.TextOutOn(cr, 3, 2, Text);
  cairo_destroy(cr);
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  int differing = 0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t px = reinterpret_cast<const uint32_t*>(data + y * stride)[x] & 0xFFFFFF;
      differing += PixelToColor(px) != Pango.GetPixel(x, y);
    }
  cairo_surface_destroy(s);
  return differing;
}

struct Case {
  const char* Name;
  int Pixels;
  TFontStyles Style;
  bool FixedPitch;  // every caption below must then be served by glyphs
};

// The status line's face (missing here, so Monospace), other sizes and
// styles, and a proportional face whose pairs such as "AV" kern.
const Case kCases[] = {
    {"Courier 10 Pitch", 11, 0, true},   {"Courier 10 Pitch", 11, fsBold, true},
    {"Monospace", 16, 0, true},          {"Monospace", 9, fsItalic, true},
    {"DejaVu Sans", 13, 0, false},       {"Monospace", 11, fsUnderline, false},
};
const char* const kCaptions[] = {"0.1 s", "12.3s", "59.9", "Rx 123456", "AVAVA To.",
                                 "0:00:07", "~!@#$%^&*()_+{}|", "0.1 s"};

TEST(GlyphText, CaptionsFromGlyphsLookAndMeasureAsPangoShapesThem) {
  for (const Case& k : kCases) {
    TBitmap bmp(kW, kH);
    TCanvas& c = bmp.Canvas();
    c.Font.Name = k.Name;
    c.Font.SetPixelHeight(k.Pixels);
    c.Font.Style = k.Style;
    c.Font.Color = 0xF0E0D0;
    int served = 0;
    for (int round = 0; round < 2; ++round) {
      for (const std::string text : kCaptions) {
        TPoint glyphs;
        const bool by_glyphs = GlyphTextExtent(c.Font, text, glyphs);
        const TPoint measured = c.TextExtent(text);
        if (by_glyphs) {
          ++served;
          EXPECT_EQ(glyphs.X, measured.X) << k.Name << " " << text;
          EXPECT_EQ(glyphs.Y, measured.Y) << k.Name << " " << text;
        }
        EXPECT_EQ(DifferingPixels(c, text), 0) << k.Name << " " << k.Pixels << " " << text;
        if (round == 1 && k.FixedPitch) {
          EXPECT_TRUE(GlyphTextExtent(c.Font, text, glyphs)) << k.Name << " " << text;
        }
      }
    }
    if (k.Style & fsUnderline) {
      EXPECT_EQ(served, 0) << k.Name;
    }
  }
}

TEST(GlyphText, TextsOutsidePrintableAsciiStayWithPango) {
  TFont f;
  f.SetPixelHeight(11);
  TBitmap bmp(kW, kH);
  bmp.Canvas().Font = f;
  for (const std::string text : {"", "a\nb", "\xC3\xA9t\xC3\xA9", "tab\there"}) {
    bmp.Canvas().TextExtent(text);
    bmp.Canvas().TextExtent(text);
    TPoint size;
    EXPECT_FALSE(GlyphTextExtent(f, text, size)) << text;
  }
}

}  // namespace
}  // namespace vistrel
