#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/forms.h"
#include "platform/menus.h"

namespace vistrel {

TApplication Application;

namespace {

// No exception may unwind through GTK's C frames.
template <typename F>
void Guarded(F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vistrel: event handler failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "vistrel: event handler failed\n");
  }
}

void SetSourceColor(cairo_t* cr, TColor c) {
  const uint32_t v = static_cast<uint32_t>(c);
  cairo_set_source_rgb(cr, (v & 0xFF) / 255.0, ((v >> 8) & 0xFF) / 255.0,
                       ((v >> 16) & 0xFF) / 255.0);
}

GdkColor ToGdkColor(TColor c) {
  const uint32_t v = static_cast<uint32_t>(c);
  GdkColor g{};
  g.red = static_cast<guint16>((v & 0xFF) * 257);
  g.green = static_cast<guint16>(((v >> 8) & 0xFF) * 257);
  g.blue = static_cast<guint16>(((v >> 16) & 0xFF) * 257);
  return g;
}

TRect Intersect(const TRect& a, const TRect& b) {
  return {std::max(a.Left, b.Left), std::max(a.Top, b.Top), std::min(a.Right, b.Right),
          std::min(a.Bottom, b.Bottom)};
}

TRect Union(const TRect& a, const TRect& b) {
  if (a.Empty()) return b;
  if (b.Empty()) return a;
  return {std::min(a.Left, b.Left), std::min(a.Top, b.Top), std::max(a.Right, b.Right),
          std::max(a.Bottom, b.Bottom)};
}

TRect Offset(const TRect& r, int dx, int dy) {
  return {r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy};
}

}  // namespace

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

namespace {

TMouseButton ToButton(guint b) {
  switch (b) {
    case 1: return TMouseButton::mbLeft;
    case 2: return TMouseButton::mbMiddle;
    case 3: return TMouseButton::mbRight;
    case 8: return TMouseButton::mbExtra1;
    default: return TMouseButton::mbExtra2;
  }
}

bool caps_key_down = false;

// The status tick asks for the modifier keys, the pointer and a control's
// place on the screen 67 times a second, and a round trip to the X server
// for every tick was most of what an idle, connected terminal cost. One
// query answers all the questions of a tick. Where the server can report
// changes to us (raw pointer motion from XInput 2, modifier changes from
// XKB), the answer is also kept across ticks until a report, an input or
// configure event of one of our windows, or kMaxSnapshotAgeUs says it may be
// stale: the age limit catches what nothing reports, such as the pointer
// warped by another program inside a window that covers ours. Without the
// reports an answer lasts for the handler it was taken in. Outside timer
// handlers every question still asks the server.
struct PointerSnapshot {
  bool Valid = false;
  gint64 TakenAt = 0;       // monotonic microseconds
  unsigned TickSerial = 0;  // the timer tick it was taken in
  TPoint Root;              // the pointer on the screen
  unsigned Mask = 0;
  GdkWindow* Toplevel = nullptr;  // the window whose origin is known, if any
  TPoint ToplevelOrigin;
};
PointerSnapshot pointer_snapshot;
constexpr gint64 kMaxSnapshotAgeUs = 250'000;

// Changes at the start and the end of every timer handler, nested ones too,
// so an answer taken in one handler is not used in another when nothing
// reports changes.
unsigned tick_serial = 0;
int timer_depth = 0;
// The main loop depth of the innermost tick; a deeper loop runs inside its
// handler (a modal box), which the tick's own flush would only reach late.
int tick_loop_depth = -1;

// Set when one of our controls asks for a repaint; a tick then paints before
// it returns. Asking GDK to paint when nothing waits still costs it a look at
// the X connection.
bool repaint_queued = false;

// What a tick changes on the screen it paints itself when it ends, straight
// from the changed rectangles: through GDK each repaint cost an invalid
// region, a pass over every window, a new off-screen pixmap and its Cairo
// surface, and an expose signal, several times what the painting costs.
// tick_paint_depth is the main loop depth of the tick that queues (-1: none);
// a loop run inside its handler paints what waits before it sleeps.
struct TQueuedPaint {
  TWinControl* Control;
  TRect Area;
};
std::vector<TQueuedPaint> tick_paints;
int tick_paint_depth = -1;

bool InTimerHandler() {
  return timer_depth > 0 && g_main_depth() == tick_loop_depth;
}

// Counts what the program does besides the empty ticks of dozing timers:
// events handled, reports of pointer motion and modifier changes, timer ticks
// that did not doze. A dozing timer that sees it change ticks again at its
// next tick, so skipping ticks never hides a change from it.
uint64_t activity = 0;

// Set when a timer's handler asks for the pointer or the modifier keys; the
// answer may go stale with nothing reported, so such a tick comes back when
// the answer expires.
bool pointer_asked = false;

// Painting changes nothing a tick looks at; a tick that repaints a label must
// not wake every dozing timer. Counted on both sides of the handler: a
// handler may change something and then run a modal loop, whose ticks must
// see it, or change something after the loop returns.
void HandleEvent(GdkEvent* Event, gpointer) {
  const bool counts = Event->type != GDK_EXPOSE && Event->type != GDK_DAMAGE;
  if (counts) ++activity;
  gtk_main_do_event(Event);
  if (counts) ++activity;
}

// The X side, at the end of the file.
// One XQueryPointer against Window: the pointer on the screen and inside the
// window, and the modifier mask; false when the pointer is on another screen.
bool QueryPointerX11(GdkWindow* Window, TPoint& Root, TPoint& InWindow, unsigned& Mask);
// Asks the server to report pointer motion and modifier changes; false when
// it cannot.
bool WatchPointerX11(GdkDisplay* Display);
// A moving mouse sends hundreds of raw motion reports a second. The first
// one switches them off; the next query switches them on again, so motion
// costs at most one report per query.
void ReportRawMotionX11(GdkDisplay* Display, bool On);

bool pointer_watched = false;
bool raw_motion_reported = false;

void ForgetPointerSnapshot() {
  pointer_snapshot.Valid = false;
  ++activity;
}

// When the answer the last tick used must be asked again; 0 when it lasts
// only for that tick.
gint64 PointerAnswerExpiry() {
  if (!pointer_watched || !pointer_snapshot.Valid) return 0;
  return pointer_snapshot.TakenAt + kMaxSnapshotAgeUs;
}

void RawMotionReported() {
  ForgetPointerSnapshot();
  if (!raw_motion_reported) return;
  ReportRawMotionX11(gdk_display_get_default(), false);
  raw_motion_reported = false;
}

bool SnapshotUsable(const PointerSnapshot& s, GdkWindow* Toplevel) {
  if (timer_depth == 0 || !s.Valid) return false;
  if (Toplevel && Toplevel != s.Toplevel) return false;
  if (pointer_watched) return g_get_monotonic_time() - s.TakenAt < kMaxSnapshotAgeUs;
  return s.TickSerial == tick_serial;
}

// Toplevel may be null; the origin is then unknown.
const PointerSnapshot& QueryPointer(GdkWindow* Toplevel) {
  pointer_asked = true;
  PointerSnapshot& s = pointer_snapshot;
  if (SnapshotUsable(s, Toplevel)) return s;
  GdkDisplay* display = gdk_display_get_default();
  // Switched on before the query, so motion after the answer is reported.
  if (pointer_watched && !raw_motion_reported) {
    ReportRawMotionX11(display, true);
    raw_motion_reported = true;
  }
  s = PointerSnapshot{};
  if (Toplevel) {
    TPoint in_window;
    // False: the pointer is on another screen, where the window has no
    // origin; the pointer's own position is still right.
    const bool same_screen = QueryPointerX11(Toplevel, s.Root, in_window, s.Mask);
    if (same_screen) {
      s.Toplevel = Toplevel;
      s.ToplevelOrigin = {s.Root.X - in_window.X, s.Root.Y - in_window.Y};
    }
  } else {
    gint x = 0, y = 0;
    GdkModifierType mask{};
    gdk_display_get_pointer(display, nullptr, &x, &y, &mask);
    s.Root = {x, y};
    s.Mask = mask;
  }
  s.Valid = true;
  s.TakenAt = g_get_monotonic_time();
  s.TickSerial = tick_serial;
  return s;
}

// The main form's window, to query against, once it exists.
GdkWindow* MainToplevel() {
  if (!Application.MainForm) return nullptr;
  GtkWidget* w = Application.MainForm->Widget();
  return gtk_widget_get_realized(w) ? gtk_widget_get_window(w) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------- controls

TVisualControl::~TVisualControl() {
  if (parent_) {
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    if (parent_->pressed_ == this) parent_->pressed_ = nullptr;
    if (!IsWindowed()) parent_->InvalidateRect(BoundsRect());
  }
}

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
    if (gtk_widget_get_parent(w)) gtk_container_remove(GTK_CONTAINER(gtk_widget_get_parent(w)), w);
    gtk_fixed_put(GTK_FIXED(P->Container()), w, Left, Top);
  } else {
    Invalidate();
  }
  P->AdjustSize();
}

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

void TVisualControl::BoundsChanged(const TRect& Old) {
  if (!parent_) return;
  if (Visible()) parent_->InvalidateRect(Union(Old, BoundsRect()));
  parent_->AdjustSize();
}

void TVisualControl::VisibleChanged() {
  if (!parent_) return;
  parent_->InvalidateRect(BoundsRect());
  parent_->AdjustSize();
}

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

TWinControl::~TWinControl() {
  for (TVisualControl* c : controls_) c->parent_ = nullptr;
  controls_.clear();
  if (parent_) {
    auto& v = parent_->controls_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    parent_ = nullptr;
  }
  if (container_) g_signal_handlers_disconnect_by_data(container_, this);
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

void TWinControl::PaintNow(const std::vector<TRect>& Parts) {
  GtkWidget* w = container_ ? container_ : widget_;
  GdkWindow* win = gtk_widget_get_window(w);
  if (!win || Parts.empty() || !gdk_window_is_viewable(win)) return;
  TRect box = Parts.front();
  for (const TRect& r : Parts) box = Union(box, r);
  const int bw = box.Right - box.Left, bh = box.Bottom - box.Top;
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
  cairo_surface_flush(cairo_get_target(cr));
  // GDK keeps the copies off the window's child windows.
  for (const TRect& r : Parts)
    gdk_draw_drawable(win, back_gc_, back_, r.Left - box.Left, r.Top - box.Top, r.Left, r.Top,
                      r.Right - r.Left, r.Bottom - r.Top);
}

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

bool TWinControl::QueryTooltip(int X, int Y, std::string& Text, TRect& Area) {
  TGraphicControl* c = GraphicAt(X, Y, false);
  if (!c || c->Hint.empty() || !c->ShowHint) return false;
  Text = LineBreaksToLF(c->Hint);
  Area = c->BoundsRect();
  return true;
}

// ------------------------------------------------------------------ panel

namespace {
GtkWidget* NewFixedWithWindow() {
  GtkWidget* f = gtk_fixed_new();
  gtk_fixed_set_has_window(GTK_FIXED(f), TRUE);
  return f;
}
}  // namespace

TPanel::TPanel() : TPanel(NewFixedWithWindow()) {}

TPanel::TPanel(GtkWidget* Fixed) : TWinControl(Fixed, Fixed) {}

// ------------------------------------------------------------------ label

TLabel::TLabel() {
  font_.SetPixelHeight(13);
}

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
  auto_size_ = A;
}

TPoint TLabel::MeasureCaption() {
  TCanvas& c = text_.Canvas();
  c.Font = font_;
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
  if (!measure_pending_ || !auto_size_ || !Showing()) return;
  const TPoint size = MeasureCaption();
  SetBounds(Left, Top, size.X, size.Y);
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
  if (Alignment == TAlignment::taCenter) x = (Width - c.TextWidth(text)) / 2;
  c.TextOutOn(cr, x, 0, text);
}

// ------------------------------------------------------------------ image

TImage::~TImage() {
  DropCopies();
}

void TImage::DropCopies() {
  if (keyed_) cairo_surface_destroy(keyed_);
  keyed_ = nullptr;
  if (screen_copy_) cairo_surface_destroy(screen_copy_);
  screen_copy_ = nullptr;
}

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

void TImage::Invalidate() {
  Application.RequestFlush();
}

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
  cairo_set_operator(c, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(c, source, 0, 0);
  cairo_rectangle(c, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
  cairo_fill(c);
  cairo_destroy(c);
}

void TImage::TakeChanges() {
  if (OnBeforePaint) OnBeforePaint();
  const TRect r = bitmap_->TakeChangedRect();
  if (r.Empty()) return;
  Upload(r);
  if (parent_ && Visible()) parent_->InvalidateRect(Intersect(Offset(r, Left, Top), BoundsRect()));
}

void TImage::Flush() {
  if (bitmap_) TakeChanges();
}

void TImage::EnsureScreenCopy(cairo_surface_t* Target) {
  const int w = bitmap_->Width(), h = bitmap_->Height();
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
  if (transparent_ && !keyed_) keyed_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  screen_copy_ = cairo_surface_create_similar(
      Target, transparent_ ? CAIRO_CONTENT_COLOR_ALPHA : CAIRO_CONTENT_COLOR, w, h);
  copy_size_ = {w, h};
  Upload({0, 0, w, h});
}

void TImage::Paint(cairo_t* cr) {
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

void TMemo::AddLine(const std::string& Line) {
  GtkTextBuffer* b = gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget_));
  GtkTextIter end;
  gtk_text_buffer_get_end_iter(b, &end);
  const std::string text = Line + "\n";
  gtk_text_buffer_insert(b, &end, text.data(), static_cast<gint>(text.size()));
}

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
  while (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), &bad))
    text[static_cast<size_t>(bad - text.data())] = '?';
  gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget_)), text.data(),
                           static_cast<gint>(text.size()));
}

int TMemo::LineCount() const {
  return gtk_text_buffer_get_line_count(gtk_text_view_get_buffer(GTK_TEXT_VIEW(widget_)));
}

void TMemo::SetFont(const TFont& F) {
  font_ = F;
  PangoFontDescription* fd = NewFontDescription(F);
  gtk_widget_modify_font(widget_, fd);
  pango_font_description_free(fd);
  GdkColor c = ToGdkColor(F.Color);
  gtk_widget_modify_text(widget_, GTK_STATE_NORMAL, &c);
  gtk_widget_modify_text(widget_, GTK_STATE_INSENSITIVE, &c);
}

void TMemo::SetColor(TColor C) {
  color_ = C;
  GdkColor c = ToGdkColor(C);
  gtk_widget_modify_base(widget_, GTK_STATE_NORMAL, &c);
  gtk_widget_modify_base(widget_, GTK_STATE_INSENSITIVE, &c);
}

void TMemo::SetHint(const std::string& H) {
  Hint = H;
  gtk_widget_set_tooltip_text(widget_, LineBreaksToLF(H).c_str());
}

void TMemo::SetFocus() {
  gtk_widget_grab_focus(widget_);
}

// ------------------------------------------------------------------ timer

// A timer ticks at the multiples of its interval on the monotonic clock,
// not an interval after each dispatch: timers whose intervals are multiples
// of each other (the status tick, the render pump, the paste clock) then wake
// the program together instead of each on its own.
//
// A dozing timer skips ticks (TTimer::Doze). Whatever wakes it, it ticks on
// the same grid, at the tick it would have had anyway.
struct TTimerSource {
  static constexpr gint64 kNever = G_MAXINT64;

  GSource Base;
  TTimer* Timer;
  gint64 Count;      // the next tick is at Count intervals; kNever: none due
  gint64 LastCount;  // the tick last delivered
  bool Dozing;
  bool InTick;            // its handler runs; a loop inside it must not tick it again
  uint64_t SeenActivity;  // activity when it began dozing
  gpointer WakeFdTag;
  int WakeFd;

  gint64 IntervalUs() const { return static_cast<gint64>(Timer->Interval()) * 1000; }
  gint64 DeadlineUs() const { return Count == kNever ? kNever : Count * IntervalUs(); }

  // The first tick at or after TimeUs, never one already delivered.
  gint64 TickAtOrAfter(gint64 TimeUs) const {
    if (TimeUs == kNever) return kNever;
    return std::max(LastCount + 1, (TimeUs + IntervalUs() - 1) / IntervalUs());
  }

  void DropWakeFd() {
    if (!WakeFdTag) return;
    g_source_remove_unix_fd(&Base, WakeFdTag);
    WakeFdTag = nullptr;
    WakeFd = -1;
  }

  void Doze(gint64 NowUs, uint32_t Ms, int Fd, bool AskedPointer) {
    gint64 until = Ms == TTimer::UntilWoken ? kNever : NowUs + static_cast<gint64>(Ms) * 1000;
    if (AskedPointer) until = std::min(until, PointerAnswerExpiry());
    Count = std::max(Count, TickAtOrAfter(until));
    Dozing = true;
    SeenActivity = activity;
    if (Fd == WakeFd) return;
    DropWakeFd();
    if (Fd < 0) return;
    // Watched only while dozing: data waiting for a tick that is due anyway
    // would make every pass of the main loop return at once.
    WakeFdTag = g_source_add_unix_fd(
        &Base, Fd, static_cast<GIOCondition>(G_IO_IN | G_IO_PRI | G_IO_ERR | G_IO_HUP));
    WakeFd = Fd;
  }

  void Wake(gint64 NowUs) {
    Dozing = false;
    DropWakeFd();
    Count = std::min(Count, TickAtOrAfter(NowUs));
  }

  static gboolean Prepare(GSource* Source, gint* Timeout) {
    auto* s = reinterpret_cast<TTimerSource*>(Source);
    // A loop inside a tick's handler shows what the tick changed before it.
    if (tick_paint_depth >= 0) PaintQueuedInTick();
    if (s->InTick) {
      *Timeout = -1;
      return FALSE;
    }
    const gint64 now = g_source_get_time(Source);
    if (s->Dozing && s->SeenActivity != activity) s->Wake(now);
    const gint64 due = s->DeadlineUs();
    if (due <= now) {
      *Timeout = 0;
      return TRUE;
    }
    const gint64 ms = due == kNever ? -1 : std::min<gint64>((due - now + 999) / 1000, G_MAXINT);
    *Timeout = static_cast<gint>(ms);
    return FALSE;
  }

  static gboolean Check(GSource* Source) {
    auto* s = reinterpret_cast<TTimerSource*>(Source);
    // The time GLib takes once after the poll, the same for every source of
    // the pass and the time its handlers see: a clock read for each timer
    // could split ticks due together into passes of their own.
    const gint64 now = g_source_get_time(Source);
    if (s->WakeFdTag && g_source_query_unix_fd(Source, s->WakeFdTag) != 0) s->Wake(now);
    return !s->InTick && s->DeadlineUs() <= now;
  }

  static gboolean Dispatch(GSource* Source, GSourceFunc, gpointer) {
    auto* s = reinterpret_cast<TTimerSource*>(Source);
    // Ticks the program was too busy for are skipped, not made up in a burst.
    const gint64 now = g_source_get_time(Source);
    s->LastCount = std::max(s->Count, now / s->IntervalUs());
    s->Count = s->LastCount + 1;
    s->Dozing = false;
    s->InTick = true;
    const bool keep = TTimer::Tick(s->Timer);
    s->InTick = false;
    return keep ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
  }
};

namespace {
GSourceFuncs timer_source_funcs = {&TTimerSource::Prepare, &TTimerSource::Check,
                                   &TTimerSource::Dispatch, nullptr, nullptr, nullptr};

TTimerSource* FindTimerSource(unsigned Id) {
  GSource* g = Id ? g_main_context_find_source_by_id(nullptr, Id) : nullptr;
  return reinterpret_cast<TTimerSource*>(g);
}
}  // namespace

TTimer::~TTimer() {
  if (source_) g_source_remove(source_);
}

void TTimer::SetInterval(uint32_t Ms) {
  if (Ms == interval_) return;
  interval_ = Ms;
  if (enabled_) Restart();
}

void TTimer::SetEnabled(bool E) {
  if (E == enabled_) return;
  enabled_ = E;
  Restart();
}

void TTimer::Doze(uint32_t Ms, int WakeFd) {
  if (!in_tick_) return;
  doze_ = true;
  doze_ms_ = Ms;
  doze_fd_ = WakeFd;
}

void TTimer::Restart() {
  if (source_) {
    g_source_remove(source_);
    source_ = 0;
  }
  if (!enabled_ || interval_ == 0) return;
  GSource* g = g_source_new(&timer_source_funcs, sizeof(TTimerSource));
  auto* s = reinterpret_cast<TTimerSource*>(g);
  s->Timer = this;
  // The first tick comes one interval from now at the earliest, never
  // sooner, and within two.
  const gint64 interval_us = static_cast<gint64>(interval_) * 1000;
  s->Count = (g_get_monotonic_time() + 2 * interval_us - 1) / interval_us;
  s->LastCount = s->Count - 1;
  s->Dozing = false;
  s->InTick = false;
  s->SeenActivity = activity;
  s->WakeFdTag = nullptr;
  s->WakeFd = -1;
  // GLib keeps a source from ticking inside its own handler by taking its
  // descriptors out of the main loop's set and putting them back, and each
  // of those changes wakes the loop for another pass: with the port watched,
  // every tick would cost two. InTick keeps it out instead.
  g_source_set_can_recurse(g, TRUE);
  source_ = g_source_attach(g, nullptr);
  g_source_unref(g);
}

int TTimer::Tick(void* Self) {
  auto* t = static_cast<TTimer*>(Self);
  const unsigned me = t->source_;
  ++tick_serial;
  ++timer_depth;
  const int outer_loop_depth = tick_loop_depth;
  tick_loop_depth = g_main_depth();
  const bool outer_asked = pointer_asked;
  pointer_asked = false;
  const int outer_paint_depth = tick_paint_depth;
  tick_paint_depth = g_main_depth();
  t->in_tick_ = true;
  t->doze_ = false;
  Guarded([&] {
    if (t->OnTimer) t->OnTimer(t);
  });
  t->in_tick_ = false;
  const bool asked = pointer_asked;
  pointer_asked = outer_asked;
  tick_loop_depth = outer_loop_depth;
  --timer_depth;
  ++tick_serial;
  // The handler may have stopped or restarted the timer; then this source
  // is already gone or replaced, and a doze goes to the new one.
  if (!t->doze_) {
    ++activity;
    if (TTimerSource* s = FindTimerSource(t->source_)) s->DropWakeFd();
  } else if (TTimerSource* s = FindTimerSource(t->source_)) {
    s->Doze(g_get_monotonic_time(), t->doze_ms_, t->doze_fd_, asked);
  }
  // Flushed and painted here, not from idle sources: at 67 ticks a second
  // each of those cost another pass of the main loop for every tick that
  // changed something.
  if (Application.Initialized()) Guarded([] { Application.FlushNow(); });
  PaintQueuedInTick();
  tick_paint_depth = outer_paint_depth;
  if (Application.Initialized()) {
    if (repaint_queued) gdk_window_process_all_updates();
    repaint_queued = false;
  }
  return t->source_ == me ? TRUE : FALSE;
}

// ------------------------------------------------------------------- form

struct FormSignals {
  static gboolean Delete(GtkWidget*, GdkEvent*, gpointer data) {
    Guarded([&] { static_cast<TForm*>(data)->Close(); });
    return TRUE;
  }
  static guint BaseKeyval(GdkEventKey* e) {
    // Keypad symbols depend on Num Lock; everything else is named by the
    // key's symbol without modifiers.
    if (e->keyval >= GDK_KP_Space && e->keyval <= GDK_KP_9) return e->keyval;
    guint base = 0;
    if (gdk_keymap_translate_keyboard_state(gdk_keymap_get_default(), e->hardware_keycode,
                                            static_cast<GdkModifierType>(0), e->group, &base,
                                            nullptr, nullptr, nullptr))
      return base;
    return e->keyval;
  }
  static gboolean KeyPress(GtkWidget* w, GdkEventKey* e, gpointer data) {
    auto* form = static_cast<TForm*>(data);
    if (e->keyval == GDK_Caps_Lock) caps_key_down = true;
    if (e->hardware_keycode < form->keys_down_.size()) form->keys_down_.set(e->hardware_keycode);
    const TKeyMapping m = MapKey(BaseKeyval(e), e->keyval, e->state);
    bool consumed = false;
    Guarded([&] { consumed = form->KeyDownEvent(m.Vk, m.Shift, m.Typed); });
    if (consumed) return TRUE;
    // A text view with the focus (the copy view) still gets its keys:
    // selection and Ctrl+C copying.
    GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(w));
    if (focus && GTK_IS_TEXT_VIEW(focus) && gtk_widget_get_visible(focus)) return FALSE;
    return TRUE;
  }
  static gboolean KeyRelease(GtkWidget*, GdkEventKey* e, gpointer data) {
    auto* form = static_cast<TForm*>(data);
    if (e->keyval == GDK_Caps_Lock) caps_key_down = false;
    // The release of a key chosen in the popup menu (Return on an item) or
    // pressed in a dialog that has closed since comes here once the grab or
    // the focus is back; it is not a key-up of this window.
    if (e->hardware_keycode < form->keys_down_.size()) {
      if (!form->keys_down_.test(e->hardware_keycode)) return FALSE;
      form->keys_down_.reset(e->hardware_keycode);
    }
    const TKeyMapping m = MapKey(BaseKeyval(e), e->keyval, e->state);
    Guarded([&] { form->KeyUpEvent(m.Vk, m.Shift); });
    return FALSE;
  }
  static gboolean Scroll(GtkWidget*, GdkEventScroll* e, gpointer data) {
    auto* form = static_cast<TForm*>(data);
    int delta = 0;
    if (e->direction == GDK_SCROLL_UP) delta = 120;
    if (e->direction == GDK_SCROLL_DOWN) delta = -120;
    bool handled = false;
    Guarded([&] {
      if (form->OnMouseWheel)
        form->OnMouseWheel(form, StateToShift(e->state), delta,
                           {static_cast<int>(e->x_root), static_cast<int>(e->y_root)}, handled);
    });
    Application.RequestFlush();
    return handled;
  }
  static gboolean Focus(GtkWidget*, GdkEventFocus* e, gpointer data) {
    // Keys held while the focus leaves are released elsewhere.
    if (!e->in) static_cast<TForm*>(data)->keys_down_.reset();
    Application.FocusChanged();
    return FALSE;
  }
};

TForm::TForm() : TWinControl(gtk_window_new(GTK_WINDOW_TOPLEVEL), NewFixedWithWindow()) {
  GtkWindow* win = GTK_WINDOW(widget_);
  gtk_container_add(GTK_CONTAINER(win), container_);
  gtk_widget_add_events(
      widget_, GDK_KEY_PRESS_MASK | GDK_KEY_RELEASE_MASK | GDK_SCROLL_MASK | GDK_FOCUS_CHANGE_MASK);
  g_signal_connect(widget_, "delete-event", G_CALLBACK(FormSignals::Delete), this);
  g_signal_connect(widget_, "key-press-event", G_CALLBACK(FormSignals::KeyPress), this);
  g_signal_connect(widget_, "key-release-event", G_CALLBACK(FormSignals::KeyRelease), this);
  g_signal_connect(widget_, "scroll-event", G_CALLBACK(FormSignals::Scroll), this);
  g_signal_connect(widget_, "focus-in-event", G_CALLBACK(FormSignals::Focus), this);
  g_signal_connect(widget_, "focus-out-event", G_CALLBACK(FormSignals::Focus), this);
}

TForm::~TForm() {
  g_signal_handlers_disconnect_by_data(widget_, this);
  if (Application.MainForm == this) Application.MainForm = nullptr;
}

void TForm::SetCaption(const std::string& C) {
  if (C == caption_) return;
  caption_ = C;
  gtk_window_set_title(GTK_WINDOW(widget_), C.c_str());
}

TWindowState TForm::WindowState() const {
  GdkWindow* win = gtk_widget_get_window(widget_);
  if (!win) return minimized_request_ ? TWindowState::wsMinimized : TWindowState::wsNormal;
  return (gdk_window_get_state(win) & GDK_WINDOW_STATE_ICONIFIED) ? TWindowState::wsMinimized
                                                                  : TWindowState::wsNormal;
}

void TForm::SetWindowState(TWindowState S) {
  minimized_request_ = S == TWindowState::wsMinimized;
  if (minimized_request_) {
    gtk_window_iconify(GTK_WINDOW(widget_));
  } else {
    gtk_window_deiconify(GTK_WINDOW(widget_));
  }
}

void TForm::SetPosition(TPosition P) {
  if (P != TPosition::poScreenCenter) return;
  gtk_window_set_position(GTK_WINDOW(widget_), GTK_WIN_POS_CENTER);
  GdkScreen* screen = gtk_widget_get_screen(widget_);
  const int x = (gdk_screen_get_width(screen) - Width) / 2;
  const int y = (gdk_screen_get_height(screen) - Height) / 2;
  SetBounds(x, y, Width, Height);
}

void TForm::SetConstraints(const TSizeConstraints& C) {
  constraints_ = C;
  ApplyGeometry();
}

void TForm::ApplyGeometry() {
  GdkGeometry g{};
  g.min_width = constraints_.MinWidth > 0 ? constraints_.MinWidth : 1;
  g.min_height = constraints_.MinHeight > 0 ? constraints_.MinHeight : 1;
  g.max_width = constraints_.MaxWidth > 0 ? constraints_.MaxWidth : G_MAXSHORT;
  g.max_height = constraints_.MaxHeight > 0 ? constraints_.MaxHeight : G_MAXSHORT;
  gtk_window_set_geometry_hints(GTK_WINDOW(widget_), nullptr, &g,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void TForm::ApplySize() {
  gtk_widget_set_size_request(container_, Width, Height);
  gtk_window_resize(GTK_WINDOW(widget_), std::max(Width, 1), std::max(Height, 1));
}

void TForm::BoundsChanged(const TRect& Old) {
  if (Old.Left != Left || Old.Top != Top) gtk_window_move(GTK_WINDOW(widget_), Left, Top);
  ApplySize();
}

void TForm::VisibleChanged() {
  if (!shown_) return;
  if (Visible()) {
    gtk_widget_show(widget_);
  } else {
    gtk_widget_hide(widget_);
  }
}

void TForm::ShowForm() {
  shown_ = true;
  // No maximise button: the layout has one size.
  gtk_widget_realize(widget_);
  if (GdkWindow* win = gtk_widget_get_window(widget_)) {
    gdk_window_set_functions(
        win, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
    gdk_window_set_decorations(
        win, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU |
                                          GDK_DECOR_MINIMIZE));
  }
  if (minimized_request_) gtk_window_iconify(GTK_WINDOW(widget_));
  gtk_widget_show(widget_);
  Application.RequestFlush();
}

void TForm::Close() {
  if (Application.MainForm == this) Application.Terminate();
  gtk_widget_hide(widget_);
}

void TForm::DoDestroy() {
  if (destroyed_) return;
  destroyed_ = true;
  if (OnDestroy) Guarded([&] { OnDestroy(this); });
}

TRect TForm::MonitorWorkarea() const {
  GdkScreen* screen = gtk_widget_get_screen(widget_);
  GdkWindow* win = gtk_widget_get_window(widget_);
  const int monitor = win ? gdk_screen_get_monitor_at_window(screen, win) : 0;
  GdkRectangle geo;
  gdk_screen_get_monitor_geometry(screen, monitor, &geo);
  TRect r{geo.x, geo.y, geo.x + geo.width, geo.y + geo.height};
  // The window manager publishes the area its panels leave free.
  GdkAtom type = GDK_NONE;
  gint format = 0, length = 0;
  guchar* data = nullptr;
  if (gdk_property_get(gdk_screen_get_root_window(screen), gdk_atom_intern("_NET_WORKAREA", FALSE),
                       gdk_atom_intern("CARDINAL", FALSE), 0, 4 * 4, FALSE, &type, &format, &length,
                       &data) &&
      data) {
    if (format == 32 && length >= static_cast<gint>(4 * sizeof(long))) {
      const long* v = reinterpret_cast<const long*>(data);
      const TRect wa{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[0] + v[2]),
                     static_cast<int>(v[1] + v[3])};
      const TRect both = Intersect(r, wa);
      if (!both.Empty()) r = both;
    }
    g_free(data);
  }
  return r;
}

TPoint TForm::ScreenOrigin() const {
  return ClientToScreen({0, 0});
}

bool TForm::KeyDownEvent(uint16_t Vk, TShiftState Shift, int Typed) {
  Application.RequestFlush();
  if (Vk != 0 && OnKeyDown) {
    uint16_t key = Vk;
    OnKeyDown(this, key, Shift);
    if (key == 0) return true;
  }
  if (Typed != NoTypedChar && OnKeyPress) {
    char c = static_cast<char>(Typed);
    OnKeyPress(this, c);
  }
  return false;
}

void TForm::KeyUpEvent(uint16_t Vk, TShiftState Shift) {
  Application.RequestFlush();
  if (Vk == 0 || !OnKeyUp) return;
  uint16_t key = Vk;
  OnKeyUp(this, key, Shift);
}

// ------------------------------------------------------------ application

bool TApplication::Initialize(int* argc, char*** argv) {
  if (initialized_) return true;
  initialized_ = gtk_init_check(argc, argv);
  if (!initialized_) return false;
  pointer_watched = WatchPointerX11(gdk_display_get_default());
  gdk_event_handler_set(HandleEvent, nullptr, nullptr);
  return initialized_;
}

void TApplication::Run() {
  if (!initialized_) return;
  running_ = true;
  if (MainForm && !terminated_) MainForm->ShowForm();
  // Nested loops (modal dialogs) may be running when Terminate is called;
  // the flag ends this loop once they return.
  while (!terminated_) gtk_main_iteration_do(TRUE);
  running_ = false;
}

void TApplication::Terminate() {
  terminated_ = true;
}

void TApplication::ProcessMessages() {
  if (!initialized_) return;
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  FlushNow();
}

void TApplication::SetTitle(const std::string& T) {
  if (T == title_) return;
  // GLib takes the application name once and warns on every later call; the
  // title the program changes at run time is kept here.
  static bool named = false;
  if (!named) g_set_application_name(T.c_str());
  named = true;
  title_ = T;
}

void TApplication::RequestFlush() {
  // A timer's tick flushes when its handler returns; an idle source would
  // only add a pass of the main loop to every tick that changes something.
  if (flush_pending_ || !initialized_ || InTimerHandler()) return;
  flush_pending_ = true;
  // Before GTK's own redraw, so invalidated areas are painted in the same
  // round.
  g_idle_add_full(
      G_PRIORITY_HIGH_IDLE + 10,
      [](gpointer) -> gboolean {
        Guarded([] { Application.FlushNow(); });
        return FALSE;
      },
      nullptr, nullptr);
}

void TApplication::FlushNow() {
  flush_pending_ = false;
  if (!MainForm) return;
  MainForm->LayoutTree();
  MainForm->FlushTree();
}

void TApplication::FocusChanged() {
  if (focus_check_pending_ || !initialized_) return;
  focus_check_pending_ = true;
  // The toplevels' active flags settle after the focus events; look then, so
  // moving the focus between our own windows is no change at all.
  g_idle_add(
      [](gpointer) -> gboolean {
        TApplication& app = Application;
        app.focus_check_pending_ = false;
        bool active = false;
        GList* tops = gtk_window_list_toplevels();
        for (GList* l = tops; l; l = l->next) {
          if (gtk_window_is_active(GTK_WINDOW(l->data))) active = true;
        }
        g_list_free(tops);
        if (active == app.active_) return FALSE;
        app.active_ = active;
        ++activity;
        Guarded([&] {
          if (active && app.OnActivate) app.OnActivate(nullptr);
          if (!active && app.OnDeactivate) app.OnDeactivate(nullptr);
        });
        ++activity;
        app.RequestFlush();
        return FALSE;
      },
      nullptr);
}

TPoint MouseCursorPos() {
  if (!Application.Initialized()) return {0, 0};
  return QueryPointer(MainToplevel()).Root;
}

int16_t GetKeyState(int VirtualKey) {
  if (!Application.Initialized()) return 0;
  const unsigned mask = QueryPointer(MainToplevel()).Mask;
  constexpr int16_t kDown = static_cast<int16_t>(0x8000);
  switch (VirtualKey) {
    case VK_SHIFT: return (mask & GDK_SHIFT_MASK) ? kDown : 0;
    case VK_CONTROL: return (mask & GDK_CONTROL_MASK) ? kDown : 0;
    case VK_MENU: return (mask & GDK_MOD1_MASK) ? kDown : 0;
    case VK_CAPITAL: {
      int16_t s = (mask & GDK_LOCK_MASK) ? 1 : 0;
      if (caps_key_down) s = static_cast<int16_t>(s | kDown);
      return s;
    }
    default: return 0;
  }
}

}  // namespace vistrel

// ------------------------------------------------------------ X11 calls
// Last in the file: Xlib's macros (Expose, KeyPress...) would replace names
// used above.
#include <X11/XKBlib.h>
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>

namespace vistrel {
namespace {

int xi_opcode = -1;
int xkb_event_type = -1;

// Sees every event before GDK does. Anything that can move the pointer
// relative to our windows or change the modifiers makes the status tick ask
// again.
GdkFilterReturn WatchFilter(GdkXEvent* Native, GdkEvent*, gpointer) {
  const XEvent* e = static_cast<const XEvent*>(Native);
  switch (e->type) {
    case KeyPress:
    case KeyRelease:
    case ButtonPress:
    case ButtonRelease:
    case MotionNotify:
    case EnterNotify:
    case LeaveNotify:
    case ConfigureNotify:
      ForgetPointerSnapshot();
      return GDK_FILTER_CONTINUE;
    case GenericEvent:
      if (e->xcookie.extension != xi_opcode) return GDK_FILTER_CONTINUE;
      if (e->xcookie.evtype == XI_RawMotion) RawMotionReported();
      return GDK_FILTER_REMOVE;  // ours alone; GDK 2 has no use for them
    default:
      // GDK follows the keyboard group through the same reports.
      if (e->type == xkb_event_type) ForgetPointerSnapshot();
      return GDK_FILTER_CONTINUE;
  }
}

void ReportRawMotionX11(GdkDisplay* Display, bool On) {
  unsigned char bits[XIMaskLen(XI_RawMotion)] = {};
  if (On) XISetMask(bits, XI_RawMotion);
  XIEventMask mask{XIAllMasterDevices, static_cast<int>(sizeof bits), bits};
  ::Display* x = GDK_DISPLAY_XDISPLAY(Display);
  XISelectEvents(x, DefaultRootWindow(x), &mask, 1);
}

bool WatchPointerX11(GdkDisplay* Display) {
  gdk_window_add_filter(nullptr, WatchFilter, nullptr);
  ::Display* x = GDK_DISPLAY_XDISPLAY(Display);
  int xi = 0, event = 0, error = 0;
  if (!XQueryExtension(x, "XInputExtension", &xi, &event, &error)) return false;
  // 2.1: raw motion is reported even while another client grabs the pointer.
  int major = 2, minor = 1;
  if (XIQueryVersion(x, &major, &minor) != Success || major < 2 || (major == 2 && minor < 1))
    return false;
  int xkb_opcode = 0, xkb_event = 0, xkb_major = XkbMajorVersion, xkb_minor = XkbMinorVersion;
  if (!XkbQueryExtension(x, &xkb_opcode, &xkb_event, &error, &xkb_major, &xkb_minor))
    return false;
  // Only the modifier details are touched; GDK's own choice of XKB reports
  // stays as it is.
  if (!XkbSelectEventDetails(x, XkbUseCoreKbd, XkbStateNotify, XkbModifierStateMask,
                             XkbModifierStateMask))
    return false;
  xi_opcode = xi;
  xkb_event_type = xkb_event;
  return true;
}

bool QueryPointerX11(GdkWindow* Window, TPoint& Root, TPoint& InWindow, unsigned& Mask) {
  ::Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  const bool same_screen = XQueryPointer(GDK_WINDOW_XDISPLAY(Window), GDK_WINDOW_XID(Window), &root,
                                         &child, &rx, &ry, &wx, &wy, &mask);
  Root = {rx, ry};
  InWindow = {wx, wy};
  Mask = mask;
  return same_screen;
}

}  // namespace
}  // namespace vistrel
