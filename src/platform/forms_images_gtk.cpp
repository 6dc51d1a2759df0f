// TImage (a bitmap kept on the X server), TShape (a framed rectangle) and
// TMemo (a read-only text view).
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/forms.h"
#include "platform/forms_internal_gtk.h"

namespace vistrel {

// ------------------------------------------------------------------ image

TImage::~TImage() {
  DropCopies();
}

// Frees the keyed and screen copies; the next EnsureScreenCopy rebuilds whatever is needed and
// uploads the whole bitmap again.
void TImage::DropCopies() {
  if (keyed_) cairo_surface_destroy(keyed_);
  keyed_ = nullptr;
  if (screen_copy_) cairo_surface_destroy(screen_copy_);
  screen_copy_ = nullptr;
}

// Pending changes on the new bitmap are taken and discarded, because the copies dropped here are
// rebuilt from the whole bitmap anyway. The base-class Invalidate is called explicitly, since
// TImage::Invalidate only requests a flush.
void TImage::SetBitmap(std::unique_ptr<TBitmap> B) {
  bitmap_ = std::move(B);
  DropCopies();
  if (bitmap_) {
    bitmap_->TakeChangedRect();
    if (AutoSize) SetBounds(Left, Top, bitmap_->Width(), bitmap_->Height());
  }
  TVisualControl::Invalidate();
}

void TImage::SetTransparent(bool T, TColor TransparentColor) {
  transparent_ = T;
  transparent_color_ = TransparentColor;
  DropCopies();
  TVisualControl::Invalidate();
}

// Only a flush is requested. Flush then repaints just the rectangle the bitmap reports as changed,
// not the whole control.
void TImage::Invalidate() {
  Application.RequestFlush();
}

// Builds the ARGB32 keyed copy: pixels whose low 24 bits equal the key become fully transparent 0,
// and all others get alpha 0xFF. For example, source 0x12345678 becomes 0xFF345678 when 0x345678
// is not the key. The surface is flushed before its memory is written and marked dirty afterwards.
void TImage::UpdateKeyed(const TRect& R) {
  const TRect r = Intersect(R, {0, 0, bitmap_->Width(), bitmap_->Height()});
  if (r.Empty()) return;
  cairo_surface_flush(keyed_);
  unsigned char* data = cairo_image_surface_get_data(keyed_);
  const int stride = cairo_image_surface_get_stride(keyed_);
  const uint32_t key = ColorToPixel(transparent_color_);
  for (int y = r.Top; y < r.Bottom; ++y) {
    const uint32_t* src = bitmap_->ScanLine(y);
    auto* dst = reinterpret_cast<uint32_t*>(data + y * stride);
    for (int x = r.Left; x < r.Right; ++x) {
      const uint32_t p = src[x] & 0xFFFFFF;
      dst[x] = p == key ? 0 : (p | 0xFF000000u);
    }
  }
  cairo_surface_mark_dirty_rectangle(keyed_, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
}

// The rectangle is clipped to the bitmap. The keyed copy is refreshed even when there is no screen
// copy yet. Without a screen copy there is nothing to send, since creating one uploads everything.
void TImage::Upload(const TRect& R) {
  const TRect r = Intersect(R, {0, 0, bitmap_->Width(), bitmap_->Height()});
  if (r.Empty()) return;
  if (keyed_) UpdateKeyed(r);
  if (!screen_copy_) return;
  cairo_surface_t* source = keyed_ ? keyed_ : bitmap_->Surface();
  // The bitmap is written directly in memory; drop any copy Cairo keeps.
  cairo_surface_mark_dirty(source);
  // A fill clipped to the rectangle sends the server only those pixels.
  cairo_t* c = cairo_create(screen_copy_);
  // SOURCE replaces the old pixels, alpha included, instead of blending the new ones over them.
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(c, source, 0, 0);
  cairo_rectangle(c, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  cairo_fill(c);
  cairo_destroy(c);
}

// OnBeforePaint runs before the changed rectangle is taken, so anything it draws goes up in this
// same pass.
void TImage::TakeChanges() {
  if (OnBeforePaint) OnBeforePaint();
  const TRect r = bitmap_->TakeChangedRect();
  if (r.Empty()) return;
  Upload(r);
  // The changed rectangle is moved into the parent's coordinates and clipped to this control's
  // bounds.
  if (parent_ && Visible()) parent_->InvalidateRect(Intersect(Offset(r, Left, Top), BoundsRect()));
}

void TImage::Flush() {
  if (bitmap_) TakeChanges();
}

void TImage::EnsureScreenCopy(cairo_surface_t* Target) {
  const int w = bitmap_->Width(), h = bitmap_->Height();
  // A keyed copy of the wrong size means the bitmap was resized, so both copies are dropped.
  if (keyed_ &&
      (cairo_image_surface_get_width(keyed_) != w || cairo_image_surface_get_height(keyed_) != h))
    DropCopies();
  // One copy per kind of target: the window's server, or an image surface
  // when a test paints the window into memory.
  if (screen_copy_ &&
      (copy_size_.X != w || copy_size_.Y != h ||
       cairo_surface_get_type(screen_copy_) != cairo_surface_get_type(Target) ||
       cairo_surface_get_device(screen_copy_) != cairo_surface_get_device(Target))) {
    cairo_surface_destroy(screen_copy_);
    screen_copy_ = nullptr;
  }
  if (screen_copy_) return;
  // The keyed copy is created before the screen copy so that the Upload below fills it first. It
  // is then used as the source.
  if (transparent_ && !keyed_) keyed_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  screen_copy_ = cairo_surface_create_similar(
      Target, transparent_ ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR, w, h);
  copy_size_ = {w, h};
  Upload({0, 0, w, h});
}

void TImage::Paint(cairo_t* cr) {
  // Before painting, pending changes are sent up and the screen copy is made to match the target.
  if (!bitmap_) return;
  // Pixels drawn since the last flush go up first; the parts of them outside
  // this paint are repainted by the invalidation this queues.
  TakeChanges();
  EnsureScreenCopy(cairo_get_target(cr));
  cairo_set_source_surface(cr, screen_copy_, 0, 0);
  cairo_paint(cr);
}

// ------------------------------------------------------------------ shape

void TShape::SetPenColor(TColor C) {
  if (C == Pen.Color) return;
  Pen.Color = C;
  Invalidate();
}

void TShape::Paint(cairo_t* cr) {
  // Without antialiasing, the fill and frame land on whole pixels.
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetSourceColor(cr, BrushColor);
  cairo_rectangle(cr, 0, 0, Width, Height);
  cairo_fill(cr);
  // The pen runs inside the bounds, Pen.Width pixels on every side.
  const int p = std::max(Pen.Width, 1);
  SetSourceColor(cr, Pen.Color);
  cairo_rectangle(cr, 0, 0, Width, p);
  cairo_rectangle(cr, 0, Height - p, Width, p);
  cairo_rectangle(cr, 0, 0, p, Height);
  cairo_rectangle(cr, Width - p, 0, p, Height);
  cairo_fill(cr);
}

// ------------------------------------------------------------------- memo

TMemo::TMemo() : TWinControl(gtk_text_view_new(), nullptr) {
  GtkTextView* tv = GTK_TEXT_VIEW(widget_);
  gtk_text_view_set_editable(tv, FALSE);
  gtk_text_view_set_wrap_mode(tv, GTK_WRAP_NONE);
  gtk_text_view_set_left_margin(tv, 0);
  gtk_text_view_set_right_margin(tv, 0);
}

void TMemo::Clear() {
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget_)), "", 0);
}

// Each added line ends in a newline, so GTK counts an empty line after the last one. For example,
// LineCount is 2 after one AddLine on an empty memo.
void TMemo::AddLine(const std::string& Line) {
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget_));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(b, &end);
  const std::string text = Line + "\n";
  gtk_text_buffer_insert(b, &end, text.data(), static_cast<gint>(text.size()));
}

// The text is copied into a std::string and the GTK buffer is freed; a null result gives an empty
// string.
std::string TMemo::Text() const {
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget_));
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(b, &start, &end);
  gchar* t = gtk_text_buffer_get_text(b, &start, &end, TRUE);
  std::string s = t ? t : "";
  g_free(t);
  return s;
}

void TMemo::SetText(const std::string& T) {
  // The buffer holds UTF-8; bytes that are not are shown as '?'.
  std::string text = T;
  const gchar* bad = nullptr;
  // Each pass replaces the first invalid byte and validates again. For example, "a\xFFb" becomes
  // "a?b", and an embedded NUL byte is replaced too.
  while (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &bad))
    text[static_cast<size_t>(bad - text.data())] = '?';
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget_)), text.data(),
                           static_cast<gint>(text.size()));
}

int TMemo::LineCount() const {
  return gtk_text_buffer_get_line_count(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget_)));
}

// The text color is set for the insensitive state as well, so a disabled memo keeps the font
// color.
void TMemo::SetFont(const TFont& F) {
  font_ = F;
  PangoFontDescription* fd = NewFontDescription(F);
  gtk_widget_modify_font(widget_, fd);
  pango_font_description_free(fd);
  GdkColor c = ToGdkColor(F.Color);
  gtk_widget_modify_text(widget_, GTK_STATE_NORMAL, &c);
  gtk_widget_modify_text(widget_, GTK_STATE_INSENSITIVE, &c);
}

// The background is set for both the normal and insensitive states.
void TMemo::SetColor(TColor C) {
  color_ = C;
  GdkColor c = ToGdkColor(C);
  gtk_widget_modify_base(widget_, GTK_STATE_NORMAL, &c);
  gtk_widget_modify_base(widget_, GTK_STATE_INSENSITIVE, &c);
}

void TMemo::SetHint(const std::string& H) {
  Hint = H;
  // The hint's line breaks are converted to LF before GTK shows it as a tooltip.
  gtk_widget_set_tooltip_text(widget_, LineBreaksToLF(H).c_str());
}

void TMemo::SetFocus() {
  gtk_widget_grab_focus(widget_);
}

}  // namespace vistrel
