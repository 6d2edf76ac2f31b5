// The real shell backend of the build (host or Windows) on the file-system
// and environment cases the driver relies on.
#include "driver/shell_ops.h"

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// Every test gets its own tree with the folders a and a\b, and starts without files.
class ShellFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Remembered because tests may change the current folder, which belongs to the whole process.
    ASSERT_TRUE(gShell.getCurrentFolder(start, kNameSize));
    char temp[kNameSize];
    gShell.getTempFolder(temp, kNameSize);
    size_t n = strlen(temp);
    ASSERT_GT(n, 0u);
    // The trailing separator is part of the contract: names are appended to the temp folder
    // directly.
    ASSERT_TRUE(temp[n - 1] == '\\' || temp[n - 1] == '/');
    root = std::string(temp) + "vaz_shell_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed());
    // The seed can repeat from one run to the next, so a tree left by an aborted run is removed
    // first.
    gShell.deleteTree(root.c_str());
    gShell.createPath((root + "\\a\\b").c_str(), false);
  }
  void TearDown() override {
    // The current folder is left before the tree is deleted, as Windows does not remove a folder
    // that a process is using as its current one.
    gShell.setCurrentFolder(start);
    gShell.deleteTree(root.c_str());
    EXPECT_EQ(gShell.getFileAttributes(root.c_str()), kInvalidAttributes);
  }
  std::string Path(const std::string& name) { return root + "\\" + name; }
  void File(const std::string& name) {
    // Paths use backslashes throughout, but fopen goes straight to the host and needs its own
    // separator.
    std::string host = Path(name);
#ifndef _WIN32
    std::replace(host.begin(), host.end(), '\\', '/');
#endif
    FILE* f = fopen(host.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  // Entries come back with the folder of the mask in front, which is checked and cut off. Folders
  // get a slash to tell them from files, and sorting removes the dependence on the order of the
  // file system.
  std::vector<std::string> Scan(const std::string& mask) {
    FolderScan scan;
    ScanStart(scan, Path(mask).c_str());
    FindData entry;
    std::vector<std::string> names;
    while (gShell.scanNext(scan, entry)) {
      std::string name = entry.name;
      EXPECT_EQ(name.compare(0, root.size() + 1, root + "\\"), 0) << name;
      names.push_back(name.substr(root.size() + 1) + (entry.isDir ? "/" : ""));
    }
    gShell.scanClose(scan);
    std::sort(names.begin(), names.end());
    return names;
  }

  char start[kNameSize];
  std::string root;
};

TEST_F(ShellFolder, FoldersFilesAndScans) {
  EXPECT_NE(gShell.getFileAttributes(Path("a\\b").c_str()) & kAttrDirectory, 0u);
  File("one.txt");
  File("two.TXT");
  File("three.log");
  // Masks ignore letter case.
  EXPECT_EQ(Scan("*.txt"), (std::vector<std::string>{"one.txt", "two.TXT"}));
  EXPECT_EQ(Scan("*"), (std::vector<std::string>{"a/", "one.txt", "three.log", "two.TXT"}));
  // As is usual on Windows, *.* also matches names without a dot, such as the folder a.
  EXPECT_EQ(Scan("*.*"), (std::vector<std::string>{"a/", "one.txt", "three.log", "two.TXT"}));
  EXPECT_EQ(Scan("t?o.txt"), std::vector<std::string>{"two.TXT"});
  EXPECT_TRUE(Scan("nothing*").empty());
  // An empty folder yields nothing, so the entries . and .. are never passed on.
  EXPECT_TRUE(Scan("a\\b\\*").empty());

  // A move never replaces; a folder is not a file to delete.
  EXPECT_FALSE(gShell.moveFile(Path("one.txt").c_str(), Path("three.log").c_str()));
  EXPECT_TRUE(gShell.moveFile(Path("one.txt").c_str(), Path("one.txt.0.tmp").c_str()));
  EXPECT_EQ(gShell.getFileAttributes(Path("one.txt").c_str()), kInvalidAttributes);
  EXPECT_FALSE(gShell.deleteFile(Path("a").c_str()));
  EXPECT_TRUE(gShell.deleteFile(Path("three.log").c_str()));

  EXPECT_TRUE(gShell.setFileAttributes(Path("two.TXT").c_str(), 0x01));
  EXPECT_NE(gShell.getFileAttributes(Path("two.TXT").c_str()) & 0x01, 0u);
  EXPECT_TRUE(gShell.setFileAttributes(Path("two.TXT").c_str(), 0));
  EXPECT_EQ(gShell.getFileAttributes(Path("two.TXT").c_str()) & 0x01, 0u);

  // The folder still contains b, so the whole tree has to go.
  gShell.deleteTree(Path("a").c_str());
  EXPECT_EQ(gShell.getFileAttributes(Path("a").c_str()), kInvalidAttributes);
}

TEST_F(ShellFolder, CurrentFolderAndFullNames) {
  ASSERT_TRUE(gShell.setCurrentFolder(Path("a").c_str()));
  char current[kNameSize];
  ASSERT_TRUE(gShell.getCurrentFolder(current, kNameSize));
  std::string folder = current;
  // The system may spell the temp path differently from root, so just the last letter is checked
  // here, and the full name below is compared with the reported folder.
  EXPECT_EQ(folder.back(), 'a');
  char full[kNameSize];
  gShell.getFullName("b", full);
  EXPECT_EQ(std::string(full), folder + "\\b");
  EXPECT_FALSE(gShell.setCurrentFolder(Path("missing").c_str()));
  // A failed change must leave the current folder where it was.
  ASSERT_TRUE(gShell.getCurrentFolder(current, kNameSize));
  EXPECT_EQ(std::string(current), folder);
}

TEST(ShellOps, EnvironmentAndRegistryMisses) {
  gShell.setEnvironment("VAZ_SHELL_TEST", "value");
  char out[64];
  ASSERT_TRUE(gShell.expandEnvironment("a%VAZ_SHELL_TEST%b%VAZ_UNSET_NAME%c", out, sizeof out));
  // An unknown name stays in the text together with its percent signs.
  EXPECT_STREQ(out, "avalueb%VAZ_UNSET_NAME%c");
  ASSERT_TRUE(gShell.expandEnvironment("100% sure", out, sizeof out));
  EXPECT_STREQ(out, "100% sure");
  // The expanded value needs six bytes with its terminator, so four must be refused.
  char tiny[4];
  EXPECT_FALSE(gShell.expandEnvironment("%VAZ_SHELL_TEST%", tiny, sizeof tiny));
  // Filled beforehand to show that a failed read empties the buffer.
  char data[16] = "junk";
  EXPECT_FALSE(gShell.readRegistryString(kRegistryCurrentUser, "Software\\Vaz test key that is absent", "x", data,
                                         sizeof data));
  EXPECT_STREQ(data, "");
}

}  // namespace
