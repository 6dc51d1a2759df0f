#include "shell/program.h"

#include <unistd.h>

#include <cstdio>
#include <memory>

#include "bell/bell_thread.h"
#include "common/types.h"
#include "platform/clock.h"
#include "platform/dialogs.h"
#include "platform/graphics.h"
#include "platform/outside_end.h"
#include "serial/comm_port.h"
#include "shell/core_hooks.h"
#include "shell/palette_file.h"
#include "terminal/char_output.h"
#include "terminal/terminal_state.h"

namespace vistrel {

TForm1* Form1 = nullptr;
bool FirstActivation = true;
std::string ConfigFileName;
TConfigFound ConfigFound = TConfigFound::NoFile;

namespace {

bool SettingsSaved = false;  // by the shutdown's save, since FormCreate

template <size_t N>
int CheckedIndex(const std::array<TMenuItem*, N>& Items, int Fallback) {
  for (size_t i = 0; i < N; ++i) {
    if (Items[i]->Checked()) return static_cast<int>(i);
  }
  return Fallback;
}

}  // namespace

TConfigValues CurrentConfigValues(TForm1& Form) {
  TConfigValues v;
  CaptureConfigGlobals(v);
  v.FontName = Form.VTcursor.Font().Name;
  v.FontSize = Form.VTcursor.Font().Size;
  v.AutoSize = Form.VTcursor.AutoSize();
  v.CellWidth = Form.VTcursor.Width;
  v.CellHeight = Form.VTcursor.Height;
  v.FontColour = CheckedIndex(Form.FontColourItems(), 6) + 1;
  v.DimCheck = CheckedIndex(Form.DimItems(), 0);
  return v;
}

void ApplyConfigValues(TForm1& Form, const TConfigValues& V) {
  ApplyConfigGlobals(V);
  // The stored cell is given as it stands: the label is not measured again.
  TLabel& cursor = Form.VTcursor;
  cursor.SetAutoSize(false);
  TFont font = cursor.Font();
  font.Name = V.FontName;
  font.Size = V.FontSize;
  cursor.SetFont(font);
  cursor.SetBounds(cursor.Left, cursor.Top, V.CellWidth, V.CellHeight);
  cursor.SetAutoSize(V.AutoSize);
  if (V.FontColour >= 1 && V.FontColour <= 8)
    Form.FontColourItems()[V.FontColour - 1]->SetChecked(true);
  if (V.DimCheck >= 0 && V.DimCheck <= 2) Form.DimItems()[V.DimCheck]->SetChecked(true);
}

void LoadConfig() {
  TConfigValues v = CurrentConfigValues(*Form1);
  ConfigFound = LoadConfigValues(ConfigFileName, v);
  ApplyConfigValues(*Form1, v);
}

void SaveConfig() {
  SaveConfigValues(ConfigFileName, CurrentConfigValues(*Form1), ConfigFound);
}

void SaveConfigAtEnd() {
  if (SettingsSaved) return;
  SettingsSaved = true;
  SaveConfig();
}

namespace {

// LoadPaletteFile starts from the built-in palette and falls back to it; the
// swap chosen by the settings applies to the file's values as well.
void LoadStartPalette() {
  LoadPaletteFile(PaletteFileName(ExecutablePath()));
  if (SwapBW) SwapPaletteBW(Palette);
}

}  // namespace

void TForm1::KeepCellOnScreen() {
  // A stored cell too big for the screen (a hand-edited or damaged settings
  // file) would make bitmaps of many megabytes that no window can show, and a
  // font taller than any cell cannot be drawn in one; the designed font and
  // cell stand in for them, as after a font that did not fit.
  const TRect work = MonitorWorkarea();
  if (FontAndCellFit(VTcursor.Font(), VTcursor.Width, VTcursor.Height, Label1.Height,
                     work.Right - work.Left, work.Bottom - work.Top))
    return;
  TFont designed = DesignedCursorFont();
  designed.Color = VTcursor.Font().Color;
  VTcursor.SetFont(designed);
  VTcursor.SetBounds(VTcursor.Left, VTcursor.Top, DesignedCellWidth, DesignedCellHeight);
}

void TForm1::LayOutRoundCell(int CellWidth, int CellHeight) {
  const TMainLayout layout = ComputeMainLayout(CellWidth, CellHeight, Label1.Height);
  Shape1.SetBounds(layout.Frame.Left, layout.Frame.Top, layout.Frame.Right - layout.Frame.Left,
                   layout.Frame.Bottom - layout.Frame.Top);
  Shape1.SetPenColor(Palette[0]);
  Panel1.SetBounds(layout.Panel.X, layout.Panel.Y, Panel1.Width, Panel1.Height);
  TLabel* status[8] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8};
  for (size_t i = 0; i < 8; ++i) status[i]->SetLeft(layout.LabelLeft[i]);
}

void TForm1::CompleteDesignedParts() {
  Image3.SetBounds(0, 0, Image3.Bitmap()->Width(), Image3.Bitmap()->Height());
  Image3.SetTransparent(true, clBlack);
  Image3.Hide();

  VTcursor.SetBounds(0, 0, VTcursor.Width, VTcursor.Height);
  VTcursor.SetFontColor(clRed);
  VTcursor.SetColor(clRed);

  Memo1.SetBounds(0, 0, Memo1.Width, Memo1.Height);
  Memo1.SetHint(
      "Select the text you want to copy using the mouse,\rthen press control-C to copy it to the "
      "clipboard.\rWhen finished, press ENTER to exit this view.");

  Label5.SetColor(0x00FF00);
  Label6.SetColor(0x00FFFF);
  Label7.SetColor(0xFFFF00);
  Label9.SetFontSize(16);
  Panel2.SetBounds(0, 0, Panel2.Width, Panel2.Height);
}

void TForm1::SetDialogFolders() {
  std::string dir = ExecutablePath();
  dir = dir.substr(0, dir.rfind('/') + 1);
  if (dir.empty()) dir = "./";
  OpenDialog1.InitialDir = dir;
  SaveDialog1.InitialDir = dir;
}

void TForm1::StackLayers() {
  Memo1.SetEnabled(false);
  Memo1.Hide();
  Memo1.SendToBack();
  // Disabled, the images leave the pointer's events to Panel1 beneath them.
  Image1.SetEnabled(false);
  Image2.SetEnabled(false);
  Image3.SetEnabled(false);
  for (TVisualControl* c :
       {static_cast<TVisualControl*>(&Image1), static_cast<TVisualControl*>(&Image2),
        static_cast<TVisualControl*>(&Image3), static_cast<TVisualControl*>(&VTcursor)})
    c->BringToFront();
}

void TForm1::FormCreate(TObject*) {
  SetCaption("Vistrel");
  Application.SetTitle("Vistrel");
  ConfigFileName = ConfigFilePath();
  SettingsSaved = false;
  LoadConfig();
  LoadStartPalette();

  SetAutoSize(true);
  Panel1.SetAutoSize(true);
  Panel1.SetDoubleBuffered(true);
  KeepCellOnScreen();
  const int cw = VTcursor.Width, ch = VTcursor.Height;
  LayOutRoundCell(cw, ch);
  BuildScreenLayers(*this, VTcursor.Font(), cw, ch);
  Image2.SetTransparent(true, clBlack);
  CompleteDesignedParts();
  SetDialogFolders();
  StackLayers();
  ConnectLayerHooks(*this);

  StartTerminalState();

  const uint64_t now = GetTickCount64();
  LastRxTime = LastTxTime = LastEscTime = ConnectTime = now;

  for (TTimer* t : {&Timer1, &Timer2, &Timer3, &Timer4}) t->SetEnabled(true);

  StartBellThread();

  SetWindowState(TWindowState::wsMinimized);
}

void TForm1::FormDestroy(TObject*) {
  SaveConfigAtEnd();
  LogFile.Close();  // nothing may be open; that failure is no concern here
  CloseCommPort();
  SleepMs(200);
}

void TForm1::ApplicationProperties1Activate(TObject*) {
  if (FirstActivation) {
    FirstActivation = false;
    SetPosition(TPosition::poScreenCenter);
    SetConstraints({Width, Width, Height, Height});
    SetAutoSize(false);
    Panel2.Hide();
  }
  Image3.SetLeft(0);
  Image3.Hide();
}

void TForm1::ApplicationProperties1Deactivate(TObject*) {
  Image3.SetLeft(Image1.Width - Image3.Width);
  Image3.Show();
}

void Unit1Finalization() {
  ConfigFileName.clear();
  CommPort.ConnectedPortName.clear();
  CommPort.PortName.clear();
  PasteBuffer.Text.clear();
}

namespace {

// A message box needs the display, which may be gone, and a session that is
// ending must not wait for the user; the failure is told on stderr instead,
// as one line.
void MessageToStderr(const std::string& Framed) {
  std::string line = "vistrel:";
  size_t start = 0;
  while (start < Framed.size()) {
    size_t end = Framed.find_first_of("\r\n", start);
    if (end == std::string::npos) end = Framed.size();
    const size_t first = Framed.find_first_not_of(' ', start);
    if (first < end)
      line += ' ' + Framed.substr(first, Framed.find_last_not_of(' ', end - 1) + 1 - first);
    start = end + 1;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Only what would be lost goes on here: the settings and the log's buffer.
// The port and everything else the process holds are released by its end.
void EndedFromOutside(TOutsideEnd Why) {
  SetShowMessageHandler(MessageToStderr);
  SaveConfigAtEnd();
  LogFile.Close();
  EndProcess(Why == TOutsideEnd::Signal ? 0 : 1);
}

}  // namespace

void EndProcess(int Status) {
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(Status);
}

int ProgramMain(int argc, char** argv) {
  // The program has no options of its own; the toolkit sees none either.
  int gtk_argc = argc > 0 ? 1 : 0;
  char** gtk_argv = argv;
  if (!FontsAvailable()) {
    std::fprintf(stderr, "vistrel: no font to draw text with: fontconfig finds none\n");
    return 1;
  }
  if (!Application.Initialize(&gtk_argc, &gtk_argv)) {
    std::fprintf(stderr, "vistrel: cannot open the display\n");
    return 1;
  }
  InstallMessageDialog();
  auto form = std::make_unique<TForm1>();
  Form1 = form.get();
  Application.MainForm = Form1;
  Form1->FormCreate(Form1);
  WatchOutsideEnds(*Form1, EndedFromOutside);
  Application.Run();
  Form1->DoDestroy();
  Unit1Finalization();
  EndProcess(0);
}

}  // namespace vistrel
