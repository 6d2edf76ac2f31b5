// Whole extraction of an arbitrary archive: the input is written as an archive
// file into a fresh temporary folder and extracted with the Extractor into a
// destination four folders deep. Nothing may crash, and nothing may be created
// outside the destination (the whole temporary tree is listed before and
// after, and the top level of the current folder too).
//
// The run stays in this process so that the fuzzer sees the coverage of the
// extraction. Every question is answered without blocking: replace No, rename
// Cancel, next volume Cancel, retry Cancel; the password question is answered
// with a fixed word, so that the encrypted-entry paths run (no cipher is
// linked here, so their data fails its CRC check). A fatal end (a read or
// seek error, a write error) stops the session and the extraction returns,
// so every buffer is freed and leak detection stays on.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

#include "extract/extractor.h"
#include "platform/disk_file.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Answers every question without blocking and shows nothing.
class FuzzHost final : public ExtractionHost {
 public:
  void Log(bool, int, const char*) override {}
  bool AskPassword(const char*, char* password) override {
    strcpy(password, "fuzz");
    return true;
  }
  bool AskNextVolume(char*) override { return false; }
  bool AskRetryWrite(const char*) override { return false; }
  void Progress(u64, u64) override {}
  void Idle() override {}
  bool KeepGoing() override { return true; }
  bool BreakRequested() override { return false; }
  void RequestBreak() override {}
  ReplaceChoice AskReplace(ReplaceQuestion&) override { return kReplaceNo; }
  bool AskRename(char*) override { return false; }
};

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


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool installed = false;
  if (!installed) {
    InitLeadByteTable();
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

  std::unique_ptr<ExtractOptions> options(new ExtractOptions);
  StrCopy(options->command, "X");
  if (!options->fileMasks.AddString("*")) abort();
  if (!options->archiveNames.AddString(archive.c_str())) abort();
  StrCopy(options->destPath, destPath.c_str());
  options->restoreSecurity = true;
  FuzzHost host;
  ExtractAll(*options, host);
  options.reset();
  // The run has closed every file it opened, also after a fatal end.
  for (DiskFile* f : gOpenFileTable)
    if (f != nullptr) Violation("a file is still open after the run", f->name);

  for (const std::string& p : ListTree(root)) {
    if (before.count(p) != 0) continue;
    if (p.compare(0, 11, "d1/d2/dest/") != 0) Violation("written outside the destination", p);
  }
  for (const std::string& n : ListTop(fs::current_path()))
    if (cwdBefore.count(n) == 0) Violation("written into the current folder", n);
  RemoveTree(root);
  return 0;
}
