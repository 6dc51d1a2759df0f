// TForm1 built and created on a real X display: the designed window, the
// layout from the cell, the settings and the palette at start, activation and
// the settings written at shutdown. Creation starts process-wide things (the
// bell thread), so these run only in the process of the e2e script
// window_unit_test.sh, which sets VISTREL_DISPLAY_TESTS; elsewhere they skip.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/types.h"
#include "display_fixture.h"
#include "platform/dialogs.h"
#include "serial/comm_port.h"
#include "shell/program.h"
#include "terminal/char_output.h"
#include "terminal/screen.h"

namespace vistrel {
namespace {

class Form1Display : public testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = OpenTestDisplay(true); !why.empty()) GTEST_SKIP() << why;
    dir_ = std::filesystem::temp_directory_path() /
           ("vistrel-form1-" + std::to_string(::getpid()) + "-" +
            testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
    saved_xdg_ = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    saved_palette_ = Palette;
    CaptureConfigGlobals(saved_globals_);
    FirstActivation = true;
  }

  void TearDown() override {
    if (IsSkipped()) return;
    form_.reset();
    Form1 = nullptr;
    Application.MainForm = nullptr;
    CellLabel = nullptr;
    TextCanvas = nullptr;
    Palette = saved_palette_;
    ApplyConfigGlobals(saved_globals_);
    FirstActivation = true;
    setenv("XDG_CONFIG_HOME", saved_xdg_.c_str(), 1);
    std::filesystem::remove_all(dir_);
    TakeShownMessages();
  }

  // Builds Form1 and runs its creation as the program start does.
  TForm1& Create() {
    form_ = std::make_unique<TForm1>();
    Form1 = form_.get();
    Application.MainForm = Form1;
    Form1->FormCreate(Form1);
    return *Form1;
  }

  void WriteSettings(const std::string& Text) {
    std::ofstream(dir_ / "Vistrel.cfg", std::ios::binary) << Text;
  }

  std::string ReadSettings() {
    std::ifstream in(dir_ / "Vistrel.cfg", std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
  std::unique_ptr<TForm1> form_;
  std::string saved_xdg_;
  TPalette saved_palette_{};
  TConfigValues saved_globals_;  // the program variables the settings reach
};

TEST_F(Form1Display, CreationLaysOutTheDesignedWindow) {
  TForm1& f = Create();
  EXPECT_EQ(f.Caption(), "Vistrel");
  EXPECT_EQ(Application.Title(), "Vistrel");
  EXPECT_EQ(ConfigFileName, (dir_ / "Vistrel.cfg").string());
  EXPECT_EQ(Palette, DefaultPalette);
  EXPECT_TRUE(TakeShownMessages().empty()) << "no palette file, no message";

  // The default cell: frame 804 x 460 at (0, 16), panel at (2, 18), bitmaps
  // 800 x 456, and the window sized round them.
  EXPECT_EQ(f.Shape1.BoundsRect().Left, 0);
  EXPECT_EQ(f.Shape1.Top, 16);
  EXPECT_EQ(f.Shape1.Width, 804);
  EXPECT_EQ(f.Shape1.Height, 460);
  EXPECT_EQ(f.Shape1.Pen.Color, Palette[0]);
  EXPECT_EQ(f.Shape1.Pen.Width, 3);
  EXPECT_EQ(f.Panel1.Left, 2);
  EXPECT_EQ(f.Panel1.Top, 18);
  EXPECT_EQ(f.Panel1.Width, 800);
  EXPECT_EQ(f.Panel1.Height, 456);
  EXPECT_TRUE(f.Panel1.DoubleBuffered());
  for (TImage* i : {&f.Image1, &f.Image2}) {
    ASSERT_NE(i->Bitmap(), nullptr);
    EXPECT_EQ(i->Bitmap()->Width(), 800);
    EXPECT_EQ(i->Bitmap()->Height(), 456);
    EXPECT_EQ(i->Width, 800);
    EXPECT_EQ(i->Height, 456);
    EXPECT_FALSE(i->Enabled());
  }
  EXPECT_EQ(f.Width, 804);
  EXPECT_EQ(f.Height, 476);
  const int lefts[8] = {2, 198, 247, 296, 338, 415, 492, 576};
  TLabel* labels[8] = {&f.Label1, &f.Label2, &f.Label3, &f.Label4,
                       &f.Label5, &f.Label6, &f.Label7, &f.Label8};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(labels[i]->Left, lefts[i]) << "Label" << i + 1;
  // The status face is not installed here: the auto-sized fields still
  // measure their captions at the designed pitch of 7 pixels a character.
  for (auto [l, width] :
       {std::pair{&f.Label1, 182}, {&f.Label2, 35}, {&f.Label3, 35}, {&f.Label8, 49}})
    EXPECT_EQ(l->MeasureCaption().X, width) << l->Caption();
  EXPECT_EQ(f.Label5.Color(), 0x00FF00);
  EXPECT_EQ(f.Label6.Color(), 0x00FFFF);
  EXPECT_EQ(f.Label7.Color(), 0xFFFF00);
  EXPECT_EQ(f.Label4.Color(), 0x808080);
  EXPECT_EQ(f.Label4.Caption(), "00%");
  EXPECT_EQ(f.Label2.Hint, "time since last Rx");
  EXPECT_EQ(f.Label9.Font().Size, 16);

  // Layers: text, graphics (hidden, black see-through), icon (hidden), cursor.
  EXPECT_FALSE(f.Image2.Visible());
  EXPECT_TRUE(f.Image2.Transparent());
  EXPECT_FALSE(f.Image3.Visible());
  EXPECT_EQ(f.Image3.Width, 150);
  EXPECT_EQ(f.Image3.Height, 150);
  EXPECT_TRUE(f.Image3.Transparent());
  std::vector<TVisualControl*> graphic_order;
  for (TVisualControl* c : f.Panel1.Controls())
    if (c == &f.Image1 || c == &f.Image2 || c == &f.Image3 || c == &f.VTcursor)
      graphic_order.push_back(c);
  const std::vector<TVisualControl*> expected_order = {&f.Image1, &f.Image2, &f.Image3,
                                                       &f.VTcursor};
  EXPECT_EQ(graphic_order, expected_order);
  EXPECT_EQ(f.Panel1.Controls().front(), &f.Memo1) << "the copy view sent to the back";
  EXPECT_FALSE(f.Memo1.Visible());
  EXPECT_FALSE(f.Memo1.Enabled());
  EXPECT_EQ(f.Memo1.Width, 94);
  EXPECT_EQ(f.Memo1.Height, 90);
  EXPECT_EQ(f.Memo1.Hint,
            "Select the text you want to copy using the mouse,\rthen press control-C to copy it to "
            "the clipboard.\rWhen finished, press ENTER to exit this view.");
  EXPECT_TRUE(f.Panel2.Visible()) << "the overlay shows until the first activation";
  EXPECT_EQ(f.Panel2.Left, 0);
  EXPECT_EQ(f.Panel2.Top, 0);

  // The cursor label is the cell gauge: designed 10 x 19, a red block.
  EXPECT_EQ(CellLabel, &f.VTcursor);
  EXPECT_EQ(f.VTcursor.Width, 10);
  EXPECT_EQ(f.VTcursor.Height, 19);
  EXPECT_EQ(f.VTcursor.Color(), clRed);
  EXPECT_EQ(f.VTcursor.Font().Color, clRed);
  EXPECT_EQ(f.VTcursor.Caption(), "_");
  EXPECT_EQ(TextCanvas, &f.Image1.Bitmap()->Canvas());
  EXPECT_EQ(TextCanvas->Font.Name, f.VTcursor.Font().Name);
  EXPECT_EQ(TextCanvas->Font.Size, f.VTcursor.Font().Size);
  EXPECT_EQ(CursorCol, 1);
  EXPECT_EQ(CursorRow, 1);

  // The text layer is cleared in the background colour.
  UpdateTextBitmap();
  for (auto [x, y] : {std::pair{0, 0}, {799, 455}, {400, 200}})
    EXPECT_EQ(f.Image1.Bitmap()->Canvas().GetPixel(x, y), Palette[0]) << x << "," << y;

  const std::pair<TTimer*, uint32_t> timers[] = {
      {&f.Timer1, 15}, {&f.Timer2, 45}, {&f.Timer3, 300}, {&f.Timer4, 500}};
  for (auto [t, interval] : timers) {
    EXPECT_TRUE(t->Enabled());
    EXPECT_EQ(t->Interval(), interval);
  }
  EXPECT_EQ(f.WindowState(), TWindowState::wsMinimized);
  EXPECT_EQ(f.OpenDialog1.InitialDir.back(), '/');
  EXPECT_EQ(f.OpenDialog1.DefaultExt, ".txt");
}

TEST_F(Form1Display, PopupMenuAsDesigned) {
  TForm1& f = Create();
  EXPECT_EQ(f.PopupMenu, &f.PopupMenu1);
  std::vector<std::string> top;
  for (TMenuItem* i : f.PopupMenu1.Items().Items()) top.push_back(i->Caption());
  const std::vector<std::string> expected = {
      "CONNECT",      "DISCONNECT",  "LOG to file", "STOP logging", "select/copy text", "paste",
      "CANCEL paste", "-",           "screen font", "font colour",  "dimmable text",    "-",
      "clear/reset",  "diagnostics", "exit"};
  EXPECT_EQ(top, expected);
  struct Sub {
    TMenuItem* Parent;
    std::vector<std::string> Captions;
    int Checked;  // index of the designed check, -1 none
  };
  const Sub subs[] = {
      {&f.MenuItem4A, {"from clipboard", "from text file"}, -1},
      {&f.MenuItem6, {"Red", "Green", "Yellow", "Blue", "Magenta", "Cyan", "WHITE", "swap B/W"}, 6},
      {&f.MenuItem7, {"enabled", "bright #1", "bright #2"}, 0},
      {&f.MenuItem8, {"graphics layer", "text layer", "ring buffer", "RESET terminal"}, -1},
      {&f.MenuItem9, {"off", "Rx Data -> console", "VT and PIX codes"}, 0},
  };
  for (const auto& s : subs) {
    SCOPED_TRACE(s.Parent->Caption());
    std::vector<std::string> captions;
    for (TMenuItem* i : s.Parent->Items()) captions.push_back(i->Caption());
    EXPECT_EQ(captions, s.Captions);
    for (size_t k = 0; k < s.Parent->Items().size(); ++k) {
      TMenuItem* item = s.Parent->Items()[k];
      EXPECT_EQ(item->Checked(), static_cast<int>(k) == s.Checked) << item->Caption();
      EXPECT_EQ(item->RadioItem(), s.Checked >= 0) << item->Caption();
    }
  }
}

TEST_F(Form1Display, StoredCellAndSwapShapeTheWindow) {
  // A palette file beside the test binary would change Palette; there is none.
  WriteSettings("v3\n/dev/ttyUSB3\n9600\nMonospace\n11\n9\n17\n8\n1\n75\n");
  TForm1& f = Create();
  EXPECT_EQ(CommPort.PortName, "/dev/ttyUSB3");
  EXPECT_EQ(CommPort.PortBaud, 9600);
  EXPECT_EQ(f.VTcursor.Width, 9);
  EXPECT_EQ(f.VTcursor.Height, 17);
  EXPECT_EQ(f.VTcursor.Font().Size, 11);
  EXPECT_TRUE(f.VTcursor.AutoSize());
  EXPECT_EQ(f.Shape1.Width, 724);
  EXPECT_EQ(f.Shape1.Height, 412);
  EXPECT_EQ(f.Image1.Bitmap()->Width(), 720);
  EXPECT_EQ(f.Image2.Bitmap()->Height(), 408);
  EXPECT_TRUE(f.MenuItem6H.Checked());
  EXPECT_FALSE(f.MenuItem6G.Checked());
  EXPECT_TRUE(f.MenuItem7B.Checked());
  EXPECT_TRUE(SwapBW);
  EXPECT_EQ(DefaultFg, 7);
  EXPECT_EQ(DimMode, 1);
  EXPECT_EQ(BellVolume.load(), 75);
  EXPECT_EQ(Palette[0], 0xFFFFFF);
  EXPECT_EQ(Palette[15], 0x000000);
  EXPECT_EQ(f.Shape1.Pen.Color, 0xFFFFFF);
  UpdateTextBitmap();
  EXPECT_EQ(f.Image1.Bitmap()->Canvas().GetPixel(100, 100), 0xFFFFFF);
}

TEST_F(Form1Display, StoredCellTooBigForTheScreenFallsBackToTheDesignedCell) {
  // 300 x 900 pixel cells would need a 24004 x 21620 window and two bitmaps
  // of about 2 GB each.
  WriteSettings("v3\n\n0\nMonospace\n400\n300\n900\n7\n0\n50\n");
  TForm1& f = Create();
  EXPECT_EQ(f.VTcursor.Width, 10);
  EXPECT_EQ(f.VTcursor.Height, 19);
  EXPECT_EQ(f.VTcursor.Font().Size, DesignedCursorFont().Size);
  EXPECT_EQ(f.Image1.Bitmap()->Width(), 800);
  EXPECT_EQ(f.Image2.Bitmap()->Height(), 456);
  EXPECT_EQ(f.Shape1.Width, 804);
}

TEST_F(Form1Display, StoredFontThatCannotBeLaidOutFallsBackToTheDesignedFontAndCell) {
  struct Case {
    const char* Size;
    bool Kept;
  } cases[] = {
      {"2147483647", false}, {"-2147483648", false}, {"22369622", false}, {"1572864", false},
      {"-12", false},        {"1025", false},        {"0", true},         {"11", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Size);
    WriteSettings(std::string("v3\n\n0\nMonospace\n") + c.Size + "\n9\n17\n7\n0\n50\n");
    TForm1& f = Create();
    const int size = std::stoi(c.Size);
    EXPECT_EQ(f.VTcursor.Font().Size, c.Kept ? size : DesignedCursorFont().Size);
    EXPECT_EQ(f.VTcursor.Width, c.Kept ? 9 : 10);
    EXPECT_EQ(f.VTcursor.Height, c.Kept ? 17 : 19);
    EXPECT_EQ(f.Image1.Bitmap()->Width(), c.Kept ? 720 : 800);
    EXPECT_EQ(f.Image1.Bitmap()->Canvas().Font.Size, f.VTcursor.Font().Size);
    // The first paint lays text out in that font.
    f.ShowForm();
    WriteTextChar('W');
    UpdateTextBitmap();
    ASSERT_TRUE(PumpUntil([] { return !gtk_events_pending(); }));
    form_.reset();
    Form1 = nullptr;
    Application.MainForm = nullptr;
  }
}

TEST_F(Form1Display, FirstActivationCentresLocksAndHidesTheOverlay) {
  TForm1& f = Create();
  const int w = f.Width, h = f.Height;
  f.ApplicationProperties1Activate(nullptr);
  EXPECT_FALSE(FirstActivation);
  EXPECT_EQ(f.Constraints().MinWidth, w);
  EXPECT_EQ(f.Constraints().MaxWidth, w);
  EXPECT_EQ(f.Constraints().MinHeight, h);
  EXPECT_EQ(f.Constraints().MaxHeight, h);
  EXPECT_FALSE(f.AutoSize());
  EXPECT_FALSE(f.Panel2.Visible());
  EXPECT_FALSE(f.Image3.Visible());
  GdkScreen* screen = gdk_screen_get_default();
  EXPECT_EQ(f.Left, (gdk_screen_get_width(screen) - w) / 2);
  EXPECT_EQ(f.Top, (gdk_screen_get_height(screen) - h) / 2);

  // Inactive: the icon at the top right of the text layer.
  f.ApplicationProperties1Deactivate(nullptr);
  EXPECT_TRUE(f.Image3.Visible());
  EXPECT_EQ(f.Image3.Left, 650);
  EXPECT_EQ(f.Image3.Top, 0);

  // A later activation hides the icon and neither moves nor resizes.
  f.SetBounds(5, 6, w, h);
  f.Panel2.Show();
  f.ApplicationProperties1Activate(nullptr);
  EXPECT_FALSE(f.Image3.Visible());
  EXPECT_EQ(f.Image3.Left, 0);
  EXPECT_EQ(f.Left, 5);
  EXPECT_EQ(f.Top, 6);
  EXPECT_TRUE(f.Panel2.Visible()) << "only the first activation hides the overlay";
}

TEST_F(Form1Display, DestructionSavesTheSettings) {
  TForm1& f = Create();
  f.MenuItem7C.SetChecked(true);
  DimMode = 2;
  BellVolume = 35;
  CommPort.PortName = "/dev/ttyACM0";
  CommPort.PortBaud = 115200;
  f.FormDestroy(&f);
  EXPECT_EQ(ReadSettings(), "v3\n/dev/ttyACM0\n115200\nMonospace\n12\n10\n19\n7\n2\n35\n");
  EXPECT_EQ(CommPort.State, PortOffline);
}

// What stands at the settings path but could not be read at start is still
// there after the end: the run's settings are not kept, and the end says so.
TEST_F(Form1Display, SettingsThatCouldNotBeReadAtStartAreKeptAtTheEnd) {
  const auto path = dir_ / "Vistrel.cfg";
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  TForm1& f = Create();
  EXPECT_EQ(BellVolume, 50);  // not read as an empty file, which gives 0
  BellVolume = 35;
  f.FormDestroy(&f);
  EXPECT_TRUE(std::filesystem::is_fifo(path));
  EXPECT_EQ(TakeShownMessages(),
            std::vector<std::string>{"\r      Failed to write to config file      \r"});
}

}  // namespace
}  // namespace vistrel
