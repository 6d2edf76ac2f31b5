/*
 * Runs the extraction over an archive with scripted answers and collects its exit code, counts and
 * log lines for a test. A ScriptedRun must be constructed first, as it clears the static scripts;
 * the test then fills them and calls RunExtractor, which prepares the options and hands them to
 * RunOptions. During ExtractAll the ScriptedHost takes its answers from the front of those scripts
 * and sends log text to LogCapture::lines, from which RunOptions cuts out the lines of its own
 * run. The remaining helpers build, read and compare files, and AesTestCipher swaps the global
 * block cipher hooks while it lives.
 */
#include "support/extract_fixtures.h"

#include <stdio.h>
#include <string.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "archive/block_cipher.h"
#include "crypto/aes128.h"
#include "crypto/key_derivation.h"
#include "extract/extractor.h"
#include "platform/text.h"
#include "support/archive_builder.h"
#include "ui/text_table.h"

namespace fs = std::filesystem;

// These are static so that ScriptedHost can reach them without a pointer to the test's object. A
// second ScriptedRun built while one is alive therefore clears the scripts of the first.
std::vector<ReplaceChoice> ScriptedRun::replaceAnswers;
std::vector<std::string> ScriptedRun::renameAnswers;
std::vector<std::string> ScriptedRun::passwordAnswers;
std::vector<std::string> ScriptedRun::volumeAnswers;
std::vector<std::string> ScriptedRun::replaceAsked;
std::vector<std::string> ScriptedRun::volumeAsked;
int ScriptedRun::renameQuestions = 0;
int ScriptedRun::passwordQuestions = 0;
ScriptedHost ScriptedRun::host;
bool ScriptedRun::overwriteAll = false;
bool ScriptedRun::skipAll = false;

namespace {

// An empty script returns false and leaves *answer alone, so the value a caller puts there
// beforehand is its default answer.
template <typename T>
bool TakeFront(std::vector<T>& script, T* answer) {
  if (script.empty()) return false;
  *answer = script.front();
  script.erase(script.begin());
  return true;
}

}  // namespace

void ScriptedHost::Log(bool isError, int textId, const char* arg) {
  if (textId == kTextNone) return;
  char text[1024];
  if (arg != nullptr)
    FormatText(text, LoadText(textId), arg);
  else
    FormatText(text, LoadText(textId));
  // A hook takes the line in place of LogCapture::lines, so lines sent to onLog do not appear in
  // RunResult::lines.
  if (onLog != nullptr)
    onLog(isError, text);
  else
    LogCapture::lines.push_back((isError ? "E:" : "I:") + std::string(text));
}

void ScriptedHost::LogFailure(int textId, const char* arg, u32 systemError) {
  // Stored before Log runs, so the value is kept even when textId is kTextNone and no line is
  // written.
  failureErrors.push_back(systemError);
  Log(true, textId, arg);
}

ReplaceChoice ScriptedHost::AskReplace(ReplaceQuestion& question) {
  // The hook returns before the name is recorded, so replaceAsked holds just the questions that
  // the script answered.
  if (onReplace != nullptr) return onReplace(question);
  ScriptedRun::replaceAsked.push_back(question.name);
  ReplaceChoice answer = kReplaceNo;
  TakeFront(ScriptedRun::replaceAnswers, &answer);
  return answer;
}

bool ScriptedHost::AskRename(char* name) {
  ScriptedRun::renameQuestions++;
  std::string answer;
  // An empty answer is removed from the script like any other, so {"", "b"} cancels the first
  // question and renames to "b" at the second.
  if (!TakeFront(ScriptedRun::renameAnswers, &answer) || answer.empty()) return false;
  StrCopyN(name, answer.c_str(), kNameSize - 1);
  name[kNameSize - 1] = 0;
  return true;
}

bool ScriptedHost::AskPassword(const char*, char* password) {
  ScriptedRun::passwordQuestions++;
  std::string answer;
  if (!TakeFront(ScriptedRun::passwordAnswers, &answer) || answer.empty()) return false;
  // The caller's buffer must hold at least 128 bytes: up to 127 characters and the closing zero.
  StrCopyN(password, answer.c_str(), 127);
  password[127] = 0;
  return true;
}

bool ScriptedHost::AskNextVolume(char* name) {
  ScriptedRun::volumeAsked.push_back(name);
  std::string answer;
  if (!TakeFront(ScriptedRun::volumeAnswers, &answer) || answer.empty()) return false;
  // With "=" the name stays as the caller passed it, yet the question still counts as answered.
  if (answer != "=") {
    StrCopyN(name, answer.c_str(), kNameSize - 1);
    name[kNameSize - 1] = 0;
  }
  return true;
}

// The script and the counter for this question live in LogCapture, not in ScriptedRun. The hook
// bypasses both.
bool ScriptedHost::AskRetryWrite(const char* name) {
  if (onRetryWrite != nullptr) return onRetryWrite(name);
  LogCapture::retryQuestions++;
  bool answer = false;
  TakeFront(LogCapture::retryAnswers, &answer);
  return answer;
}

void ScriptedHost::Progress(u64 done, u64 total) {
  // Counted before the hook runs, so a hook can read progressReports from the host and request a
  // break at, say, the third report.
  progressReports++;
  if (onProgress != nullptr) onProgress(*this, done, total);
}

ScriptedRun::ScriptedRun() {
  replaceAnswers.clear();
  renameAnswers.clear();
  passwordAnswers.clear();
  volumeAnswers.clear();
  replaceAsked.clear();
  volumeAsked.clear();
  renameQuestions = 0;
  passwordQuestions = 0;
  // A fresh host drops the break request, hooks, report count and failure values of an earlier
  // test together.
  host = ScriptedHost();
  overwriteAll = false;
  skipAll = false;
}

// Resets what would steer later runs. The scripts and the recorded questions stay until the next
// construction clears them.
ScriptedRun::~ScriptedRun() {
  host = ScriptedHost();
  overwriteAll = false;
  skipAll = false;
}

bool RunResult::HasLine(const std::string& line) const {
  for (const std::string& l : lines)
    if (l == line) return true;
  return false;
}

int RunResult::CountPrefix(const std::string& prefix) const {
  int n = 0;
  // compare stops at the end of a line shorter than the prefix, which then simply does not match.
  // The prefix "E:" counts the error lines.
  for (const std::string& l : lines)
    if (l.compare(0, prefix.size(), prefix) == 0) n++;
  return n;
}

void PrepareOptions(ExtractOptions& options, const std::string& archive, const std::string& dest,
                    const char* command, const char* password) {
  options.Clear();
  StrCopy(options.command, command);
  if (!options.fileMasks.AddString("*")) abort();
  if (!options.archiveNames.AddString(archive.c_str())) abort();
  // The separator is added here, so "out" becomes "out\". An empty dest leaves destPath as Clear
  // set it.
  if (!dest.empty()) {
    std::string prefix = dest + "\\";
    StrCopy(options.destPath, prefix.c_str());
  }
  StrCopyN(options.password, password, sizeof options.password - 1);
  options.restoreSecurity = true;
}

RunResult RunOptions(ExtractOptions& options) {
  // The captured lines pile up over several runs. If 3 lines exist now and 5 after the run, the
  // result gets the last 2; nothing may clear the list in between.
  size_t firstLine = LogCapture::lines.size();
  ExtractionSession session(&ScriptedRun::host);
  // The flags are copied into the session and not copied back, so each run starts from what the
  // test has set.
  session.overwriteAll = ScriptedRun::overwriteAll;
  session.skipAll = ScriptedRun::skipAll;
  ExtractResult result = ExtractAll(options, session);
  RunResult r;
  r.code = result.exitCode;
  r.errorLines = result.errorLines;
  r.fatal = result.fatal;
  r.files = result.files;
  r.lines.assign(LogCapture::lines.begin() + long(firstLine), LogCapture::lines.end());
  return r;
}

RunResult RunExtractor(const std::string& archive, const std::string& dest, const char* command,
                       const char* password) {
  ExtractOptions options;
  PrepareOptions(options, archive, dest, command, password);
  return RunOptions(options);
}

std::set<std::string> ListTree(const std::string& nativeRoot) {
  std::set<std::string> paths;
  std::error_code ec;
  fs::path root(nativeRoot);
  // Errors end the walk without a report: a missing root gives an empty set, a later failure the
  // paths found so far.
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    std::string rel = fs::relative(it->path(), root, ec).generic_string();
    // is_directory follows links, so the second test is needed to keep the slash off a link to a
    // folder.
    if (it->is_directory(ec) && !it->is_symlink(ec)) rel += '/';
    paths.insert(rel);
  }
  return paths;
}

std::vector<std::string> NewPaths(const std::set<std::string>& before, const std::set<std::string>& after) {
  std::vector<std::string> added;
  // The result is in the set's sorted order, and paths that have disappeared are not reported.
  for (const std::string& p : after)
    if (before.count(p) == 0) added.push_back(p);
  return added;
}

bool ReadNative(const std::string& nativePath, std::string& bytes) {
  bytes.clear();
  FILE* f = fopen(nativePath.c_str(), "rb");
  if (f == nullptr) return false;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  fclose(f);
  return true;
}

bool WriteNative(const std::string& nativePath, const std::string& bytes) {
  FILE* f = fopen(nativePath.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose stands first so that the file is closed even after a short write. It also flushes, so a
  // failure there makes the result false.
  return fclose(f) == 0 && ok;
}

bool NativeExists(const std::string& nativePath) {
  std::error_code ec;
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // existing. Errors answer false.
  return fs::symlink_status(fs::path(nativePath), ec).type() != fs::file_type::not_found && !ec;
}

EntryInfo NamedEntry(const std::u16string& name) {
  EntryInfo info;
  info.name = name;
  info.modified = CalendarTime{2021, 6, 15, 12, 34, 57, 1234567};
  return info;
}

bool WriteArchive(const std::string& nativePath, const std::vector<TestFile>& files, const WriterOptions& options) {
  ArchiveBuilder archive(nativePath, options);
  for (const TestFile& f : files) archive.File(f.name, f.data);
  return archive.Write();
}

std::vector<unsigned char> ReadBytes(const std::string& nativePath) {
  std::string s;
  // The result is ignored, so an unreadable file and an empty one both give an empty vector.
  ReadNative(nativePath, s);
  return std::vector<unsigned char>(s.begin(), s.end());
}

void WriteBytes(const std::string& nativePath, const std::vector<unsigned char>& bytes) {
  WriteNative(nativePath, std::string(bytes.begin(), bytes.end()));
}

size_t FindBytes(const std::vector<unsigned char>& bytes, const std::string& text, size_t from) {
  if (text.empty() || bytes.size() < text.size()) return std::string::npos;
  // Adding to i, rather than subtracting from the size, avoids unsigned wrap when from lies past
  // the end. With 10 bytes and a text of 3, the last offset tried is 7.
  for (size_t i = from; i + text.size() <= bytes.size(); i++)
    if (memcmp(bytes.data() + i, text.data(), text.size()) == 0) return i;
  return std::string::npos;
}

// ---- AesTestCipher ------------------------------------------------------------------

struct AesTestCipher::State {
  AesEncryptor encryptor;
  BlockCipherHooks saved;
};

namespace {

// The password comes from the reader, not from the AesTestCipher, so a wrong scripted password
// yields other keys. The context is owned by the caller through a void pointer and must go back to
// ReleaseDecryptor, which knows its type.
void* CreateDecryptor(const char* password, const u8* salt, bool handsOff) {
  CryptContext* ctx = new CryptContext;
  SetKeys(*ctx, password, salt, handsOff, false);
  return ctx;
}

void Decrypt(void* state, u8* data, u32 size) { static_cast<CryptContext*>(state)->DecryptBlocks(data, size); }

void ReleaseDecryptor(void* state) { delete static_cast<CryptContext*>(state); }

}  // namespace

AesTestCipher::AesTestCipher(const std::string& password) : password_(password), state_(new State) {
  // Saved before the hooks are overwritten. Nested ciphers must end in reverse order, or the wrong
  // hooks are put back.
  state_->saved = gBlockCipher;
  gBlockCipher.create = CreateDecryptor;
  gBlockCipher.decrypt = Decrypt;
  gBlockCipher.release = ReleaseDecryptor;
}

AesTestCipher::~AesTestCipher() {
  // The hooks the program had before (the real cipher), not none.
  gBlockCipher = state_->saved;
  WipeKeyCache();
}

// Must run before EncryptBlocks, since it loads the key and the starting vector derived from this
// salt into the encryptor.
void AesTestCipher::Start(const u8* salt, bool handsOff) {
  u8 key[16], iv[16];
  AesInitTables();
  DeriveKeys(password_.c_str(), salt, handsOff, key, iv);
  AesEncryptInit(state_->encryptor, key, iv);
}

// CBC works on whole blocks, so size has to be a multiple of 16.
void AesTestCipher::EncryptBlocks(u8* data, size_t size) { AesCbcEncrypt(state_->encryptor, data, size); }
