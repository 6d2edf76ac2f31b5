// Test helpers for the extraction: archives made by our writer, scripted
// answers to the extraction's questions, one call that runs the Extractor
// over an archive into a folder, and listings of whole folder trees.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extract/extract_options.h"
#include "extract/extraction_host.h"
#include "pack/archive_writer.h"
#include "pack/block_encryptor.h"
#include "support/platform_fixtures.h"

// The tests' extraction host: log lines into LogCapture::lines ("I:" or "E:"
// and the text), and scripted answers. Each question takes the next answer
// of its script (ScriptedRun); an empty script answers No (replace), Cancel
// (rename, password, next volume, retry after a write error).
class ScriptedHost : public ExtractionHost {
 public:
  void Log(bool isError, int textId, const char* arg) override;
  // Keeps the system's error value in failureErrors, then logs as Log.
  void LogFailure(int textId, const char* arg, u32 systemError) override;
  bool AskPassword(const char* name, char* password) override;
  bool AskNextVolume(char* name) override;
  bool AskRetryWrite(const char* name) override;
  void Progress(u64 done, u64 total) override;
  void Idle() override {}
  bool KeepGoing() override { return !breakRequested; }
  bool BreakRequested() override { return breakRequested; }
  void RequestBreak() override { breakRequested = true; }
  ReplaceChoice AskReplace(ReplaceQuestion& question) override;
  bool AskRename(char* name) override;

  bool breakRequested = false;
  // Called with every progress report (may request a break).
  void (*onProgress)(ScriptedHost& host, u64 done, u64 total) = nullptr;
  // Called with every log line after it was added to LogCapture::lines.
  void (*onLog)(bool isError, const char* text) = nullptr;
  // Answers the replace question instead of the script (kReplaceFailed for a
  // question that cannot be shown).
  ReplaceChoice (*onReplace)(ReplaceQuestion& question) = nullptr;
  // Answers the retry question instead of LogCapture::retryAnswers.
  bool (*onRetryWrite)(const char* name) = nullptr;
  int progressReports = 0;
  // The system's error values of the failure lines, in order.
  std::vector<u32> failureErrors;
};

// The scripts of the questions of one test and the host that asks them.
// Every question is counted and the names asked about are kept. Construction
// clears the scripts; each run of the extraction (RunOptions) has a session
// of its own, so nothing else is to be reset between runs.
class ScriptedRun {
 public:
  ScriptedRun();
  ~ScriptedRun();
  ScriptedRun(const ScriptedRun&) = delete;
  ScriptedRun& operator=(const ScriptedRun&) = delete;

  // The host of the runs of this test (its break and hooks cleared by
  // construction).
  static ScriptedHost host;
  // Whether the next runs replace every existing file without asking.
  static bool overwriteAll;
  static bool skipAll;

  static std::vector<ReplaceChoice> replaceAnswers;
  static std::vector<std::string> renameAnswers;    // "" answers Cancel
  static std::vector<std::string> passwordAnswers;  // "" answers Cancel
  static std::vector<std::string> volumeAnswers;    // "" answers Cancel, "=" keeps the name
  static std::vector<std::string> replaceAsked;     // the names of the replace questions
  static std::vector<std::string> volumeAsked;
  static int renameQuestions;
  static int passwordQuestions;

  LogCapture log;
};

struct RunResult {
  int code = 0;
  int errorLines = 0;
  bool fatal = false;  // stopped: the process would end with code
  u32 files = 0;
  std::vector<std::string> lines;  // "I:" or "E:" and the text
  bool HasLine(const std::string& line) const;
  int CountPrefix(const std::string& prefix) const;
};

// Options for one archive (core name) into dest (core name of a folder; ""
// extracts into the current folder) with the single mask "*"; command is "X"
// or "T". Security restoring is on, as the module sets it.
void PrepareOptions(ExtractOptions& options, const std::string& archive, const std::string& dest,
                    const char* command = "X", const char* password = "");
// Runs the extraction with the options and a session of its own against
// ScriptedRun::host; the result holds the lines written during the run.
RunResult RunOptions(ExtractOptions& options);
RunResult RunExtractor(const std::string& archive, const std::string& dest, const char* command = "X",
                       const char* password = "");

// Every path below root (native form), relative to it, folders with a
// trailing '/'.
std::set<std::string> ListTree(const std::string& nativeRoot);
// Paths in after that are not in before.
std::vector<std::string> NewPaths(const std::set<std::string>& before, const std::set<std::string>& after);

// A native file's bytes ("" and false when it cannot be read).
bool ReadNative(const std::string& nativePath, std::string& bytes);
bool WriteNative(const std::string& nativePath, const std::string& bytes);
bool NativeExists(const std::string& nativePath);

// An entry with a name and a fixed modification time.
EntryInfo NamedEntry(const std::u16string& name);
// Writes an archive of files (name, content) with the options; the archive's
// native name is path. False with a test failure when the writer fails.
struct TestFile {
  std::u16string name;
  std::string data;
};
bool WriteArchive(const std::string& nativePath, const std::vector<TestFile>& files,
                  const WriterOptions& options = WriterOptions());

// Reads and rewrites a file's bytes (for damaged archives).
std::vector<unsigned char> ReadBytes(const std::string& nativePath);
void WriteBytes(const std::string& nativePath, const std::vector<unsigned char>& bytes);
// Offset of the first occurrence of text in bytes, or npos.
size_t FindBytes(const std::vector<unsigned char>& bytes, const std::string& text, size_t from = 0);

// Encryption with the system's own key derivation and AES-128, for the writer
// and for the reader (installed into gBlockCipher while the object lives).
class AesTestCipher : public BlockEncryptor {
 public:
  explicit AesTestCipher(const std::string& password);
  ~AesTestCipher() override;
  void Start(const u8* salt, bool handsOff) override;
  void EncryptBlocks(u8* data, size_t size) override;

 private:
  std::string password_;
  struct State;
  std::unique_ptr<State> state_;
};
