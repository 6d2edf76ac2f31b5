/*
 * Gives platform tests a private folder on disk, captured log lines and scripted retry answers.
 * The error state's hooks are plain functions without an object, so the capture keeps its results
 * in static members that both hooks reach. Folder names are kept in two forms, one for the core
 * and one for the system's own calls.
 */
#include "support/platform_fixtures.h"

#include <stdio.h>
#include <stdlib.h>

#include <filesystem>

#include "driver/error_state.h"
#include "platform/disk_file.h"
#include "platform/text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

std::vector<std::string> LogCapture::lines;
std::vector<bool> LogCapture::retryAnswers;
int LogCapture::retryQuestions = 0;

namespace {

void CaptureLine(bool isError, const char* text) { LogCapture::lines.push_back((isError ? "E:" : "I:") + std::string(text)); }

// Takes answers from the front in order; a used-up script answers false, so a retry loop cannot
// run forever.
bool ScriptedRetry(const char*) {
  LogCapture::retryQuestions++;
  if (LogCapture::retryAnswers.empty()) return false;
  bool answer = LogCapture::retryAnswers.front();
  LogCapture::retryAnswers.erase(LogCapture::retryAnswers.begin());
  return answer;
}

// Read-only entries, or folders without write permission, can stop the removal of a tree, so the
// owner's write permission is added first.
void MakeWritable(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_write, fs::perm_options::add, ec);
}

}  // namespace

// Starts from empty lists, so nothing carries over from an earlier capture. The destructor clears
// the hooks instead of restoring them, so captures must not be nested.
LogCapture::LogCapture() {
  lines.clear();
  retryAnswers.clear();
  retryQuestions = 0;
  gErrorHooks.appendLogLine = CaptureLine;
  gErrorHooks.askRetryWrite = ScriptedRetry;
}

LogCapture::~LogCapture() {
  gErrorHooks.appendLogLine = nullptr;
  gErrorHooks.askRetryWrite = nullptr;
}

std::string NativeName(const std::string& coreName) {
#ifdef _WIN32
  return coreName;
#else
  WChar wide[kNameSize];
  AnsiToWide(coreName.c_str(), wide, kNameSize);
  // One character can take up to four bytes in UTF-8.
  char utf8[4 * kNameSize];
  WideToUtf8(wide, utf8, sizeof utf8);
  std::string s = utf8;
  // Replacing single bytes is correct here because every byte of a multi-byte UTF-8 character is
  // 0x80 or above and cannot equal a backslash.
  for (char& c : s)
    if (c == '\\') c = '/';
  return s;
#endif
}

TempFolder::TempFolder() {
#ifdef _WIN32
  static int counter = 0;
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  for (;;) {
    char name[MAX_PATH + 64];
    snprintf(name, sizeof name, "%svaz-test-%lu-%d", base, GetCurrentProcessId(), ++counter);
    // Creation fails when the name already exists, and the loop then tries the next counter value.
    if (CreateDirectoryA(name, nullptr)) {
      native_ = name;
      break;
    }
  }
  path_ = native_;
#else
  // Must be a writable array, as mkdtemp replaces the X characters in place.
  char name[] = "/tmp/vaz-test-XXXXXX";
  if (mkdtemp(name) == nullptr) abort();
  native_ = name;
  path_ = native_;
  for (char& c : path_)
    if (c == '/') c = '\\';
#endif
}

TempFolder::~TempFolder() {
  std::error_code ec;
  MakeWritable(native_);
  fs::remove_all(native_, ec);
}

std::u16string TempFolder::SubW(const std::u16string& relative) const {
  std::u16string w(path_.begin(), path_.end());
  return w + u"\\" + relative;
}

bool WriteWholeFile(const std::string& name, const std::string& bytes) {
  DiskFile f;
  if (!f.Create(name.c_str(), nullptr)) return false;
  f.Write(bytes.data(), i32(bytes.size()));
  return f.Close();
}

bool ReadWholeFile(const std::string& name, std::string& bytes) {
  DiskFile f;
  if (!f.Open(name.c_str(), nullptr)) return false;
  bytes.clear();
  char buf[4096];
  for (;;) {
    i32 n = f.Read(buf, sizeof buf);
    if (n <= 0) break;
    bytes.append(buf, size_t(n));
  }
  return true;
}
