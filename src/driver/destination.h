// The destination folder: the script's Path command with its remembered
// choices (SavePath), and the temporary mode, in which the archive goes into a
// fresh folder under the user's temporary folder that is removed at the end.
#pragma once

#include "driver/dialog_ops.h"
#include "driver/sfx_script.h"

extern const char kProgramFilesKey[];    // under the local machine
extern const char kProgramFilesValue[];
extern const char kSavedPathsKey[];      // under the current user
extern const char kTempFolderPrefix[];

// Path (phase 0): computes the destination from value, remembers it as
// defaultPath, replaces it by the saved choice when SavePath is on, and puts
// it into the destination box and its list.
void PathCommand(WindowHandle window, const char* value);
// TempMode: phase 7 switches the mode on; phase 1 proposes a fresh folder and
// asks the question of the value, when there is one and the run is not
// silent by switch. No ends the start dialog.
void TempModeCommand(WindowHandle window, const ScriptLine& line, int phase);

// The registry value name of a default destination: ':', '\' and '/' become '%'.
void SavedPathValueName(const char* path, char* name);
// With SavePath on: path (kNameSize bytes) becomes the destination stored for it.
void LoadSavedDestination(char* path);
// With SavePath on and a Path command seen: stores destination for defaultPath.
void SaveDestination(const char* destination);

// True in temporary mode when destination is the folder TempMode proposed.
bool IsProposedTempFolder(const char* destination);
// The Install sequence's temporary folder: creates a new folder under the
// first "VazSFX" number whose creation succeeds (a name that exists, even one
// made after it was proposed, is passed over), remembers it as this run's and
// copies its name into destination (kNameSize bytes). False when no folder
// could be created.
bool CreateTempFolder(char* destination);
// Removes the temporary folder this run created (unless the user declined),
// leaving it first. Any other folder, whatever its name, is never touched.
void DeleteTempFolder();
