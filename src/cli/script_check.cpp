// The SFX script checker.
//
// The lines are read by the module's own reader (NextScriptLine, ReadBlock)
// and programs and shortcut targets are split by the module's own rules
// (SplitProgramCommand, SplitShortcutTarget), with the shell layer answering
// "does this file exist?" from the payload and expanding nothing: what the
// checker sees is what the module will see.
#include "cli/script_check.h"
#include "pack/name_encoding.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "driver/setup_program.h"
#include "driver/sfx_script.h"
#include "driver/shell_ops.h"
#include "driver/shortcut.h"
#include "platform/memory.h"

namespace {

// ---- Names ---------------------------------------------------------------------

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// A relative name as the payload index keeps it: '\' between folders, ASCII
// lower case, no "." components and no slash at either end.
std::string IndexName(const std::string& name) {
  // Splits at either slash and joins the parts that remain, so "./Bin//Setup.EXE" becomes
  // "bin\setup.exe". A ".." component is kept as it is; callers look for those with
  // HasParentReference.
  std::string out;
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find_first_of("\\/", i);
    if (j == std::string::npos) j = name.size();
    std::string part = name.substr(i, j - i);
    if (!part.empty() && part != ".") {
      if (!out.empty()) out += '\\';
      for (char c : part) out += LowerAscii(c);
    }
    i = j + 1;
  }
  return out;
}

// Setting bit 0x20 folds the drive letter to lower case. "C:file" counts as absolute too, and so
// does a name with a single leading slash.
bool IsAbsolute(const std::string& name) {
  if (name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z')) return true;
  return !name.empty() && (name[0] == '\\' || name[0] == '/');
}

// A component of dots (at least two) and blanks: Windows drops trailing dots
// and blanks, so all of them mean the parent folder.
bool HasParentReference(const std::string& name) {
  // "a/.. /b" and "..." are caught, while "a..b" is not, because the component holds something
  // other than dots and blanks.
  size_t i = 0;
  while (i <= name.size()) {
    size_t j = name.find_first_of("\\/", i);
    if (j == std::string::npos) j = name.size();
    std::string part = name.substr(i, j - i);
    size_t dots = std::count(part.begin(), part.end(), '.');
    if (dots >= 2 && part.find_first_not_of(". ") == std::string::npos) return true;
    i = j + 1;
  }
  return false;
}

// Names the payload check cannot judge: absolute ones and those that take a
// value from the environment when the installer runs.
bool Checkable(const std::string& name) {
  // Any '%' is enough to leave a name unjudged, even if it turns out to be no reference.
  return !name.empty() && !IsAbsolute(name) && name.find('%') == std::string::npos;
}

// The payload's files and folders (every folder on the way to a file too).
class PayloadIndex {
 public:
  // "a\b\c.txt" adds the file and the folders "a" and "a\b". Both sets hold normalized names, so a
  // lookup has to go through IndexName as well.
  explicit PayloadIndex(const ScriptPayload& payload) {
    for (const std::string& n : payload.names) {
      std::string name = IndexName(n);
      if (name.empty()) continue;
      files_.insert(name);
      for (size_t slash = name.find('\\'); slash != std::string::npos; slash = name.find('\\', slash + 1))
        folders_.insert(name.substr(0, slash));
    }
  }
  // A name that cannot be judged gets the same answer as a missing one. Code that wants to report
  // a name as absent therefore has to ask Checkable first.
  u32 Attributes(const std::string& name) const {
    if (!Checkable(name)) return kInvalidAttributes;
    std::string key = IndexName(name);
    if (folders_.count(key) != 0) return kAttrDirectory;
    if (files_.count(key) != 0) return 0x20;
    return kInvalidAttributes;
  }
  bool Has(const std::string& name) const { return Attributes(name) != kInvalidAttributes; }

 private:
  std::set<std::string> files_, folders_;
};

// The index of the Checker that is running. The shell layer's function pointer has no argument for
// it, so PayloadAttributes finds it here; outside Run it is null and no name exists.
const PayloadIndex* gPayload = nullptr;

u32 PayloadAttributes(const char* name) { return gPayload != nullptr ? gPayload->Attributes(name) : kInvalidAttributes; }

// Script values are checked as written: %name% is filled in on the user's
// machine.
bool KeepReferences(const char* src, char* dest, u32 size) {
  // The copy needs room for the closing NUL as well, so a text of exactly size bytes is refused;
  // dest is then left untouched.
  if (strlen(src) >= size) return false;
  strcpy(dest, src);
  return true;
}

// ---- Nearest command name ------------------------------------------------------

// Edit distance with adjacent transpositions, without regard to ASCII case.
size_t Distance(const std::string& a, const std::string& b) {
  // d[i][j] is the cost of turning the first i characters of a into the first j of b. "Setpu"
  // against "Setup" costs 1: the last two characters match crosswise, so d[3][3] + 1 beats two
  // replacements.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); i++) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); j++) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); i++) {
    for (size_t j = 1; j <= b.size(); j++) {
      size_t cost = LowerAscii(a[i - 1]) == LowerAscii(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      if (i > 1 && j > 1 && LowerAscii(a[i - 1]) == LowerAscii(b[j - 2]) &&
          LowerAscii(a[i - 2]) == LowerAscii(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

// Starting at 3 allows at most two edits. The distance must also be below the length of the name,
// or a two-letter name would match by having both letters replaced. On a tie the earlier command
// in the table stays; null means nothing is close.
const char* NearestCommand(const std::string& name) {
  const char* best = nullptr;
  size_t bestDistance = 3;
  for (const char* command : kCommandNames) {
    size_t d = Distance(name, command);
    if (d < bestDistance && d < name.size()) {
      best = command;
      bestDistance = d;
    }
  }
  return best;
}

// Removes blanks and tabs only; a text made of nothing else becomes empty.
std::string Trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  size_t b = s.find_last_not_of(" \t");
  return s.substr(a, b - a + 1);
}

// ---- The checker ---------------------------------------------------------------

class Checker {
 public:
  // text_ and payload_ refer to the caller's objects, which have to outlive the checker. length_
  // ends at the first NUL, and the part after it is never looked at.
  Checker(const std::string& text, const ScriptPayload& payload)
      : text_(text.c_str()), length_(strlen(text.c_str())), payload_(payload), index_(payload),
        line_(new ScriptLine) {
    // CR LF counts as one line end, taken at the LF, and a lone CR counts too. "a\r\nb\rc" gives
    // the offsets 3 and 5. Looking one character ahead is possible at the end because the text is
    // NUL-terminated.
    for (size_t i = 0; i < length_; i++) {
      if (text_[i] == '\n' || (text_[i] == '\r' && text_[i + 1] != '\n')) starts_.push_back(i + 1);
    }
    if (length_ < text.size()) nulLine_ = LineOf(length_);
  }

  // Goes through the lines once, then applies the rules that need the whole script. While it runs,
  // the process-wide gShell answers from the payload, so two runs must not overlap, and a new
  // return in the loop would have to restore gShell and gPayload.
  std::vector<ScriptIssue> Run() {
    ShellOps saved = gShell;
    gShell.getFileAttributes = PayloadAttributes;
    gShell.expandEnvironment = KeepReferences;
    gPayload = &index_;
    if (nulLine_ > 0) Add(nulLine_, "a NUL byte ends the script here: the module reads nothing after it");
    const char* position = text_;
    const char* blockEnd = nullptr;  // lines that start before it belong to a block
    int blockLine = 0;
    const char* blockName = "";
    for (;;) {
      const char* start = position;
      // This moves position on, so start is kept for the line number and for the test against
      // blockEnd.
      if (!NextScriptLine(&position, *line_)) break;
      int n = LineOf(size_t(start - text_));
      CheckLineEnd(start, n);
      if (blockEnd != nullptr && start < blockEnd) {
        // The module looks block lines up too: one that names a command runs.
        if (line_->command >= 0) {
          Add(n, std::string("this line of the ") + blockName + " block of line " + std::to_string(blockLine) +
                     " also runs as the command " + kCommandNames[line_->command]);
          // A command inside a block may open a block of its own. Its end goes into a separate
          // variable and is dropped, so that the outer block still decides which lines belong to
          // it.
          const char* nestedEnd = nullptr;
          Command(n, &nestedEnd);
        }
        continue;
      }
      blockEnd = nullptr;
      if (line_->command < 0) {
        Unknown(n);
        continue;
      }
      Command(n, &blockEnd);
      if (blockEnd != nullptr) {
        blockLine = n;
        blockName = kCommandNames[line_->command];
      }
    }
    // Has to follow the loop, since it depends on the complete lines_ and silentHides_.
    WholeScript();
    gShell = saved;
    gPayload = nullptr;
    // Messages are added out of order, by Block for later lines and by WholeScript for earlier
    // ones. The stable sort keeps those of one line in the order they were found.
    std::stable_sort(issues_.begin(), issues_.end(),
                     [](const ScriptIssue& a, const ScriptIssue& b) { return a.line < b.line; });
    return issues_;
  }

 private:
  void Add(int line, const std::string& message) { issues_.push_back({line, message}); }

  int LineOf(size_t offset) const {
    return int(std::upper_bound(starts_.begin(), starts_.end(), offset) - starts_.begin()) + 1;
  }

  // Works on the raw text at start, because the line end is no longer visible in the parsed line.
  // kLineSize includes the closing NUL, so a line of exactly that many bytes is already too long.
  void CheckLineEnd(const char* start, int n) {
    size_t end = strcspn(start, "\r\n");
    if (end >= size_t(kLineSize))
      Add(n, "the line is longer than " + std::to_string(kLineSize - 1) + " bytes: the module cuts it");
    if (start[end] == '\r' && start[end + 1] != '\n' && start[end + 1] != 0)
      Add(n, "a CR without LF ends this line: the module drops the first character of the next line");
  }

  // Goes from the special cases to the general one and stops at the first that fits, so a line
  // gets at most one message here. Empty lines and comments get none.
  void Unknown(int n) {
    std::string name = line_->name;
    if (name.empty() && !line_->hasValue) return;
    // Lines beginning with ';' name no command: comments.
    if (!name.empty() && name[0] == ';') return;
    std::string trimmed = Trim(name);
    // Reading name[0] is possible here: an empty name without a value has already returned.
    if (trimmed == "{" || trimmed == "}" || (!line_->hasValue && (name[0] == '{' || name[0] == '}'))) {
      Add(n, "a brace line outside a block: blocks follow a Text line without '=' or a License line");
      return;
    }
    if (name.empty()) {
      Add(n, "a line beginning with '=' names no command");
      return;
    }
    // Catches a brace put on the command's line, such as "License {". A lone "{" was handled
    // above, so there is text before the brace.
    if (trimmed.size() > 1 && trimmed.back() == '{') {
      std::string before = Trim(trimmed.substr(0, trimmed.size() - 1));
      int opened = FindCommand(before.c_str());
      if (opened == kCmdText || opened == kCmdLicense) {
        Add(n, "'" + name + "' is not a command: the '{' goes on its own line after '" + before + "'");
        return;
      }
    }
    // Reached when the name failed as written but is a command once trimmed: " Title=x" leads to
    // the advice to write 'Title='.
    int trimmedCommand = FindCommand(trimmed.c_str());
    if (trimmedCommand >= 0) {
      Add(n, "'" + name + "' is not a command: blanks around the name belong to it; write '" +
                 kCommandNames[trimmedCommand] + (line_->hasValue ? "='" : "'"));
      return;
    }
    const char* nearest = NearestCommand(trimmed);
    if (nearest != nullptr)
      Add(n, "unknown command '" + name + "' (did you mean '" + nearest + "'?)");
    else
      Add(n, "unknown command '" + name + "': the module passes over this line");
  }

  // Checks the current line, which must name a command, since command serves as an index. blockEnd
  // is set only when the line opens a block. Lines inside blocks come through here too and so
  // count for the repeat check and for WholeScript.
  void Command(int n, const char** blockEnd) {
    ScriptLine& l = *line_;
    int command = l.command;
    const char* name = kCommandNames[command];
    std::string value = l.value;
    lines_[command].push_back(n);
    // Each command in this list needs an entry in kAfter, because at() throws for a missing key.
    // The test for exactly two lines reports a repeat once, at the second use, and stays quiet
    // about a third.
    static const int kSingleUse[] = {kCmdTitle,    kCmdPath,    kCmdSilent,  kCmdOverwrite,
                                     kCmdTempMode, kCmdLicense, kCmdSavePath};
    if (std::find(std::begin(kSingleUse), std::end(kSingleUse), command) != std::end(kSingleUse) &&
        lines_[command].size() == 2) {
      static const std::map<int, const char*> kAfter = {
          {kCmdTitle, ": the last one is the caption"},
          {kCmdPath, ": the last one is proposed, the others are only in the list"},
          {kCmdSilent, ": Silent=1 wins, else the last one counts"},
          {kCmdOverwrite, ": the last one counts"},
          {kCmdTempMode, ": each one asks its question"},
          {kCmdLicense, ": the last one replaces the text of the first"},
          {kCmdSavePath, ""},
      };
      Add(n, std::string(name) + " is given again (first at line " + std::to_string(lines_[command][0]) + ")" +
                 kAfter.at(command));
    }
    switch (command) {
      case kCmdText:
        if (!l.hasValue) Block(n, blockEnd);
        break;
      case kCmdLicense:
        Block(n, blockEnd);
        break;
      case kCmdTitle:
        if (!l.hasValue) Add(n, "Title without '=' gives the window an empty caption");
        break;
      case kCmdPath:
        if (value.empty()) Add(n, "Path needs a folder");
        break;
      case kCmdSilent:
        // Only the first character decides, so a wrong one is reported before extra ones. An empty
        // value is accepted without a message.
        if (!value.empty() && (value[0] < '0' || value[0] > '9'))
          Add(n, "Silent takes no value or one digit 0 to 9: '" + value + "' means Silent=2");
        else if (value.size() > 1)
          Add(n, "Silent takes one digit: only the '" + value.substr(0, 1) + "' of '" + value + "' counts");
        // Looks at the first digit alone, so "12" counts as well. If several lines match, the last
        // one is remembered for the license message.
        if (!value.empty() && value[0] == '1') silentHides_ = n;
        break;
      case kCmdOverwrite:
        if (!value.empty() && (value[0] < '0' || value[0] > '2'))
          Add(n, "Overwrite takes 0 (ask), 1 (replace) or 2 (keep the existing files): '" + value +
                     "' changes nothing");
        else if (value.size() > 1)
          Add(n, "Overwrite takes one digit: only the '" + value.substr(0, 1) + "' of '" + value + "' counts");
        break;
      case kCmdSavePath:
        if (l.hasValue) Add(n, "SavePath takes no value");
        break;
      case kCmdExtSign:
        Add(n, "ExtSign has no effect in this module");
        break;
      case kCmdSetup:
      case kCmdPresetup:
        Program(n, command == kCmdPresetup);
        break;
      case kCmdDelete:
        Delete(n, value);
        break;
      case kCmdShortcut:
        Shortcut(n);
        break;
      default:
        break;
    }
  }

  // The block after a Text line without '=' or after a License line.
  void Block(int n, const char** blockEnd) {
    // Finds the end of the block with the module's own reader and reports what the reader drops.
    // Run treats the lines before *blockEnd as part of the block.
    ScriptLine& l = *line_;
    const char* name = kCommandNames[l.command];
    // Three outcomes are told apart below: null means no closing line was found, a '}' is the
    // closing line, and another character is the place where the block became too long.
    const char* stop = nullptr;
    char* block = ReadBlock(l.next, &stop);
    // Only the length of the block matters here, so the buffer is freed at once, ahead of the
    // returns that follow.
    size_t size = strlen(block);
    MemFree(block);
    if (*l.next == 0) {
      Add(n, std::string(name) + (l.command == kCmdText ? " without '='" : "") +
                 " reads a block from the lines after it, and there are none");
      return;
    }
    // The brace lines: text after an opening '{' is lost, after '}' ignored.
    char text[kLineSize];
    // Reads the start of the block again, since the text behind an opening brace is not in what
    // ReadBlock returned. The loop passes over consecutive lines that begin with '{' and stops at
    // the first other line.
    const char* p = l.next;
    for (;;) {
      const char* at = p;
      p = ReadScriptLine(p, text, nullptr, nullptr);
      if (p == nullptr || text[0] != '{') break;
      if (Trim(text + 1) != "") Add(LineOf(size_t(at - text_)), "the text after '{' on this line is dropped");
    }
    // The end is set one past the closing NUL, so every later line start lies below it and counts
    // as part of the block.
    if (stop == nullptr) {
      Add(n, std::string("the ") + name + " block has no closing '}' line: it takes every line to the end of the "
                 "script");
      *blockEnd = text_ + length_ + 1;
      return;
    }
    int stopLine = LineOf(size_t(stop - text_));
    // Here the block ends at the cut, so Run checks the lines from there on as ordinary script
    // lines.
    if (*stop != '}') {
      Add(stopLine, std::string("the ") + name + " block of line " + std::to_string(n) + " is longer than " +
                        std::to_string(kBlockSize - 1) + " bytes: the module leaves out the rest");
      *blockEnd = stop;
      return;
    }
    ReadScriptLine(stop, text, nullptr, nullptr);
    if (Trim(text + 1) != "") Add(stopLine, "the text after '}' on this line is ignored");
    *blockEnd = ReadScriptLine(stop, text, nullptr, nullptr);
    if (size == 0) Add(n, std::string("the ") + name + " block is empty");
  }

  // A relative name that should be in the payload.
  void Target(int n, const std::string& what, const std::string& name, const char* absent) {
    // Tested first because it needs no payload: such a name is reported even when the contents are
    // unknown. The other message needs a known payload and a name that can be judged.
    if (HasParentReference(name)) {
      Add(n, what + " '" + name + "' reaches outside the destination folder");
      return;
    }
    if (!payload_.known || !Checkable(name)) return;
    if (!index_.Has(name)) Add(n, what + " '" + name + "' is not in the payload" + absent);
  }

  void Program(int n, bool presetup) {
    const char* kind = presetup ? "Presetup" : "Setup";
    std::string value = line_->value;
    if (Trim(value).empty()) {
      Add(n, std::string(kind) + " needs a program");
      return;
    }
    char command[kLineSize];
    // The split works on a copy, so value stays whole for the messages below.
    snprintf(command, sizeof command, "%s", value.c_str());
    ProgramCommand program;
    SplitProgramCommand(command, program);
    std::string file = program.file;
    // An unquoted name with '/' in it: the module ends the name before the
    // '/', so a path written with '/' is cut.
    if (value[0] != '"' && payload_.known) {
      // For "bin/app.exe /s" word is "bin/app.exe" while the module's name is "bin". The message
      // appears only if the payload holds word, so a switch written directly after a name, as in
      // "app/s", is not mistaken for a path.
      std::string word = value.substr(0, value.find(' '));
      if (word != file && word.find('/') != std::string::npos && index_.Has(word)) {
        Add(n, "'/' ends a program name: '" + file + "' would be started with the parameters '" +
                   value.substr(file.size()) + "'; write '" + ToBackslash(word) + "'");
        return;
      }
    }
    if (!presetup) {
      Target(n, "Setup program", file, ": it starts only if Windows finds it elsewhere");
      return;
    }
    // Target reports the parent reference and returns before it looks at the payload, so its empty
    // ending is never used here.
    if (HasParentReference(file)) {
      Target(n, "Presetup program", file, "");
      return;
    }
    if (!payload_.known || !Checkable(file)) return;
    // Being in the payload does not help a Presetup program, so both branches report something.
    // The name is also tried with ".exe" added, for scripts that leave the extension out.
    if (index_.Has(file) || index_.Has(file + ".exe"))
      Add(n, "Presetup program '" + file + "' runs before the files are extracted: on a first installation "
                 "it is not there yet and is not started");
    else
      Add(n, "Presetup program '" + file + "' is not in the payload: it starts only when the destination "
                 "already holds it");
  }

  static std::string ToBackslash(std::string s) {
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
  }

  void Delete(int n, const std::string& value) {
    if (value.empty()) {
      Add(n, "Delete needs a file name or mask");
      return;
    }
    if (HasParentReference(value)) {
      Add(n, "Delete '" + value + "' reaches outside the destination folder");
      return;
    }
    if (value.size() >= 2 && value[1] == ':') {
      Add(n, "Delete names are relative to the destination folder: '" + value + "' matches nothing there");
      return;
    }
    // Has to come before the loop that strips leading slashes, which would turn a network path
    // into a relative one.
    if (value.rfind("\\\\", 0) == 0 || value.rfind("//", 0) == 0) {
      Add(n, "Delete names are relative to the destination folder: '" + value + "' matches nothing there");
      return;
    }
    std::string trimmed = value;
    while (!trimmed.empty() && (trimmed[0] == '\\' || trimmed[0] == '/')) trimmed.erase(0, 1);
    // Matches masks made only of '*', '?' and '.', with at least one '*' and no folder in front:
    // "*.*" and "\*" are reported, "*.txt" and "temp\*" are not.
    if (trimmed.find_first_of("\\/") == std::string::npos && trimmed.find('*') != std::string::npos &&
        trimmed.find_first_not_of("*?.") == std::string::npos)
      Add(n, "Delete '" + value + "' removes every file and folder in the destination folder, which the user "
                 "may choose");
  }

  void Shortcut(int n) {
    // The fields are used by position: 0 is the place of the link, 1 the target, 2 the subfolder,
    // 4 the link name and 5 the icon. They are checked independently, so one line can get several
    // messages.
    ScriptLine& l = *line_;
    std::string where = l.fields[0];
    const char* names = "D (desktop), P (Programs menu), S (Start menu) or T (Startup folder)";
    char upper = where.empty() ? 0 : char(where[0] & ~0x20);
    if (where.empty()) {
      Add(n, std::string("Shortcut needs where the link goes, ") + names);
    } else if (strchr("DPST", upper) == nullptr) {
      Add(n, "'" + where + "' is not " + names + ": the link goes on the desktop");
    } else if (where.size() > 1) {
      static const std::map<char, const char*> kMeaning = {
          {'D', "the desktop"}, {'P', "the Programs menu"}, {'S', "the Start menu"}, {'T', "the Startup folder"}};
      Add(n, "only the first letter of '" + where + "' counts: " + std::string(1, upper) + ", " +
                 kMeaning.at(upper));
    }
    std::string field = l.fields[1];
    if (field.empty()) {
      Add(n, "Shortcut needs a target (the second field)");
    } else {
      char target[kLineSize];
      char arguments[kLineSize];
      // The arguments are split off so that only the file name is looked up in the payload.
      SplitShortcutTarget(l.fields[1], target, arguments);
      Target(n, "Shortcut target", target, "");
    }
    std::string subfolder = l.fields[2];
    // The subfolder is not looked up in the payload, as it lies below the special folder and not
    // in the destination.
    if (!subfolder.empty() && (IsAbsolute(subfolder) || HasParentReference(subfolder)))
      Add(n, "the link folder '" + subfolder + "' leaves the special folder");
    std::string linkName = l.fields[4];
    // A name with a slash gets only this message; the characters of its last part are not tested.
    if (linkName.find_first_of("\\/") != std::string::npos)
      Add(n, "only the last part of the link name '" + linkName + "' is used");
    else if (linkName.find_first_of("<>:\"|?*") != std::string::npos)
      Add(n, "the link name '" + linkName + "' cannot be a file name: no link is saved");
    std::string icon = l.fields[5];
    if (!icon.empty()) Target(n, "icon file", icon, "");
    // The fields after the sixth.
    const char* p = l.value;
    char scratch[kLineSize];
    // Steps over the known fields with the module's own splitter, throwing the text away. What p
    // then points to is the surplus; null means the line ended earlier.
    for (int i = 0; i < kScriptFields && p != nullptr; i++) p = SplitField(p, scratch);
    if (p != nullptr && *p != 0) Add(n, "Shortcut has six fields: '" + std::string(p) + "' is ignored");
  }

  // Returns 0 for a command that was not used, which is unambiguous because line numbers begin at
  // 1. The test for an empty list matters: lines_[command] in WholeScript creates empty entries
  // for absent commands.
  int First(int command) const {
    auto it = lines_.find(command);
    return it == lines_.end() || it->second.empty() ? 0 : it->second[0];
  }

  // Holds the rules that link several commands, whatever their order in the script. A message
  // about a command without effect goes to each line that uses it and names the line that causes
  // it.
  void WholeScript() {
    int temp = First(kCmdTempMode);
    std::string at = " (TempMode at line " + std::to_string(temp) + ")";
    if (temp != 0) {
      for (int n : lines_[kCmdPath]) Add(n, "Path has no effect in temporary mode" + at);
      for (int n : lines_[kCmdSavePath]) Add(n, "SavePath has no effect in temporary mode" + at);
      for (int n : lines_[kCmdShortcut])
        Add(n, "the link points into the temporary folder, which is removed at the end of the run" + at);
      if (First(kCmdSetup) == 0)
        Add(temp, "TempMode without Setup: the files are extracted to a temporary folder and removed again "
                  "with nothing run");
    } else if (First(kCmdSavePath) != 0 && First(kCmdPath) == 0) {
      // Asked only without TempMode, where SavePath has already been reported as having no effect.
      Add(First(kCmdSavePath), "SavePath without Path remembers nothing");
    }
    if (silentHides_ != 0)
      for (int n : lines_[kCmdLicense])
        Add(n, "the license is not shown: Silent=1 at line " + std::to_string(silentHides_) + " hides the dialog");
    int silent = First(kCmdSilent);
    // Each of the other two commands would settle the destination, so the warning needs both to be
    // absent.
    if (silent != 0 && temp == 0 && First(kCmdPath) == 0)
      Add(silent, "Silent without Path or TempMode installs into the folder the installer is started from");
  }

  // Points into the string given to the constructor; block ends and line offsets are measured
  // against it.
  const char* text_;
  size_t length_;
  const ScriptPayload& payload_;
  PayloadIndex index_;
  std::unique_ptr<ScriptLine> line_;
  std::vector<size_t> starts_;  // offsets at which lines 2, 3, ... begin
  // The line on which a NUL cuts the script short, or 0 when there is none.
  int nulLine_ = 0;
  int silentHides_ = 0;
  std::map<int, std::vector<int>> lines_;  // the lines of each command
  std::vector<ScriptIssue> issues_;
};

}  // namespace

std::string ScriptText(const std::vector<unsigned char>& bytes) {
  // UTF-16 with the low byte first is recognized by its byte order mark and converted to UTF-8: 41
  // 00 becomes "A". A single byte left at the end is dropped.
  if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) {
    std::u16string wide;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) wide += char16_t(bytes[i] | (bytes[i + 1] << 8));
    return WideToUtf8String(wide);
  }
  // A UTF-8 byte order mark is skipped so that it does not become part of the first command name.
  // Other bytes are passed on unchanged.
  size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
  return std::string(bytes.begin() + long(skip), bytes.end());
}

std::vector<ScriptIssue> CheckScript(const std::string& text, const ScriptPayload& payload) {
  // The temporary Checker only refers to text and payload; both live until the call returns, and
  // the result is a copy.
  return Checker(text, payload).Run();
}

size_t PrintScriptIssues(const std::string& file, const std::vector<ScriptIssue>& issues, bool strict) {
  // An issue without a positive line number is printed for the file as a whole. strict changes
  // only the word in the message; the count returned is the same, so acting on it is left to the
  // caller.
  for (const ScriptIssue& issue : issues) {
    if (issue.line > 0)
      fprintf(stderr, "%s:%d: %s: %s\n", file.c_str(), issue.line, strict ? "error" : "warning",
              issue.message.c_str());
    else
      fprintf(stderr, "%s: %s: %s\n", file.c_str(), strict ? "error" : "warning", issue.message.c_str());
  }
  return issues.size();
}

