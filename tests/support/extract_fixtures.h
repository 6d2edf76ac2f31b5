// Test helpers for the extraction: archives made by our writer, scripted
// answers to the extraction's questions, one call that runs the Extractor
// over an archive into a folder, and listings of whole folder trees.
#pragma once

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "extract/extract_options.h"
#include "pack/archive_writer.h"
#include "pack/block_encryptor.h"
#include "support/platform_fixtures.h"
#include "ui/user_interface.h"

// Scripted answers for the hooks of gUi. Each question takes the next answer
// of its script; an empty script answers No (replace), Cancel (rename,
// password) or Cancel (next volume). Every question is counted and the names
// asked about are kept. Construction resets the run state the extraction
// reads and writes (error code, error lines, break state, the remembered
// replace answers, the run's password) and installs the hooks; destruction
// removes them and resets the run state again.
class ScriptedRun {
 public:
  ScriptedRun();
  ~ScriptedRun();
  ScriptedRun(const ScriptedRun&) = delete;
  ScriptedRun& operator=(const ScriptedRun&) = delete;

  static void ResetRunState();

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
  std::vector<std::string> lines;  // "I:" or "E:" and the text
  bool HasLine(const std::string& line) const;
  int CountPrefix(const std::string& prefix) const;
};

// Options for one archive (core name) into dest (core name of a folder; ""
// extracts into the current folder) with the single mask "*"; command is "X"
// or "T". Security restoring is on, as the module sets it.
void PrepareOptions(ExtractOptions& options, const std::string& archive, const std::string& dest,
                    const char* command = "X", const char* password = "");
// Runs the Extractor with the options. The run state must be prepared by a
// ScriptedRun; the result holds the lines written during the run.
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
