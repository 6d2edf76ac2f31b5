// The SFX script: the line commands of the archive comment that configure the
// run. The interpreter keeps nothing between passes: every RunScript call
// reads the whole text from its first line and runs the commands of that
// phase; what later passes need is left in gSfx.
//
// A line is "name=value" or a bare name; names are compared without regard to
// case, nothing is trimmed, the value is expanded against the environment
// (%name%) and split at commas into six fields. Unknown lines are passed over;
// there are no syntax errors.
#pragma once

#include "driver/dialog_ops.h"
#include "platform/base.h"

// The phases, in the order in which they run.
enum ScriptPhase {
  kPhasePrepare = 7,     // start-dialog initialisation, right after the comment was read
  kPhaseDialog = 0,      // start-dialog initialisation, after the default intro text
  kPhaseLicense = 3,     // license dialog initialisation
  kPhaseTempFolder = 1,  // after the license was accepted
  kPhasePresetup = 5,    // Install, before the extraction
  kPhaseDelete = 2,      // Install, before the extraction
  kPhaseShortcuts = 6,   // Install, after the extraction
  kPhaseSetup = 4,       // after the start dialog has closed (window null)
};

constexpr int kScriptFields = 6;
constexpr int kBlockSize = 65536;

// The commands, in the order in which names are looked up.
enum ScriptCommand {
  kCmdDelete,
  kCmdText,
  kCmdTitle,
  kCmdPath,
  kCmdSilent,
  kCmdOverwrite,
  kCmdSetup,
  kCmdTempMode,
  kCmdLicense,
  kCmdPresetup,
  kCmdExtSign,
  kCmdShortcut,
  kCmdSavePath,
  kCommandCount,
};

extern const char* const kCommandNames[kCommandCount];

// The command a line's name names (compared without regard to case), or -1.
int FindCommand(const char* name);

// The working storage of one line.
struct ScriptLine {
  char name[kLineSize];
  char value[kLineSize];
  bool hasValue;
  char fields[kScriptFields][kLineSize];
  int command;       // a ScriptCommand, or -1 when the name names none
  const char* next;  // the first line after this one (the start of a block)
};

// The one way through a script, for the interpreter and for the tools that
// check scripts: reads the line at *position into line (name, expanded
// value, the six fields and the command), moves *position past it and
// returns true; false at the end of the text. Every line is returned, block
// lines too: the interpreter looks every one of them up.
bool NextScriptLine(const char** position, ScriptLine& line);

// Runs the commands of phase over text; a null text does nothing. window is
// the start dialog (the license dialog in phase 3, null in phase 4).
void RunScript(WindowHandle window, const char* text, int phase);

// Reads the line at position into name (kLineSize bytes). With value given,
// the first '=' splits the line: name ends there, value (kLineSize bytes)
// receives the expanded rest and hasValue is set. CR or LF ends a line; a CR
// takes the character after it with it. Returns the position after the line,
// or null when position is null or at the end of the text.
const char* ReadScriptLine(const char* position, char* name, char* value, bool* hasValue);

// Copies one comma-separated field (quotes protect commas, a doubled quote
// stands for one) into field (kLineSize bytes); returns the position of the
// next field (blanks and tabs after the comma skipped), the position of the
// final NUL at the end of the text, or null when position is null or at the
// end.
const char* SplitField(const char* position, char* field);

// The block that starts at position (the line after a command): an optional
// opening '{' line, lines up to one whose first character is '}' or to the end
// of the text, each with its trailing blanks removed and CR LF appended. A new
// heap text of kBlockSize bytes that the caller frees with MemFree. When stop
// is given it receives the line at which reading stopped: the '}' line, a
// line that no longer fitted the block, or null at the end of the text.
char* ReadBlock(const char* position, const char** stop = nullptr);

// In place: backslash backslash gives one backslash, backslash 'n' a line
// feed; everything else stays.
void UnescapeText(char* text);
