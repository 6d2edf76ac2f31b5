/*
 * A Shortcut command is checked in its parts and as a whole: choosing the special folder,
 * splitting the target from its arguments, and making the link with its working folder. The full
 * runs go through RunScript with faked folders and files, and the recorded calls must show the
 * path being created first, then the link, then the notification. No real link or folder is
 * needed, because the fakes answer every lookup.
 */
#include "driver/shortcut.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sfx_state.h"
#include "support/driver_fakes.h"

namespace {

// The first letter decides, in either case, and anything unknown or empty falls back to the
// desktop.
TEST(Shortcut, FolderIds) {
  static const struct {
    const char* where;
    int id;
  } kCases[] = {
      {"P", kFolderPrograms}, {"programs", kFolderPrograms}, {"S", kFolderStartMenu}, {"t", kFolderStartup},
      {"D", kFolderDesktop},  {"X", kFolderDesktop},          {"", kFolderDesktop},
  };
  for (const auto& c : kCases) EXPECT_EQ(ShortcutFolderId(c.where), c.id) << c.where;
}

// Without quotes the field is cut where the longest leading part names an existing file; if none
// exists the whole field is the target. Blanks at the cut are dropped but a slash stays with the
// arguments, so app.exe/min gives /min. With a leading quote the closing quote decides, no file
// has to exist, and the blank after it is kept.
TEST(Shortcut, TargetSplittingRules) {
  static const struct {
    const char* field;
    std::vector<const char*> existing;
    const char* target;
    const char* arguments;
  } kCases[] = {
      {"app.exe", {"app.exe"}, "app.exe", ""},
      {"app.exe", {}, "app.exe", ""},  // the link is made anyway
      {"app.exe -tray", {"app.exe"}, "app.exe", "-tray"},
      {"app.exe    -tray x", {"app.exe"}, "app.exe", "-tray x"},
      {"app.exe/min", {"app.exe"}, "app.exe", "/min"},
      {"my app.exe -x", {"my app.exe"}, "my app.exe", "-x"},
      {"my app.exe -x", {"my", "my app.exe"}, "my app.exe", "-x"},  // the longest prefix wins
      {"a b c", {"a"}, "a", "b c"},
      {"a b c", {}, "a b c", ""},
      {"a b", {"a b"}, "a b", ""},  // the whole name exists
      {"\"my app.exe\" -x", {}, "my app.exe", " -x"},
      {"\"my app.exe", {}, "my app.exe", ""},
      {"\"\"x", {}, "\"x", ""},  // the search starts after the first character
  };
  for (const auto& c : kCases) {
    // New fakes for each case, so that files of an earlier case cannot move the cut.
    DriverFakes fakes;
    for (const char* name : c.existing) fakes.files[name] = 0x20;
    char target[kLineSize], arguments[kLineSize];
    SplitShortcutTarget(c.field, target, arguments);
    EXPECT_STREQ(target, c.target) << c.field;
    EXPECT_STREQ(arguments, c.arguments) << c.field;
  }
}

struct LinkRun {
  DriverFakes fakes;
  LinkRun() {
    fakes.currentFolder = "C:\\Dest";
    // Only the Programs folder ends with a backslash, so the joined paths must come out right with
    // and without one.
    fakes.specialFolders = {{kFolderDesktop, "C:\\U\\Desktop"},
                            {kFolderPrograms, "C:\\U\\Programs\\"},
                            {kFolderStartup, "C:\\U\\Startup"},
                            {kFolderStartMenu, "C:\\U\\Start Menu"}};
    // The name is relative, as it is in the command, and it is what lets "app.exe -tray" be split.
    fakes.files["app.exe"] = 0x20;
  }
  void Run(const std::string& value, int phase = kPhaseShortcuts) {
    std::string line = "Shortcut=" + value + "\r\n";
    RunScript(kStartWindow, line.c_str(), phase);
  }
};

TEST(Shortcut, CommandCases) {
  // The fields are folder, target, subfolder, description, link name and icon; empty ones reach
  // the link as null. The suffix .lnk is added unless the name already ends with it in any letter
  // case. A relative target is completed from the current folder, and its own folder becomes the
  // working folder: bin\tool.exe runs in C:\Dest\bin.
  static const struct {
    const char* value;
    const char* createPath;
    const char* link;
    const char* notify;
  } kCases[] = {
      {"D,app.exe", "createPath C:\\U\\Desktop\\app.exe.lnk skipLast",
       "link C:\\U\\Desktop\\app.exe.lnk target=C:\\Dest\\app.exe args=(null) desc=(null) icon=(null) dir=C:\\Dest",
       "notify C:\\U\\Desktop\\"},
      {"P,app.exe,My Tools,Main program,App", "createPath C:\\U\\Programs\\My Tools\\App.lnk skipLast",
       "link C:\\U\\Programs\\My Tools\\App.lnk target=C:\\Dest\\app.exe args=(null) desc=Main program icon=(null) "
       "dir=C:\\Dest",
       "notify C:\\U\\Programs\\My Tools\\"},
      {"T,app.exe -tray,,,App", "createPath C:\\U\\Startup\\App.lnk skipLast",
       "link C:\\U\\Startup\\App.lnk target=C:\\Dest\\app.exe args=-tray desc=(null) icon=(null) dir=C:\\Dest",
       "notify C:\\U\\Startup\\"},
      {"X,readme.txt,,,Read me.lnk", "createPath C:\\U\\Desktop\\Read me.lnk skipLast",
       "link C:\\U\\Desktop\\Read me.lnk target=C:\\Dest\\readme.txt args=(null) desc=(null) icon=(null) dir=C:\\Dest",
       "notify C:\\U\\Desktop\\"},
      {"S,bin\\tool.exe,Sub\\,,Tool.LNK,C:\\i.ico", "createPath C:\\U\\Start Menu\\Sub\\Tool.LNK skipLast",
       "link C:\\U\\Start Menu\\Sub\\Tool.LNK target=C:\\Dest\\bin\\tool.exe args=(null) desc=(null) icon=C:\\i.ico "
       "dir=C:\\Dest\\bin",
       "notify C:\\U\\Start Menu\\Sub\\"},
      {"D,notes.lnk.txt,,,My.notes", "createPath C:\\U\\Desktop\\My.notes.lnk skipLast",
       "link C:\\U\\Desktop\\My.notes.lnk target=C:\\Dest\\notes.lnk.txt args=(null) desc=(null) icon=(null) "
       "dir=C:\\Dest",
       "notify C:\\U\\Desktop\\"},
      // Without a link name the link is named after the bare target.
      {"D,app.exe -tray", "createPath C:\\U\\Desktop\\app.exe.lnk skipLast",
       "link C:\\U\\Desktop\\app.exe.lnk target=C:\\Dest\\app.exe args=-tray desc=(null) icon=(null) dir=C:\\Dest",
       "notify C:\\U\\Desktop\\"},
      {"D,\"\"\"my app.exe\"\" -q\"", "createPath C:\\U\\Desktop\\my app.exe.lnk skipLast",
       "link C:\\U\\Desktop\\my app.exe.lnk target=C:\\Dest\\my app.exe args= -q desc=(null) icon=(null) dir=C:\\Dest",
       "notify C:\\U\\Desktop\\"},
  };
  // In the last case quotes are removed twice: field splitting turns """my app.exe"" -q" into "my
  // app.exe" -q, and target splitting then yields my app.exe and the arguments " -q".
  for (const auto& c : kCases) {
    LinkRun r;
    r.Run(c.value);
    std::vector<std::string> expect = {c.createPath, c.link, c.notify};
    std::vector<std::string> got;
    // Other calls, such as the folder lookup, are left out; the order of the remaining three is
    // part of the check.
    for (const auto& call : r.fakes.calls)
      if (call.compare(0, 10, "createPath") == 0 || call.compare(0, 4, "link") == 0 || call.compare(0, 6, "notify") == 0)
        got.push_back(call);
    EXPECT_EQ(got, expect) << c.value;
  }
}

// If the lookup fails the command stops before it creates any folder.
TEST(Shortcut, NoSpecialFolderNoLink) {
  LinkRun r;
  r.fakes.specialFolders.clear();
  r.Run("D,app.exe");
  EXPECT_TRUE(r.fakes.Calls("link").empty());
  EXPECT_TRUE(r.fakes.Calls("createPath").empty());
}

TEST(Shortcut, OnlyInPhaseSix) {
  LinkRun r;
  for (int phase : {0, 1, 2, 3, 4, 5, 7}) r.Run("D,app.exe", phase);
  // The phase is tested before anything else happens, so not even the folder is looked up.
  EXPECT_TRUE(r.fakes.Calls("specialFolder").empty());
}

// The working folder is the target without its last name. At the root of a drive the backslash
// stays, since C: alone would mean the current folder on that drive, and a bare name gives no
// folder at all.
TEST(Shortcut, MakeShortcutWorkingFolder) {
  static const struct {
    const char* target;
    const char* dir;
  } kCases[] = {
      {"C:\\Dest\\app.exe", "C:\\Dest"},
      {"C:\\app.exe", "C:\\"},
      {"app.exe", "(null)"},
  };
  for (const auto& c : kCases) {
    DriverFakes fakes;
    EXPECT_TRUE(MakeShortcut(c.target, "C:\\l.lnk", nullptr, nullptr, nullptr));
    EXPECT_EQ(fakes.calls.back(), std::string("link C:\\l.lnk target=") + c.target +
                                      " args=(null) desc=(null) icon=(null) dir=" + c.dir);
  }
}

}  // namespace
