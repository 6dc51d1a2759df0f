// Painting of images on a real X display: what the screen shows after a
// change is read back from the window itself. Skipped without DISPLAY; the
// e2e script window_unit_test.sh runs them under a private Xvfb.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>

#include "display_fixture.h"
#include "platform/forms.h"

namespace vistrel {
namespace {

// The colours of a window's pixels, read from the X server.
class WindowPixels {
 public:
  explicit WindowPixels(GdkWindow* Window) {
    int w = 0, h = 0;
    gdk_drawable_get_size(Window, &w, &h);
    pixbuf_ = gdk_pixbuf_get_from_drawable(nullptr, Window, gdk_drawable_get_colormap(Window), 0, 0,
                                           0, 0, w, h);
  }
  ~WindowPixels() {
    if (pixbuf_) g_object_unref(pixbuf_);
  }
  WindowPixels(const WindowPixels&) = delete;
  WindowPixels& operator=(const WindowPixels&) = delete;

  bool Valid() const { return pixbuf_ != nullptr; }
  TColor At(int X, int Y) const {
    const guchar* p = gdk_pixbuf_get_pixels(pixbuf_) + Y * gdk_pixbuf_get_rowstride(pixbuf_) +
                      X * gdk_pixbuf_get_n_channels(pixbuf_);
    return static_cast<TColor>(p[0] | (p[1] << 8) | (p[2] << 16));
  }

 private:
  GdkPixbuf* pixbuf_ = nullptr;
};

class WindowDisplayPaint : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = OpenTestDisplay(false); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override { Application.MainForm = nullptr; }

  // Runs the flush step and the window's repaints, as the event loop does
  // after a handler, and returns once the server has them.
  static void FlushAndPaint() {
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    Application.FlushNow();
    gdk_window_process_all_updates();
    gdk_flush();
  }

  // Paints until Done() holds for the window's pixels or the deadline passes.
  static bool PaintUntil(GdkWindow* Window, const std::function<bool(const WindowPixels&)>& Done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
      FlushAndPaint();
      WindowPixels px(Window);
      if (px.Valid() && Done(px)) return true;
      if (std::chrono::steady_clock::now() > end) return false;
      g_usleep(2000);
    }
  }
};

constexpr TColor kBlue = 0x800000;
constexpr TColor kGreen = 0x008000;
constexpr TColor kYellow = 0x00FFFF;

TEST_F(WindowDisplayPaint, ChangedRectanglesReachTheWindowAndTheRestStays) {
  TForm form;
  Application.MainForm = &form;
  form.SetBounds(20, 20, 120, 80);
  TPanel panel;
  panel.SetParent(&form);
  panel.SetBounds(0, 0, 100, 60);
  panel.SetColor(clGray);
  panel.SetDoubleBuffered(true);
  TImage text, graphics;
  for (TImage* i : {&text, &graphics}) {
    i->SetParent(&panel);
    i->SetBitmap(std::make_unique<TBitmap>(100, 60));
    i->SetBounds(0, 0, 100, 60);
  }
  TCanvas& tc = text.Bitmap()->Canvas();
  tc.Brush.Color = kBlue;
  tc.FillRect(0, 0, 100, 60);
  graphics.SetTransparent(true, clBlack);
  TCanvas& gc = graphics.Bitmap()->Canvas();
  gc.Brush.Color = clRed;
  gc.FillRect(10, 10, 20, 20);

  form.ShowForm();
  ASSERT_TRUE(PumpUntil([&] { return gtk_widget_get_realized(panel.Widget()); }));
  GdkWindow* win = gtk_widget_get_window(panel.Widget());
  ASSERT_TRUE(PaintUntil(win, [](const WindowPixels& p) {
    return p.At(50, 30) == kBlue && p.At(15, 15) == clRed;
  })) << "first paint";

  // A change of the text layer under the graphics and one of the graphics
  // layer itself, including a pixel turned see-through.
  tc.Brush.Color = kGreen;
  tc.FillRect(12, 12, 60, 40);
  gc.Brush.Color = clLime;
  gc.FillRect(11, 11, 13, 13);
  gc.SetPixel(18, 18, clBlack);
  ASSERT_TRUE(PaintUntil(win, [](const WindowPixels& p) { return p.At(50, 30) == kGreen; }))
      << "the text layer's change did not reach the window";
  {
    WindowPixels p(win);
    EXPECT_EQ(p.At(11, 11), clLime);
    EXPECT_EQ(p.At(10, 10), clRed);
    EXPECT_EQ(p.At(15, 15), clRed) << "graphics stay above the changed text";
    EXPECT_EQ(p.At(18, 18), kGreen) << "a pixel turned black shows the text beneath";
    EXPECT_EQ(p.At(5, 5), kBlue);
    EXPECT_EQ(p.At(70, 50), kBlue);
    EXPECT_EQ(p.At(60, 40), kBlue) << "right and bottom edges of the fill are exclusive";
  }

  // Pixels written without being marked as changed do not travel: only the
  // marked rectangle is sent, also when the whole window is repainted.
  text.Bitmap()->ScanLine(50)[80] = ColorToPixel(clWhite);
  tc.Brush.Color = kYellow;
  tc.FillRect(0, 0, 4, 4);
  ASSERT_TRUE(PaintUntil(win, [](const WindowPixels& p) { return p.At(2, 2) == kYellow; }));
  gdk_window_invalidate_rect(win, nullptr, FALSE);
  FlushAndPaint();
  {
    WindowPixels p(win);
    EXPECT_EQ(p.At(80, 50), kBlue);
    EXPECT_EQ(p.At(4, 4), kBlue);
    EXPECT_EQ(p.At(50, 30), kGreen);
    EXPECT_EQ(p.At(15, 15), clRed);
  }

  // Hiding the graphics layer shows the text layer alone.
  graphics.Hide();
  ASSERT_TRUE(PaintUntil(win, [](const WindowPixels& p) { return p.At(15, 15) == kGreen; }));
  EXPECT_EQ(WindowPixels(win).At(12, 12), kGreen);
  EXPECT_EQ(WindowPixels(win).At(11, 11), kBlue);
}

// What a timer's tick changes reaches the window by the time the tick
// returns, and from a loop run inside the tick's handler before that loop
// sleeps; windowed children keep their own pixels; a control painting
// without an off-screen buffer shows the change as well.
TEST_F(WindowDisplayPaint, ATickShowsWhatItChangedWhenItEndsOrItsHandlerWaits) {
  TForm form;
  Application.MainForm = &form;
  form.SetBounds(20, 20, 160, 80);
  form.SetColor(kBlue);
  TPanel child, direct;
  child.SetParent(&form);
  child.SetBounds(0, 0, 40, 40);
  child.SetColor(kYellow);
  direct.SetParent(&form);
  direct.SetBounds(100, 40, 50, 30);
  direct.SetColor(kBlue);
  direct.SetDoubleBuffered(false);
  TLabel over_child, in_loop, unbuffered;
  struct Case {
    TLabel* Label;
    TWinControl* Parent;
    TRect Bounds;
  };
  const Case cases[] = {{&over_child, &form, {20, 10, 80, 30}},
                        {&in_loop, &form, {20, 50, 80, 70}},
                        {&unbuffered, &direct, {10, 5, 40, 25}}};
  for (const Case& k : cases) {
    k.Label->SetParent(k.Parent);
    k.Label->SetAutoSize(false);
    k.Label->SetBounds(k.Bounds.Left, k.Bounds.Top, k.Bounds.Right - k.Bounds.Left,
                       k.Bounds.Bottom - k.Bounds.Top);
    k.Label->SetColor(kGreen);
  }
  form.ShowForm();
  GdkWindow* win = gtk_widget_get_window(form.Container());
  GdkWindow* direct_win = gtk_widget_get_window(direct.Container());
  ASSERT_TRUE(PaintUntil(win, [](const WindowPixels& p) {
    return p.At(60, 20) == kGreen && p.At(60, 60) == kGreen && p.At(30, 20) == kYellow;
  }));
  ASSERT_TRUE(PaintUntil(direct_win, [](const WindowPixels& p) { return p.At(20, 10) == kGreen; }));

  TTimer timer;
  timer.SetInterval(15);
  int ticks = 0;
  TColor seen_in_loop = clBlack;
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    if (ticks == 1) {
      over_child.SetColor(clRed);
      unbuffered.SetColor(clRed);
    } else if (ticks == 2) {
      in_loop.SetColor(clRed);
      // One pass, as a modal box runs them, for something that is no tick.
      g_idle_add([](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr);
      g_main_context_iteration(nullptr, TRUE);
      gdk_flush();
      seen_in_loop = WindowPixels(win).At(60, 60);
    }
  };
  timer.SetEnabled(true);
  // No pass of the main loop after the tick's own.
  const auto end = g_get_monotonic_time() + 5'000'000;
  while (ticks < 1 && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  ASSERT_EQ(ticks, 1);
  gdk_flush();
  {
    WindowPixels p(win);
    EXPECT_EQ(p.At(60, 20), clRed);
    EXPECT_EQ(p.At(30, 20), kYellow) << "painted over a child window";
    EXPECT_EQ(p.At(10, 10), kYellow);
  }
  EXPECT_EQ(WindowPixels(direct_win).At(20, 10), clRed);
  while (ticks < 2 && g_get_monotonic_time() < end) g_main_context_iteration(nullptr, TRUE);
  timer.SetEnabled(false);
  ASSERT_EQ(ticks, 2);
  EXPECT_EQ(seen_in_loop, clRed);
}

}  // namespace
}  // namespace vistrel
