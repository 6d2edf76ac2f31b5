/*
 * Turns one Shortcut line into a shell link. ShortcutCommand picks the special folder from the
 * first field, splits the second into program and arguments, and builds the link's file name from
 * the folder, the optional subfolder and a link name. It then creates the missing folders, lets
 * MakeShortcut save the link and tells the shell about the change. The system is reached through
 * gShell, directly or by small helpers.
 */
#include "driver/shortcut.h"

#include "driver/sfx_paths.h"
#include "platform/path.h"
#include "platform/text.h"

int ShortcutFolderId(const char* where) {
  // Only the first letter counts, in either case: "Startup" selects the start menu because of its
  // 'S', and an empty field the desktop.
  switch (UpperAnsiChar(where[0])) {
    case 'P':
      return kFolderPrograms;
    case 'S':
      return kFolderStartMenu;
    case 'T':
      return kFolderStartup;
    default:
      return kFolderDesktop;
  }
}

void SplitShortcutTarget(const char* field, char* target, char* arguments) {
  arguments[0] = 0;
  StrCopyN(target, field, kLineSize - 1);
  target[kLineSize - 1] = 0;
  if (target[0] == '"') {
    // The old length equals the characters after the quote plus the NUL, so the terminator moves
    // along.
    MemMove(target, target + 1, StrLen(target));
    if (target[0] == 0) return;
    char* close = const_cast<char*>(FindCharDbcs(NextChar(target), '"'));
    if (close != nullptr) {
      StrCopy(arguments, close + 1);
      *close = 0;
    }
    return;
  }
  // A field that names an existing file as a whole has no arguments, even when it contains blanks.
  if (FileExistsByName(target)) return;
  char* cut = nullptr;
  // Cuts the text at each blank or '/' in turn and tests the part before it. The last hit wins, so
  // the longest existing name is taken: for "C:\a b.exe x" a file "C:\a b.exe" beats "C:\a" and
  // leaves "x". Without a hit the whole field stays the target.
  for (char* p = target; *p != 0; p = NextChar(p)) {
    char c = *p;
    if (c != ' ' && c != '/') continue;
    *p = 0;
    if (FileExistsByName(target)) {
      cut = p;
      if (c == '/') {
        // The arguments keep their '/'.
        arguments[0] = '/';
        StrCopy(arguments + 1, p + 1);
      } else {
        const char* rest = p + 1;
        while (*rest == ' ') rest++;
        StrCopy(arguments, rest);
      }
    }
    *p = c;
  }
  if (cut != nullptr) *cut = 0;
}

void SpecialFolderPath(int folderId, char* path) {
  path[0] = 0;
  gShell.specialFolderPath(folderId, path);
  path[kNameSize - 1] = 0;
}

bool MakeShortcut(const char* target, const char* linkFile, const char* description, const char* arguments,
                  const char* iconFile) {
  char folder[kNameSize];
  StrCopyN(folder, target, kNameSize - 1);
  folder[kNameSize - 1] = 0;
  CutNamePart(folder);
  ShellLink link;
  link.target = target;
  link.description = description;
  link.arguments = arguments;
  link.iconFile = iconFile;
  // Points into the local buffer, so the link record is good only until this function returns.
  link.workingFolder = folder[0] != 0 ? folder : nullptr;
  link.linkFile = linkFile;
  return gShell.saveShellLink(link);
}

void ShortcutCommand(const ScriptLine& line) {
  int folderId = ShortcutFolderId(line.fields[0]);
  char target[kLineSize];
  char arguments[kLineSize];
  SplitShortcutTarget(line.fields[1], target, arguments);
  char fullTarget[kNameSize];
  gShell.getFullName(target, fullTarget);

  char linkFile[kNameSize];
  SpecialFolderPath(folderId, linkFile);
  // Without the special folder the link would land in the root of the
  // current drive: make none.
  if (linkFile[0] == 0) return;
  sfx::AddSlash(linkFile);
  const char* subfolder = line.fields[2];
  if (subfolder[0] != 0) {
    sfx::AppendCut(linkFile, subfolder, kNameSize);
    sfx::AddSlash(linkFile);
  }
  char notifyFolder[kNameSize];
  // Copied before the link name is added, because the shell is notified of the folder.
  StrCopy(notifyFolder, linkFile);
  // Without a link name the link is named after the bare target, without
  // its arguments or quotes.
  const char* name = line.fields[4][0] != 0 ? line.fields[4] : target;
  sfx::AppendCut(linkFile, NameStart(name), kNameSize);
  // The extension is added, not exchanged: "a.exe" becomes "a.exe.lnk", while "a.lnk" stays.
  if (!HasExtension(linkFile, "lnk")) sfx::AppendCut(linkFile, ".lnk", kNameSize);

  gShell.createPath(linkFile, true);
  const char* description = line.fields[3];
  const char* icon = line.fields[5];
  MakeShortcut(fullTarget, linkFile, description[0] != 0 ? description : nullptr,
               arguments[0] != 0 ? arguments : nullptr, icon[0] != 0 ? icon : nullptr);
  if (notifyFolder[0] != 0) gShell.notifyFolderChanged(notifyFolder);
}
