// Setup and Presetup programs: started through the shell, so that programs,
// documents and setup information files are all opened by their registered
// handlers, with the module's command-line tail appended; Presetup programs
// (and every program in temporary mode) are waited for with the start dialog
// hidden.
#pragma once

#include "platform/base.h"

// The program name and parameters of a command line. command is changed in
// place (cut where the name ends); parameters point into it.
struct ProgramCommand {
  char file[kLineSize];       // the program name without quotes
  char retryFile[kLineSize];  // the command from its first character, as cut
  const char* parameters;     // null when there are none
};

// Splits command: a name in double quotes ends at its closing quote, an
// unquoted one at the first blank or right before a '/'; the parameters start
// after the blank (with the blank that followed a closing quote) or at the '/'.
void SplitProgramCommand(char* command, ProgramCommand& out);

// Appends the command-line tail to command (kLineSize bytes, changed in
// place), starts the program and waits or pauses as the mode asks. A Presetup
// program whose file does not exist (also with ".exe") is not started.
// Failures are silent.
void LaunchSetupProgram(char* command, bool isPresetup);
