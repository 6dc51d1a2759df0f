#pragma once
// The main window TForm1 as designed: the status row, the framed text area
// with its layers, the cursor label, the copy view, the bell-volume overlay,
// the four timers, the dialogs and the popup menu. Start-up (program.h)
// completes it at run time. Window thread only.
#include <array>
#include <cstdint>

#include "platform/forms.h"
#include "platform/graphics.h"
#include "platform/menus.h"
#include "platform/std_dialogs.h"

namespace vistrel {

// The layout derived from one character cell of CellWidth x CellHeight pixels
// and the status row's height LabelHeight: the frame round the text area, the
// panel that holds the layers, the size of both layer bitmaps (80 x 24 cells)
// and the status labels, moved 2 pixels right of their designed places so the
// row lines up with the frame.
struct TMainLayout {
  TRect Frame;
  TPoint Panel;
  int BitmapWidth = 0;
  int BitmapHeight = 0;
  std::array<int, 8> LabelLeft{};
};

// The designed left edges of Label1..Label8.
constexpr std::array<int, 8> DesignedLabelLeft = {0, 196, 245, 294, 336, 413, 490, 574};

// Pure arithmetic; no display needed.
TMainLayout ComputeMainLayout(int CellWidth, int CellHeight, int LabelHeight);

// Whether the window of Layout fits a work area of WorkWidth x WorkHeight.
bool LayoutFits(const TMainLayout& Layout, int WorkWidth, int WorkHeight);

// Whether the screen font Font in cells of CellWidth x CellHeight can be laid
// out in a work area of WorkWidth x WorkHeight: the font's size is usable
// (FontSizeUsable) and the window fits. Start-up puts the designed font and
// cell in place of a stored pair that cannot.
bool FontAndCellFit(const TFont& Font, int CellWidth, int CellHeight, int LabelHeight,
                    int WorkWidth, int WorkHeight);

// The cursor label's font and size as designed: the designed cell.
TFont DesignedCursorFont();
constexpr int DesignedCellWidth = 10;
constexpr int DesignedCellHeight = 19;

// Draws the no-keyboard icon onto B (sized 150 x 150 here): a keyboard
// crossed out by a red ring and bar on black, black being the see-through
// colour of the image that shows it.
void DrawNoKeyboardIcon(TBitmap& B);
constexpr int NoKeyboardIconSize = 150;

class TForm1 : public TForm {
 public:
  // Builds every component with its designed properties and wires the
  // handlers that exist. Needs an initialised Application.
  TForm1();
  ~TForm1() override;

  // Status row.
  TLabel Label1, Label2, Label3, Label4, Label5, Label6, Label7, Label8;
  // Text area: the frame, the panel of layers and what it holds, bottom to top.
  TShape Shape1;
  TPanel Panel1;
  TImage Image1;  // text layer
  TImage Image2;  // graphics layer, black see-through
  TMemo Memo1;    // copy view
  TImage Image3;  // no-keyboard icon
  TLabel VTcursor;
  TPanel Panel2;  // bell-volume overlay
  TLabel Label9;

  TTimer Timer1, Timer2, Timer3, Timer4;
  TOpenDialog OpenDialog1;
  TSaveDialog SaveDialog1;
  TFontDialog FontDialog1;

  TPopupMenu PopupMenu1;
  TMenuItem MenuItem1A{"CONNECT"}, MenuItem1B{"DISCONNECT"};
  TMenuItem MenuItem2A{"LOG to file"}, MenuItem2B{"STOP logging"};
  TMenuItem MenuItem3{"select/copy text"};
  TMenuItem MenuItem4A{"paste"};
  TMenuItem MenuItem4A1{"from clipboard"}, MenuItem4A2{"from text file"};
  TMenuItem MenuItem4B{"CANCEL paste"};
  TMenuItem MenuDivider1{"-"};
  TMenuItem MenuItem5{"screen font"};
  TMenuItem MenuItem6{"font colour"};
  TMenuItem MenuItem6A{"Red", true, 6}, MenuItem6B{"Green", true, 6}, MenuItem6C{"Yellow", true, 6},
      MenuItem6D{"Blue", true, 6}, MenuItem6E{"Magenta", true, 6}, MenuItem6F{"Cyan", true, 6},
      MenuItem6G{"WHITE", true, 6}, MenuItem6H{"swap B/W", true, 6};
  TMenuItem MenuItem7{"dimmable text"};
  TMenuItem MenuItem7A{"enabled", true, 7}, MenuItem7B{"bright #1", true, 7},
      MenuItem7C{"bright #2", true, 7};
  TMenuItem MenuDivider2{"-"};
  TMenuItem MenuItem8{"clear/reset"};
  TMenuItem MenuItem8A{"graphics layer"}, MenuItem8B{"text layer"}, MenuItem8C{"ring buffer"},
      MenuItem8D{"RESET terminal"};
  TMenuItem MenuItem9{"diagnostics"};
  TMenuItem MenuItem9A{"off", true, 9}, MenuItem9B{"Rx Data -> console", true, 9},
      MenuItem9C{"VT and PIX codes", true, 9};
  TMenuItem MenuItem10{"exit"};

  // The items of the radio groups in their order (values 1..8, 0..2, 0..2).
  std::array<TMenuItem*, 8> FontColourItems() {
    return {&MenuItem6A, &MenuItem6B, &MenuItem6C, &MenuItem6D,
            &MenuItem6E, &MenuItem6F, &MenuItem6G, &MenuItem6H};
  }
  std::array<TMenuItem*, 3> DimItems() { return {&MenuItem7A, &MenuItem7B, &MenuItem7C}; }
  std::array<TMenuItem*, 3> DiagItems() { return {&MenuItem9A, &MenuItem9B, &MenuItem9C}; }

  // Start-up and shutdown (program.cpp).
  void FormCreate(TObject* Sender);
  void FormDestroy(TObject* Sender);
  void ApplicationProperties1Activate(TObject* Sender);
  void ApplicationProperties1Deactivate(TObject* Sender);

  // Click and double click of the status labels and the cursor label.
  void GenericMouseClick(TObject* Sender);

  // Display and maintenance commands (menu_commands.cpp).
  void MenuItem5Click(TObject* Sender);
  void MenuItem6MultiClick(TObject* Sender);
  void MenuItem7MultiClick(TObject* Sender);
  void MenuItem8MultiClick(TObject* Sender);
  void MenuItem9MultiClick(TObject* Sender);
  void MenuItem10Click(TObject* Sender);
  // Popup items, logging and the copy view (menu_log_copy.cpp).
  void PopupMenu1Popup(TObject* Sender);
  void MenuItem2AClick(TObject* Sender);
  void MenuItem2BClick(TObject* Sender);
  void MenuItem3Click(TObject* Sender);

  // Paste commands and the paste clock, the pointer over the text area and
  // the wheel (form1_input.cpp).
  void MenuItem4A1and2Click(TObject* Sender);
  void MenuItem4BClick(TObject* Sender);
  void Timer3Timer(TObject* Sender);
  void Panel1MouseMove(TObject* Sender, TShiftState Shift, int X, int Y);
  void Panel1MouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void Panel1MouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int X, int Y);
  void FormMouseWheel(TObject* Sender, TShiftState Shift, int WheelDelta, TPoint MousePos,
                      bool& Handled);

  // The terminal at work (form1_live.cpp): status tick and receive loop,
  // render pump, device watchdog, CONNECT, DISCONNECT and the keys.
  void Timer1Timer(TObject* Sender);
  void Timer2Timer(TObject* Sender);
  void Timer4Timer(TObject* Sender);
  void MenuItem1AClick(TObject* Sender);  // nullptr: reconnect without asking
  void MenuItem1BClick(TObject* Sender);
  void FormKeyPress(TObject* Sender, char& Key);
  void FormKeyDown(TObject* Sender, uint16_t& Key, TShiftState Shift);
  void FormKeyUp(TObject* Sender, uint16_t& Key, TShiftState Shift);

 private:
  // The window as designed, built by the constructor in this order.
  void BuildStatusRow();
  void BuildTextArea();
  void BuildCursorLabel();
  void BuildBellOverlay();
  void DesignTimersAndDialogs();
  void BuildMenu();
  void WireLiveHandlers();
  void WireInputHandlers();
  void WireWindowEvents();

  // The steps of FormCreate (program.cpp) that complete the window round one
  // character cell, in their order.
  void KeepCellOnScreen();
  void LayOutRoundCell(int CellWidth, int CellHeight);
  void CompleteDesignedParts();
  void SetDialogFolders();
  void StackLayers();

  // The steps of the status tick Timer1Timer (form1_live.cpp), in their order.
  void ShowTypingCase();
  void TrackPointer();
  void BlinkCursor();
  void FollowConnectionInCaption();
  void UpdateStatusFields();
  void PlaceCursorBlock();
  void HideBellOverlayWhenDue();
  void DozeUntilSomethingChanges();
};

}  // namespace vistrel
