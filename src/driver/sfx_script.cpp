#include "driver/sfx_script.h"

#include "driver/delete_command.h"
#include "driver/destination.h"
#include "driver/module_host.h"
#include "driver/setup_program.h"
#include "driver/sfx_state.h"
#include "driver/shell_ops.h"
#include "driver/shortcut.h"
#include "platform/memory.h"
#include "platform/text.h"

// FindCommand returns the index as a Command value, so this list must keep the order of the enum;
// a missing name would leave a null pointer for CompareNoCase.
const char* const kCommandNames[kCommandCount] = {
    "Delete", "Text",     "Title",   "Path",     "Silent",   "Overwrite", "Setup",
    "TempMode", "License", "Presetup", "ExtSign", "Shortcut", "SavePath",
};

int FindCommand(const char* name) {
  for (int i = 0; i < kCommandCount; i++)
    if (CompareNoCase(name, kCommandNames[i]) == 0) return i;
  return -1;
}

namespace {

// Appends text to introText, with "<br>" between texts; the block's size is
// always the sum of the lengths plus 5.
void AppendIntroText(const char* text) {
  size_t old = gSfx.introText != nullptr ? StrLen(gSfx.introText) : 0;
  size_t separator = old > 0 ? 4 : 0;
  size_t size = old + separator + StrLen(text) + 5;
  // Old text "abc" and new text "de" give 3 + 4 + 2 + 5 = 14 bytes. A first block holds no text
  // yet, so it needs the NUL set below before StrCat can append.
  char* block = static_cast<char*>(MemResize(gSfx.introText, size));
  if (block == nullptr) MemoryErrorExit();
  if (gSfx.introText == nullptr) block[0] = 0;
  gSfx.introText = block;
  if (separator != 0) StrCat(block, "<br>");
  StrCat(block, text);
}

void TextCommand(const ScriptLine& line) {
  // hasValue separates "Text=" from a bare "Text": the first appends its value even when that is
  // empty, the second reads the lines that follow as a block.
  if (line.hasValue) {
    AppendIntroText(line.value);
    return;
  }
  char* block = ReadBlock(line.next);
  AppendIntroText(block);
  MemFree(block);
}

void SilentCommand(const ScriptLine& line) {
  if (gSfx.silentMode == kSilentHidden) return;
  char c = line.value[0];
  gSfx.silentMode = IsDigit(c) ? SilentMode(c - '0') : kSilentLocked;
}

void OverwriteCommand(const ScriptLine& line) {
  switch (line.value[0]) {
    case 0:
    case '1':
      ModuleSession().overwriteAll = true;
      ModuleSession().skipAll = false;
      break;
    case '0':
      ModuleSession().overwriteAll = false;
      ModuleSession().skipAll = false;
      break;
    case '2':
      ModuleSession().skipAll = true;
      ModuleSession().overwriteAll = false;
      break;
    default:
      break;
  }
}

void LicenseCommand(WindowHandle window, const ScriptLine& line) {
  if (line.value[0] != 0) DlgSetCaption(window, line.value);
  // A later License line replaces the text of an earlier one, so the old block is freed first.
  MemFree(gSfx.licenseText);
  gSfx.licenseText = ReadBlock(line.next);
}

// Silent and Overwrite have no phase test and are repeated in each pass, so running them again
// must do no harm. TempMode runs in two phases and is told which one it is in.
void RunCommand(int command, WindowHandle window, ScriptLine& line, int phase) {
  switch (command) {
    case kCmdDelete:
      if (phase == kPhaseDelete) DeleteCommand(line.value);
      break;
    case kCmdText:
      if (phase == kPhaseDialog) TextCommand(line);
      break;
    case kCmdTitle:
      if (phase == kPhaseDialog) DlgSetCaption(window, line.value);
      break;
    case kCmdPath:
      if (phase == kPhaseDialog) PathCommand(window, line.value);
      break;
    case kCmdSilent:
      SilentCommand(line);
      break;
    case kCmdOverwrite:
      OverwriteCommand(line);
      break;
    case kCmdSetup:
      if (phase == kPhaseSetup) LaunchSetupProgram(line.value, false);
      break;
    case kCmdTempMode:
      if (phase == kPhasePrepare || phase == kPhaseTempFolder) TempModeCommand(window, line, phase);
      break;
    case kCmdLicense:
      if (phase == kPhaseLicense) LicenseCommand(window, line);
      break;
    case kCmdPresetup:
      if (phase == kPhasePresetup) LaunchSetupProgram(line.value, true);
      break;
    case kCmdShortcut:
      if (phase == kPhaseShortcuts) ShortcutCommand(line);
      break;
    case kCmdSavePath:
      if (phase == kPhasePrepare) gSfx.savePath = true;
      break;
    default:  // ExtSign and unknown names
      break;
  }
}

}  // namespace

void RunScript(WindowHandle window, const char* text, int phase) {
  if (text == nullptr) return;
  // About 33 KiB; the interpreter is never entered again while a pass runs.
  ScriptLine* line = static_cast<ScriptLine*>(MemAlloc(sizeof(ScriptLine)));
  if (line == nullptr) MemoryErrorExit();
  const char* position = text;
  while (NextScriptLine(&position, *line))
    if (line->command >= 0) RunCommand(line->command, window, *line, phase);
  MemFree(line);
}

bool NextScriptLine(const char** position, ScriptLine& line) {
  line.next = ReadScriptLine(*position, line.name, line.value, &line.hasValue);
  if (line.next == nullptr) return false;
  const char* field = line.value;
  for (int i = 0; i < kScriptFields; i++) field = SplitField(field, line.fields[i]);
  line.command = FindCommand(line.name);
  *position = line.next;
  return true;
}

const char* ReadScriptLine(const char* position, char* name, char* value, bool* hasValue) {
  if (hasValue != nullptr) *hasValue = false;
  if (position == nullptr || *position == 0) return nullptr;
  // Raw value before expansion; a line longer than the buffers is cut.
  char raw[kLineSize];
  char* out = name;
  int outLen = 0;
  const char* p = position;
  for (; *p != 0 && *p != '\r' && *p != '\n'; p++) {
    // Only the first '=' splits: "Setup=a.exe /x=1" gives the value "a.exe /x=1". Without a value
    // buffer the '=' stays in the text, as ReadBlock needs it.
    if (*p == '=' && value != nullptr && out == name) {
      name[outLen] = 0;
      out = raw;
      outLen = 0;
      if (hasValue != nullptr) *hasValue = true;
      continue;
    }
    if (outLen < kLineSize - 1) out[outLen++] = *p;
  }
  out[outLen] = 0;
  // A bare name never wrote to raw, which must still be a valid empty text for the expansion
  // below.
  if (out == name) raw[0] = 0;
  if (*p == '\r') {
    p++;
    // A CR takes the next character with it (the LF of a pair), never the
    // end of the text.
    if (*p != 0) p++;
  } else if (*p == '\n') {
    p++;
  }
  // A failed expansion leaves value undefined, so the unexpanded text is used instead.
  if (value != nullptr && !gShell.expandEnvironment(raw, value, kLineSize)) {
    StrCopyN(value, raw, kLineSize - 1);
    value[kLineSize - 1] = 0;
  }
  return p;
}

const char* SplitField(const char* position, char* field) {
  field[0] = 0;
  if (position == nullptr || *position == 0) return nullptr;
  bool inQuotes = false;
  int n = 0;
  const char* p = position;
  while (*p != 0) {
    char c = *p;
    // A doubled quote at the very start that is followed by a comma or the end is an empty quoted
    // field, not a literal quote: "" alone gives nothing, while ""a gives "a with one quote.
    if (c == '"' && p[1] == '"' &&
        (inQuotes || p != position || (p[2] != ',' && p[2] != 0))) {
      if (n < kLineSize - 1) field[n++] = '"';
      p += 2;
      continue;
    }
    if (c == '"') {
      if (inQuotes) {
        inQuotes = false;
        p++;
        continue;
      }
      // A quote opens a quoted part only when another quote follows somewhere; a lone one is
      // copied as an ordinary character.
      if (StrChr(p + 1, '"') != nullptr) {
        inQuotes = true;
        p++;
        continue;
      }
    } else if (c == ',' && !inQuotes) {
      field[n] = 0;
      p++;
      while (*p == ' ' || *p == '\t') p++;
      return p;
    }
    if (n < kLineSize - 1) field[n++] = c;
    p++;
  }
  field[n] = 0;
  return p;
}

char* ReadBlock(const char* position, const char** stop) {
  char* block = static_cast<char*>(MemAlloc(kBlockSize));
  if (block == nullptr) MemoryErrorExit();
  block[0] = 0;
  size_t length = 0;
  char line[kLineSize];
  const char* start;
  while ((position = ReadScriptLine(start = position, line, nullptr, nullptr)) != nullptr) {
    if (length == 0 && line[0] == '{') continue;
    if (line[0] == '}') break;
    // What does not fit the block is left out.
    size_t n = StrLen(line);
    if (length + n + 2 >= size_t(kBlockSize)) break;
    MemCopy(block + length, line, n);
    length += n;
    while (length > 0 && block[length - 1] == ' ') length--;
    block[length++] = '\r';
    block[length++] = '\n';
    block[length] = 0;
  }
  if (stop != nullptr) *stop = position != nullptr ? start : nullptr;
  return block;
}

// Each step writes one character and reads one or two, so out never passes p. A pair is consumed
// whole: two backslashes and an 'n' give one backslash and an 'n', not a line feed.
void UnescapeText(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; p++) {
    if (*p == '\\' && (p[1] == '\\' || p[1] == 'n')) {
      *out++ = p[1] == 'n' ? '\n' : '\\';
      p++;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}
