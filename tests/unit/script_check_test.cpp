// The script checker of `vaz`: a table of scripts with the finding each must
// give (line and message), scripts that must pass clean, and the reading
// rules it shares with the module.
#include "cli/script_check.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/shell_ops.h"

namespace {

// The names decide several expectations below: missing.exe, nonexistent.exe, uninst.exe and
// app.ico have to stay absent, or their findings disappear. Folders are written with '/' here
// while most scripts use '\', and one entry holds a blank for the quoted program name.
ScriptPayload Payload() {
  ScriptPayload p;
  p.known = true;
  p.names = {"app.exe", "readme.txt", "bin/tool.exe", "docs/read me.txt", "docs/guide.txt", "setup.exe"};
  return p;
}

// Writes each finding as "line: message", so that a single find() for text such as "104: a brace
// line" checks the number and the wording together.
std::string Issues(const std::vector<ScriptIssue>& issues) {
  std::string s;
  for (const ScriptIssue& i : issues) s += std::to_string(i.line) + ": " + i.message + "\n";
  return s;
}

// The script is a C string, so a case with a NUL byte inside cannot be a row here; the buffer
// limit test builds that one itself. Lines count from 1.
struct BadScript {
  const char* script;
  int line;
  const char* message;  // a part of the message
};

// Every script names a Path (or TempMode and Setup) unless the case is about
// that, so that each gives the finding it is about.
const BadScript kBadScripts[] = {
    {"Titel=My app\n", 1, "unknown command 'Titel' (did you mean 'Title'?)"},
    {"Path=C:\\a\nSillent\n", 2, "unknown command 'Sillent' (did you mean 'Silent'?)"},
    {"Path=C:\\a\nIcon=x.ico\n", 2, "unknown command 'Icon': the module passes over this line"},
    {" Path=C:\\a\n", 1, "' Path' is not a command: blanks around the name belong to it; write 'Path='"},
    {"Path =C:\\a\n", 1, "'Path ' is not a command"},
    {"Path=C:\\a\nText {\nHi\n}\n", 2, "'Text {' is not a command: the '{' goes on its own line after 'Text'"},
    {"Path=C:\\a\n}\n", 2, "a brace line outside a block"},
    {"Path=C:\\a\n=x\n", 2, "a line beginning with '=' names no command"},
    {"Path=C:\\a\nOverwrite=7\n", 2, "Overwrite takes 0 (ask), 1 (replace) or 2 (keep the existing files): '7' "
                                     "changes nothing"},
    {"Path=C:\\a\nOverwrite=10\n", 2, "only the '1' of '10' counts"},
    {"Path=C:\\a\nSilent=yes\n", 2, "Silent takes no value or one digit 0 to 9: 'yes' means Silent=2"},
    {"Path=C:\\a\nSilent=12\n", 2, "only the '1' of '12' counts"},
    {"Path=C:\\a\nSavePath=1\n", 2, "SavePath takes no value"},
    {"Path=C:\\a\nExtSign=x\n", 2, "ExtSign has no effect"},
    {"Title\nPath=C:\\a\n", 1, "empty caption"},
    {"Path=\n", 1, "Path needs a folder"},
    {"Path=C:\\a\nText\n{\nWelcome\n", 2, "the Text block has no closing '}' line: it takes every line to the end"},
    {"Path=C:\\a\nLicense=Terms\nYou may.\n", 2, "the License block has no closing '}' line"},
    {"Path=C:\\a\nText\n", 2, "Text without '=' reads a block from the lines after it, and there are none"},
    {"Path=C:\\a\nLicense\n{\n}\n", 2, "the License block is empty"},
    {"Path=C:\\a\nText\n{Hello\n}\n", 3, "the text after '{' on this line is dropped"},
    {"Path=C:\\a\nText\n{\nHello\n} bye\n", 5, "the text after '}' on this line is ignored"},
    {"Path=C:\\a\nLicense\n{\nTerms\nTitle=Oops\n}\n", 5,
     "this line of the License block of line 2 also runs as the command Title"},
    {"Path=C:\\a\nText\r{\rHi\r}\r", 2, "a CR without LF ends this line: the module drops the first character"},
    {"Title=a\nPath=C:\\a\nTitle=b\n", 3, "Title is given again (first at line 1): the last one is the caption"},
    {"Path=C:\\a\nPath=D:\\b\n", 2, "Path is given again (first at line 1)"},
    {"Path=C:\\a\nOverwrite=1\nOverwrite=2\n", 3, "Overwrite is given again (first at line 2)"},
    {"Path=C:\\a\nLicense\n{\na\n}\nLicense\n{\nb\n}\n", 6, "License is given again (first at line 2): the last one "
                                                             "replaces the text of the first"},
    {"Path=C:\\a\nSetup=missing.exe /q\n", 2, "Setup program 'missing.exe' is not in the payload"},
    {"Path=C:\\a\nSetup=\n", 2, "Setup needs a program"},
    {"Path=C:\\a\nSetup=..\\other\\x.exe\n", 2, "Setup program '..\\other\\x.exe' reaches outside the destination"},
    {"Path=C:\\a\nSetup=bin/tool.exe -q\n", 2, "'/' ends a program name: 'bin' would be started with the parameters "
                                               "'/tool.exe -q'; write 'bin\\tool.exe'"},
    {"Path=C:\\a\nPresetup=app.exe\n", 2, "Presetup program 'app.exe' runs before the files are extracted"},
    {"Path=C:\\a\nPresetup=app\n", 2, "Presetup program 'app' runs before the files are extracted"},
    {"Path=C:\\a\nPresetup=uninst.exe /s\n", 2, "Presetup program 'uninst.exe' is not in the payload: it starts only "
                                                "when the destination already holds it"},
    {"Path=C:\\a\nShortcut=X,app.exe\n", 2, "'X' is not D (desktop), P (Programs menu), S (Start menu) or T (Startup "
                                            "folder): the link goes on the desktop"},
    {"Path=C:\\a\nShortcut=,app.exe\n", 2, "Shortcut needs where the link goes"},
    {"Path=C:\\a\nShortcut=Startup,app.exe\n", 2, "only the first letter of 'Startup' counts: S, the Start menu"},
    {"Path=C:\\a\nShortcut=D,nonexistent.exe\n", 2, "Shortcut target 'nonexistent.exe' is not in the payload"},
    {"Path=C:\\a\nShortcut=D\n", 2, "Shortcut needs a target"},
    {"Path=C:\\a\nShortcut=D,..\\x.exe\n", 2, "Shortcut target '..\\x.exe' reaches outside the destination folder"},
    {"Path=C:\\a\nShortcut=P,app.exe,..\\..\\Startup\n", 2, "the link folder '..\\..\\Startup' leaves the special "
                                                           "folder"},
    {"Path=C:\\a\nShortcut=D,app.exe,,,a|b\n", 2, "the link name 'a|b' cannot be a file name: no link is saved"},
    {"Path=C:\\a\nShortcut=D,app.exe,,,sub\\App\n", 2, "only the last part of the link name 'sub\\App' is used"},
    {"Path=C:\\a\nShortcut=D,app.exe,,,,app.ico\n", 2, "icon file 'app.ico' is not in the payload"},
    {"Path=C:\\a\nShortcut=D,app.exe,,,,,extra\n", 2, "Shortcut has six fields: 'extra' is ignored"},
    {"Path=C:\\a\nDelete=..\\old.dll\n", 2, "Delete '..\\old.dll' reaches outside the destination folder"},
    {"Path=C:\\a\nDelete=sub\\... \\x\n", 2, "reaches outside the destination folder"},
    {"Path=C:\\a\nDelete=C:\\Windows\\x.dll\n", 2, "Delete names are relative to the destination folder"},
    {"Path=C:\\a\nDelete=*\n", 2, "Delete '*' removes every file and folder in the destination folder"},
    {"Path=C:\\a\nDelete=*.*\n", 2, "removes every file and folder"},
    {"Path=C:\\a\nDelete=\n", 2, "Delete needs a file name or mask"},
    {"TempMode\nSetup=app.exe\nPath=C:\\a\n", 3, "Path has no effect in temporary mode (TempMode at line 1)"},
    {"TempMode\nSetup=app.exe\nShortcut=D,app.exe\n", 3, "the link points into the temporary folder"},
    {"TempMode\n", 1, "TempMode without Setup"},
    {"SavePath\n", 1, "SavePath without Path remembers nothing"},
    {"Silent=1\nPath=C:\\a\nLicense\n{\nTerms\n}\n", 3, "the license is not shown: Silent=1 at line 1"},
    {"Silent\n", 1, "Silent without Path or TempMode installs into the folder the installer is started from"},
};

// A row passes when at least one finding matches; further findings for the same script do not fail
// it. The clean scripts further down cover the other side, that correct input gives no finding at
// all.
TEST(ScriptCheck, TableOfBadScripts) {
  for (const BadScript& c : kBadScripts) {
    std::vector<ScriptIssue> issues = CheckScript(c.script, Payload());
    bool found = false;
    // Line and message have to match in the same finding; the right words on another line do not
    // count. The && binds tighter than |=, so found can only turn from false to true.
    for (const ScriptIssue& i : issues) found |= i.line == c.line && i.message.find(c.message) != std::string::npos;
    EXPECT_TRUE(found) << "script:\n" << c.script << "\nwanted line " << c.line << ": " << c.message
                       << "\ngot:\n" << Issues(issues);
  }
}

TEST(ScriptCheck, LimitsOfTheModulesBuffers) {
  // The second line has 5 bytes of "Text=" and 5000 of value, 5005 in all, past the 4095 named in
  // the message.
  std::string longLine = "Path=C:\\a\nText=" + std::string(5000, 'x') + "\n";
  EXPECT_NE(Issues(CheckScript(longLine, Payload())).find("2: the line is longer than 4095 bytes"),
            std::string::npos);
  std::string block = "Path=C:\\a\nText\n{\n";
  for (int i = 0; i < 100; i++) block += std::string(1000, 'a') + "\n";
  block += "}\n";
  std::string found = Issues(CheckScript(block, Payload()));
  EXPECT_NE(found.find("the Text block of line 2 is longer than 65535 bytes"), std::string::npos) << found;
  // The closing line after the cut is then a brace line outside a block.
  EXPECT_NE(found.find("104: a brace line outside a block"), std::string::npos) << found;
  std::string withNul = std::string("Path=C:\\a\nTitle=x\n") + '\0' + "Titel=y\n";
  found = Issues(CheckScript(withNul, Payload()));
  EXPECT_NE(found.find("3: a NUL byte ends the script here"), std::string::npos) << found;
  // Titel is the misspelling reported in the first table row, so its absence here shows that
  // nothing after the NUL is examined.
  EXPECT_EQ(found.find("Titel"), std::string::npos) << found;
}

// Any finding fails this test, so a new check in CheckScript has to stay silent on all of these.
// They hold near misses of the bad table: Setup and Text may be repeated, where a second Title or
// Path is reported, and both .\bin\tool.exe and BIN\Tool.exe have to match bin/tool.exe. Programs
// with an absolute path, such as C:\Windows\notepad.exe, pass without being in the payload.
TEST(ScriptCheck, GoodScriptsPassClean) {
  const char* const kGood[] = {
      // An installer with everything.
      "; The installer of App\r\n"
      "Title=App Setup\r\n"
      "Text\r\n{\r\n<b>Welcome</b> to App.\r\n}\r\n"
      "Path=App\r\nSavePath\r\nOverwrite=1\r\n"
      "License=License agreement\r\n{\r\nTerms.\r\n}\r\n"
      "Presetup=%windir%\\system32\\cmd.exe /c exit\r\n"
      "Setup=app.exe /install\r\n"
      "Setup=\"docs\\read me.txt\"\r\n"
      "Setup=.\\bin\\tool.exe\r\n"
      "Shortcut=D,app.exe,,Main program,App\r\n"
      "Shortcut=P,\"app.exe -tray\",My App,,Tray,app.exe\r\n"
      "Shortcut=T,BIN\\Tool.exe\r\n"
      "Delete=old.dll\r\nDelete=cache\\*.tmp\r\n",
      // A portable program in a temporary folder.
      "TempMode\nSilent\nSetup=app.exe\n",
      "TempMode=Run App now?,App\nSetup=\"app.exe\" -portable\n",
      // Text lines, blank lines, lower-case names, absolute targets.
      "path=C:\\Tools\ntext=one\n\ntext=two\nsetup=C:\\Windows\\notepad.exe readme.txt\nSilent=2\n",
  };
  for (const char* script : kGood) {
    std::vector<ScriptIssue> issues = CheckScript(script, Payload());
    EXPECT_TRUE(issues.empty()) << script << "\n" << Issues(issues);
  }
}

// A default ScriptPayload gives the checker no list of names, so x.exe, y.exe and z.exe pass
// unconfirmed. With Payload() such Setup and Shortcut lines are findings, as the rows for
// missing.exe and nonexistent.exe show.
TEST(ScriptCheck, WithoutPayloadTargetsAreNotJudged) {
  ScriptPayload none;
  EXPECT_TRUE(CheckScript("Path=C:\\a\nSetup=x.exe\nShortcut=D,y.exe\nPresetup=z.exe\n", none).empty());
  // Names that leave the destination are found without a payload too.
  EXPECT_EQ(CheckScript("Path=C:\\a\nSetup=..\\x.exe\n", none).size(), 1u);
}

// gShell is global, so an entry that CheckScript replaced and did not put back would reach
// whatever runs next. The findings themselves are ignored. Only two entries are compared, so
// another one that the checker starts to replace needs its own line here.
TEST(ScriptCheck, LeavesTheShellLayerAsItWas) {
  ShellOps before = gShell;
  CheckScript("Path=%sfxname%\nSetup=app.exe\n", Payload());
  EXPECT_EQ(before.getFileAttributes, gShell.getFileAttributes);
  EXPECT_EQ(before.expandEnvironment, gShell.expandEnvironment);
}

TEST(ScriptCheck, LineNumbersFollowTheEditor) {
  // CR LF, LF and a bare CR each end a line; the script's line 4 is the
  // editor's line 4 whatever the mix.
  std::vector<ScriptIssue> issues = CheckScript("Path=C:\\a\r\nTitle=x\nText=y\rTitel=z\r\n", Payload());
  // ASSERT ends the test here, because back() on an empty vector is undefined.
  ASSERT_FALSE(issues.empty());
  EXPECT_EQ(issues.back().line, 4) << Issues(issues);
  EXPECT_NE(issues.back().message.find("'itel'"), std::string::npos) << Issues(issues);
}

// A byte order mark selects the decoding and is dropped from the result. In the UTF-16 case the
// low byte comes first: E9 00 is U+00E9 and becomes C3 A9, while 3D D8 00 DE is the surrogate pair
// D83D DE00, that is 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and becomes F0 9F 98 80.
TEST(ScriptCheck, ScriptTextOfCommentFiles) {
  EXPECT_EQ(ScriptText({0xEF, 0xBB, 0xBF, 'A', '\n'}), "A\n");
  // UTF-16 with its mark, a character beyond the basic plane included.
  EXPECT_EQ(ScriptText({0xFF, 0xFE, 'T', 0, '=', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE}),
            "T=\xC3\xA9\xF0\x9F\x98\x80");
  // Without a mark the bytes pass through unchanged, even a lone E9 that is not valid UTF-8.
  EXPECT_EQ(ScriptText({'a', 0xE9}), std::string("a\xE9"));
}

}  // namespace
