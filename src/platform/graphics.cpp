#include "platform/graphics.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/glyph_text.h"

namespace vistrel {

namespace {

TRect Clip(TRect r, int w, int h) {
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  r.Right = std::min(r.Right, w);
  r.Bottom = std::min(r.Bottom, h);
  return r;
}

void SetSource(cairo_t* cr, TColor c) {
  uint32_t v = static_cast<uint32_t>(c);
  cairo_set_source_rgb(cr, (v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0,
                       ((v >> 16) & 0xFF) / 255.0);
}

// One Pango context for every canvas: font maps are costly to make, and all
// text is drawn on the window thread.
PangoContext* SharedContext() {
  static PangoContext* ctx = [] {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    PangoContext* c = pango_font_map_create_context(map);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_antialias(opts, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_FULL);
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_ON);
    pango_cairo_context_set_font_options(c, opts);
    pango_cairo_context_set_resolution(c, 96);
    cairo_font_options_destroy(opts);
    return c;
  }();
  return ctx;
}

}  // namespace

PangoFontDescription* NewFontDescription(const TFont& Font) {
  PangoFontDescription* fd = pango_font_description_new();
  // Pango hands a comma-separated list to fontconfig as families in order.
  pango_font_description_set_family(fd, (Font.Name + ",Monospace").c_str());
  pango_font_description_set_absolute_size(fd,
                                           static_cast<double>(Font.PixelHeight()) * PANGO_SCALE);
  pango_font_description_set_weight(
      fd, (Font.Style & fsBold) ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(
      fd, (Font.Style & fsItalic) ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return fd;
}

bool FontsAvailable() {
  PangoFontDescription* fd = NewFontDescription(TFont{});
  PangoFont* font = pango_context_load_font(SharedContext(), fd);
  pango_font_description_free(fd);
  if (!font) return false;
  g_object_unref(font);
  return true;
}

// ---- TCanvas ----

namespace {

// Texts shaped lately, by any canvas. Pango shapes a text again on every
// set_text, the same text too, and shaping a short caption costs far more
// than finding it here: a status field measures and then draws each new
// caption, and the two elapsed-time fields of an idle terminal count through
// the same captions side by side.
struct TShapedText {
  PangoLayout* Layout = nullptr;
  std::string FontName;
  int FontSize = -1;
  TFontStyles FontStyle = 0xFF;
  std::string Text;
  uint64_t LastUse = 0;
};
std::array<TShapedText, 8> shaped_texts;
uint64_t shaped_uses = 0;

void SetLayoutFont(TShapedText& E, const TFont& Font) {
  PangoFontDescription* fd = NewFontDescription(Font);
  pango_layout_set_font_description(E.Layout, fd);
  pango_font_description_free(fd);
  PangoAttrList* attrs = pango_attr_list_new();
  if (Font.Style & fsStrikeOut) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(E.Layout, attrs);
  pango_attr_list_unref(attrs);
  E.FontName = Font.Name;
  E.FontSize = Font.Size;
  E.FontStyle = Font.Style;
}

}  // namespace

PangoLayout* TCanvas::LayoutWith(std::string_view Text) {
  TShapedText* oldest = &shaped_texts[0];
  for (TShapedText& e : shaped_texts) {
    if (e.Layout && e.Text == Text && e.FontName == Font.Name && e.FontSize == Font.Size &&
        e.FontStyle == Font.Style) {
      e.LastUse = ++shaped_uses;
      return e.Layout;
    }
    if (e.LastUse < oldest->LastUse) oldest = &e;
  }
  TShapedText& e = *oldest;
  if (!e.Layout) e.Layout = pango_layout_new(SharedContext());
  if (e.FontName != Font.Name || e.FontSize != Font.Size || e.FontStyle != Font.Style)
    SetLayoutFont(e, Font);
  pango_layout_set_text(e.Layout, Text.data(), static_cast<int>(Text.size()));
  e.Text.assign(Text);
  e.LastUse = ++shaped_uses;
  return e.Layout;
}

TPoint TCanvas::TextExtent(std::string_view Text) {
  TPoint size;
  if (GlyphTextExtent(Font, Text, size)) return size;
  PangoLayout* l = LayoutWith(Text);
  GlyphTextLearn(Font, Text, l);
  pango_layout_get_pixel_size(l, &size.X, &size.Y);
  return size;
}

int TCanvas::TextWidth(std::string_view Text) {
  return TextExtent(Text).X;
}

int TCanvas::TextHeight(std::string_view Text) {
  return TextExtent(Text).Y;
}

void TCanvas::FillTextBack(cairo_t* cr, int X, int Y, TPoint Size) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetSource(cr, Brush.Color);
  cairo_rectangle(cr, X, Y, Size.X, Size.Y);
  cairo_fill(cr);
  SetSource(cr, Font.Color);
}

TPoint TCanvas::DrawText(cairo_t* cr, int X, int Y, PangoLayout* l) {
  int w = 0, h = 0;
  pango_layout_get_pixel_size(l, &w, &h);
  FillTextBack(cr, X, Y, {w, h});
  cairo_move_to(cr, X, Y);
  pango_cairo_show_layout(cr, l);
  if (Font.Style & fsUnderline) {
    // Pango's own underline is thinner than a pixel at screen sizes and
    // vanishes without anti-aliasing, so draw it as whole pixels.
    PangoFontMetrics* m = pango_context_get_metrics(pango_layout_get_context(l),
                                                    pango_layout_get_font_description(l), nullptr);
    const int below = std::max(1, -pango_font_metrics_get_underline_position(m) / PANGO_SCALE);
    const int thick = std::max(
        1, (pango_font_metrics_get_underline_thickness(m) + PANGO_SCALE / 2) / PANGO_SCALE);
    pango_font_metrics_unref(m);
    const int top = Y + pango_layout_get_baseline(l) / PANGO_SCALE + below;
    cairo_rectangle(cr, X, std::min(top, Y + h - thick), w, thick);
    cairo_fill(cr);
  }
  return {w, h};
}

void TCanvas::TextOut(int X, int Y, std::string_view Text) {
  PangoLayout* l = LayoutWith(Text);
  // Other routines write the pixels directly; tell Cairo before it draws.
  cairo_surface_mark_dirty(owner_.Surface());
  cairo_t* cr = cairo_create(owner_.Surface());
  pango_cairo_update_layout(cr, l);
  const TPoint size = DrawText(cr, X, Y, l);
  cairo_destroy(cr);
  cairo_surface_flush(owner_.Surface());
  owner_.MarkChanged({X, Y, X + size.X, Y + size.Y});
}

void TCanvas::TextOutOn(cairo_t* Target, int X, int Y, std::string_view Text) {
  // The layout is not updated for Target: every canvas shares one Pango
  // context, and a window's font options differ from a bitmap's in details
  // that do not matter here (ours override the rest), yet each switch would
  // make every layout shape its text again.
  cairo_save(Target);
  TPoint size;
  if (GlyphTextExtent(Font, Text, size)) {
    FillTextBack(Target, X, Y, size);
    GlyphTextShow(Target, Font, X, Y, Text);
  } else {
    PangoLayout* l = LayoutWith(Text);
    GlyphTextLearn(Font, Text, l);
    DrawText(Target, X, Y, l);
  }
  cairo_restore(Target);
}

void TCanvas::FillRect(const TRect& R) {
  TRect r = Clip(R, owner_.Width(), owner_.Height());
  if (r.Empty()) return;
  const uint32_t px = ColorToPixel(Brush.Color);
  for (int y = r.Top; y < r.Bottom; ++y)
    std::fill_n(owner_.ScanLine(y) + r.Left, r.Right - r.Left, px);
  owner_.MarkChanged(r);
}

void TCanvas::CopyRect(const TRect& D, TCanvas& Source, const TRect& S) {
  TBitmap& src = Source.owner_;
  // Clip the pair together so that the two rectangles stay the same size.
  int w = std::min(D.Right - D.Left, S.Right - S.Left);
  int h = std::min(D.Bottom - D.Top, S.Bottom - S.Top);
  int sx = S.Left, sy = S.Top, dx = D.Left, dy = D.Top;
  auto trim_start = [](int& a, int& b, int& len) {
    int cut = std::max({0, -a, -b});
    a += cut;
    b += cut;
    len -= cut;
  };
  trim_start(sx, dx, w);
  trim_start(sy, dy, h);
  w = std::min({w, src.Width() - sx, owner_.Width() - dx});
  h = std::min({h, src.Height() - sy, owner_.Height() - dy});
  if (w <= 0 || h <= 0) return;
  const std::size_t bytes = static_cast<std::size_t>(w) * 4;
  // Rows in the order that never overwrites a source row before it is read;
  // memmove handles the overlap within a row.
  if (&src == &owner_ && dy > sy) {
    for (int i = h - 1; i >= 0; --i)
      std::memmove(owner_.ScanLine(dy + i) + dx, src.ScanLine(sy + i) + sx, bytes);
  } else {
    for (int i = 0; i < h; ++i)
      std::memmove(owner_.ScanLine(dy + i) + dx, src.ScanLine(sy + i) + sx, bytes);
  }
  owner_.MarkChanged({dx, dy, dx + w, dy + h});
}

TColor TCanvas::GetPixel(int X, int Y) const {
  if (X < 0 || Y < 0 || X >= owner_.Width() || Y >= owner_.Height()) return clBlack;
  return PixelToColor(owner_.ScanLine(Y)[X] & 0xFFFFFF);
}

void TCanvas::SetPixel(int X, int Y, TColor C) {
  if (X < 0 || Y < 0 || X >= owner_.Width() || Y >= owner_.Height()) return;
  owner_.ScanLine(Y)[X] = ColorToPixel(C);
  owner_.MarkChanged({X, Y, X + 1, Y + 1});
}

void TCanvas::MoveTo(int X, int Y) {
  PenPos = {X, Y};
}

// ---- TBitmap ----

TBitmap::TBitmap() : TBitmap(1, 1) {}

TBitmap::TBitmap(int Width, int Height) {
  SetSize(Width, Height);
}

TBitmap::~TBitmap() {
  if (surface_) cairo_surface_destroy(surface_);
}

void TBitmap::SetSize(int Width, int Height) {
  Width = std::max(Width, 1);
  Height = std::max(Height, 1);
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, Width, Height);
  const int stride = cairo_image_surface_get_stride(s);
  unsigned char* data = cairo_image_surface_get_data(s);
  std::memset(data, 0, static_cast<std::size_t>(stride) * Height);
  if (surface_) {
    const int w = std::min(Width, width_), h = std::min(Height, height_);
    for (int y = 0; y < h; ++y)
      std::memcpy(data + y * stride, ScanLine(y), static_cast<std::size_t>(w) * 4);
    cairo_surface_destroy(surface_);
  }
  cairo_surface_mark_dirty(s);
  surface_ = s;
  width_ = Width;
  height_ = Height;
  stride_ = stride;
  MarkChanged({0, 0, width_, height_});
}

void TBitmap::MarkChanged(const TRect& R) {
  if (R.Empty()) return;
  if (changed_.Empty()) {
    changed_ = R;
  } else {
    changed_.Left = std::min(changed_.Left, R.Left);
    changed_.Top = std::min(changed_.Top, R.Top);
    changed_.Right = std::max(changed_.Right, R.Right);
    changed_.Bottom = std::max(changed_.Bottom, R.Bottom);
  }
}

TRect TBitmap::TakeChangedRect() {
  TRect r = changed_;
  changed_ = {};
  return r;
}

}  // namespace vistrel
