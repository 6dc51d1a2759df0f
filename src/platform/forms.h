#pragma once
// Our small window library on GTK 2: the application object, forms, panels,
// labels, images, the frame shape, the memo and timers. Only what the program
// calls is here.
//
// Two kinds of control, as in the toolkits this layout was designed with:
// - windowed controls (TWinControl: the form, panels, the memo) are real GTK
//   widgets placed at absolute positions inside their parent (GtkFixed);
// - graphic controls (TGraphicControl: labels, images, shapes) have no widget;
//   their parent paints them in its expose handler, bottom to top in z-order,
//   before its windowed children, and pointer events over them reach the
//   parent's mouse handlers.
// Everything here runs on the window thread. Bounds are the public fields of
// TControl; change them through SetBounds/SetLeft/... so the screen follows.
#include <cairo.h>

#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/types.h"
#include "platform/controls.h"
#include "platform/graphics.h"
#include "platform/keys.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkDrawable GdkPixmap;
typedef struct _GdkGC GdkGC;

namespace vistrel {

// Base of everything that can be the Sender of an event.
class TObject {
 public:
  virtual ~TObject() = default;
};

using TNotifyEvent = std::function<void(TObject* Sender)>;
enum class TMouseButton { mbLeft, mbRight, mbMiddle, mbExtra1, mbExtra2 };
using TMouseEvent =
    std::function<void(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y)>;
using TMouseMoveEvent = std::function<void(TObject* Sender, TShiftState Shift, int X, int Y)>;
using TKeyEvent = std::function<void(TObject* Sender, uint16_t& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
using TMouseWheelEvent = std::function<void(TObject* Sender, TShiftState Shift, int WheelDelta,
                                            TPoint MousePos, bool& Handled)>;

constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clGray = 0x808080;
constexpr TColor clLime = 0x00FF00;

class TWinControl;

// What every control of the window adds to the headless base.
class TVisualControl : public TControl, public TObject {
 public:
  TVisualControl() = default;
  TVisualControl(const TVisualControl&) = delete;
  TVisualControl& operator=(const TVisualControl&) = delete;
  ~TVisualControl() override;

  TWinControl* Parent() const { return parent_; }
  // Puts the control into Parent, on top of its siblings of the same kind.
  void SetParent(TWinControl* Parent);

  void SetBounds(int L, int T, int W, int H);
  void SetLeft(int L) { SetBounds(L, Top, Width, Height); }
  void SetTop(int T) { SetBounds(Left, T, Width, Height); }
  void SetWidth(int W) { SetBounds(Left, Top, W, Height); }
  void SetHeight(int H) { SetBounds(Left, Top, Width, H); }
  TRect BoundsRect() const { return {Left, Top, Left + Width, Top + Height}; }

  // A disabled control takes no pointer input: events pass to its parent.
  bool Enabled() const { return enabled_; }
  virtual void SetEnabled(bool E);

  TColor Color() const { return color_; }
  virtual void SetColor(TColor C);

  std::string Hint;  // shown on hover while ShowHint is on
  bool ShowHint = true;
  int BorderSpacingAround = 0;  // room kept round the control by an auto-sizing parent

  void BringToFront();
  void SendToBack();

  // Screen position <-> this control's own pixels.
  TPoint ScreenToClient(TPoint P) const;
  TPoint ClientToScreen(TPoint P) const;

  void Invalidate() override;

  TNotifyEvent OnClick;
  TNotifyEvent OnDblClick;
  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TMouseMoveEvent OnMouseMove;

  // True while the control and all its parents are visible.
  bool Showing() const;

 protected:
  void VisibleChanged() override;
  // The bounds changed from Old; windowed controls move their widget.
  virtual void BoundsChanged(const TRect& Old);
  virtual bool IsWindowed() const { return false; }
  // Walks to the parent that owns a widget and returns the control's offset
  // inside that widget (graphic controls are painted in their parent).
  TPoint OffsetInWidget(GtkWidget** Widget) const;

  TWinControl* parent_ = nullptr;
  bool enabled_ = true;
  TColor color_ = clSilver;

  friend class TWinControl;
};

// A control painted by its parent.
class TGraphicControl : public TVisualControl {
 public:
  // Paints the control; cr has its origin at the control's top-left corner
  // and is clipped to the area being repainted.
  virtual void Paint(cairo_t* cr) = 0;
  // Brings pending changes to the screen (images: the bitmap's changed rect).
  virtual void Flush() {}
  // Automatic sizing that waits for the next layout pass.
  virtual void LayoutPass() {}
};

class TWinControl : public TVisualControl {
 public:
  // Widget is the widget to place in the parent; Container the GtkFixed that
  // holds this control's children and on which it paints (both may be one).
  TWinControl(GtkWidget* Widget, GtkWidget* Container);
  ~TWinControl() override;

  GtkWidget* Widget() const { return widget_; }
  GtkWidget* Container() const { return container_; }

  void SetColor(TColor C) override;
  void SetEnabled(bool E) override;

  // Shrink-wraps the control round its visible children.
  bool AutoSize() const { return auto_size_; }
  void SetAutoSize(bool A);

  // Painting through an off-screen buffer (on) or straight to the screen.
  bool DoubleBuffered() const;
  void SetDoubleBuffered(bool D);

  const std::vector<TVisualControl*>& Controls() const { return controls_; }

  // Repaints a rectangle of this control's own pixels.
  void InvalidateRect(const TRect& R);

  // Runs Flush and LayoutPass of every graphic control below this one.
  void FlushTree();
  void LayoutTree();

  // Recomputes the size when AutoSize is on; called when a child changes.
  virtual void AdjustSize();

  // Paints Area of this control's own pixels onto cr (origin at the
  // control's top-left): its background, then its graphic controls bottom to
  // top. Windowed children are not included. The expose handler uses it; so
  // can a test, onto an image surface.
  void PaintTo(cairo_t* cr, const TRect& Area);

 protected:
  bool IsWindowed() const override { return true; }
  void BoundsChanged(const TRect& Old) override;
  void VisibleChanged() override;
  // The client size the widget should request (the form sizes its window).
  virtual void ApplySize();

  // Runs Step on every graphic control below this one.
  void ForEachGraphic(void (TGraphicControl::*Step)());

  // Pointer events that reached this control's own window.
  virtual void HandleButton(int Type, int Button, unsigned State, int X, int Y);
  void HandleMotion(unsigned State, int X, int Y);
  TGraphicControl* GraphicAt(int X, int Y, bool NeedEnabled) const;
  bool QueryTooltip(int X, int Y, std::string& Text, TRect& Area);

  GtkWidget* widget_;
  GtkWidget* container_;
  std::vector<TVisualControl*> controls_;
  bool auto_size_ = false;
  TGraphicControl* pressed_ = nullptr;

 private:
  friend void PaintQueuedInTick();
  // Paints the rectangles Parts of this control's window now, through an
  // off-screen copy kept on the X server for the next time.
  void PaintNow(const std::vector<TRect>& Parts);
  GdkPixmap* back_ = nullptr;
  cairo_t* back_cr_ = nullptr;  // drawing on back_, made once: making one costs more than painting
  GdkGC* back_gc_ = nullptr;
  TPoint back_size_;

  friend class TVisualControl;
  friend struct WinControlSignals;
};

// A container with a background colour.
class TPanel : public TWinControl {
 public:
  TPanel();

 private:
  explicit TPanel(GtkWidget* Fixed);
};

enum class TAlignment { taLeftJustify, taCenter };

class TLabel : public TGraphicControl {
 public:
  TLabel();
  const std::string& Caption() const { return caption_; }
  // CR, LF and CR LF break the caption into lines.
  void SetCaption(const std::string& C);
  const TFont& Font() const { return font_; }
  // A change of name, size or style remeasures an auto-sized label at the
  // next layout pass; the colour repaints only.
  void SetFont(const TFont& F);
  void SetFontColor(TColor C);
  void SetFontSize(int Size);
  void SetFontName(const std::string& Name);
  bool AutoSize() const { return auto_size_; }
  // Switching automatic sizing on does not measure by itself: a label keeps
  // the size it was given until its caption or font changes.
  void SetAutoSize(bool A);
  TAlignment Alignment = TAlignment::taLeftJustify;

  // Measures the caption now: the size the label takes when auto-sized.
  TPoint MeasureCaption();

  void Paint(cairo_t* cr) override;
  void LayoutPass() override;

 protected:
  void BoundsChanged(const TRect& Old) override;

 private:
  void Changed(bool Remeasure);
  std::string caption_;
  TFont font_;
  bool auto_size_ = true;
  bool measure_pending_ = false;
  // Only its canvas is used: it keeps the caption shaped between measuring
  // and drawing.
  TBitmap text_{1, 1};
};

class TImage : public TGraphicControl {
 public:
  TImage() = default;
  ~TImage() override;
  // The picture's bitmap; an image without one shows nothing.
  TBitmap* Bitmap() const { return bitmap_.get(); }
  // Gives the image a new bitmap (the old one is freed); with AutoSize the
  // image takes its size.
  void SetBitmap(std::unique_ptr<TBitmap> B);
  bool AutoSize = false;
  // Pixels of TransparentColor show what lies beneath.
  bool Transparent() const { return transparent_; }
  void SetTransparent(bool T, TColor TransparentColor = clBlack);

  // Brings the bitmap up to date before it is read for the screen (the text
  // layer is drawn lazily).
  std::function<void()> OnBeforePaint;

  void Invalidate() override;
  void Paint(cairo_t* cr) override;
  void Flush() override;

 private:
  void UpdateKeyed(const TRect& R);
  // Sends the bitmap's rectangle R to the screen's copy (through keyed_ when
  // transparent).
  void Upload(const TRect& R);
  // Brings the bitmap up to date, uploads what changed and repaints it.
  void TakeChanges();
  // Makes the copy of the picture that paints onto Target, whole on creation.
  void EnsureScreenCopy(cairo_surface_t* Target);
  void DropCopies();
  std::unique_ptr<TBitmap> bitmap_;
  bool transparent_ = false;
  TColor transparent_color_ = clBlack;
  cairo_surface_t* keyed_ = nullptr;  // ARGB copy with the transparent colour see-through
  // The picture as the screen shows it, kept where it is painted (a pixmap
  // on the X server): a paint is then a copy on the server, and only changed
  // rectangles cross the connection.
  cairo_surface_t* screen_copy_ = nullptr;
  TPoint copy_size_;
};

class TShape : public TGraphicControl {
 public:
  TPen Pen{clBlack, 1};
  TColor BrushColor = clWhite;
  void SetPenColor(TColor C);
  void Paint(cairo_t* cr) override;
};

class TMemo : public TWinControl {
 public:
  TMemo();
  void Clear();
  void AddLine(const std::string& Line);
  std::string Text() const;
  void SetText(const std::string& T);
  int LineCount() const;
  void SetFont(const TFont& F);
  const TFont& Font() const { return font_; }
  void SetColor(TColor C) override;
  void SetHint(const std::string& H);
  void SetFocus();

 private:
  TFont font_;
};

class TTimer : public TObject {
 public:
  TTimer() = default;
  TTimer(const TTimer&) = delete;
  TTimer& operator=(const TTimer&) = delete;
  ~TTimer() override;
  uint32_t Interval() const { return interval_; }
  void SetInterval(uint32_t Ms);
  bool Enabled() const { return source_ != 0 || enabled_; }
  void SetEnabled(bool E);
  TNotifyEvent OnTimer;

  // From OnTimer, when the tick found nothing to do. The tick then does not
  // count as the program doing something (which would wake other dozing
  // timers), and this timer skips its ticks in the next Ms milliseconds:
  // it ticks again at its first tick at or after that time, or at its next
  // tick after the program does something first (an X event, another
  // timer's tick that did not doze, WakeFd becoming readable or hanging up).
  // Doze(0) skips nothing.
  static constexpr uint32_t UntilWoken = UINT32_MAX;
  void Doze(uint32_t Ms, int WakeFd = -1);
  // From OnTimer: the WakeFd of the doze this tick ends was in the main
  // loop's last wait and had nothing to read, so a read now would find
  // nothing either (what comes after the wait wakes the next tick).
  bool WakeFdQuiet() const { return in_tick_ && wake_fd_quiet_; }

  // A tick may come up to Ms late: the timer wakes the program for it only
  // then, and ticks in any pass of the main loop from its time on. A timer
  // with a long interval thus rides the passes another timer makes anyway
  // instead of waking an idle program on its own. 0 (the default): on time.
  void SetSlack(uint32_t Ms);

 private:
  friend struct TTimerSource;
  void Restart();
  static int Tick(void* Self);
  uint32_t interval_ = 1000;
  uint32_t slack_ = 0;
  bool enabled_ = false;
  unsigned source_ = 0;
  // What the handler of the running tick asked for; meaningful only then.
  bool in_tick_ = false;
  bool wake_fd_quiet_ = false;
  bool doze_ = false;
  uint32_t doze_ms_ = 0;
  int doze_fd_ = -1;
};

enum class TWindowState { wsNormal, wsMinimized };
enum class TPosition { poDesigned, poScreenCenter };

struct TSizeConstraints {
  int MinWidth = 0, MaxWidth = 0, MinHeight = 0, MaxHeight = 0;  // 0 = no limit
};

class TPopupMenu;

class TForm : public TWinControl {
 public:
  TForm();
  ~TForm() override;

  const std::string& Caption() const { return caption_; }
  void SetCaption(const std::string& C);

  TWindowState WindowState() const;
  void SetWindowState(TWindowState S);
  void SetPosition(TPosition P);

  const TSizeConstraints& Constraints() const { return constraints_; }
  void SetConstraints(const TSizeConstraints& C);

  // The window's context menu, opened by the right button; nullptr detaches.
  TPopupMenu* PopupMenu = nullptr;

  // The form sees every key before the control that has the focus.
  TKeyEvent OnKeyDown;
  TKeyEvent OnKeyUp;
  TKeyPressEvent OnKeyPress;
  TMouseWheelEvent OnMouseWheel;
  TNotifyEvent OnDestroy;

  // Maps the window (as its state asks). Closing ends the application's run
  // when this is the main form.
  void ShowForm();
  void Close();
  // Runs OnDestroy once; the application calls it after its run ends.
  void DoDestroy();

  // The work area of the monitor that shows the window, in screen pixels.
  TRect MonitorWorkarea() const;
  // Where the window's client area is on the screen.
  TPoint ScreenOrigin() const;

  // Feeds one key event as the toolkit would (tests and the GTK handler).
  // Returns true when the key was used up by the form. The GTK handler passes
  // on a release only when the press of that key reached this form too: a
  // key pressed in the popup menu, a dialog or another window and released
  // over this one is no key-up here.
  bool KeyDownEvent(uint16_t Vk, TShiftState Shift, int Typed);
  void KeyUpEvent(uint16_t Vk, TShiftState Shift);

 protected:
  void ApplySize() override;
  void BoundsChanged(const TRect& Old) override;
  void VisibleChanged() override;

 private:
  void ApplyGeometry();
  std::string caption_;
  TSizeConstraints constraints_;
  bool minimized_request_ = false;
  bool destroyed_ = false;
  bool shown_ = false;
  // X key codes whose press this form received and whose release it has not.
  std::bitset<256> keys_down_;
  friend struct FormSignals;
  friend class TVisualControl;
};

// The application object: start, run, title, pending events, and the
// activate/deactivate events of the whole application (it is active while
// one of its windows has the keyboard focus).
class TApplication {
 public:
  // Initialises GTK; false when no display can be opened.
  bool Initialize(int* argc, char*** argv);
  bool Initialized() const { return initialized_; }
  // Runs the event loop until the main form closes.
  void Run();
  void Terminate();
  bool Terminated() const { return terminated_; }
  // Handles every pending window event, then the layout pass.
  void ProcessMessages();

  std::string Title() const { return title_; }
  void SetTitle(const std::string& T);

  TForm* MainForm = nullptr;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  bool Active() const { return active_; }

  // Asks for a pass that pushes changed bitmaps to the screen and sizes
  // auto-sized labels, once the pending events are handled.
  void RequestFlush();
  void FlushNow();

  // Called when a toplevel's focus changed; works out the application's.
  void FocusChanged();

 private:
  bool initialized_ = false;
  bool terminated_ = false;
  bool running_ = false;
  bool active_ = false;
  bool flush_pending_ = false;
  bool focus_check_pending_ = false;
  std::string title_;
};

extern TApplication Application;

// Captions, hints and message texts: CR, LF and CR LF each end a line; the
// result uses LF only.
std::string LineBreaksToLF(const std::string& Text);

// The pointer position on the screen.
TPoint MouseCursorPos();

// Key state as the toolkit reports it: negative while the key is down; for
// the lock keys bit 0 is set while the lock is on. Knows VK_SHIFT,
// VK_CONTROL, VK_MENU and VK_CAPITAL.
int16_t GetKeyState(int VirtualKey);

}  // namespace vistrel
