#pragma once
// Program start and shutdown: the process entry, the completion of the main
// window at creation, the application's activation, and the settings wrappers
// that carry the ten settings between the window and the settings file.
// Window thread only.
#include <string>

#include "shell/form1.h"
#include "shell/settings.h"

namespace vistrel {

extern TForm1* Form1;               // the main window; set before FormCreate runs
extern bool FirstActivation;        // the first activation is still to be handled
extern std::string ConfigFileName;  // the settings file; set once by FormCreate

// The process entry: takes no options. Opens the display (1 when it cannot),
// builds Form1, runs it until it is closed, then shuts down. Returns the exit
// status.
int ProgramMain(int argc, char** argv);

// The ten settings as Form (its cursor label and menu checks) and the globals
// hold them now.
TConfigValues CurrentConfigValues(TForm1& Form);
// Puts the settings back: the saved port, the cursor label's font, sizing and
// cell size, the checks of the colour and dimming groups, SwapBW, DefaultFg,
// CurAttr.Fg, DimMode and BellVolume. The cell size is given to the label
// without measuring its font again.
void ApplyConfigValues(TForm1& Form, const TConfigValues& V);

// Reads ConfigFileName into Form1 and the globals; never reports.
void LoadConfig();
// Writes the current settings to ConfigFileName; reports its failures by
// message boxes.
void SaveConfig();

// The module's clean-up after the window is gone: releases its strings.
void Unit1Finalization();

}  // namespace vistrel
