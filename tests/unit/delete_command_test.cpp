#include "driver/delete_command.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "driver/sfx_script.h"
#include "platform/disk_file.h"
#include "driver/sfx_state.h"
#include "support/driver_fakes.h"
#include "support/platform_fixtures.h"

namespace {

// A real folder under the temporary folder, walked through the backend.
class RealFolder {
 public:
  explicit RealFolder(DriverFakes& fakes) : fakes(fakes) {
    fakes.realFiles = true;
    root = temp.Sub("app");
    gShell.createPath(root.c_str(), false);
    fakes.currentFolder = root;
  }
  std::string Path(const std::string& name) const { return root + "\\" + name; }
  void File(const std::string& name) {
    gShell.createPath(Path(name).c_str(), true);
    char host[kNameSize];
    snprintf(host, sizeof host, "%s", Path(name).c_str());
#ifndef _WIN32
    for (char* p = host; *p != 0; p++)
      if (*p == '\\') *p = '/';
#endif
    FILE* f = fopen(host, "wb");
    ASSERT_NE(f, nullptr) << host;
    fputs("data", f);
    fclose(f);
  }
  void Folder(const std::string& name) { gShell.createPath(Path(name).c_str(), false); }
  bool Exists(const std::string& name) const { return FileExistsByName(Path(name).c_str()); }

  TempFolder temp;  // a real one: the fakes' temporary folder is a made-up name
  DriverFakes& fakes;
  std::string root;
};

TEST(DeleteCommand, FilesFoldersAndMasksInARealFolder) {
  DriverFakes fakes;
  RealFolder dir(fakes);
  dir.File("old.dll");
  dir.File("keep.txt");
  dir.File("cache\\inner\\deep.bin");
  dir.File("sub\\a.log");
  dir.File("sub\\b.LOG");
  dir.File("sub\\c.txt");
  dir.File("ro.dat");
  gShell.setFileAttributes(dir.Path("ro.dat").c_str(), 0x01);
  ASSERT_TRUE(dir.Exists("cache\\inner\\deep.bin"));

  DeleteCommand("old.dll");
  EXPECT_FALSE(dir.Exists("old.dll"));
  EXPECT_TRUE(dir.Exists("keep.txt"));
  DeleteCommand("cache");
  EXPECT_FALSE(dir.Exists("cache"));
  // The mask ignores case: b.LOG goes along with a.log, while c.txt stays.
  DeleteCommand("sub\\*.log");
  EXPECT_FALSE(dir.Exists("sub\\a.log"));
  EXPECT_FALSE(dir.Exists("sub\\b.LOG"));
  EXPECT_TRUE(dir.Exists("sub\\c.txt"));
  DeleteCommand("ro.dat");  // read-only: its attributes are cleared first
  EXPECT_FALSE(dir.Exists("ro.dat"));
  DeleteCommand("missing.*");
  // Every deletion so far succeeded directly, and a mask without a match is no error, so the
  // rename fallback was not used.
  EXPECT_TRUE(fakes.Calls("moveFile").empty());

  dir.File("x\\y.txt");
  DeleteCommand("*");
  EXPECT_FALSE(dir.Exists("keep.txt"));
  EXPECT_FALSE(dir.Exists("sub"));
  EXPECT_FALSE(dir.Exists("x"));
  EXPECT_TRUE(FileExistsByName(dir.root.c_str()));  // the destination itself stays
  // One scan for each of the six DeleteCommand calls, the one for missing.* included, and each is
  // closed. The space after the word keeps scanClose out of the count.
  EXPECT_EQ(fakes.Calls("scan ").size(), 6u);
  EXPECT_EQ(fakes.Calls("scanClose").size(), 6u);
}

// Builds one scan result. The tests pass the full path as the name, and isDir agrees with the
// directory bit in the attributes.
FindData Entry(const char* name, bool isDir) {
  FindData e = {};
  snprintf(e.name, sizeof e.name, "%s", name);
  e.attributes = isDir ? kAttrDirectory : 0x20;
  e.isDir = isDir;
  return e;
}

TEST(DeleteCommand, FilesInUseAreMovedAside) {
  // The rename happens under both versions, but only version 6 also schedules the renamed file for
  // deletion at restart.
  for (u32 nt : {6u, 0u}) {
    DriverFakes fakes;
    gNtVersionOverride = int(nt);
    fakes.currentFolder = "C:\\App";
    // The name ending in .0.tmp is already taken, so the search for a free name has to move on to
    // .1.tmp.
    fakes.files = {{"C:\\App\\old.dll", 0x20}, {"C:\\App\\old.dll.0.tmp", 0x20}};
    fakes.undeletable = {"C:\\App\\old.dll"};
    fakes.scans["C:\\App\\old.dll"] = {Entry("C:\\App\\old.dll", false)};
    DeleteCommand("old.dll");
    EXPECT_TRUE(fakes.Called("moveFile C:\\App\\old.dll -> C:\\App\\old.dll.1.tmp"));
    EXPECT_EQ(fakes.Calls("deleteAtRestart"),
              nt != 0 ? std::vector<std::string>{"deleteAtRestart C:\\App\\old.dll.1.tmp"} : std::vector<std::string>{});
    EXPECT_EQ(fakes.files.count("C:\\App\\old.dll"), 0u);
  }
}

// The new name was formed with the 1023-character cut of the formatter: an
// entry was moved to a cut name (and one of 1023 characters made the search
// for a free name run for ever, every candidate being the entry itself; the
// cases here fail without hanging).
TEST(DeleteCommand, AnEntryWhoseNewNameDoesNotFitStays) {
  // The suffix .0.tmp adds 6 characters: 1017 + 6 = 1023 still fits, while 1018 + 6 = 1024 does
  // not, and that entry is left under its own name.
  static const struct {
    size_t length;
    bool moved;
  } kCases[] = {{1017, true}, {1018, false}, {1022, false}};
  for (const auto& c : kCases) {
    DriverFakes fakes;
    fakes.currentFolder = "C:\\App";
    std::string name = "C:\\App\\" + std::string(c.length - 7, 'n');
    fakes.files = {{name, 0x20}};
    fakes.undeletable = {name};
    fakes.scans["C:\\App\\*"] = {Entry(name.c_str(), false)};
    DeleteCommand("*");
    EXPECT_EQ(fakes.Calls("moveFile").size(), c.moved ? 1u : 0u) << c.length;
    EXPECT_EQ(fakes.Called("moveFile " + name + " -> " + name + ".0.tmp"), c.moved) << c.length;
  }
}

// A share such as \\srv\share counts as a root with or without its final backslash; a folder below
// it does not.
TEST(DeleteCommand, WildcardStopsAtTheFirstFolderOfARoot) {
  static const struct {
    const char* current;
    const char* value;
    bool guarded;
  } kCases[] = {
      {"C:\\", "*", true},
      {"C:\\", "D*", true},
      {"C:\\", "Dir", false},  // a named folder goes even in a root
      {"\\\\srv\\share", "*", true},
      {"\\\\srv\\share\\", "*", true},
      {"C:\\App", "*", false},
      {"\\\\srv\\share\\app", "*", false},
  };
  for (const auto& c : kCases) {
    DriverFakes fakes;
    fakes.currentFolder = c.current;
    std::string base = c.current;
    if (base.back() != '\\') base += "\\";
    std::string a = base + "a.txt", dir = base + "Dir", b = base + "b.txt";
    fakes.files = {{a, 0x20}, {dir, kAttrDirectory}, {b, 0x20}};
    // The fake returns these three entries whatever the mask says, so D* also meets a.txt. The
    // folder sits in the middle to show where a guarded run stops: a.txt is already gone, while
    // Dir and b.txt remain.
    fakes.scans[base + c.value] = {Entry(a.c_str(), false), Entry(dir.c_str(), true), Entry(b.c_str(), false)};
    DeleteCommand(c.value);
    EXPECT_EQ(fakes.files.count(a), 0u) << c.current << " " << c.value;
    EXPECT_EQ(fakes.files.count(dir), c.guarded ? 1u : 0u) << c.current << " " << c.value;
    EXPECT_EQ(fakes.files.count(b), c.guarded ? 1u : 0u) << c.current << " " << c.value;
    EXPECT_EQ(fakes.Calls("deleteTree").size(), c.guarded ? 0u : 1u) << c.current << " " << c.value;
    // The scan is closed even when the guard ends the loop early.
    EXPECT_EQ(fakes.Calls("scanClose").size(), 1u);
  }
}

TEST(DeleteCommand, FoldersOnNt4AreMovedAsideInstead) {
  DriverFakes fakes;
  gNtVersionOverride = 4;
  fakes.currentFolder = "C:\\App";
  fakes.files = {{"C:\\App\\cache", kAttrDirectory}};
  fakes.scans["C:\\App\\cache"] = {Entry("C:\\App\\cache", true)};
  DeleteCommand("cache");
  EXPECT_TRUE(fakes.Calls("deleteTree").empty());
  EXPECT_TRUE(fakes.Called("moveFile C:\\App\\cache -> C:\\App\\cache.0.tmp"));
  EXPECT_TRUE(fakes.Called("deleteAtRestart C:\\App\\cache.0.tmp"));
}

TEST(DeleteCommand, ScriptRunsItInPhaseTwoOnly) {
  DriverFakes fakes;
  fakes.currentFolder = "C:\\App";
  for (int phase : {0, 1, 3, 4, 5, 6, 7}) RunScript(kStartWindow, "Delete=*\r\n", phase);
  EXPECT_TRUE(fakes.Calls("scan").empty());
  // The command name is accepted in lower case too.
  RunScript(kStartWindow, "delete=*.tmp\r\n", kPhaseDelete);
  EXPECT_EQ(fakes.Calls("scan "), std::vector<std::string>{"scan C:\\App\\*.tmp"});
}

}  // namespace
