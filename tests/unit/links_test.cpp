// Tests of the link checks and the replacement by name: links are looked at,
// never followed, and a replacement never writes into what a link names.
#include "platform/links.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/folders.h"
#include "support/platform_fixtures.h"

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string Contents(const std::string& name) {
  std::string bytes;
  return ReadWholeFile(name, bytes) ? bytes : "<missing>";
}

TEST(Links, PlainFilesAndFoldersAreNoLinks) {
  TempFolder dir;
  ASSERT_EQ(CreateFolder(dir.Sub("a").c_str(), nullptr, 0), kFolderCreated);
  ASSERT_EQ(CreateFolder(dir.Sub("a\\b").c_str(), nullptr, 0), kFolderCreated);
  ASSERT_TRUE(WriteWholeFile(dir.Sub("a\\b\\f.txt"), "x"));
  EXPECT_FALSE(IsLinkName(dir.Sub("a").c_str(), nullptr));
  EXPECT_FALSE(IsLinkName(dir.Sub("a\\b\\f.txt").c_str(), nullptr));
  EXPECT_FALSE(IsLinkName(dir.Sub("missing").c_str(), nullptr));
  EXPECT_FALSE(LinkBelowFolder(dir.Path().c_str(), nullptr, dir.Sub("a\\b\\f.txt").c_str(), nullptr));
  EXPECT_FALSE(LinkBelowFolder((dir.Path() + "\\").c_str(), nullptr, dir.Sub("a\\new\\f.txt").c_str(), nullptr));
  std::u16string wide = dir.SubW(u"a\\b\\f.txt");
  EXPECT_FALSE(LinkBelowFolder(dir.Path().c_str(), nullptr, nullptr, wide.c_str()));
}

TEST(Links, ReplaceByNameReplacesFilesButNotFolders) {
  TempFolder dir;
  ASSERT_TRUE(WriteWholeFile(dir.Sub("new"), "new"));
  ASSERT_TRUE(WriteWholeFile(dir.Sub("old"), "old"));
  ASSERT_TRUE(SetFileAttr(dir.Sub("old").c_str(), nullptr, kAttrReadOnly));
  ASSERT_TRUE(ClearFileAttr(dir.Sub("old").c_str(), nullptr));
  EXPECT_TRUE(ReplaceByName(dir.Sub("new").c_str(), nullptr, dir.Sub("old").c_str(), nullptr));
  EXPECT_EQ(Contents(dir.Sub("old")), "new");
  EXPECT_FALSE(FileExists(dir.Sub("new").c_str(), nullptr));
  // To a name that does not exist yet.
  EXPECT_TRUE(ReplaceByName(dir.Sub("old").c_str(), nullptr, dir.Sub("fresh").c_str(), nullptr));
  EXPECT_EQ(Contents(dir.Sub("fresh")), "new");
  // A folder is never replaced.
  ASSERT_EQ(CreateFolder(dir.Sub("folder").c_str(), nullptr, 0), kFolderCreated);
  EXPECT_FALSE(ReplaceByName(dir.Sub("fresh").c_str(), nullptr, dir.Sub("folder").c_str(), nullptr));
  EXPECT_EQ(Contents(dir.Sub("fresh")), "new");
  EXPECT_TRUE(IsDirAttr(GetFileAttr(dir.Sub("folder").c_str(), nullptr)));
}

#ifndef _WIN32
// Links planted in a destination, to places outside it. (Under Wine the
// links are made from outside; the end-to-end scenarios cover them.)
TEST(Links, PlantedLinksAreSeenAndNeverFollowed) {
  TempFolder dest;
  TempFolder outside;
  const std::string n = NativeName(dest.Path()) + "/";
  ASSERT_EQ(symlink(NativeName(outside.Path()).c_str(), (n + "dirlink").c_str()), 0);
  ASSERT_EQ(symlink(NativeName(outside.Sub("new")).c_str(), (n + "dangling").c_str()), 0);
  ASSERT_TRUE(WriteWholeFile(outside.Sub("target"), "outside"));
  ASSERT_EQ(symlink(NativeName(outside.Sub("target")).c_str(), (n + "filelink").c_str()), 0);
  ASSERT_EQ(link(NativeName(outside.Sub("target")).c_str(), (n + "hardlink").c_str()), 0);
  ASSERT_EQ(CreateFolder(dest.Sub("real").c_str(), nullptr, 0), kFolderCreated);

  static const struct {
    const char* name;
    bool isLink;
    bool linkBelow;
  } kCases[] = {
      {"dirlink", true, false},
      {"dirlink\\", true, false},
      {"dirlink\\b", false, true},
      {"dirlink\\b\\c.txt", false, true},
      {"real\\dirlink\\c.txt", false, false},
      {"dangling", true, false},
      {"filelink", true, false},
      {"hardlink", false, false},
      {"real\\x.txt", false, false},
  };
  for (const auto& c : kCases) {
    std::string name = dest.Sub(c.name);
    EXPECT_EQ(IsLinkName(name.c_str(), nullptr), c.isLink) << c.name;
    EXPECT_EQ(LinkBelowFolder(dest.Path().c_str(), nullptr, name.c_str(), nullptr), c.linkBelow) << c.name;
  }
  // A destination that is itself a link is the user's choice.
  std::string viaLink = dest.Sub("dirlink");
  EXPECT_FALSE(LinkBelowFolder(viaLink.c_str(), nullptr, (viaLink + "\\a\\b.txt").c_str(), nullptr));

  // Replacing a link or a hard link replaces the name, not the file.
  for (const char* name : {"filelink", "hardlink", "dangling"}) {
    ASSERT_TRUE(WriteWholeFile(dest.Sub("tmp"), name));
    EXPECT_TRUE(ReplaceByName(dest.Sub("tmp").c_str(), nullptr, dest.Sub(name).c_str(), nullptr)) << name;
    EXPECT_EQ(Contents(dest.Sub(name)), name);
    EXPECT_FALSE(IsLinkName(dest.Sub(name).c_str(), nullptr)) << name;
  }
  EXPECT_EQ(Contents(outside.Sub("target")), "outside");
  EXPECT_FALSE(FileExists(outside.Sub("new").c_str(), nullptr));
  EXPECT_FALSE(ReplaceByName(dest.Sub("real\\none").c_str(), nullptr, dest.Sub("dirlink").c_str(), nullptr));

  // Attributes set by a link's name stay off the file it names.
  ASSERT_EQ(symlink(NativeName(outside.Sub("target")).c_str(), (n + "filelink2").c_str()), 0);
  EXPECT_TRUE(SetFileAttr(dest.Sub("filelink2").c_str(), nullptr, kAttrReadOnly));
  EXPECT_EQ(GetFileAttr(outside.Sub("target").c_str(), nullptr) & kAttrReadOnly, 0u);
}
#endif

}  // namespace
