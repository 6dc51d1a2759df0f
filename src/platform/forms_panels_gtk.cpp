// TPanel and TLabel, and LineBreaksToLF for the captions and hints.
#include <gtk/gtk.h>

#include "platform/forms.h"
#include "platform/forms_internal_gtk.h"

namespace vistrel {

// Each CR and each CRLF pair become one LF, and a lone LF passes through, so "a\r\nb\rc" gives
// "a\nb\nc".
std::string LineBreaksToLF(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += '\n';
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else {
      out += s[i];
    }
  }
  return out;
}

// ------------------------------------------------------------------ panel

GtkWidget* NewFixedWithWindow() {
  GtkWidget* f = gtk_fixed_new();
  gtk_fixed_set_has_window(GTK_FIXED(f), TRUE);
  return f;
}

TPanel::TPanel() : TPanel(NewFixedWithWindow()) {}

TPanel::TPanel(GtkWidget* Fixed) : TWinControl(Fixed, Fixed) {}

// ------------------------------------------------------------------ label

TLabel::TLabel() {
  font_.SetPixelHeight(13);
}

// Measuring is only marked here and done later in LayoutPass; the flush request makes that pass
// come, while the repaint is asked for on every change.
void TLabel::Changed(bool Remeasure) {
  if (Remeasure && auto_size_) {
    measure_pending_ = true;
    Application.RequestFlush();
  }
  Invalidate();
}

void TLabel::SetCaption(const std::string& C) {
  if (C == caption_) return;
  caption_ = C;
  Changed(true);
}

void TLabel::SetFont(const TFont& F) {
  // Only name, size and style change the measured extent; a colour-only change repaints without
  // measuring again.
  const bool metrics = F.Name != font_.Name || F.Size != font_.Size || F.Style != font_.Style;
  const bool colour = F.Color != font_.Color;
  if (!metrics && !colour) return;
  font_ = F;
  Changed(metrics);
}

void TLabel::SetFontColor(TColor C) {
  TFont f = font_;
  f.Color = C;
  SetFont(f);
}

void TLabel::SetFontSize(int Size) {
  TFont f = font_;
  f.Size = Size;
  SetFont(f);
}

void TLabel::SetFontName(const std::string& Name) {
  TFont f = font_;
  f.Name = Name;
  SetFont(f);
}

void TLabel::SetAutoSize(bool A) {
  // Switching auto-size on measures nothing by itself; the next caption or font change that needs
  // it does.
  auto_size_ = A;
}

TPoint TLabel::MeasureCaption() {
  TCanvas& c = text_.Canvas();
  c.Font = font_;
  // The same line-break conversion as Paint, so the measured size fits what is drawn.
  return c.TextExtent(LineBreaksToLF(caption_));
}

void TLabel::BoundsChanged(const TRect& Old) {
  // A size given from outside replaces any measuring still to come.
  if (Old.Right - Old.Left != Width || Old.Bottom - Old.Top != Height) {
    measure_pending_ = false;
  }
  TGraphicControl::BoundsChanged(Old);
}

void TLabel::LayoutPass() {
  // A hidden label keeps its pending measurement until a pass finds it showing.
  if (!measure_pending_ || !auto_size_ || !Showing()) return;
  const TPoint size = MeasureCaption();
  SetBounds(Left, Top, size.X, size.Y);
  // SetBounds already cleared the flag through BoundsChanged when the size changed; this clears it
  // when the measured size equals the current one.
  measure_pending_ = false;
}

// Drawn straight onto the window: the glyphs are composited by the server,
// where an image drawn here would have to be sent up for every new caption.
void TLabel::Paint(cairo_t* cr) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetSourceColor(cr, color_);
  cairo_rectangle(cr, 0, 0, Width, Height);
  cairo_fill(cr);
  TCanvas& c = text_.Canvas();
  c.Font = font_;
  c.Brush.Color = color_;
  const std::string text = LineBreaksToLF(caption_);
  int x = 0;
  // A caption wider than the label gives a negative x, cutting both ends alike.
  if (Alignment == TAlignment::taCenter) x = (Width - c.TextWidth(text)) / 2;
  c.TextOutOn(cr, x, 0, text);
}

}  // namespace vistrel
