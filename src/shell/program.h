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
extern TConfigFound ConfigFound;    // what LoadConfig found there, for SaveConfig

// The process entry: takes no options. Opens the display (returns 1 when it
// cannot), builds Form1, runs it until it is closed, then shuts down and ends
// the process with status 0 (EndProcess). Ended from outside (the display
// lost, the window destroyed by another client, SIGTERM or SIGHUP, the
// toolkit calling exit()) it saves the settings (SaveConfigAtEnd), closes the
// log and ends the process: status 0 after a signal, 1 otherwise.
int ProgramMain(int argc, char** argv);

// Ends the process at once with Status: flushes stdout and stderr but runs no
// destructors and no exit handlers. The bell thread is never stopped and may
// be inside ALSA (playing or draining queued tones) while they would run.
// Call it once the shutdown's steps are done.
[[noreturn]] void EndProcess(int Status);

// The ten settings as Form (its cursor label and menu checks) and the globals
// hold them now.
TConfigValues CurrentConfigValues(TForm1& Form);
// Puts the settings back: the saved port, the cursor label's font, sizing and
// cell size, the checks of the colour and dimming groups, SwapBW, DefaultFg,
// CurAttr.Fg, DimMode and BellVolume. The cell size is given to the label
// without measuring its font again.
void ApplyConfigValues(TForm1& Form, const TConfigValues& V);

// Reads ConfigFileName into Form1 and the globals and notes in ConfigFound
// what was there; never reports.
void LoadConfig();
// Writes the current settings to ConfigFileName, unless LoadConfig found a
// file there that it could not read; reports its failures (that one
// included: the settings of this run are not kept) by message boxes.
void SaveConfig();
// The shutdown's save: SaveConfig the first time it is called after
// FormCreate, nothing on later calls, so that an end from outside that
// arrives during the shutdown does not write the settings again.
void SaveConfigAtEnd();

// The module's clean-up after the window is gone: releases its strings.
void Unit1Finalization();

}  // namespace vistrel
