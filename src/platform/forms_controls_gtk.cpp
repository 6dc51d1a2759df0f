// The control bases: TVisualControl (place, parent, visibility, screen
// position) and TWinControl (a control with its own window: painting,
// pointer events, layout of its children).
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/forms.h"
#include "platform/forms_internal_gtk.h"
#include "platform/menus.h"

namespace vistrel {

namespace {

// X pointer buttons 1, 2 and 3 map to left, middle and right, and 8 to the first extra button;
// every other number, including the wheel buttons 4 and 5, falls to the second extra button.
TMouseButton ToButton(guint b) {
  switch (b) {
    case 1: return TMouseButton::mbLeft;
    case 2: return TMouseButton::mbMiddle;
    case 3: return TMouseButton::mbRight;
    case 8: return TMouseButton::mbExtra1;
    default: return TMouseButton::mbExtra2;
  }
}

}  // namespace

// ---------------------------------------------------------------- controls

TVisualControl::~TVisualControl() {
  // The parent's pressed_ is cleared so that a later button release cannot fire OnClick on this
  // freed control. A graphic control invalidates its old area because only the parent paints it.
  if (parent_) {
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    if (parent_->pressed_ == this) parent_->pressed_ = nullptr;
    if (!IsWindowed()) parent_->InvalidateRect(BoundsRect());
  }
}

// Same parent returns at once; a null parent only detaches. The control is appended to the end of
// the new parent's controls_, so it paints last and is hit-tested first. Both the old and the new
// parent re-run AdjustSize.
void TVisualControl::SetParent(TWinControl* P) {
  if (P == parent_) return;
  if (parent_) {
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    if (!IsWindowed()) parent_->InvalidateRect(BoundsRect());
    parent_->AdjustSize();
  }
  parent_ = P;
  if (!P) return;
  P->controls_.push_back(this);
  if (IsWindowed()) {
    auto* self = static_cast<TWinControl*>(this);
    GtkWidget* w = self->Widget();
    // A GTK widget can have only one parent, so it is taken out of its old container before
    // gtk_fixed_put. The widget survives this because the constructor holds its own reference.
    if (gtk_widget_get_parent(w)) gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(w)), w);
    gtk_fixed_put(GTK_FIXED(P->Container()), w, Left, Top);
  } else {
    Invalidate();
  }
  P->AdjustSize();
}

// Negative sizes clamp to zero, so SetBounds(5, 5, -3, 10) gives width 0. Unchanged bounds return
// before BoundsChanged, so no repaint or resize cascade follows.
void TVisualControl::SetBounds(int L, int T, int W, int H) {
  W = std::max(W, 0);
  H = std::max(H, 0);
  if (L == Left && T == Top && W == Width && H == Height) return;
  const TRect old = BoundsRect();
  Left = L;
  Top = T;
  Width = W;
  Height = H;
  BoundsChanged(old);
}

// Invalidating the area that covers both the old and the new rectangle erases the control's old
// place and paints its new one in a single pass.
void TVisualControl::BoundsChanged(const TRect& Old) {
  if (!parent_) return;
  if (Visible()) parent_->InvalidateRect(Union(Old, BoundsRect()));
  parent_->AdjustSize();
}

// The bounds are invalidated on both show and hide, since the parent paints either the control or
// its own background there.
void TVisualControl::VisibleChanged() {
  if (!parent_) return;
  parent_->InvalidateRect(BoundsRect());
  parent_->AdjustSize();
}

// Only the flag is stored; GraphicAt reads it to skip disabled controls for clicks.
void TVisualControl::SetEnabled(bool E) {
  enabled_ = E;
}

void TVisualControl::SetColor(TColor C) {
  if (C == color_) return;
  color_ = C;
  Invalidate();
}

void TVisualControl::Invalidate() {
  if (parent_ && Visible()) parent_->InvalidateRect(BoundsRect());
}

// The end of controls_ is the top: PaintTo draws in list order and GraphicAt searches from the
// back. A windowed control also raises its GdkWindow, if realized.
void TVisualControl::BringToFront() {
  if (!parent_) return;
  auto& v = parent_->controls_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.push_back(this);
  if (IsWindowed()) {
    GtkWidget* w = static_cast<TWinControl*>(this)->Widget();
    if (GdkWindow* win = gtk_widget_get_window(w)) gdk_window_raise(win);
  } else {
    Invalidate();
  }
}

void TVisualControl::SendToBack() {
  if (!parent_) return;
  auto& v = parent_->controls_;
  v.erase(std::remove(v.begin(), v.end(), this), v.end());
  v.insert(v.begin(), this);
  if (IsWindowed()) {
    GtkWidget* w = static_cast<TWinControl*>(this)->Widget();
    if (GdkWindow* win = gtk_widget_get_window(w)) gdk_window_lower(win);
  } else {
    Invalidate();
  }
}

// Returns the widget whose window this control's coordinates are measured in, plus the offset
// within it. A windowed control uses its own container, or its widget if it has none, at (0, 0). A
// graphic control uses its parent's container at (Left, Top). With no parent the widget is null.
TPoint TVisualControl::OffsetInWidget(GtkWidget** Widget) const {
  if (IsWindowed()) {
    *Widget = static_cast<const TWinControl*>(this)->Container();
    if (!*Widget) *Widget = static_cast<const TWinControl*>(this)->Widget();
    return {0, 0};
  }
  if (!parent_) {
    *Widget = nullptr;
    return {Left, Top};
  }
  *Widget = parent_->Container();
  return {Left, Top};
}

// Inside a timer tick the toplevel origin is taken from the pointer snapshot, and the child window
// offsets are added up, to avoid a server round trip. For example, an origin of (100, 50), a child
// window at (10, 20) and a graphic at (5, 7) turn P (1, 1) into (116, 78). With no window, only
// the offset is added.
TPoint TVisualControl::ClientToScreen(TPoint P) const {
  GtkWidget* w = nullptr;
  const TPoint off = OffsetInWidget(&w);
  int ox = 0, oy = 0;
  GdkWindow* win = w ? gtk_widget_get_window(w) : nullptr;
  if (win && timer_depth > 0) {
    // The toplevel's origin comes with the tick's pointer query; the child
    // windows' positions inside it are known without asking the server.
    GdkWindow* top = gdk_window_get_toplevel(win);
    const PointerSnapshot& s = QueryPointer(top);
    // A snapshot taken for another toplevel is unusable here, so the code falls back to
    // gdk_window_get_origin.
    if (s.Toplevel == top) {
      ox = s.ToplevelOrigin.X;
      oy = s.ToplevelOrigin.Y;
      for (GdkWindow* c = win; c && c != top; c = gdk_window_get_parent(c)) {
        int x = 0, y = 0;
        gdk_window_get_position(c, &x, &y);
        ox += x;
        oy += y;
      }
      return {P.X + off.X + ox, P.Y + off.Y + oy};
    }
  }
  if (win) gdk_window_get_origin(win, &ox, &oy);
  return {P.X + off.X + ox, P.Y + off.Y + oy};
}

TPoint TVisualControl::ScreenToClient(TPoint P) const {
  const TPoint origin = ClientToScreen({0, 0});
  return {P.X - origin.X, P.Y - origin.Y};
}

// Showing is true only when every control up the chain is visible and the root is a TForm that
// ShowForm has marked shown. A parentless non-form is never showing.
bool TVisualControl::Showing() const {
  if (!Visible()) return false;
  if (parent_) return parent_->Showing();
  if (const auto* form = dynamic_cast<const TForm*>(this)) return form->shown_;
  return false;
}

// ---------------------------------------------------------- windowed base

struct WinControlSignals {
  static void Realize(GtkWidget* w, gpointer) {
    // We paint every pixel ourselves; letting X clear first only flickers.
    if (GdkWindow* win = gtk_widget_get_window(w)) gdk_window_set_back_pixmap(win, nullptr, FALSE);
  }
  // Events for child windows are ignored here; those children paint themselves. Cairo is clipped
  // to the exposed region, and PaintTo gets that region's bounding box.
  static gboolean Expose(GtkWidget* w, GdkEventExpose* e, gpointer data) {
    if (e->window != gtk_widget_get_window(w)) return FALSE;
    auto* self = static_cast<TWinControl*>(data);
    cairo_t* cr = gdk_cairo_create(e->window);
    gdk_cairo_region(cr, e->region);
    cairo_clip(cr);
    Guarded([&] {
      self->PaintTo(cr,
                    {e->area.x, e->area.y, e->area.x + e->area.width, e->area.y + e->area.height});
    });
    cairo_destroy(cr);
    return FALSE;  // the container then draws its windowed children
  }
  // Returning TRUE keeps the event from reaching outer widgets. The flush request lets the
  // handler's changes be laid out and painted.
  static gboolean Button(GtkWidget* w, GdkEventButton* e, gpointer data) {
    if (e->window != gtk_widget_get_window(w)) return FALSE;
    auto* self = static_cast<TWinControl*>(data);
    Guarded([&] {
      self->HandleButton(e->type, static_cast<int>(e->button), e->state, static_cast<int>(e->x),
                         static_cast<int>(e->y));
    });
    Application.RequestFlush();
    return TRUE;
  }
  static gboolean Motion(GtkWidget* w, GdkEventMotion* e, gpointer data) {
    if (e->window != gtk_widget_get_window(w)) return FALSE;
    auto* self = static_cast<TWinControl*>(data);
    Guarded([&] { self->HandleMotion(e->state, static_cast<int>(e->x), static_cast<int>(e->y)); });
    Application.RequestFlush();
    return TRUE;
  }
  // Keyboard-triggered tooltips are declined. Setting the tip area to the control's bounds makes
  // GTK ask again once the pointer leaves that control.
  static gboolean Tooltip(GtkWidget*, gint x, gint y, gboolean keyboard, GtkTooltip* tip,
                          gpointer data) {
    if (keyboard) return FALSE;
    auto* self = static_cast<TWinControl*>(data);
    std::string text;
    TRect area;
    if (!self->QueryTooltip(x, y, text, area)) return FALSE;
    gtk_tooltip_set_text(tip, text.c_str());
    GdkRectangle r{area.Left, area.Top, area.Right - area.Left, area.Bottom - area.Top};
    gtk_tooltip_set_tip_area(tip, &r);
    return TRUE;
  }
};

// g_object_ref_sink takes a reference this object owns, so the widget outlives removal from a
// container. The destructor releases it. A toplevel window is not shown here; ShowForm shows it.
TWinControl::TWinControl(GtkWidget* Widget, GtkWidget* Container)
    : widget_(Widget), container_(Container) {
  g_object_ref_sink(widget_);
  if (container_) {
    gtk_widget_add_events(container_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                          GDK_POINTER_MOTION_MASK | GDK_SCROLL_MASK |
                                          GDK_EXPOSURE_MASK);
    g_signal_connect(container_, "realize", G_CALLBACK(WinControlSignals::Realize), this);
    g_signal_connect(container_, "expose-event", G_CALLBACK(WinControlSignals::Expose), this);
    g_signal_connect(container_, "button-press-event", G_CALLBACK(WinControlSignals::Button), this);
    g_signal_connect(container_, "button-release-event", G_CALLBACK(WinControlSignals::Button),
                     this);
    g_signal_connect(container_, "motion-notify-event", G_CALLBACK(WinControlSignals::Motion),
                     this);
    g_signal_connect(container_, "query-tooltip", G_CALLBACK(WinControlSignals::Tooltip), this);
    gtk_widget_set_has_tooltip(container_, TRUE);
    if (container_ != widget_) gtk_widget_show(container_);
  }
  if (!GTK_IS_WINDOW(widget_)) gtk_widget_show(widget_);
}

// Children are only detached, with their parent_ set to null, and are not deleted. Signal handlers
// are disconnected so that late events cannot reach the freed object. The widget is destroyed
// before the owned reference is dropped.
TWinControl::~TWinControl() {
  for (TVisualControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
  if (parent_) {
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    parent_ = nullptr;
  }
  if (container_) g_signal_handlers_disconnect_by_data(container_, this);
  // Queued tick paints for this control are dropped, so PaintQueuedInTick never calls PaintNow on
  // a freed control.
  std::erase_if(tick_paints, [this](const TQueuedPaint& p) { return p.Control == this; });
  if (back_cr_) cairo_destroy(back_cr_);
  if (back_) g_object_unref(back_);
  if (back_gc_) g_object_unref(back_gc_);
  gtk_widget_destroy(widget_);
  g_object_unref(widget_);
}

void TWinControl::SetColor(TColor C) {
  if (C == color_) return;
  color_ = C;
  InvalidateRect({0, 0, Width, Height});
}

void TWinControl::SetEnabled(bool E) {
  enabled_ = E;
  gtk_widget_set_sensitive(widget_, E);
}

void TWinControl::SetAutoSize(bool A) {
  auto_size_ = A;
  AdjustSize();
}

bool TWinControl::DoubleBuffered() const {
  return gtk_widget_get_double_buffered(container_ ? container_ : widget_);
}

void TWinControl::SetDoubleBuffered(bool D) {
  gtk_widget_set_double_buffered(container_ ? container_ : widget_, D);
}

// An empty area, or a control not yet realized, is ignored. When the main-loop depth equals
// tick_paint_depth and the window is double-buffered and viewable, the area is queued for
// PaintQueuedInTick to paint directly. Otherwise GDK invalidates it and repaint_queued is set.
void TWinControl::InvalidateRect(const TRect& R) {
  GtkWidget* w = container_ ? container_ : widget_;
  GdkWindow* win = gtk_widget_get_window(w);
  if (!win || R.Empty()) return;
  if (g_main_depth() == tick_paint_depth && gtk_widget_get_double_buffered(w) &&
      gdk_window_is_viewable(win)) {
    tick_paints.push_back({this, R});
    return;
  }
  GdkRectangle r{R.Left, R.Top, R.Right - R.Left, R.Bottom - R.Top};
  gdk_window_invalidate_rect(win, &r, FALSE);
  repaint_queued = true;
}

// All parts are painted at once into a back pixmap covering their bounding box, then each part is
// copied to the window. Parts {10,10,20,20} and {30,10,40,20} give box {10,10,40,20}, and the
// second part is copied from pixmap offset (20, 0).
void TWinControl::PaintNow(const std::vector<TRect>& Parts) {
  GtkWidget* w = container_ ? container_ : widget_;
  GdkWindow* win = gtk_widget_get_window(w);
  if (!win || Parts.empty() || !gdk_window_is_viewable(win)) return;
  TRect box = Parts.front();
  for (const TRect& r : Parts) box = Union(box, r);
  const int bw = box.Right - box.Left, bh = box.Bottom - box.Top;
  // The pixmap only grows, taking the larger size in each dimension. An old 100x20 buffer that now
  // needs 30x50 becomes 100x50, so alternating shapes do not reallocate each time.
  if (!back_ || back_size_.X < bw || back_size_.Y < bh) {
    if (back_cr_) cairo_destroy(back_cr_);
    if (back_) g_object_unref(back_);
    back_size_ = {std::max(bw, back_size_.X), std::max(bh, back_size_.Y)};
    back_ = gdk_pixmap_new(win, back_size_.X, back_size_.Y, -1);
    back_cr_ = gdk_cairo_create(back_);
  }
  if (!back_gc_) back_gc_ = gdk_gc_new(win);
  cairo_t* cr = back_cr_;
  cairo_save(cr);
  cairo_translate(cr, -box.Left, -box.Top);
  for (const TRect& r : Parts)
    cairo_rectangle(cr, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  cairo_clip(cr);
  PaintTo(cr, box);
  cairo_restore(cr);
  // Flushing pushes cairo's pending drawing into the pixmap before GDK copies from it.
  cairo_surface_flush(cairo_get_target(cr));
  // GDK keeps the copies off the window's child windows.
  for (const TRect& r : Parts)
    gdk_draw_drawable(win, back_gc_, back_, r.Left - box.Left, r.Top - box.Top, r.Left, r.Top,
                      r.Right - r.Left, r.Bottom - r.Top);
}

// Areas are grouped per control in queue order, with one PaintNow per control; empty areas are
// dropped. Each pass removes every entry of the front control, so the loop ends.
void PaintQueuedInTick() {
  while (!tick_paints.empty()) {
    TWinControl* c = tick_paints.front().Control;
    std::vector<TRect> parts;
    std::erase_if(tick_paints, [&](const TQueuedPaint& p) {
      if (p.Control != c) return false;
      if (!p.Area.Empty()) parts.push_back(p.Area);
      return true;
    });
    c->PaintNow(parts);
  }
}

// Walks the tree depth-first: windowed children recurse and graphic children run the step, in list
// order.
void TWinControl::ForEachGraphic(void (TGraphicControl::*Step)()) {
  // Copy: a step may resize a child, which notifies the parents.
  const std::vector<TVisualControl*> children = controls_;
  for (TVisualControl* c : children) {
    if (c->IsWindowed()) {
      static_cast<TWinControl*>(c)->ForEachGraphic(Step);
    } else {
      (static_cast<TGraphicControl*>(c)->*Step)();
    }
  }
}

void TWinControl::FlushTree() {
  ForEachGraphic(&TGraphicControl::Flush);
}

void TWinControl::LayoutTree() {
  ForEachGraphic(&TGraphicControl::LayoutPass);
}

// Auto-size only. The size covers each visible child's right and bottom edge plus its
// BorderSpacingAround. A child with Left 4, Width 10 and spacing 2 needs width 16. With no visible
// child the size becomes 0x0. SetBounds may then resize the ancestors in turn.
void TWinControl::AdjustSize() {
  if (!auto_size_) return;
  int w = 0, h = 0;
  for (const TVisualControl* c : controls_) {
    if (!c->Visible()) continue;
    w = std::max(w, c->Left + c->Width + c->BorderSpacingAround);
    h = std::max(h, c->Top + c->Height + c->BorderSpacingAround);
  }
  SetBounds(Left, Top, w, h);
}

// The widget is moved in the parent's GtkFixed only when its position changed. Nothing is
// invalidated in the parent, because the control has its own window.
void TWinControl::BoundsChanged(const TRect& Old) {
  if (parent_) {
    if (Old.Left != Left || Old.Top != Top)
      gtk_fixed_move(GTK_FIXED(parent_->Container()), widget_, Left, Top);
  }
  ApplySize();
  if (parent_) parent_->AdjustSize();
}

void TWinControl::ApplySize() {
  gtk_widget_set_size_request(widget_, Width, Height);
}

void TWinControl::VisibleChanged() {
  if (Visible()) {
    gtk_widget_show(widget_);
  } else {
    gtk_widget_hide(widget_);
  }
  if (parent_) parent_->AdjustSize();
}

// Searches topmost first. Bounds are half-open: Left 10 with Width 5 covers X 10 to 14.
TGraphicControl* TWinControl::GraphicAt(int X, int Y, bool NeedEnabled) const {
  for (auto it = controls_.rbegin(); it != controls_.rend(); ++it) {
    TVisualControl* c = *it;
    if (c->IsWindowed() || !c->Visible()) continue;
    if (NeedEnabled && !c->Enabled()) continue;
    if (X >= c->Left && X < c->Left + c->Width && Y >= c->Top && Y < c->Top + c->Height)
      return static_cast<TGraphicControl*>(c);
  }
  return nullptr;
}

// The area is filled with the control's color first. Then each visible, non-empty graphic child
// that meets the area paints in list order, translated to its own origin and clipped to its
// bounds.
void TWinControl::PaintTo(cairo_t* cr, const TRect& Area) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  SetSourceColor(cr, color_);
  cairo_rectangle(cr, Area.Left, Area.Top, Area.Right - Area.Left, Area.Bottom - Area.Top);
  cairo_fill(cr);
  for (TVisualControl* c : controls_) {
    if (c->IsWindowed() || !c->Visible() || c->Width <= 0 || c->Height <= 0) continue;
    if (Intersect(Area, c->BoundsRect()).Empty()) continue;
    cairo_save(cr);
    cairo_translate(cr, c->Left, c->Top);
    cairo_rectangle(cr, 0, 0, c->Width, c->Height);
    cairo_clip(cr);
    static_cast<TGraphicControl*>(c)->Paint(cr);
    cairo_restore(cr);
  }
}

// The press records the enabled graphic under the pointer. A click fires only when the left button
// is released over that same control. A right press runs OnMouseDown first, then the root form's
// popup menu.
void TWinControl::HandleButton(int Type, int Button, unsigned State, int X, int Y) {
  const TShiftState shift = StateToShift(State);
  const TMouseButton button = ToButton(static_cast<guint>(Button));
  TGraphicControl* target = GraphicAt(X, Y, true);
  switch (Type) {
    case GDK_BUTTON_PRESS:
      pressed_ = target;
      if (OnMouseDown) OnMouseDown(this, button, shift, X, Y);
      if (Button == 3) {
        // A control without a menu of its own opens its window's menu.
        TVisualControl* top = this;
        while (top->Parent()) top = top->Parent();
        if (auto* form = dynamic_cast<TForm*>(top); form && form->PopupMenu)
          form->PopupMenu->PopUp();
      }
      break;
    case GDK_2BUTTON_PRESS:
      if (target && Button == 1 && target->OnDblClick) target->OnDblClick(target);
      break;
    case GDK_BUTTON_RELEASE:
      if (OnMouseUp) OnMouseUp(this, button, shift, X, Y);
      if (Button == 1 && target && target == pressed_ && target->OnClick) target->OnClick(target);
      pressed_ = nullptr;
      break;
    default: break;
  }
}

void TWinControl::HandleMotion(unsigned State, int X, int Y) {
  if (OnMouseMove) OnMouseMove(this, StateToShift(State), X, Y);
}

// Hit-testing ignores the enabled flag, so disabled controls still show hints. A hint needs both
// non-empty text and ShowHint.
bool TWinControl::QueryTooltip(int X, int Y, std::string& Text, TRect& Area) {
  TGraphicControl* c = GraphicAt(X, Y, false);
  if (!c || c->Hint.empty() || !c->ShowHint) return false;
  Text = LineBreaksToLF(c->Hint);
  Area = c->BoundsRect();
  return true;
}

}  // namespace vistrel
