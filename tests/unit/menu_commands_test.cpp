// The display and maintenance commands. The colour rule, the font fit and the
// messages run headless; the handlers on the real window (radio checks,
// clear and reset items, copy view, popup items, bell overlay, font change
// through the real font dialog) run only in the process of the e2e script
// window_unit_test.sh (fixture names starting Form1Display), elsewhere they
// skip.
#include "shell/menu_commands.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "clock_fixture.h"
#include "display_fixture.h"
#include "graphics/commands.h"
#include "graphics/primitives.h"
#include "input/hot_keys.h"
#include "live_pty.h"
#include "platform/clock.h"
#include "serial/comm_port.h"
#include "shell/menu_log_copy.h"
#include "shell/program.h"
#include "shell/rx_pump.h"
#include "text_fixture.h"

namespace vistrel {
namespace {

// Fixture for the colour rule on the headless text screen; both ends put SwapBW back to false and
// DefaultFg back to 7, so each test starts unswapped with foreground 7 and leaves the same state
// for the tests after it.
class FontColourTest : public TextScreenTest {
 protected:
  // The base screen is set up first, then the colour globals are set, so the expected rows below
  // can assume an unswapped start.
  void SetUp() override {
    TextScreenTest::SetUp();
    SwapBW = false;
    DefaultFg = 7;
  }
  // The colour globals are restored before the base teardown runs.
  void TearDown() override {
    SwapBW = false;
    DefaultFg = 7;
    TextScreenTest::TearDown();
  }
};

// Walks one sequence of menu values, each step building on the state the previous one left.
TEST_F(FontColourTest, SwapTwiceComplementsOnceAndAnotherColourUndoesIt) {
  struct Step {
    int32_t N;
    bool FrameChanges;
    bool Swapped;
    int32_t Fg;
  };
  // Each row gives the value passed, whether SetFontColour reports a frame change, and the swap
  // state and foreground expected after it. Traced: 8 from unswapped swaps and reports true; a
  // second 8 stays swapped and still reports true, but the palette is complemented only once; 1
  // then unswaps (true) with foreground 1; 2 and 7 leave the swap alone and report false; 8 swaps
  // again, and 6 undoes it.
  const Step steps[] = {
      {8, true, true, 7},   {8, true, true, 7}, {1, true, false, 1}, {2, false, false, 2},
      {7, false, false, 7}, {8, true, true, 7}, {6, true, false, 6},
  };
  for (const Step& s : steps) {
    CurAttr.Fg = 3;  // a colour the device chose is replaced too
    EXPECT_EQ(SetFontColour(s.N), s.FrameChanges) << s.N;
    EXPECT_EQ(SwapBW, s.Swapped) << s.N;
    EXPECT_EQ(DefaultFg, s.Fg) << s.N;
    EXPECT_EQ(CurAttr.Fg, s.Fg) << s.N;
    // With the default palette, swapping exchanges black and white at entries 0 and 15.
    EXPECT_EQ(Palette[0], s.Swapped ? 0xFFFFFF : 0x000000) << s.N;
    EXPECT_EQ(Palette[15], s.Swapped ? 0x000000 : 0xFFFFFF) << s.N;
    // The swap only ever touches entries 0 and 15; entries 1 to 14 keep their defaults.
    for (int i = 1; i < 15; ++i) EXPECT_EQ(Palette[i], DefaultPalette[i]) << s.N;
  }
}

// Swapping complements entries 0 and 15 rather than loading fixed colours: 0xFFFFFF - 0x102030 =
// 0xEFDFCF and 0xFFFFFF - 0xE0E0E0 = 0x1F1F1F. A later non-swap colour complements them back to
// the loaded values.
TEST_F(FontColourTest, SwapComplementsAPaletteFromTheFile) {
  Palette[0] = 0x102030;
  Palette[15] = 0xE0E0E0;
  EXPECT_TRUE(SetFontColour(8));
  EXPECT_EQ(Palette[0], 0xEFDFCF);
  EXPECT_EQ(Palette[15], 0x1F1F1F);
  EXPECT_TRUE(SetFontColour(3));
  EXPECT_EQ(Palette[0], 0x102030);
  EXPECT_EQ(Palette[15], 0xE0E0E0);
}

// Only 1 to 8 are menu values; 0, 9 and -1 return false and leave the foreground, the swap and the
// whole palette as they were.
TEST_F(FontColourTest, ValuesOutsideTheMenuChangeNothing) {
  for (int32_t n : {0, 9, -1}) {
    EXPECT_FALSE(SetFontColour(n));
    EXPECT_EQ(DefaultFg, 7);
    EXPECT_FALSE(SwapBW);
    EXPECT_EQ(Palette, DefaultPalette);
  }
}

// Draws "W" in cell 0 with the default colour, changes the colour to 1, and draws "R" in cell 1.
// Cell 0 must keep the same pixels, while cell 1 shows bright red.
TEST_F(FontColourTest, TextAlreadyShownKeepsItsColour) {
  Write("W");
  std::vector<TColor> before;
  for (int y = 0; y < kCellH; ++y)
    for (int x = 0; x < kCellW; ++x) before.push_back(Pixel(x, y));
  SetFontColour(1);
  Write("R");
  std::vector<TColor> after;
  bool red_ink = false;
  for (int y = 0; y < kCellH; ++y)
    for (int x = 0; x < kCellW; ++x) {
      after.push_back(Pixel(x, y));
      red_ink = red_ink || Pixel(kCellW + x, y) == Palette[1 | 8];  // not dim: bright
    }
  EXPECT_EQ(before, after);
  // The W cell must contain Palette[15], the bright form of 7 under the same 7|8 rule that turns 1
  // into 1|8 for red.
  EXPECT_NE(std::find(before.begin(), before.end(), Palette[15]), before.end());
  EXPECT_TRUE(red_ink) << "the next character takes the new colour";
}

// The designed window is 804 x 476 around an 800 x 456 bitmap, so the frame adds 4 x 20. The need
// is 4 + 80*CellW by 20 + 24*CellH. For example, 15 x 40 gives 1204 x 980. Cells narrower than 8
// are too small: 7 and 6 fail, 8 passes. A need wider or taller than the work area by even one
// pixel is too large. The 6 x 60 case is both: it is too narrow, and its need is 484 x 1460.
TEST(FontFit, NarrowCellsAndWindowsBeyondTheWorkAreaAreRefused) {
  // The designed window: 804 x 476 round a text bitmap of 800 x 456.
  struct Case {
    int CellW, CellH, HaveW, HaveH;
    bool TooSmall, TooLarge;
    int NeedW, NeedH;
  };
  const Case cases[] = {
      {7, 19, 1280, 1024, true, false, 564, 476},   {8, 19, 1280, 1024, false, false, 644, 476},
      {15, 40, 1204, 980, false, false, 1204, 980},  // exactly the work area
      {15, 40, 1203, 980, false, true, 1204, 980},  {15, 40, 1204, 979, false, true, 1204, 980},
      {6, 60, 1280, 1024, true, true, 484, 1460},
  };
  for (const Case& c : cases) {
    // Argument order: cell size, designed window size, designed bitmap size, then the work area
    // available.
    const TFontFit f = CheckFontFit(c.CellW, c.CellH, 804, 476, 800, 456, c.HaveW, c.HaveH);
    EXPECT_EQ(f.TooSmall, c.TooSmall) << c.CellW << "x" << c.CellH;
    EXPECT_EQ(f.TooLarge, c.TooLarge) << c.CellW << "x" << c.CellH;
    EXPECT_EQ(f.NeedWidth, c.NeedW);
    EXPECT_EQ(f.NeedHeight, c.NeedH);
  }
}

// Both messages are CR-separated lines padded with six spaces on each side; the too-large one
// gives the need first, then what the screen has.
TEST(FontFit, Messages) {
  EXPECT_EQ(FontTooSmallMessage(), "\r      Selected font size is too small      \r");
  EXPECT_EQ(FontTooLargeMessage(1924, 1000, 1280, 1024),
            "\r      Selected font size is too large      \r\r      need: 1924 x 1000 pixels      "
            "\r      have: 1280 x 1024 pixels      \r");
}

// The real window, created as the program start does.
class Form1DisplayMenu : public testing::Test {
 protected:
  // Skips when no display can be opened. Otherwise it makes a temp directory named by pid and test
  // name, and points XDG_CONFIG_HOME there so files under the config home stay per-test. It saves
  // the palette, the config globals and the port, then builds the window as the program's start
  // does: Form1 and MainForm are set before FormCreate runs. Messages shown during start-up are
  // then discarded.
  void SetUp() override {
    if (const std::string why = OpenTestDisplay(true); !why.empty()) GTEST_SKIP() << why;
    dir_ = std::filesystem::temp_directory_path() /
           ("vistrel-menu-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    saved_xdg_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    saved_palette_ = Palette;
    CaptureConfigGlobals(saved_globals_);
    saved_port_ = CommPort;
    FirstActivation = true;
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    Application.MainForm = Form1;
    Form1->FormCreate(Form1);
    TakeShownMessages();
  }

  void TearDown() override {
    // A skipped SetUp created nothing, so there is nothing to undo.
    if (IsSkipped()) return;
    LogClose();
    LogOpen("", true);
    // The form is destroyed first, then the global pointers that referred into it are cleared, so
    // no global keeps pointing at freed widgets.
    form_.reset();
    Form1 = nullptr;
    Application.MainForm = nullptr;
    CellLabel = nullptr;
    TextCanvas = nullptr;
    GraphicsCanvas = nullptr;
    GraphicsImage = nullptr;
    // Restores what SetUp saved and clears the receive ring, paste, bell and mode globals, so
    // later tests in this process start from the same state.
    Palette = saved_palette_;
    ApplyConfigGlobals(saved_globals_);
    CommPort = saved_port_;
    DiagMode = DiagOff;
    CursorVisible = true;
    PasteBuffer = TPasteBuffer{};
    RxBuffer.Head = RxBuffer.Tail = 0;
    RxHeldBack = false;
    BellCount = 0;
    FirstActivation = true;
    setenv("XDG_CONFIG_HOME", saved_xdg_.c_str(), 1);
    std::filesystem::remove_all(dir_);
    TakeShownMessages();
  }

  // Feeds the bytes one at a time through the terminal's character writer, as received text would
  // be.
  static void Write(std::string_view S) {
    for (char c : S) WriteTextChar(static_cast<uint8_t>(c));
  }

  TForm1& F() { return *Form1; }

  // Per-test temp directory, removed in TearDown.
  std::filesystem::path dir_;
  // Owns the window; Form1 is only a raw view of it.
  std::unique_ptr<TForm1> form_;
  std::string saved_xdg_;
  TPalette saved_palette_{};
  TConfigValues saved_globals_;
  TCommPort saved_port_;
};

// Each case clicks one item and names the global it sets and the value it should get. Within the
// item's group, exactly the clicked item must end checked. The diagnostics cases end on DiagOff,
// the state the test starts from.
TEST_F(Form1DisplayMenu, RadioItemsCheckThemselvesAndSetTheirMode) {
  struct Case {
    TMenuItem* Item;
    std::vector<TMenuItem*> Group;
    int32_t* Mode;
    int32_t Value;
  };
  TForm1& f = F();
  const auto dim_items = f.DimItems();
  const auto diag_items = f.DiagItems();
  const std::vector<TMenuItem*> dim(dim_items.begin(), dim_items.end());
  const std::vector<TMenuItem*> diag(diag_items.begin(), diag_items.end());
  const Case cases[] = {
      {&f.MenuItem7B, dim, &DimMode, DimBright1},   {&f.MenuItem7C, dim, &DimMode, DimBright2},
      {&f.MenuItem7A, dim, &DimMode, DimEnabled},   {&f.MenuItem9C, diag, &DiagMode, DiagCodes},
      {&f.MenuItem9B, diag, &DiagMode, DiagRxData}, {&f.MenuItem9A, diag, &DiagMode, DiagOff},
  };
  // Precondition: diagnostics start off in every run.
  ASSERT_TRUE(f.MenuItem9A.Checked()) << "every run starts without diagnostics";
  for (const Case& c : cases) {
    c.Item->Click();
    EXPECT_EQ(*c.Mode, c.Value) << c.Item->Caption();
    for (TMenuItem* i : c.Group) EXPECT_EQ(i->Checked(), i == c.Item) << i->Caption();
  }
}

// Item 6H selects the black/white swap, and the frame pen turns white. Item 6A then selects colour
// 1, undoes the swap, and the pen returns to black.
TEST_F(Form1DisplayMenu, FontColourItemsMoveTheCheckAndTheFrameFollowsTheSwap) {
  TForm1& f = F();
  f.MenuItem6H.Click();
  EXPECT_TRUE(f.MenuItem6H.Checked());
  EXPECT_FALSE(f.MenuItem6G.Checked());
  EXPECT_TRUE(SwapBW);
  EXPECT_EQ(f.Shape1.Pen.Color, 0xFFFFFF);
  f.MenuItem6A.Click();
  EXPECT_TRUE(f.MenuItem6A.Checked());
  EXPECT_FALSE(SwapBW);
  EXPECT_EQ(DefaultFg, 1);
  EXPECT_EQ(f.Shape1.Pen.Color, 0x000000);
}

// 8A clears the graphics layer: the pixel goes black and Image2 is hidden, but the text stays. 8B
// clears the text but keeps the cursor position and the graphics.
TEST_F(Form1DisplayMenu, ClearItemsTouchOnlyTheirLayer) {
  TForm1& f = F();
  Write("text");
  SetCursorPos(5, 6);
  f.Image2.Show();
  GraphicsCanvas->SetPixel(100, 100, clRed);

  f.MenuItem8A.Click();
  EXPECT_EQ(GraphicsCanvas->GetPixel(100, 100), clBlack);
  EXPECT_FALSE(f.Image2.Visible());
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ScreenText[0]), 4), "text");

  f.Image2.Show();
  GraphicsCanvas->SetPixel(100, 100, clRed);
  f.MenuItem8B.Click();
  EXPECT_EQ(std::string(reinterpret_cast<char*>(ScreenText[0]), 4), "    ");
  EXPECT_EQ(CursorCol, 5);
  EXPECT_EQ(CursorRow, 6);
  EXPECT_EQ(GraphicsCanvas->GetPixel(100, 100), clRed);
  EXPECT_TRUE(f.Image2.Visible());

  // With Tail 100 and Head 180, 80 bytes wait unread; 8C drops them by moving Head back to Tail,
  // leaving both at 100.
  RxBuffer.Tail = 100;
  RxBuffer.Head = 180;
  f.MenuItem8C.Click();
  EXPECT_EQ(RxBuffer.Head, 100u);
  EXPECT_EQ(RxBuffer.Tail, 100u);
}

// The popup shows one item of each pair to match the state: connect or disconnect, start or stop
// log, and paste or stop paste. Two cases cover all-off and all-on. Items 3, 5, 8 and 10 are
// always shown.
TEST_F(Form1DisplayMenu, PopupShowsTheItemsThatFitTheState) {
  TForm1& f = F();
  const std::string log = (dir_ / "popup.log").string();
  struct Case {
    bool Online, Log, Paste;
  };
  for (const Case& c : {Case{false, false, false}, Case{true, true, true}}) {
    CommPort.State = c.Online ? PortOnline : PortOffline;
    if (c.Log) {
      // The log goes into the per-test directory, which TearDown removes.
      ASSERT_TRUE(StartLogFile(log));
    }
    // A paste position above 0 counts as a paste in progress.
    PasteBuffer.Pos = c.Paste ? 3 : 0;
    f.PopupMenu1Popup(&f.PopupMenu1);
    EXPECT_EQ(f.MenuItem1A.Visible(), !c.Online);
    EXPECT_EQ(f.MenuItem1B.Visible(), c.Online);
    EXPECT_EQ(f.MenuItem2A.Visible(), !c.Log);
    EXPECT_EQ(f.MenuItem2B.Visible(), c.Log);
    EXPECT_EQ(f.MenuItem4A.Visible(), !c.Paste);
    EXPECT_EQ(f.MenuItem4B.Visible(), c.Paste);
    for (TMenuItem* i : {&f.MenuItem3, &f.MenuItem5, &f.MenuItem8, &f.MenuItem10})
      EXPECT_TRUE(i->Visible());
  }
  // Stopping the log while offline must end logging without showing any message.
  CommPort.State = PortOffline;
  f.MenuItem2B.Click();
  EXPECT_FALSE(Logging);
  EXPECT_TRUE(TakeShownMessages().empty());
}

// Copy view lays a memo over the 80 x 24 cell area, in grey with plain black text in the screen's
// font face, and removes the popup menu. The text has 24 lines: "ab" on row 1, "bottom line" on
// row 24, and empty lines between, with no trailing spaces kept.
TEST_F(Form1DisplayMenu, CopyViewCoversTheTextLayerWithASnapshot) {
  TForm1& f = F();
  Write("ab");
  // Column 1 of row 24, the last row; positions are 1-based.
  SetCursorPos(1, 24);
  Write("bottom line");
  f.MenuItem3.Click();
  EXPECT_TRUE(f.Memo1.Visible());
  EXPECT_TRUE(f.Memo1.Enabled());
  EXPECT_EQ(f.Memo1.Width, 80 * f.VTcursor.Width);
  EXPECT_EQ(f.Memo1.Height, 24 * f.VTcursor.Height);
  EXPECT_EQ(f.Memo1.Left, 0);
  EXPECT_EQ(f.Memo1.Top, 0);
  EXPECT_EQ(f.Memo1.Color(), 0xC0C0C0);
  EXPECT_EQ(f.Memo1.Font().Color, clBlack);
  EXPECT_EQ(f.Memo1.Font().Style, 0);
  EXPECT_EQ(f.Memo1.Font().Name, f.VTcursor.Font().Name);
  EXPECT_EQ(f.PopupMenu, nullptr);
  EXPECT_EQ(f.Memo1.LineCount(), 24);
  EXPECT_EQ(f.Memo1.Text(), "ab" + std::string(23, '\n') + "bottom line");
  // The memo is a snapshot and does not follow text written after it.
  Write("later");
  EXPECT_EQ(f.Memo1.Text(), "ab" + std::string(23, '\n') + "bottom line");
}

TEST_F(Form1DisplayMenu, BellVolumeKeysShowTheOverlayCentred) {
  TForm1& f = F();
  // Activation hides the overlay, so the test sees the key make it visible.
  f.ApplicationProperties1Activate(nullptr);  // hides the overlay
  ASSERT_FALSE(f.Panel2.Visible());
  BellVolume = 52;
  // Alt+comma lowers the volume by 5, from 52 to 47; the bar then shows 9 of 20 marks filled.
  EXPECT_TRUE(HandleHotKey(VK_OEM_COMMA, ssAlt));
  EXPECT_EQ(BellVolume, 47);
  // The key also queues one tone at the new volume, but the bell thread of
  // this process takes it at its next look, which may come before any check
  // here; HotKeyTest checks the count where no bell thread runs.
  EXPECT_TRUE(f.Panel2.Visible());
  EXPECT_EQ(f.Panel2.Tag, 3000);
  EXPECT_EQ(f.Label9.Caption(), "BELL volume:\r|||||||||-----------");
  // The overlay is centred in Panel1 by integer halving of the spare width and height.
  EXPECT_EQ(f.Panel2.Left, (f.Panel1.Width - f.Panel2.Width) / 2);
  EXPECT_EQ(f.Panel2.Top, (f.Panel1.Height - f.Panel2.Height) / 2);
  EXPECT_GT(f.Panel2.Left, 0);
}

// Ctrl+1 turns double buffering off and Ctrl+2 turns it on. Messages are drained before Ctrl+8, so
// its info box is the only message left. Offline, the box names only the font and the 10 x 19
// cell.
TEST_F(Form1DisplayMenu, CtrlKeysSwitchBufferingAndNameTheScreenFont) {
  TForm1& f = F();
  EXPECT_TRUE(HandleHotKey('1', ssCtrl));
  EXPECT_FALSE(f.Panel1.DoubleBuffered());
  EXPECT_TRUE(HandleHotKey('2', ssCtrl));
  EXPECT_TRUE(f.Panel1.DoubleBuffered());
  TakeShownMessages();
  EXPECT_TRUE(HandleHotKey('8', ssCtrl));
  EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{"\r\r      " + f.VTcursor.Font().Name +
                                                          "      \r\r      (10 x 19)      \r"});
}

// Drives the hot keys through KeyUpEvent instead of HandleHotKey. Alt+period raises the volume
// from 20 to 25, which fills 5 of 20 marks. Alt+R resets the screen to 24 empty rows with the
// cursor at 1,1.
TEST_F(Form1DisplayMenu, ReleasedHotKeysReachTheirCommandsThroughTheKeyUpHandler) {
  TForm1& f = F();
  BellVolume = 20;
  f.KeyUpEvent(VK_OEM_PERIOD, ssAlt);
  EXPECT_EQ(BellVolume, 25);
  EXPECT_EQ(f.Label9.Caption(), "BELL volume:\r|||||---------------");
  Write("some text");
  SetCursorPos(30, 10);
  f.KeyUpEvent('R', ssAlt);
  EXPECT_EQ(CopyViewText(), std::string(23, '\n')) << "Alt+R reset the terminal";
  EXPECT_EQ(CursorCol, 1);
  EXPECT_EQ(CursorRow, 1);
  f.KeyUpEvent('R', ssAlt | ssShift);
  f.KeyUpEvent('U', ssAlt | ssCtrl);
  EXPECT_TRUE(CursorVisible) << "a second modifier makes it no hot key";
}

// Ctrl+Space connects to the port already held in CommPort without a dialog, using the saved baud
// rate. A second Ctrl+Space goes offline.
TEST_F(Form1DisplayMenu, CtrlSpaceReconnectsAndTheInfoBoxShowsTheConnection) {
  TForm1& f = F();
  testing_support::PtyDevice dev;
  ASSERT_FALSE(dev.path().empty());
  CommPort.PortName = dev.path();
  CommPort.PortBaud = 115200;
  EXPECT_TRUE(HandleHotKey(VK_SPACE, ssCtrl));
  ASSERT_EQ(CommPort.State, PortOnline) << "reconnected to the saved port without a dialog";
  EXPECT_EQ(CommPort.ConnectedBaud, 115200);
  EXPECT_TRUE(TakeShownMessages().empty());

  {
    // The block confines the fake clock to the Ctrl+8 call. Times are in milliseconds: 125000
    // gives "2m 05s", 3000 gives "3 seconds", 1000 gives the singular "1 second", and 12345 gives
    // "12.3 seconds".
    testing_support::FakeClock clock(10'000'000);
    ConnectTime = 10'000'000 - 125'000;
    LastRxTime = 10'000'000 - 3'000;
    LastTxTime = 10'000'000 - 1'000;
    LastPasteDuration = 12'345;
    EXPECT_TRUE(HandleHotKey('8', ssCtrl));
  }
  EXPECT_EQ(TakeShownMessages(),
            std::vector<std::string>{"\r\r      " + f.VTcursor.Font().Name +
                                     "      \r\r      (10 x 19)      \r\r"
                                     "      connected for 2m 05s      \r"
                                     "      last RxD was 3 seconds ago      \r"
                                     "      last TxD was 1 second ago      \r\r"
                                     "      last paste took 12.3 seconds      \r"});

  EXPECT_TRUE(HandleHotKey(VK_SPACE, ssCtrl));
  EXPECT_EQ(CommPort.State, PortOffline);
}

// Runs Answer on the font dialog once it is open, from inside its modal loop.
struct TDialogAnswer {
  // Called once with the dialog widget; it must close the dialog, or the modal loop never returns.
  std::function<void(GtkWidget*)> Answer;
  // Set when the dialog is found: true only if all four timers were disabled at that moment.
  bool TimersOff = false;
  // The window whose timers are checked.
  TForm1* Form = nullptr;
  // Nonzero only while the timeout is installed; it is zeroed when the dialog has been answered,
  // so RunFontCommand removes the source at most once.
  guint Source = 0;  // looks for the dialog until it has answered
};

// A GLib timeout callback that runs inside the dialog's nested main loop. It scans the toplevel
// windows for a visible font selection dialog. Returning TRUE keeps looking; returning FALSE after
// answering removes the timeout.
gboolean AnswerFontDialog(gpointer Data) {
  auto* a = static_cast<TDialogAnswer*>(Data);
  GList* tops = gtk_window_list_toplevels();
  GtkWidget* dialog = nullptr;
  for (GList* i = tops; i; i = i->next) {
    if (GTK_IS_FONT_SELECTION_DIALOG(i->data) && gtk_widget_get_visible(GTK_WIDGET(i->data)))
      dialog = GTK_WIDGET(i->data);
  }
  // Frees only the list, not the windows it names.
  g_list_free(tops);
  if (!dialog) return TRUE;  // not open yet: look again at the next turn
  const TForm1& f = *a->Form;
  a->TimersOff =
      !f.Timer1.Enabled() && !f.Timer2.Enabled() && !f.Timer3.Enabled() && !f.Timer4.Enabled();
  a->Answer(dialog);
  a->Source = 0;
  return FALSE;
}

// Opens the pty slave as the port at 115200 and empties the ring, so the tests count only what
// they send afterwards. It uses ASSERT inside a void helper, so callers wrap it in
// ASSERT_NO_FATAL_FAILURE.
void ConnectWithEmptyRing(const testing_support::PtyDevice& Dev) {
  ASSERT_TRUE(Dev.ok());
  OpenCommPort(Dev.path(), 115200, 8, 0, 1);
  ASSERT_EQ(CommPort.State, PortOnline);
  RxBuffer.Head = RxBuffer.Tail = 0;
}

// The timeout must be installed before Click, because Click runs the font dialog modally and
// returns only after it closes. The answer therefore runs from inside that loop, every 10 ms until
// the dialog is seen.
void RunFontCommand(TForm1& F, std::function<void(GtkWidget*)> Answer, TDialogAnswer& A) {
  A.Answer = std::move(Answer);
  A.Form = &F;
  A.Source = g_timeout_add(10, AnswerFontDialog, &A);
  F.MenuItem5.Click();
  // A command that opened no dialog fails the test; the look must not
  // outlive A and run into the tests after it.
  if (A.Source) g_source_remove(A.Source);
  A.Source = 0;
}

// A cancelled dialog must leave the font, the cell and the 800-pixel bitmap unchanged. It must
// show no message and start the timers again.
TEST_F(Form1DisplayMenu, CancelledFontDialogChangesNothingAndTheTimersRunAgain) {
  TForm1& f = F();
  const TFont before = f.VTcursor.Font();
  TDialogAnswer a;
  RunFontCommand(
      f, [](GtkWidget* d) { gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL); }, a);
  EXPECT_TRUE(a.TimersOff) << "the timers stand still while the dialog is open";
  for (TTimer* t : {&f.Timer1, &f.Timer2, &f.Timer3, &f.Timer4}) EXPECT_TRUE(t->Enabled());
  EXPECT_EQ(f.VTcursor.Font().Name, before.Name);
  EXPECT_EQ(f.VTcursor.Font().Size, before.Size);
  EXPECT_EQ(f.Image1.Bitmap()->Width(), 800);
  EXPECT_TRUE(TakeShownMessages().empty());
}

// While the font dialog is open, what the device sends is taken into the
// ring, so that a real port does not overflow; nothing of it is drawn, and
// the status line stands still, until the dialog has closed.
TEST_F(Form1DisplayMenu, FontDialogKeepsTakingReceivedDataButDrawsItOnlyAfterwards) {
  TForm1& f = F();
  testing_support::PtyDevice dev;
  ASSERT_NO_FATAL_FAILURE(ConnectWithEmptyRing(dev));
  // Waits until the status label reads "00%", so the value seen during the dialog can be compared
  // with a known start.
  ASSERT_TRUE(PumpUntil([&] { return f.Label4.Caption() == "00%"; }));
  // More than a real port holds, less than the ring.
  std::string sent;
  // The line numbers make each line unique, so the final check on "the last line" cannot match
  // anything earlier.
  for (int i = 0; sent.size() < 20000; ++i) sent += "line " + std::to_string(i) + "\r\n";
  sent += "the last line";
  const std::string screen_before = CopyViewText();

  bool all_in_ring = false;
  std::string screen_during, ring_label_during;
  TDialogAnswer a;
  RunFontCommand(
      f,
      [&](GtkWidget* d) {
        // Sent as the kernel takes it: a device whose data is not read
        // would otherwise wait here for ever.
        std::size_t off = 0;
        // The ring was emptied on connect, so used equal to sent.size() means every byte was
        // taken, with nothing lost or duplicated.
        all_in_ring = PumpUntil([&] {
          off += dev.SendSome(std::string_view(sent).substr(off));
          return RxBufferUsed() == sent.size();
        });
        screen_during = CopyViewText();
        ring_label_during = f.Label4.Caption();
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_CANCEL);
      },
      a);
  EXPECT_TRUE(a.TimersOff);
  EXPECT_TRUE(all_in_ring) << RxBufferUsed() << " of " << sent.size() << " bytes taken";
  EXPECT_EQ(screen_during, screen_before) << "drawn while the dialog was open";
  EXPECT_EQ(ring_label_during, "00%") << "the status line ticked while the dialog was open";
  EXPECT_TRUE(PumpUntil([] { return CopyViewText().find("the last line") != std::string::npos; }))
      << "what came in is shown once the dialog has closed";
  EXPECT_EQ(CommPort.State, PortOnline);
  EXPECT_TRUE(TakeShownMessages().empty());
}

// The cell a font gives, measured as the cursor label measures it.
TPoint CellOf(const TFont& Font) {
  // The style is cleared before measuring, so a bold or italic font does not change the cell, and
  // "_" is measured as the cursor label measures it.
  TLabel probe;
  TFont f = Font;
  f.Style = 0;
  probe.SetFont(f);
  probe.SetCaption("_");
  return probe.MeasureCaption();
}

// The device sends more than the ring holds while the font dialog is open:
// the ring fills with the stream in order and the rest waits in the kernel,
// which refuses the device more. Once the dialog has closed, every byte
// reaches the screen and the log, none lost. A font taken in the dialog resets
// the terminal, which drops what was waiting to be shown when the dialog
// opened; what the device sent while it was open is shown in the new font, as
// the kernel's share of it is.
TEST_F(Form1DisplayMenu, FontDialogHoldsBackWhatTheRingCannotTakeAndLosesNothing) {
  TForm1& f = F();
  std::string sent;
  // Sends 40000 bytes beyond what the ring holds, so the kernel must keep back part of the stream
  // while the dialog is open.
  for (int i = 0; sent.size() < RxBufferSize + 40000; ++i)
    sent += "line " + std::to_string(i) + "\r\n";
  sent += "the end\r";  // a CR flushes the log
  // Received before the dialog opened and not shown yet.
  const std::string waiting = "before the dialog\r\n";
  // A 22-pixel font, named as "family size" for the GTK dialog.
  TFont font = f.VTcursor.Font();
  font.SetPixelHeight(22);
  const std::string font_name = font.Name + " " + std::to_string(font.Size);
  const struct {
    const char* Name;
    bool Accept;
  } cases[] = {{"cancelled", false}, {"font taken", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh pty for each case, so no backlog from the earlier case remains.
    testing_support::PtyDevice dev;
    ASSERT_NO_FATAL_FAILURE(ConnectWithEmptyRing(dev));
    const int cell_height = f.VTcursor.Height;
    // Head is 0 after ConnectWithEmptyRing, so these bytes are written without wrapping.
    for (char b : waiting) RxBuffer.Data[RxBuffer.Head++] = static_cast<uint8_t>(b);

    std::size_t off = 0;
    auto send = [&] { return dev.SendSome(std::string_view(sent).substr(off)); };
    bool held = false, ring_in_order = false;
    TDialogAnswer a;
    RunFontCommand(
        f,
        [&](GtkWidget* d) {
          // Counts zero-byte sends in a row. The ring counts as held only once it has no room and
          // the kernel has refused three times running, so a single refusal does not end the wait.
          int refused = 0;
          held = PumpUntil(
              [&] {
                const std::size_t took = send();
                off += took;
                refused = took == 0 ? refused + 1 : 0;
                return RxBufferRoom() == 0 && refused >= 3;
              },
              10000);
          std::string ring;
          // Walks the ring from Tail to Head, wrapping at RxBufferSize.
          for (uint32_t i = RxBuffer.Tail; i != RxBuffer.Head; i = (i + 1) % RxBufferSize)
            ring += static_cast<char>(RxBuffer.Data[i]);
          // The ring must hold an exact prefix of the waiting bytes followed by the stream, with
          // no gaps or reordering.
          ring_in_order = ring == (waiting + sent).substr(0, ring.size());
          if (c.Accept)
            gtk_font_selection_dialog_set_font_name(GTK_FONT_SELECTION_DIALOG(d),
                                                    font_name.c_str());
          gtk_dialog_response(GTK_DIALOG(d), c.Accept ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
        },
        a);
    EXPECT_TRUE(a.TimersOff);
    EXPECT_TRUE(held) << "the ring never filled with the device held back; " << off << " of "
                      << sent.size() << " bytes sent, " << RxBufferUsed() << " in the ring";
    // At least one byte was still unsent, which shows the kernel held the device back.
    EXPECT_LT(off, sent.size());
    EXPECT_TRUE(ring_in_order) << "the ring does not hold the stream's first bytes";
    EXPECT_EQ(f.VTcursor.Height, c.Accept ? CellOf(font).Y : cell_height);

    // Started once the dialog has closed: a taken font ends logging.
    const std::filesystem::path log = dir_ / (std::string(c.Name) + ".log");
    ASSERT_TRUE(StartLogFile(log.string()));
    auto logged = [&] {
      std::ifstream in(log, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // From here the device sends only while the ring is less than half full:
    // one faster than the screen would fill the ring again, and a full ring
    // outside the dialog drops by design. What counts is the backlog the
    // kernel held for the dialog.
    const std::string want = (c.Accept ? "" : waiting) + sent;
    const bool all = PumpUntil(
        [&] {
          // Refills only below half the ring, so the screen keeps up and the ring never fills
          // outside the dialog.
          if (RxBufferUsed() < RxBufferSize / 2) off += send();
          return logged().size() >= want.size();
        },
        60000);
    EXPECT_TRUE(all) << logged().size() << " of " << want.size() << " bytes logged";
    const std::string got = logged();
    EXPECT_TRUE(got == want) << "first difference at "
                             << std::mismatch(got.begin(), got.end(), want.begin()).first -
                                    got.begin();
    EXPECT_EQ(CommPort.State, PortOnline);
    EXPECT_TRUE(TakeShownMessages().empty());
    // Logging and the port are closed so the next case starts with neither.
    LogClose();
    CloseCommPort();
  }
}

// The cell is measured first, and a width of at least 8 ensures the font is not refused as too
// small. The frame size is taken as the window minus the 800 x 456 bitmap. A log and a half-sent
// paste are set up to check that the font change ends both.
TEST_F(Form1DisplayMenu, AcceptedFontLaysTheWindowOutForTheNewCell) {
  TForm1& f = F();
  TFont font = f.VTcursor.Font();
  font.SetPixelHeight(22);
  const TPoint cell = CellOf(font);
  ASSERT_GE(cell.X, 8);
  const TCanvas* old_text = TextCanvas;
  ASSERT_TRUE(StartLogFile((dir_ / "font.log").string()));
  Write("before the change");
  PasteBuffer.Text = "queued";
  PasteBuffer.Len = 6;
  PasteBuffer.Pos = 2;
  const int frame_w = f.Width - 800, frame_h = f.Height - 456;
  TDialogAnswer a;
  const std::string name = font.Name + " " + std::to_string(font.Size);
  RunFontCommand(
      f,
      [&](GtkWidget* d) {
        gtk_font_selection_dialog_set_font_name(GTK_FONT_SELECTION_DIALOG(d), name.c_str());
        gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_OK);
      },
      a);
  EXPECT_TRUE(a.TimersOff);
  EXPECT_TRUE(TakeShownMessages().empty());
  // The new layout is 80 x 24 cells; the frame shape adds 2 pixels on each side, and the window
  // adds the old frame.
  const int w = cell.X * 80, h = cell.Y * 24;
  EXPECT_EQ(f.VTcursor.Width, cell.X);
  EXPECT_EQ(f.VTcursor.Height, cell.Y);
  EXPECT_EQ(f.VTcursor.Font().Color, clRed);
  for (TImage* i : {&f.Image1, &f.Image2}) {
    EXPECT_EQ(i->Bitmap()->Width(), w);
    EXPECT_EQ(i->Bitmap()->Height(), h);
    EXPECT_EQ(i->Width, w);
  }
  // New bitmaps are made, so TextCanvas must point at the new bitmap's canvas.
  EXPECT_NE(TextCanvas, old_text);
  EXPECT_EQ(TextCanvas, &f.Image1.Bitmap()->Canvas());
  EXPECT_EQ(GraphicsCanvas, &f.Image2.Bitmap()->Canvas());
  EXPECT_EQ(TextCanvas->Font.Size, font.Size);
  EXPECT_EQ(f.Panel1.Width, w);
  EXPECT_EQ(f.Panel1.Height, h);
  EXPECT_EQ(f.Shape1.Width, w + 4);
  EXPECT_EQ(f.Shape1.Height, h + 4);
  EXPECT_EQ(f.Width, frame_w + w);
  EXPECT_EQ(f.Height, frame_h + h);
  // Minimum and maximum are equal, which locks the window at the new size.
  const TSizeConstraints lock{frame_w + w, frame_w + w, frame_h + h, frame_h + h};
  EXPECT_EQ(f.Constraints().MinWidth, lock.MinWidth);
  EXPECT_EQ(f.Constraints().MaxWidth, lock.MaxWidth);
  EXPECT_EQ(f.Constraints().MinHeight, lock.MinHeight);
  EXPECT_EQ(f.Constraints().MaxHeight, lock.MaxHeight);
  for (TTimer* t : {&f.Timer1, &f.Timer2, &f.Timer3, &f.Timer4}) EXPECT_TRUE(t->Enabled());
  // The terminal starts afresh in the new cell.
  EXPECT_EQ(CopyViewText(), std::string(23, '\n'));
  EXPECT_EQ(CursorCol, 1);
  EXPECT_EQ(CursorRow, 1);
  EXPECT_FALSE(Logging);
  EXPECT_EQ(PasteBuffer.Pos, 0);
}

// A 6-pixel font gives a cell narrower than 8 and a 90-pixel font a larger one. The expected
// too-large message is built from the same frame-plus-80 x 24 need that CheckFontFit computes.
// ApplyScreenFont is called directly with no dialog. Each refusal must show one message and leave
// the font, the 10 x 19 cell, the bitmap and the window size unchanged.
TEST_F(Form1DisplayMenu, RefusedFontsLeaveTheWindowAndRestoreTheOldFont) {
  TForm1& f = F();
  const TRect work = f.MonitorWorkarea();
  const int have_w = work.Right - work.Left, have_h = work.Bottom - work.Top;
  TFont tiny = f.VTcursor.Font();
  tiny.SetPixelHeight(6);
  TFont huge = f.VTcursor.Font();
  huge.SetPixelHeight(90);
  const TPoint tiny_cell = CellOf(tiny), huge_cell = CellOf(huge);
  ASSERT_LT(tiny_cell.X, 8);
  ASSERT_GE(huge_cell.X, 8);
  const std::string too_large = FontTooLargeMessage(
      f.Width - 800 + huge_cell.X * 80, f.Height - 456 + huge_cell.Y * 24, have_w, have_h);
  const std::pair<TFont, std::string> cases[] = {{tiny, FontTooSmallMessage()}, {huge, too_large}};
  const TFont before = f.VTcursor.Font();
  const int width = f.Width, height = f.Height;
  for (const auto& [font, message] : cases) {
    EXPECT_FALSE(ApplyScreenFont(f, font, RxBuffer.Head));
    EXPECT_EQ(TakeShownMessages(), std::vector<std::string>{message});
    EXPECT_EQ(f.VTcursor.Font().Size, before.Size);
    EXPECT_EQ(f.VTcursor.Width, 10);
    EXPECT_EQ(f.VTcursor.Height, 19);
    EXPECT_EQ(f.Image1.Bitmap()->Width(), 800);
    EXPECT_EQ(f.Width, width);
    EXPECT_EQ(f.Height, height);
  }
}

}  // namespace
}  // namespace vistrel
