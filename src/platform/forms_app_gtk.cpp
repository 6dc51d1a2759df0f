// The form (TForm: the toplevel window, its keys, wheel and focus) and the
// application object (start, main loop, flush, focus, pointer and key state).
#include <gdk/gdkkeysyms.h>
#include <gtk/gtk.h>

#include <algorithm>

#include "platform/forms.h"
#include "platform/forms_internal_gtk.h"

namespace vistrel {

TApplication Application;

namespace {

bool caps_key_down = false;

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

// The main form's window, to query against, once it exists.
GdkWindow* MainToplevel() {
  if (!Application.MainForm) return nullptr;
  GtkWidget* w = Application.MainForm->Widget();
  return gtk_widget_get_realized(w) ? gtk_widget_get_window(w) : nullptr;
}

}  // namespace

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
