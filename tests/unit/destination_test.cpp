#include "driver/destination.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/sfx_state.h"
#include "platform/folders.h"
#include "support/driver_fakes.h"
#include "support/platform_fixtures.h"

namespace {

const char kProgramFiles[] = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\ProgramFilesDir";

TEST(PathCommand, DestinationRules) {
  static const struct {
    const char* value;
    const char* programFiles;  // null: no registry value
    const char* destination;
  } kCases[] = {
      {"MyApp", "C:\\Program Files", "C:\\Program Files\\MyApp"},
      {"MyApp", "C:\\Program Files\\", "C:\\Program Files\\MyApp"},
      {"MyApp", nullptr, "MyApp"},
      {"MyApp", "", "MyApp"},
      {".\\MyApp", "C:\\Program Files", "MyApp"},
      {"D:\\Apps", "C:\\Program Files", "D:\\Apps"},
      {"\\Apps", "C:\\Program Files", "\\Apps"},
      {"\"C:\\a b\"", "C:\\Program Files", "C:\\a b"},
      {"\"My App\"", "C:\\PF", "C:\\PF\\My App"},
      {"a\"b", "C:\\PF", "C:\\PF\\a\"b"},  // a quote inside stays
      {"./x", "C:\\PF", "C:\\PF\\./x"},
  };
  for (const auto& c : kCases) {
    DriverFakes fakes;
    // A missing registry value and an empty one are different cases, yet both leave the name
    // without a prefix.
    if (c.programFiles != nullptr) fakes.registry[kProgramFiles] = c.programFiles;
    PathCommand(kStartWindow, c.value);
    EXPECT_STREQ(gSfx.defaultPath, c.destination) << c.value;
    EXPECT_EQ(fakes.itemText[kIdDestination], c.destination) << c.value;
    EXPECT_EQ(fakes.Calls("addDestination"), std::vector<std::string>{std::string("addDestination ") + c.destination})
        << c.value;
    // Without SavePath the saved choices are not consulted.
    EXPECT_TRUE(fakes.Calls("regRead HKCU").empty());
  }
}

TEST(PathCommand, OnlyTheExactNameInPhaseZero) {
  DriverFakes fakes;
  RunScript(kStartWindow, "path=C:\\x\r\n Path=C:\\y\r\nPath =C:\\z\r\n", kPhaseDialog);
  // Only the first line acts: the name may be in lower case, but a space before it or before the
  // equals sign makes it unknown.
  EXPECT_EQ(fakes.Calls("setItemText"), std::vector<std::string>{"setItemText 0x10 101 C:\\x"});
  for (int phase : {1, 2, 3, 4, 5, 6, 7}) RunScript(kStartWindow, "Path=C:\\w\r\n", phase);
  EXPECT_STREQ(gSfx.defaultPath, "C:\\x");
}

TEST(PathCommand, LongDestinationIsCut) {
  DriverFakes fakes;
  fakes.registry[kProgramFiles] = "C:\\Program Files";
  std::string value(1500, 'p');
  PathCommand(kStartWindow, value.c_str());
  // The limit applies to the joined path, so the Program Files prefix uses up part of the room and
  // the end of the name is lost.
  EXPECT_EQ(strlen(gSfx.defaultPath), size_t(kNameSize - 1));
}

TEST(SavePath, ValueNames) {
  static const struct {
    const char* path;
    const char* name;
  } kCases[] = {
      {"C:\\Program Files\\App", "C%%Program Files%App"},
      {"D:/x/y", "D%%x%y"},
      {"\\\\srv\\share", "%%srv%share"},
      {"MyApp", "MyApp"},
  };
  for (const auto& c : kCases) {
    char name[kNameSize];
    SavedPathValueName(c.path, name);
    EXPECT_STREQ(name, c.name) << c.path;
  }
}

TEST(SavePath, ChoiceIsRememberedAndProposedAgain) {
  DriverFakes fakes;
  fakes.registry[kProgramFiles] = "C:\\Program Files";
  // SavePath after the Path line still acts: phase 7 runs before phase 0.
  const char* script = "Path=App\r\nSavePath\r\n";
  RunScript(kStartWindow, script, kPhasePrepare);
  RunScript(kStartWindow, script, kPhaseDialog);
  EXPECT_TRUE(fakes.Called("regRead HKCU\\Software\\Ombrix SFX\\C%%Program Files%App"));
  EXPECT_EQ(fakes.itemText[kIdDestination], "C:\\Program Files\\App");
  // The value name comes from the path the script proposed, not from the folder chosen here. That
  // lets the next run find the choice from the same script.
  SaveDestination("E:\\Chosen");
  EXPECT_EQ(fakes.registry["HKCU\\Software\\Ombrix SFX\\C%%Program Files%App"], "E:\\Chosen");

  // The next run proposes the stored choice and lists both.
  auto registry = fakes.registry;
  // The copy carries the stored choice over the reset, which stands for the start of a new
  // process.
  ResetDriverState();
  fakes.calls.clear();
  fakes.registry = registry;
  RunScript(kStartWindow, script, kPhasePrepare);
  RunScript(kStartWindow, script, kPhaseDialog);
  // The default stays the script's own path although the dialog shows the stored one, so a later
  // save uses the same value name.
  EXPECT_STREQ(gSfx.defaultPath, "C:\\Program Files\\App");
  EXPECT_EQ(fakes.itemText[kIdDestination], "E:\\Chosen");
  EXPECT_EQ(fakes.Calls("addDestination"),
            (std::vector<std::string>{"addDestination C:\\Program Files\\App", "addDestination E:\\Chosen"}));
}

TEST(SavePath, NothingStoredWithoutSavePathOrPath) {
  DriverFakes fakes;
  SaveDestination("E:\\x");  // no SavePath
  // SavePath alone is not enough: without a default path there is nothing to form the value name
  // from.
  gSfx.savePath = true;
  SaveDestination("E:\\x");  // no Path command
  EXPECT_TRUE(fakes.Calls("regWrite").empty());
}

// Runs a script through the two phases that TempMode needs, preparation first and then the choice
// of the folder.
struct TempFixture {
  DriverFakes fakes;
  void Run(const char* script) {
    RunScript(kStartWindow, script, kPhasePrepare);
    RunScript(kStartWindow, script, kPhaseTempFolder);
  }
};

TEST(TempMode, FolderChoiceAndSilentMode) {
  TempFixture t;
  t.fakes.files["C:\\Temp\\VazSFX0"] = kAttrDirectory;
  t.fakes.files["C:\\Temp\\VazSFX1"] = 0x20;  // a file counts as taken too
  t.Run("TempMode");
  EXPECT_TRUE(gSfx.tempMode);
  EXPECT_EQ(gSfx.silentMode, 2);
  EXPECT_EQ(t.fakes.itemText[kIdDestination], "C:\\Temp\\VazSFX2");
  EXPECT_TRUE(t.fakes.Calls("messageBox").empty());  // no question without a value

  ResetDriverState();
  t.fakes.tempFolder = "C:\\Tmp";  // a base without its slash
  gSfx.silentMode = SilentMode(5);
  t.Run("TempMode");
  EXPECT_EQ(gSfx.silentMode, 5);
  EXPECT_EQ(t.fakes.itemText[kIdDestination], "C:\\Tmp\\VazSFX0");
}

// An @ separates question and title only when the value has no comma outside quotes or inside a
// field. Quotes protect a comma, \n becomes a line break, and %name% is replaced from the
// environment.
TEST(TempMode, QuestionForms) {
  static const struct {
    const char* line;
    const char* question;
    const char* title;
  } kCases[] = {
      {"TempMode=Install now?@Setup", "Install now?", "Setup"},
      {"TempMode=Line one\\nLine two,Setup", "Line one\nLine two", "Setup"},
      {"TempMode=Just ask", "Just ask", ""},
      {"TempMode=\"Yes, or no?\",Title", "Yes, or no?", "Title"},
      {"TempMode=a@b,c", "a@b", "c"},  // a comma always uses the fields
      {"TempMode=%q%@%t%", "Go?", "Setup"},
  };
  for (const auto& c : kCases) {
    TempFixture t;
    t.fakes.environment["q"] = "Go?";
    t.fakes.environment["t"] = "Setup";
    t.fakes.boxAnswers = {kAnswerYes};
    t.Run(c.line);
    EXPECT_EQ(t.fakes.Calls("messageBox"),
              std::vector<std::string>{std::string("messageBox 0x10 [") + c.question + "] [" + c.title + "] 0x24"})
        << c.line;
    EXPECT_FALSE(gSfx.tempDeclined);
    EXPECT_FALSE(t.fakes.dialogEnded);
  }
}

TEST(TempMode, NoEndsTheDialogAndTheSwitchSuppressesTheQuestion) {
  {
    TempFixture t;
    t.fakes.boxAnswers = {7};  // No
    t.Run("TempMode=Go?,Setup");
    EXPECT_TRUE(gSfx.tempDeclined);
    EXPECT_EQ(gSfx.breakState, kStopRequested);
    EXPECT_TRUE(t.fakes.Called("endDialog 0x10 1"));
  }
  {
    TempFixture t;
    gSfx.silentSwitch = true;
    gSfx.silentMode = kSilentHidden;
    t.Run("TempMode=Go?,Setup");
    EXPECT_TRUE(t.fakes.Calls("messageBox").empty());
    EXPECT_EQ(gSfx.breakState, kRunning);
    EXPECT_EQ(t.fakes.itemText[kIdDestination], "C:\\Temp\\VazSFX0");
  }
}

// The run's own temporary folder goes, nothing else ever does.
TEST(DeleteTempFolder, RemovesOnlyTheFolderThisRunCreatedAndEntered) {
  DriverFakes fakes;
  fakes.hasComment = true;
  fakes.comment = "TempMode\r\n";
  fakes.currentFolder = "C:\\Work\\VazSFX7";  // started inside a look-alike
  EXPECT_EQ(fakes.RunModule(), 0);
  EXPECT_TRUE(fakes.Called("createFolder C:\\Temp\\VazSFX0"));
  EXPECT_TRUE(fakes.Called("setCurrent C:\\Temp\\VazSFX0"));
  EXPECT_EQ(fakes.Calls("deleteTree"), std::vector<std::string>{"deleteTree C:\\Temp\\VazSFX0"});
  // It is left before it is removed.
  EXPECT_EQ(fakes.calls[size_t(fakes.IndexOf("deleteTree")) - 1], "setCurrent C:\\Temp");
}

TEST(DeleteTempFolder, NeverRemovesAnotherFolder) {
  enum What { kCancelBeforeInstall, kNotAccessible, kNotCreatable, kDeclined };
  for (What what : {kCancelBeforeInstall, kNotAccessible, kNotCreatable, kDeclined}) {
    DriverFakes fakes;
    fakes.hasComment = true;
    // Silent=0 keeps the start dialog waiting for the user.
    fakes.comment = what == kDeclined ? "TempMode=Go?\r\n" : "TempMode\r\nSilent=0\r\n";
    fakes.boxAnswers = {7};  // No
    fakes.currentFolder = "C:\\VazSFX";  // the process started in a look-alike
    if (what == kNotAccessible) fakes.inaccessible = {"C:\\Temp\\VazSFX0"};
    if (what == kNotCreatable) fakes.uncreatable = {"C:\\Temp\\VazSFX0"};
    ParseCommandLine("sfx.exe");
    InitStartDialog(kStartWindow);
    EXPECT_EQ(fakes.itemText[kIdDestination], "C:\\Temp\\VazSFX0");
    if (what == kCancelBeforeInstall)
      RequestCancel(kStartWindow);
    else if (!fakes.dialogEnded)
      RunInstall(kStartWindow);
    bool created = what == kNotAccessible;  // made, but it could not be entered
    EXPECT_EQ(FinishRun(), what == kNotAccessible || what == kNotCreatable ? 1 : 255) << what;
    EXPECT_EQ(fakes.Calls("deleteTree"),
              created ? std::vector<std::string>{"deleteTree C:\\Temp\\VazSFX0"} : std::vector<std::string>{})
        << what;
    EXPECT_TRUE(fakes.Calls("extract").empty()) << what;
    if (what == kNotCreatable) {
      EXPECT_TRUE(fakes.Calls("setCurrent C:\\Temp").empty());
    }
    if (what == kDeclined) {
      EXPECT_TRUE(fakes.Calls("createPath").empty());
      EXPECT_TRUE(fakes.Calls("createFolder").empty());
    }
  }
}

// A name that is taken by the time of Install, by anybody (planted while the
// TempMode question was open, with a file in it): the run makes a folder of
// its own under the next free number, extracts and runs the setup program
// there, and removes only that folder.
TEST(TempMode, FolderTakenAfterTheProposalIsNeverUsed) {
  static const struct {
    std::vector<std::string> planted;  // taken between proposal and Install
    const char* used;
  } kCases[] = {
      {{"C:\\Temp\\VazSFX0"}, "C:\\Temp\\VazSFX1"},
      {{"C:\\Temp\\VazSFX0", "C:\\Temp\\VazSFX1", "C:\\Temp\\VazSFX2"}, "C:\\Temp\\VazSFX3"},
      {{}, "C:\\Temp\\VazSFX0"},
  };
  for (const auto& c : kCases) {
    DriverFakes fakes;
    fakes.hasComment = true;
    fakes.comment = "TempMode=Go?,Question\r\nSetup=setup.exe\r\n";
    fakes.boxAnswers = {kAnswerYes};
    ParseCommandLine("sfx.exe");
    InitStartDialog(kStartWindow);
    ASSERT_EQ(fakes.itemText[kIdDestination], "C:\\Temp\\VazSFX0");
    for (const auto& name : c.planted) {
      fakes.files[name] = kAttrDirectory;
      fakes.files[name + "\\setup.exe"] = kAttrArchive;
    }
    std::string extractedIn;
    fakes.onExtract = [&] { extractedIn = fakes.currentFolder; };
    fakes.RunPosted();
    EXPECT_EQ(FinishRun(), 0);
    EXPECT_EQ(extractedIn, c.used);
    EXPECT_EQ(fakes.itemText[kIdDestination], c.used);
    EXPECT_EQ(fakes.Calls("deleteTree"), std::vector<std::string>{std::string("deleteTree ") + c.used});
    EXPECT_EQ(fakes.Calls("createFolder").size(), c.planted.size() + 1);
    for (const auto& name : c.planted) {
      EXPECT_EQ(fakes.Calls("setCurrent " + name), std::vector<std::string>{}) << name;
      EXPECT_EQ(fakes.files.count(name + "\\setup.exe"), 1u) << name;
    }
    // The setup program starts in the run's own folder.
    EXPECT_LT(fakes.IndexOf(std::string("setCurrent ") + c.used), fakes.IndexOf("start verb=(null) file=setup.exe"));
  }
}

// The same on real folders: the user's temporary folder is missing at first
// (made once, then the run's own folder in it); later a planted folder with a
// file in it keeps its file and gets nothing of the payload.
TEST(TempMode, RealFoldersOfTheRunOnly) {
  TempFolder root;
  char start[kNameSize];
  ASSERT_TRUE(gShell.getCurrentFolder(start, kNameSize));
  const std::string base = root.Sub("tmp");
  for (bool planted : {false, true}) {
    if (planted) {
      ASSERT_EQ(CreateFolder((base + "\\VazSFX0").c_str(), nullptr, 0), kFolderCreated);
      ASSERT_TRUE(WriteWholeFile(base + "\\VazSFX0\\setup.exe", "planted"));
    }
    DriverFakes fakes;
    fakes.realFiles = true;
    fakes.currentFolder = root.Path();
    fakes.tempFolder = base + "\\";
    fakes.hasComment = true;
    fakes.comment = "TempMode\r\n";
    std::string extractedIn;
    fakes.onExtract = [&] {
      char here[kNameSize];
      ASSERT_TRUE(gShell.getCurrentFolder(here, kNameSize));
      extractedIn = here;
      ASSERT_TRUE(WriteWholeFile(extractedIn + "\\setup.exe", "payload"));
    };
    EXPECT_EQ(fakes.RunModule(), 0);
    const std::string used = base + (planted ? "\\VazSFX1" : "\\VazSFX0");
    EXPECT_EQ(extractedIn, used);
    EXPECT_EQ(fakes.Calls("createPath"),
              planted ? std::vector<std::string>{} : std::vector<std::string>{"createPath " + base + "\\"});
    EXPECT_EQ(GetFileAttr(used.c_str(), nullptr), kInvalidAttributes) << "left behind";
    EXPECT_NE(GetFileAttr(base.c_str(), nullptr), kInvalidAttributes);
    std::string kept;
    if (planted) {
      EXPECT_TRUE(ReadWholeFile(base + "\\VazSFX0\\setup.exe", kept) && kept == "planted");
    }
    ASSERT_TRUE(gShell.setCurrentFolder(start));
  }
}

}  // namespace
