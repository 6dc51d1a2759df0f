// The window layer on a real X display. Skipped without DISPLAY; the e2e
// script window_unit_test.sh runs them under a private Xvfb.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "display_fixture.h"
#include "platform/dialogs.h"
#include "platform/forms.h"
#include "platform/menus.h"
#include "platform/std_dialogs.h"

namespace vistrel {
namespace {

// Acts on the visible dialog from a timer that ticks in the dialog's own
// modal loop, every tick until the dialog has gone (a file chooser may hold
// back a response while it is still reading its folder).
class DialogDriver {
 public:
  explicit DialogDriver(std::function<void(GtkDialog*)> Act) : act_(std::move(Act)) {
    timer_.SetInterval(10);
    timer_.OnTimer = [this](TObject*) {
      GList* tops = gtk_window_list_toplevels();
      for (GList* l = tops; l; l = l->next) {
        if (!GTK_IS_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
        ++acts_;
        act_(GTK_DIALOG(l->data));
      }
      g_list_free(tops);
    };
    timer_.SetEnabled(true);
  }
  bool Done() const { return acts_ > 0; }
  int Acts() const { return acts_; }

 private:
  std::function<void(GtkDialog*)> act_;
  TTimer timer_;
  int acts_ = 0;
};

// Hands a button event for Window to GTK as if it came from the X server.
void SendButton(GdkWindow* Window, int X, int Y, GdkEventType Type, guint State) {
  GdkEvent* e = gdk_event_new(Type);
  e->button.window = GDK_WINDOW(g_object_ref(Window));
  e->button.x = X;
  e->button.y = Y;
  e->button.button = 1;
  e->button.state = State;
  e->button.time = GDK_CURRENT_TIME;
  e->button.device = gdk_device_get_core_pointer();
  gtk_main_do_event(e);
  gdk_event_free(e);
}

GtkWidget* FindChild(GtkWidget* W, GType Type) {
  if (G_TYPE_CHECK_INSTANCE_TYPE(W, Type)) return W;
  if (!GTK_IS_CONTAINER(W)) return nullptr;
  GtkWidget* found = nullptr;
  GList* kids = gtk_container_get_children(GTK_CONTAINER(W));
  for (GList* k = kids; k && !found; k = k->next) found = FindChild(GTK_WIDGET(k->data), Type);
  g_list_free(kids);
  return found;
}

class WindowDisplay : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = OpenTestDisplay(false); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override {
    Application.MainForm = nullptr;
    SetShowMessageHandler(nullptr);
    TakeShownMessages();
  }

  // Paints Control's own pixels into a fresh image and returns it.
  static std::unique_ptr<TBitmap> Snapshot(TWinControl& Control) {
    auto b = std::make_unique<TBitmap>(Control.Width, Control.Height);
    cairo_t* cr = cairo_create(b->Surface());
    Control.PaintTo(cr, {0, 0, Control.Width, Control.Height});
    cairo_destroy(cr);
    cairo_surface_flush(b->Surface());
    return b;
  }
};

TEST_F(WindowDisplay, GraphicsLayerShowsTextBeneathItsBlackPixels) {
  TForm form;
  TPanel panel;
  panel.SetParent(&form);
  panel.SetBounds(0, 0, 40, 30);
  panel.SetColor(clGray);
  TImage text, graphics, cursor_icon;
  for (TImage* i : {&text, &graphics}) {
    i->SetParent(&panel);
    i->SetBitmap(std::make_unique<TBitmap>(40, 30));
    i->SetBounds(0, 0, 40, 30);
  }
  text.Bitmap()->Canvas().Brush.Color = 0x800000;  // blue
  text.Bitmap()->Canvas().FillRect(0, 0, 40, 30);
  graphics.SetTransparent(true, clBlack);
  graphics.Bitmap()->Canvas().SetPixel(5, 6, clRed);
  graphics.Bitmap()->Canvas().SetPixel(7, 6, 0x010101);  // near black is not see-through

  struct Probe {
    int X, Y;
    TColor Expected;
  };
  auto check = [&](const char* what, std::initializer_list<Probe> probes) {
    auto shot = Snapshot(panel);
    for (const auto& p : probes)
      EXPECT_EQ(shot->Canvas().GetPixel(p.X, p.Y), p.Expected)
          << what << " at " << p.X << "," << p.Y;
  };
  check("graphics over text",
        {{5, 6, clRed}, {7, 6, 0x010101}, {6, 6, 0x800000}, {0, 0, 0x800000}});

  // A change after the first paint reaches the screen copy through Flush.
  graphics.Bitmap()->Canvas().SetPixel(6, 6, clLime);
  graphics.Flush();
  check("after a change", {{6, 6, clLime}, {5, 6, clRed}});

  graphics.Hide();
  check("hidden graphics", {{5, 6, 0x800000}, {6, 6, 0x800000}});

  // A label brought to the front lies above both layers, opaque.
  TLabel label;
  label.SetParent(&panel);
  label.SetAutoSize(false);
  label.SetBounds(20, 10, 5, 5);
  label.SetColor(clLime);
  label.SetCaption("");
  check("label above", {{22, 12, clLime}, {19, 12, 0x800000}});
  text.BringToFront();
  check("text layer brought to the front", {{22, 12, 0x800000}});
}

TEST_F(WindowDisplay, AutoSizedLabelMeasuresItsCaptionInItsFont) {
  TForm form;
  Application.MainForm = &form;
  TLabel cell;
  cell.SetParent(&form);
  TFont f;
  f.Name = "Monospace";
  f.SetPixelHeight(16);
  cell.SetFont(f);
  cell.SetCaption("_");
  // An explicit size stands: switching automatic sizing on does not measure.
  cell.SetBounds(0, 0, 9, 17);
  cell.SetAutoSize(true);
  form.ShowForm();
  Application.ProcessMessages();
  EXPECT_EQ(cell.Width, 9);
  EXPECT_EQ(cell.Height, 17);

  // A new font is measured once the label shows: one character cell, the
  // extent a glyph takes on a canvas in that font (the text layer's cell).
  TFont bigger = f;
  bigger.SetPixelHeight(24);
  cell.SetFont(bigger);
  TBitmap gauge(1, 1);
  gauge.Canvas().Font = bigger;
  const int w = gauge.Canvas().TextWidth("_"), h = gauge.Canvas().TextHeight("_");
  ASSERT_TRUE(PumpUntil([&] { return cell.Width == w && cell.Height == h; }))
      << cell.Width << "x" << cell.Height << " vs " << w << "x" << h;
  EXPECT_GT(w, 9);
  EXPECT_GT(h, 17);

  // The colour alone is no reason to measure again.
  cell.SetBounds(0, 0, 9, 17);
  cell.SetFontColor(clRed);
  Application.ProcessMessages();
  EXPECT_EQ(cell.Width, 9);
}

TEST_F(WindowDisplay, FormSizesItselfToItsChildrenAndLocks) {
  TForm form;
  TLabel a;
  TPanel p;
  a.SetParent(&form);
  a.SetAutoSize(false);
  a.SetBounds(0, 0, 50, 14);
  p.SetParent(&form);
  p.SetBounds(2, 18, 100, 40);
  form.SetAutoSize(true);
  EXPECT_EQ(form.Width, 102);
  EXPECT_EQ(form.Height, 58);
  p.SetBounds(2, 18, 300, 40);
  EXPECT_EQ(form.Width, 302);
  // A hidden child does not count.
  p.Hide();
  EXPECT_EQ(form.Width, 50);
  EXPECT_EQ(form.Height, 14);
  p.Show();
  form.SetConstraints({302, 302, 58, 58});
  EXPECT_EQ(form.Constraints().MaxWidth, 302);
  form.SetAutoSize(false);
  p.SetBounds(2, 18, 500, 40);
  EXPECT_EQ(form.Width, 302);
}

TEST_F(WindowDisplay, TimersTickInsideAModalMessageBox) {
  TForm form;
  Application.MainForm = &form;
  form.ShowForm();
  InstallMessageDialog();
  TTimer timer;
  timer.SetInterval(10);
  int ticks = 0;
  bool seen_dialog = false;
  std::string shown_text;
  timer.OnTimer = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &timer);
    ++ticks;
    // Close the box from inside its own loop after a few ticks.
    GList* tops = gtk_window_list_toplevels();
    for (GList* l = tops; l; l = l->next) {
      if (!GTK_IS_DIALOG(l->data) || !gtk_widget_get_visible(GTK_WIDGET(l->data))) continue;
      seen_dialog = true;
      GList* kids = gtk_container_get_children(
          GTK_CONTAINER(gtk_dialog_get_content_area(GTK_DIALOG(l->data))));
      for (GList* k = kids; k; k = k->next)
        if (GTK_IS_LABEL(k->data)) shown_text = gtk_label_get_text(GTK_LABEL(k->data));
      g_list_free(kids);
      if (ticks >= 3) gtk_dialog_response(GTK_DIALOG(l->data), GTK_RESPONSE_OK);
    }
    g_list_free(tops);
  };
  timer.SetEnabled(true);
  ShowMessage(FrameMessage({"Serial device symlink missing:", "", "x"}));
  timer.SetEnabled(false);
  EXPECT_TRUE(seen_dialog);
  EXPECT_GE(ticks, 3);
  EXPECT_EQ(shown_text, "\n      Serial device symlink missing:      \n\n      x      \n");
  EXPECT_TRUE(TakeShownMessages().empty()) << "shown in a real box, not recorded";
}

TEST_F(WindowDisplay, TimerStopsAndRestartsFromItsOwnTick) {
  TTimer timer;
  timer.SetInterval(5);
  int ticks = 0;
  timer.OnTimer = [&](TObject*) {
    if (++ticks == 2) timer.SetEnabled(false);
  };
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  ASSERT_TRUE(PumpUntil([&] { return !timer.Enabled(); }));
  EXPECT_EQ(ticks, 2);
  // Stopped: no further tick while events are handled for a while.
  int later = 0;
  TTimer witness;
  witness.SetInterval(5);
  witness.OnTimer = [&](TObject*) { ++later; };
  witness.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return later >= 5; }));
  EXPECT_EQ(ticks, 2);
  timer.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
}

// Each tick's time is the main loop pass that dispatched it: GLib gives every
// source of one pass the same time.
gint64 PassTime() {
  return g_source_get_time(g_main_current_source());
}

TEST_F(WindowDisplay, TimersWhoseIntervalsDivideTickInTheSamePass) {
  TTimer fast, slow;
  fast.SetInterval(15);
  slow.SetInterval(45);
  std::vector<gint64> fast_ticks, slow_ticks;
  fast.OnTimer = [&](TObject*) { fast_ticks.push_back(PassTime()); };
  slow.OnTimer = [&](TObject*) { slow_ticks.push_back(PassTime()); };
  const gint64 started = g_get_monotonic_time();
  fast.SetEnabled(true);
  // Started apart: the shared grid does not depend on starting together.
  g_usleep(7000);
  slow.SetEnabled(true);
  ASSERT_TRUE(PumpUntil([&] { return slow_ticks.size() >= 6; }));
  fast.SetEnabled(false);
  slow.SetEnabled(false);
  ASSERT_FALSE(fast_ticks.empty());
  EXPECT_GE(fast_ticks.front() - started, 15000) << "never sooner than one interval";
  for (gint64 t : slow_ticks)
    EXPECT_NE(std::find(fast_ticks.begin(), fast_ticks.end(), t), fast_ticks.end())
        << "the 45 ms tick at " << t << " woke the program on its own";
  // A late tick is not made up in a burst: one tick per interval at most.
  for (size_t i = 1; i < fast_ticks.size(); ++i)
    EXPECT_GT(fast_ticks[i] / 15000, fast_ticks[i - 1] / 15000) << "tick " << i;
}

TEST_F(WindowDisplay, RadioItemsTakeTheirMarkFromTheHandler) {
  TPopupMenu menu;
  TMenuItem colour("font colour");
  TMenuItem red("Red", true, 6), white("WHITE", true, 6), other("off", true, 9);
  TMenuItem plain("exit");
  menu.Add(&colour);
  menu.Add(&plain);
  colour.Add(&red);
  colour.Add(&white);
  colour.Add(&other);
  white.SetChecked(true);
  other.SetChecked(true);
  EXPECT_TRUE(white.Checked());
  EXPECT_TRUE(other.Checked()) << "another group";

  // Without a handler a click changes no mark, on screen or in the model.
  gtk_menu_item_activate(GTK_MENU_ITEM(red.Widget()));
  EXPECT_FALSE(red.Checked());
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(red.Widget())));
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(white.Widget())));

  // The group's handler sets the mark; the rest of the group loses it.
  std::vector<TObject*> senders;
  auto handler = [&](TObject* Sender) {
    senders.push_back(Sender);
    static_cast<TMenuItem*>(Sender)->SetChecked(true);
  };
  red.OnClick = handler;
  white.OnClick = handler;
  gtk_menu_item_activate(GTK_MENU_ITEM(red.Widget()));
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], &red);
  EXPECT_TRUE(red.Checked());
  EXPECT_FALSE(white.Checked());
  EXPECT_TRUE(other.Checked());
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(red.Widget())));
  EXPECT_FALSE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(white.Widget())));
  // Clicking the checked item keeps it checked.
  gtk_menu_item_activate(GTK_MENU_ITEM(red.Widget()));
  EXPECT_TRUE(red.Checked());
  EXPECT_TRUE(gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(red.Widget())));

  int clicks = 0;
  plain.OnClick = [&](TObject*) { ++clicks; };
  gtk_menu_item_activate(GTK_MENU_ITEM(plain.Widget()));
  EXPECT_EQ(clicks, 1);
  plain.SetVisible(false);
  EXPECT_FALSE(gtk_widget_get_visible(plain.Widget()));
}

TEST_F(WindowDisplay, PopupRunsItsHandlerThenOpensAtThePointer) {
  TForm form;
  Application.MainForm = &form;
  form.SetBounds(10, 10, 200, 100);
  form.ShowForm();
  TPopupMenu menu;
  TMenuItem a("CONNECT"), b("DISCONNECT");
  menu.Add(&a);
  menu.Add(&b);
  int popups = 0;
  menu.OnPopup = [&](TObject*) {
    ++popups;
    b.SetVisible(false);
  };
  menu.PopUp(40, 50);
  EXPECT_EQ(popups, 1);
  ASSERT_TRUE(PumpUntil([&] { return menu.IsOpen(); }));
  EXPECT_FALSE(gtk_widget_get_visible(b.Widget()));
  gtk_menu_shell_cancel(GTK_MENU_SHELL(gtk_widget_get_parent(a.Widget())));
  ASSERT_TRUE(PumpUntil([&] { return !menu.IsOpen(); }));
}

TEST_F(WindowDisplay, KeysReachTheFormOnceAndConsumedKeysTypeNothing) {
  TForm form;
  Application.MainForm = &form;
  form.SetBounds(10, 10, 200, 100);
  form.ShowForm();
  ASSERT_TRUE(PumpUntil([&] {
    GdkWindow* w = gtk_widget_get_window(form.Widget());
    return w && gdk_window_is_viewable(w);
  }));
  struct Event {
    char Kind;  // d(own), p(ress), u(p)
    int Code;
    TShiftState Shift;
  };
  std::vector<Event> events;
  form.OnKeyDown = [&](TObject*, uint16_t& Key, TShiftState Shift) {
    events.push_back({'d', Key, Shift});
    if (Key == VK_F1 + 9) Key = 0;  // F10 is consumed on key-down
  };
  form.OnKeyPress = [&](TObject*, char& Key) {
    events.push_back({'p', static_cast<uint8_t>(Key), 0});
  };
  form.OnKeyUp = [&](TObject*, uint16_t& Key, TShiftState Shift) {
    events.push_back({'u', Key, Shift});
  };
  GdkWindow* win = gtk_widget_get_window(form.Widget());
  struct Case {
    const char* What;
    guint Keyval;
    GdkModifierType Mods;
    std::vector<Event> Expected;
  };
  const Case cases[] = {
      {"letter", GDK_a, GdkModifierType(0), {{'d', 0x41, 0}, {'p', 'a', 0}, {'u', 0x41, 0}}},
      {"Ctrl+C", GDK_c, GDK_CONTROL_MASK, {{'d', 0x43, ssCtrl}, {'p', 3, 0}, {'u', 0x43, ssCtrl}}},
      {"Up", GDK_Up, GdkModifierType(0), {{'d', 38, 0}, {'u', 38, 0}}},
      {"Enter", GDK_Return, GdkModifierType(0), {{'d', 13, 0}, {'p', 13, 0}, {'u', 13, 0}}},
      {"F10 consumed", GDK_F10, GdkModifierType(0), {{'d', 121, 0}, {'u', 121, 0}}},
      {"Alt+L", GDK_l, GDK_MOD1_MASK, {{'d', 0x4C, ssAlt}, {'u', 0x4C, ssAlt}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    events.clear();
    ASSERT_TRUE(gdk_test_simulate_key(win, 5, 5, c.Keyval, c.Mods, GDK_KEY_PRESS));
    ASSERT_TRUE(gdk_test_simulate_key(win, 5, 5, c.Keyval, c.Mods, GDK_KEY_RELEASE));
    ASSERT_TRUE(
        PumpUntil([&] { return events.size() >= c.Expected.size() && events.back().Kind == 'u'; }));
    ASSERT_EQ(events.size(), c.Expected.size());
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].Kind, c.Expected[i].Kind) << i;
      EXPECT_EQ(events[i].Code, c.Expected[i].Code) << i;
      EXPECT_EQ(events[i].Shift, c.Expected[i].Shift) << i;
    }
  }
}

TEST_F(WindowDisplay, PointerEventsOverDisabledImagesReachThePanel) {
  TForm form;
  Application.MainForm = &form;
  form.SetBounds(10, 10, 200, 100);
  TPanel panel;
  panel.SetParent(&form);
  panel.SetBounds(2, 18, 100, 60);
  TImage image;
  image.SetParent(&panel);
  image.SetBitmap(std::make_unique<TBitmap>(100, 60));
  image.SetBounds(0, 0, 100, 60);
  image.SetEnabled(false);
  TLabel label;
  label.SetParent(&form);
  label.SetAutoSize(false);
  label.SetBounds(0, 0, 40, 14);
  int label_clicks = 0;
  label.OnClick = [&](TObject* Sender) {
    EXPECT_EQ(Sender, &label);
    ++label_clicks;
  };
  std::vector<std::pair<char, TPoint>> seen;
  panel.OnMouseDown = [&](TObject* Sender, TMouseButton B, TShiftState, int X, int Y) {
    EXPECT_EQ(Sender, &panel);
    EXPECT_EQ(B, TMouseButton::mbLeft);
    seen.push_back({'d', {X, Y}});
  };
  panel.OnMouseUp = [&](TObject*, TMouseButton, TShiftState, int X, int Y) {
    seen.push_back({'u', {X, Y}});
  };
  form.ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(panel.Widget()); }));
  GdkWindow* pw = gtk_widget_get_window(panel.Widget());
  SendButton(pw, 15, 25, GDK_BUTTON_PRESS, 0);
  SendButton(pw, 15, 25, GDK_BUTTON_RELEASE, GDK_BUTTON1_MASK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].first, 'd');
  EXPECT_EQ(seen[0].second.X, 15);
  EXPECT_EQ(seen[0].second.Y, 25);
  EXPECT_EQ(seen[1].first, 'u');

  GdkWindow* fw = gtk_widget_get_window(form.Container());
  SendButton(fw, 5, 5, GDK_BUTTON_PRESS, 0);
  SendButton(fw, 5, 5, GDK_BUTTON_RELEASE, GDK_BUTTON1_MASK);
  EXPECT_EQ(label_clicks, 1);
  // Pressed on the label and released elsewhere is no click.
  SendButton(fw, 5, 5, GDK_BUTTON_PRESS, 0);
  SendButton(fw, 60, 5, GDK_BUTTON_RELEASE, GDK_BUTTON1_MASK);
  EXPECT_EQ(label_clicks, 1);
  EXPECT_EQ(seen.size(), 2u) << "a click on the form's label is not the panel's";
}

TEST_F(WindowDisplay, InputQueryGivesTheEditedTextOnOk) {
  std::string value = "/dev/tty";
  {
    std::string preset, title;
    DialogDriver ok([&](GtkDialog* d) {
      GtkWidget* entry = FindChild(GTK_WIDGET(d), GTK_TYPE_ENTRY);
      ASSERT_NE(entry, nullptr);
      if (preset.empty()) preset = gtk_entry_get_text(GTK_ENTRY(entry));
      title = gtk_window_get_title(GTK_WINDOW(d));
      gtk_entry_set_text(GTK_ENTRY(entry), "ttyUSB0 : 9600");
      gtk_dialog_response(d, GTK_RESPONSE_OK);
    });
    EXPECT_TRUE(InputQuery("CONNECT", "Enter port name (/dev/ttyXXXn)   [ : baud rate ]", value));
    EXPECT_EQ(preset, "/dev/tty");
    EXPECT_EQ(title, "CONNECT");
    EXPECT_EQ(value, "ttyUSB0 : 9600");
  }
  {
    DialogDriver cancel([&](GtkDialog* d) {
      GtkWidget* entry = FindChild(GTK_WIDGET(d), GTK_TYPE_ENTRY);
      gtk_entry_set_text(GTK_ENTRY(entry), "changed");
      gtk_dialog_response(d, GTK_RESPONSE_CANCEL);
    });
    EXPECT_FALSE(InputQuery("CONNECT", "p", value));
    EXPECT_EQ(value, "ttyUSB0 : 9600") << "Cancel leaves the value alone";
  }
}

TEST_F(WindowDisplay, FontDialogHandsBackTheChosenFont) {
  TFontDialog dialog;
  dialog.Font.Name = "Monospace";
  dialog.Font.Size = 12;
  {
    DialogDriver pick([&](GtkDialog* d) {
      gtk_font_selection_dialog_set_font_name(GTK_FONT_SELECTION_DIALOG(d), "Monospace Bold 20");
      gtk_dialog_response(d, GTK_RESPONSE_OK);
    });
    ASSERT_TRUE(dialog.Execute());
    EXPECT_EQ(dialog.Font.Name, "Monospace");
    EXPECT_EQ(dialog.Font.Size, 20);
    EXPECT_EQ(dialog.Font.Style, fsBold);
  }
  {
    DialogDriver cancel([&](GtkDialog* d) { gtk_dialog_response(d, GTK_RESPONSE_CANCEL); });
    EXPECT_FALSE(dialog.Execute());
    EXPECT_EQ(dialog.Font.Size, 20);
  }
}

TEST_F(WindowDisplay, SaveDialogStartsInItsFolderAndAddsTheDefaultExtension) {
  char tmpl[] = "/tmp/vistrel-dialog-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  TSaveDialog dialog;
  dialog.InitialDir = dir + "/";
  dialog.DefaultExt = ".txt";
  std::string folder_seen;
  DialogDriver pick([&](GtkDialog* d) {
    if (gchar* f = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(d))) {
      folder_seen = f;
      g_free(f);
    }
    gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(d), "capture");
    gtk_dialog_response(d, GTK_RESPONSE_ACCEPT);
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(folder_seen, dir);
  EXPECT_EQ(dialog.FileName, dir + "/capture.txt");
  rmdir(tmpl);
}

// A file chosen in a dialog with ofDontAddToRecent stays out of the desktop's
// recently used files: once the recent manager has taken the choice and its
// "changed" signal has run (the list is written, or not, by then), the file
// of that list is as it was. The manager signals a change a quarter of a
// second after it, so an earlier dialog's file may be signalled after this
// dialog has closed and before the choice is taken: only an emission with
// the choice in the manager counts.
TEST_F(WindowDisplay, OpenDialogLeavesTheRecentlyUsedFilesAlone) {
  // The list lives in the user's data folder; only the Xvfb script points it
  // at a scratch home.
  if (!std::getenv("VISTREL_DISPLAY_TESTS")) GTEST_SKIP() << "needs the scratch home of window_unit_test.sh";
  const std::filesystem::path data = g_get_user_data_dir();
  std::filesystem::create_directories(data);
  const std::filesystem::path xbel = data / "recently-used.xbel";
  std::filesystem::remove(xbel);

  char tmpl[] = "/tmp/vistrel-recent-XXXXXX";
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string chosen = std::string(tmpl) + "/paste.txt";
  std::ofstream(chosen) << "10 PRINT\n";

  struct Taken {
    std::string Uri;
    bool Signalled = false;  // "changed" has run with the choice in the manager
  } taken;
  gchar* uri = g_filename_to_uri(chosen.c_str(), nullptr, nullptr);
  taken.Uri = uri;
  g_free(uri);
  auto on_changed = +[](GtkRecentManager* M, gpointer T) {
    auto* t = static_cast<Taken*>(T);
    if (gtk_recent_manager_has_item(M, t->Uri.c_str())) t->Signalled = true;
  };
  // Runs after the class handler that writes the list; disconnected however
  // the test ends.
  GtkRecentManager* recent = gtk_recent_manager_get_default();
  struct Connection {
    GtkRecentManager* Manager;
    gulong Id;
    ~Connection() { g_signal_handler_disconnect(Manager, Id); }
  } connection{recent, g_signal_connect(recent, "changed", G_CALLBACK(on_changed), &taken)};
  TOpenDialog dialog;
  dialog.Options = ofReadOnly | ofFileMustExist | ofDontAddToRecent;
  dialog.InitialDir = tmpl;
  DialogDriver pick([&](GtkDialog* d) {
    GtkFileChooser* fc = GTK_FILE_CHOOSER(d);
    gchar* now = gtk_file_chooser_get_filename(fc);
    const bool selected = now && chosen == now;
    g_free(now);
    if (!selected) {
      gtk_file_chooser_set_filename(fc, chosen.c_str());
      return;
    }
    // The Open button, as the user clicks it.
    gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(d, GTK_RESPONSE_ACCEPT)));
  });
  ASSERT_TRUE(dialog.Execute());
  EXPECT_EQ(dialog.FileName, chosen);
  EXPECT_TRUE(PumpUntil([&] { return taken.Signalled; }))
      << "the recent manager never took the choice (the chooser no longer adds: the guard can go)";
  EXPECT_FALSE(std::filesystem::exists(xbel)) << "the recently used files were written";
  std::filesystem::remove_all(tmpl);
}

TEST_F(WindowDisplay, ClipboardRoundTripAndPointerPosition) {
  SetClipboardAsText("10 PRINT \"HI\"\r\n20 GOTO 10\n");
  EXPECT_EQ(ClipboardAsText(), "10 PRINT \"HI\"\r\n20 GOTO 10\n");
  ServerInput input;
  // Moved to where it is not, so that the check can fail.
  GdkDisplay* display = gdk_display_get_default();
  gint x = 0, y = 0;
  gdk_display_get_pointer(display, nullptr, &x, &y, nullptr);
  const gint to_x = x == 123 ? 321 : 123;
  gdk_display_warp_pointer(display, gdk_screen_get_default(), to_x, 45);
  ASSERT_TRUE(PumpUntil([&] { return MouseCursorPos().X == to_x; }));
  EXPECT_EQ(MouseCursorPos().Y, 45);
}

TEST_F(WindowDisplay, KeyStateFollowsShiftAndCapsLock) {
  if (!ServerInput::Available()) GTEST_SKIP() << "no xdotool";
  ServerInput input;
  auto run = [&](const char* args) { ASSERT_TRUE(input.Run(args)) << "xdotool " << args; };
  EXPECT_GE(GetKeyState(VK_SHIFT), 0);
  run("keydown Shift_L");
  EXPECT_TRUE(PumpUntil([] { return GetKeyState(VK_SHIFT) < 0; }));
  run("keyup Shift_L");
  EXPECT_TRUE(PumpUntil([] { return GetKeyState(VK_SHIFT) >= 0; }));

  const bool locked = (GetKeyState(VK_CAPITAL) & 1) != 0;
  run("key Caps_Lock");
  EXPECT_TRUE(PumpUntil([&] { return ((GetKeyState(VK_CAPITAL) & 1) != 0) != locked; }));
  run("key Caps_Lock");
  EXPECT_TRUE(PumpUntil([&] { return ((GetKeyState(VK_CAPITAL) & 1) != 0) == locked; }));
}

}  // namespace
}  // namespace vistrel
