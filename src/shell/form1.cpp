#include "shell/form1.h"

#include <cmath>

#include "shell/core_hooks.h"
#include "shell/menu_commands.h"
#include "shell/settings.h"

namespace vistrel {

namespace {

constexpr const char* kStatusFont = "Courier 10 Pitch";
constexpr int kStatusFontPixels = 11;
constexpr int kStatusHeight = 14;

struct TStatusDesign {
  int Width;
  bool AutoSize;
  const char* Caption;
  TColor Color;
  const char* Hint;
};

// Label1..Label8 as designed; their left edges are DesignedLabelLeft.
constexpr TStatusDesign kStatusDesign[8] = {
    {182, true, "00  row=01  col=01  key=01", clSilver, ""},
    {35, true, "00000", clSilver, "time since last Rx"},
    {35, true, "00000", clSilver, "time since last Tx"},
    {35, false, "00%", clGray, "Rx buffer usage"},
    {70, false, "online", clGray, ""},
    {70, false, "logging", clGray, ""},
    {70, false, "[000000]", clGray, "size of paste buffer"},
    {49, true, "(00,00)", clSilver, ""},
};

TFont StatusFont(TFontStyles Style = 0) {
  TFont f;
  f.Name = kStatusFont;
  f.SetPixelHeight(kStatusFontPixels);
  f.Color = clBlack;
  f.Style = Style;
  return f;
}

}  // namespace

TMainLayout ComputeMainLayout(int CellWidth, int CellHeight, int LabelHeight) {
  TMainLayout l;
  l.BitmapWidth = CellWidth * ScreenCols;
  l.BitmapHeight = CellHeight * ScreenRows;
  // The frame shows 2 pixels round the text area on every side.
  const int top = LabelHeight + 2;
  l.Frame = {0, top, l.BitmapWidth + 4, top + l.BitmapHeight + 4};
  l.Panel = {2, LabelHeight + 4};
  for (size_t i = 0; i < l.LabelLeft.size(); ++i) l.LabelLeft[i] = DesignedLabelLeft[i] + 2;
  return l;
}

bool LayoutFits(const TMainLayout& Layout, int WorkWidth, int WorkHeight) {
  return Layout.Frame.Right <= WorkWidth && Layout.Frame.Bottom <= WorkHeight;
}

bool FontAndCellFit(const TFont& Font, int CellWidth, int CellHeight, int LabelHeight,
                    int WorkWidth, int WorkHeight) {
  return FontSizeUsable(Font.Size) &&
         LayoutFits(ComputeMainLayout(CellWidth, CellHeight, LabelHeight), WorkWidth, WorkHeight);
}

TFont DesignedCursorFont() {
  TFont f;
  f.Name = "Monospace";
  f.SetPixelHeight(16);
  f.Color = clBlack;
  return f;
}

void DrawNoKeyboardIcon(TBitmap& B) {
  constexpr int n = NoKeyboardIconSize;
  B.SetSize(n, n);
  TCanvas& c = B.Canvas();
  c.Brush.Color = clBlack;
  c.FillRect(0, 0, n, n);
  // The keyboard: a light body with three rows of dark keys and a space bar.
  c.Brush.Color = 0xC0C0C0;
  c.FillRect(22, 48, 128, 104);
  c.Brush.Color = 0x404040;
  for (int row = 0; row < 3; ++row) {
    for (int key = 0; key < 9; ++key) {
      const int x = 27 + key * 11, y = 53 + row * 12;
      c.FillRect(x, y, x + 8, y + 9);
    }
  }
  c.FillRect(45, 90, 105, 99);
  // Crossed out: a red ring and a bar from top left to bottom right.
  constexpr double centre = (n - 1) / 2.0, outer = 72.0, inner = 61.0, half_bar = 6.0;
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      const double dx = x - centre, dy = y - centre;
      const double r = std::sqrt(dx * dx + dy * dy);
      const bool ring = r <= outer && r >= inner;
      const bool bar = r < inner && std::fabs(dx - dy) / std::sqrt(2.0) <= half_bar;
      if (ring || bar) c.SetPixel(x, y, clRed);
    }
  }
}

TForm1::TForm1() {
  SetColor(clSilver);
  SetBounds(908, 374, Width, Height);
  PopupMenu = &PopupMenu1;
  BuildStatusRow();
  BuildTextArea();
  BuildCursorLabel();
  BuildBellOverlay();
  DesignTimersAndDialogs();
  BuildMenu();
  ConnectMenuCommands(*this);
  WireLiveHandlers();
  WireInputHandlers();
  ConnectWindowHooks(*this);
  WireWindowEvents();
}

TForm1::~TForm1() {
  DisconnectWindowHooks();
  Application.OnActivate = nullptr;
  Application.OnDeactivate = nullptr;
}

void TForm1::BuildStatusRow() {
  TLabel* status[8] = {&Label1, &Label2, &Label3, &Label4, &Label5, &Label6, &Label7, &Label8};
  for (int i = 0; i < 8; ++i) {
    TLabel& l = *status[i];
    const TStatusDesign& d = kStatusDesign[i];
    l.SetParent(this);
    l.SetAutoSize(false);
    l.SetBounds(DesignedLabelLeft[i], 0, d.Width, kStatusHeight);
    l.SetFont(StatusFont());
    l.SetColor(d.Color);
    l.Hint = d.Hint;
    l.ShowHint = !l.Hint.empty();
    if (!d.AutoSize) l.Alignment = TAlignment::taCenter;
    l.SetAutoSize(d.AutoSize);
    // Set last, so an auto-sized label measures its caption once it shows.
    l.SetCaption(d.Caption);
    l.OnClick = [this](TObject* s) { GenericMouseClick(s); };
    l.OnDblClick = l.OnClick;
  }
}

// The frame, the panel of layers and, on it, the two layers, the copy view
// and the no-keyboard icon.
void TForm1::BuildTextArea() {
  Shape1.SetParent(this);
  Shape1.Pen.Width = 3;

  Panel1.SetParent(this);
  Panel1.SetColor(clGray);

  Image1.SetParent(&Panel1);
  Image1.AutoSize = true;
  Image2.SetParent(&Panel1);
  Image2.AutoSize = true;

  Memo1.SetParent(&Panel1);
  Memo1.SetBounds(0, 0, 94, 90);
  Memo1.ShowHint = true;

  Image3.SetParent(&Panel1);
  auto icon = std::make_unique<TBitmap>(NoKeyboardIconSize, NoKeyboardIconSize);
  DrawNoKeyboardIcon(*icon);
  Image3.SetBitmap(std::move(icon));
  Image3.SetBounds(0, 0, NoKeyboardIconSize, NoKeyboardIconSize);
}

void TForm1::BuildCursorLabel() {
  VTcursor.SetParent(&Panel1);
  VTcursor.SetFont(DesignedCursorFont());
  VTcursor.SetCaption("_");
  VTcursor.SetColor(clWhite);
  // The designed size is the designed cell; it stands until a font changes.
  VTcursor.SetBounds(0, 0, DesignedCellWidth, DesignedCellHeight);
  VTcursor.OnClick = [this](TObject* s) { GenericMouseClick(s); };
  VTcursor.OnDblClick = VTcursor.OnClick;
}

void TForm1::BuildBellOverlay() {
  Panel2.SetParent(&Panel1);
  Panel2.SetColor(clSilver);
  Panel2.SetAutoSize(true);
  Label9.SetParent(&Panel2);
  Label9.BorderSpacingAround = 20;
  Label9.SetBounds(20, 20, 0, 0);
  Label9.SetColor(clSilver);
  Label9.SetFont(StatusFont(fsBold));
  Label9.SetCaption("BELL volume:\n--------------------");
  // Until the label is first measured, give the overlay the label's size.
  const TPoint bell = Label9.MeasureCaption();
  Label9.SetBounds(20, 20, bell.X, bell.Y);
}

void TForm1::DesignTimersAndDialogs() {
  Timer1.SetInterval(15);
  Timer2.SetInterval(45);
  Timer3.SetInterval(300);
  Timer4.SetInterval(500);
  // The watchdog's checks go with the status tick's pass for the cursor
  // blink, which comes within a status tick after each of its own, instead
  // of waking an idle program twice more a second.
  Timer4.SetSlack(2 * Timer1.Interval());

  OpenDialog1.DefaultExt = ".txt";
  OpenDialog1.Filter = "Text Files (*.TXT)|*.txt|Basic Files (*.BAS)|*.bas|All Files (*.*)|*.*";
  OpenDialog1.Options = ofReadOnly | ofPathMustExist | ofFileMustExist | ofEnableSizing |
                        ofDontAddToRecent | ofViewDetail;
  SaveDialog1.Options = ofEnableSizing | ofDontAddToRecent | ofViewDetail;
  FontDialog1.MinFontSize = 0;
  FontDialog1.MaxFontSize = 0;
}

void TForm1::WireWindowEvents() {
  OnDestroy = [this](TObject* s) { FormDestroy(s); };
  Application.OnActivate = [this](TObject* s) { ApplicationProperties1Activate(s); };
  Application.OnDeactivate = [this](TObject* s) { ApplicationProperties1Deactivate(s); };
}

void TForm1::BuildMenu() {
  for (TMenuItem* i : {&MenuItem1A, &MenuItem1B, &MenuItem2A, &MenuItem2B, &MenuItem3, &MenuItem4A,
                       &MenuItem4B, &MenuDivider1, &MenuItem5, &MenuItem6, &MenuItem7,
                       &MenuDivider2, &MenuItem8, &MenuItem9, &MenuItem10})
    PopupMenu1.Add(i);
  MenuItem4A.Add(&MenuItem4A1);
  MenuItem4A.Add(&MenuItem4A2);
  for (TMenuItem* i : FontColourItems()) MenuItem6.Add(i);
  for (TMenuItem* i : DimItems()) MenuItem7.Add(i);
  for (TMenuItem* i : {&MenuItem8A, &MenuItem8B, &MenuItem8C, &MenuItem8D}) MenuItem8.Add(i);
  for (TMenuItem* i : DiagItems()) MenuItem9.Add(i);
  MenuItem6G.SetChecked(true);
  MenuItem7A.SetChecked(true);
  MenuItem9A.SetChecked(true);
}

void TForm1::GenericMouseClick(TObject*) {}

}  // namespace vistrel
