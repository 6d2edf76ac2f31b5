// The run flow with the real archive reader and extractor: a module file made
// by our writer (a prefix standing for the module's code, then the archive)
// is read for its script and extracted into a real folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/error_state.h"
#include "driver/run_flow.h"
#include "driver/sfx_state.h"
#include "support/archive_builder.h"
#include "support/driver_fakes.h"
#include "support/platform_fixtures.h"
#include "ui/text_table.h"

namespace {

const ArchiveAccess kRealArchive = gArchive;
const ShellOps kRealShell = gShell;

bool MakeModule(const std::string& path, const std::string& comment) {
  WriterOptions options;
  options.prefix.assign(4096, 0xCC);
  options.prefix[0] = 'M';
  options.prefix[1] = 'Z';
  ArchiveBuilder module(NativeName(path), options);
  if (!comment.empty()) module.Comment(comment);
  EntryInfo folder;
  folder.name = u"sub";
  folder.attributes = 0x10;
  EntryInfo a, b;
  a.name = u"a.txt";
  b.name = u"sub\\b.txt";
  return module.File(a, "first file").Folder(folder).File(b, "second file").Write();
}

class OwnArchive : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kRealShell.getCurrentFolder(start, kNameSize));
    fakes.realFiles = true;
    gArchive = kRealArchive;
    module = folder.Sub("setup.exe");
    destination = folder.Sub("dest");
    fakes.currentFolder = folder.Path();
  }
  // The extraction entered the destination for real.
  void TearDown() override { EXPECT_TRUE(kRealShell.setCurrentFolder(start)); }
  void Run(const std::string& path) {
    snprintf(gSfx.modulePath, kNameSize, "%s", path.c_str());
    InitStartDialog(kStartWindow);
    fakes.itemText[kIdDestination] = destination;
    if (!fakes.dialogEnded && fakes.posted.empty()) RunInstall(kStartWindow);
    fakes.RunPosted();
  }

  char start[kNameSize];
  TempFolder folder;
  DriverFakes fakes;
  std::string module, destination;
};

TEST_F(OwnArchive, ScriptAndExtraction) {
  ASSERT_TRUE(MakeModule(module, "Title=Real setup\r\nText=Hello\r\n"));
  Run(module);
  EXPECT_TRUE(fakes.Called("caption 0x10 Real setup"));
  EXPECT_TRUE(fakes.Called("intro Hello"));
  EXPECT_TRUE(fakes.Called("endDialog 0x10 1"));
  EXPECT_EQ(FinishRun(), 0);
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(folder.Sub("dest\\a.txt"), bytes));
  EXPECT_EQ(bytes, "first file");
  ASSERT_TRUE(ReadWholeFile(folder.Sub("dest\\sub\\b.txt"), bytes));
  EXPECT_EQ(bytes, "second file");
  EXPECT_TRUE(fakes.Called("logInfo Extracting sub\\b.txt"));
}

TEST_F(OwnArchive, WithoutACommentTheDefaultIntro) {
  ASSERT_TRUE(MakeModule(module, ""));
  Run(module);
  ASSERT_EQ(fakes.Calls("intro").size(), 1u);
  EXPECT_EQ(fakes.Calls("intro")[0].compare(0, 11, "intro  <ul>"), 0);
  EXPECT_EQ(FinishRun(), 0);
  EXPECT_TRUE(FileExistsByName(folder.Sub("dest\\sub\\b.txt").c_str()));
}

// No archive in the module: the reader's message keeps the intro away, the
// extractor's error lines lead to the Close state.
TEST_F(OwnArchive, NoArchiveEndsInTheCloseState) {
  ASSERT_TRUE(WriteWholeFile(module, std::string(5000, 'x')));
  Run(module);
  EXPECT_TRUE(fakes.Calls("intro").empty());
  EXPECT_FALSE(fakes.Calls("logError").empty());
  EXPECT_TRUE(gSfx.finished);
  EXPECT_EQ(fakes.Calls("messageBox").back(),
            std::string("messageBox 0x10 [") + LoadText(kTextErrorsEncountered) + "] [Error] 0x30");
  EXPECT_TRUE(fakes.Called(std::string("logError ") + LoadText(kTextBadArchive)));
  EXPECT_EQ(FinishRun(), 1);  // nothing was extracted
}

}  // namespace
