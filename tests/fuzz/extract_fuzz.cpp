// Whole extraction of an arbitrary archive: the input is written as an archive
// file into a fresh temporary folder and extracted with the Extractor into a
// destination four folders deep. Nothing may crash, and nothing may be created
// outside the destination (the whole temporary tree is listed before and
// after, and the top level of the current folder too).
//
// The run stays in this process so that the fuzzer sees the coverage of the
// extraction. Every question is answered without blocking: replace No, rename
// Cancel, next volume Cancel; the password question is answered with a fixed
// word, because a cancelled password for encrypted headers ends the process
// by design, and a password lets the encrypted-entry paths run (no cipher is
// linked here, so their data fails its CRC check). Should the exit routine
// still be reached (a fatal error of the archive: on the host, a seek far
// beyond any file size fails and ends the run with exit code 2), its process
// exit is replaced by a jump back here. The frames the jump abandons keep the
// buffers they had allocated, so leak detection is off for this target; the
// unit tests under the sanitizers cover the extraction's own leaks.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "driver/error_state.h"
#include "driver/sfx_state.h"
#include "extract/extractor.h"
#include "platform/disk_file.h"
#include "platform/text.h"
#include "ui/user_interface.h"

namespace fs = std::filesystem;

#if defined(__SANITIZE_ADDRESS__)
#define VAZ_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VAZ_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef VAZ_ADDRESS_SANITIZER
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
#endif

namespace {

jmp_buf gExitJump;
bool gInRun = false;

[[noreturn]] void CatchExit(int code) {
  if (gInRun) longjmp(gExitJump, 1);
  _exit(code);
}

ReplaceChoice AnswerNo(ReplaceQuestion&) { return kReplaceNo; }
bool CancelRename(char*) { return false; }
bool CancelVolume(char*) { return false; }
bool FixedPassword(const char*, char* password) {
  strcpy(password, "fuzz");
  return true;
}

std::set<std::string> ListTree(const fs::path& root) {
  std::set<std::string> paths;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    paths.insert(fs::relative(it->path(), root, ec).generic_string());
  return paths;
}

std::set<std::string> ListTop(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

void Violation(const char* what, const std::string& path) {
  fprintf(stderr, "extract_fuzz: %s: %s\n", what, path.c_str());
  abort();
}

void RemoveTree(const fs::path& root) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(root, ec);
}

void InstallHooks() {
  InitLeadByteTable();
  gErrorHooks.appendLogLine = nullptr;
  gErrorHooks.waitBeforeExit = nullptr;
  gErrorHooks.askRetryWrite = nullptr;
  gErrorHooks.exitProcess = CatchExit;
  gUi = UserInterface();
  gUi.askReplace = AnswerNo;
  gUi.askRename = CancelRename;
  gUi.askNextVolume = CancelVolume;
  gUi.askPassword = FixedPassword;
}

void ResetRunState() {
  BeginArchiveWork();
  gSfx.errorLines = 0;
  gSfx.breakState = kRunning;
  gSfx.overwriteAll = false;
  gSfx.skipAll = false;
  memset(gSfx.password, 0, sizeof gSfx.password);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool installed = false;
  if (!installed) {
    InstallHooks();
    installed = true;
  }
  char rootName[] = "/tmp/vaz-fuzz-XXXXXX";
  if (mkdtemp(rootName) == nullptr) return 0;
  const fs::path root(rootName);
  const fs::path dest = root / "d1" / "d2" / "dest";
  fs::create_directories(dest);
  {
    FILE* f = fopen((root / "in.vaz").c_str(), "wb");
    if (f == nullptr) {
      RemoveTree(root);
      return 0;
    }
    if (size > 0) fwrite(data, 1, size, f);
    fclose(f);
  }
  const std::set<std::string> before = ListTree(root);
  const std::set<std::string> cwdBefore = ListTop(fs::current_path());

  // The names as the core takes them: backslashes, the destination with one
  // at its end.
  std::string archive = (root / "in.vaz").string();
  std::string destPath = dest.string() + "/";
  for (char& c : archive)
    if (c == '/') c = '\\';
  for (char& c : destPath)
    if (c == '/') c = '\\';

  ResetRunState();
  std::unique_ptr<ExtractOptions> options(new ExtractOptions);
  StrCopy(options->command, "X");
  options->fileMasks.AddString("*");
  options->archiveNames.AddString(archive.c_str());
  StrCopy(options->destPath, destPath.c_str());
  options->restoreSecurity = true;
  std::unique_ptr<Extractor> extractor(new Extractor);
  gInRun = true;
  if (setjmp(gExitJump) == 0) extractor->ExtractAll(*options);
  gInRun = false;
  extractor.reset();
  options.reset();
  DiskFile::CloseAll();

  for (const std::string& p : ListTree(root)) {
    if (before.count(p) != 0) continue;
    if (p.compare(0, 11, "d1/d2/dest/") != 0) Violation("written outside the destination", p);
  }
  for (const std::string& n : ListTop(fs::current_path()))
    if (cwdBefore.count(n) == 0) Violation("written into the current folder", n);
  RemoveTree(root);
  return 0;
}
