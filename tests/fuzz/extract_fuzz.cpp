// Whole extraction of an arbitrary archive: the input is written as an archive
// file into a work folder and extracted with the Extractor into a destination
// four folders deep. Nothing may crash, and nothing may be created outside the
// destination (the whole work tree is listed after every run, and the top
// level of the current folder before and after).
//
// The run stays in this process so that the fuzzer sees the coverage of the
// extraction. Every question is answered without blocking: replace No, rename
// Cancel, next volume Cancel, retry Cancel; the password question is answered
// with a fixed word, so that the encrypted-entry paths run (the seeds are
// encrypted with it). A fatal end (a read or seek error, a write error) stops
// the session and the extraction returns, so every buffer is freed and leak
// detection stays on.
//
// What an input costs is kept to its own work:
//   - one decoder serves every run (ExtractAll with the caller's decoder
//     clears it first, so nothing carries over from the run before), its
//     filter programs run with a small instruction budget, and PPM model
//     memory is limited to 4 MiB (larger requests answer "out of memory");
//   - keys are kept by password, salt and flag for the whole process: a key
//     depends on nothing else, so the cache changes no answer, it only spares
//     the 262,144 hash rounds to every input that reuses a salt;
//   - the work folder lives in memory (/dev/shm when there is one) and is made
//     once: after each run only the destination's contents are removed.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "archive/block_cipher.h"
#include "crypto/aes128.h"
#include "crypto/key_derivation.h"
#include "extract/extractor.h"
#include "platform/disk_file.h"
#include "platform/memory.h"
#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

// Instructions one filter run may execute here (the decoder's default is 25
// million, which a looping program would spend on every input).
constexpr i32 kFuzzVmBudget = 1 << 14;
// Allocations above this fail once the decoder is set up: PPM blocks asking
// for more than 4 MiB of model memory take the out-of-memory answer instead of
// a new heap for every size (nothing else of an extraction asks for as much).
constexpr size_t kFuzzMemoryLimit = (4u << 20) + (1u << 16);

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

void Violation(const char* what, const std::string& path) {
  fprintf(stderr, "extract fuzz: %s: %s\n", what, path.c_str());
  abort();
}

// ---- Keys kept for the process -------------------------------------------------

struct Key {
  u8 key[16];
  u8 iv[16];
};

std::map<std::string, Key>& Keys() {
  static auto* keys = new std::map<std::string, Key>;
  return *keys;
}

void* CreateCachedAes(const char* password, const u8* salt, bool handsOff) {
  std::string id(password, strnlen(password, kMaxPasswordBytes));
  id += handsOff ? '1' : '0';
  if (salt != nullptr) id.append(reinterpret_cast<const char*>(salt), 8);
  auto it = Keys().find(id);
  if (it == Keys().end()) {
    Key k;
    DeriveKeys(password, salt, handsOff, k.key, k.iv);
    // Bounded: a long run meets many salts.
    if (Keys().size() >= 1u << 16) Keys().clear();
    it = Keys().emplace(id, k).first;
  }
  auto* ctx = new CryptContext;
  AesInit(*ctx, it->second.key, it->second.iv);
  return ctx;
}

void DecryptAes(void* state, u8* data, u32 size) { static_cast<CryptContext*>(state)->DecryptBlocks(data, size); }
void ReleaseAes(void* state) { delete static_cast<CryptContext*>(state); }

// ---- The work folder -------------------------------------------------------------

struct Work {
  fs::path root;
  fs::path dest;
  fs::path input;
  std::string archive;   // input as the core names it (backslashes)
  std::string destPath;  // dest likewise, with one at its end
};

void RemoveWork();

Work& TheWork() {
  static Work* work = [] {
    std::error_code ec;
    fs::path base = fs::is_directory("/dev/shm", ec) && access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string name = (base / "vaz-fuzz-XXXXXX").string();
    if (mkdtemp(name.data()) == nullptr) Violation("no work folder", name);
    auto* w = new Work;
    w->root = name;
    w->dest = w->root / "d1" / "d2" / "dest";
    w->input = w->root / "in.vaz";
    fs::create_directories(w->dest);
    // The names as the core takes them: backslashes, the destination with one
    // at its end.
    w->archive = w->input.string();
    w->destPath = w->dest.string() + "/";
    for (char& c : w->archive)
      if (c == '/') c = '\\';
    for (char& c : w->destPath)
      if (c == '/') c = '\\';
    atexit(RemoveWork);
    return w;
  }();
  return *work;
}

// Everything below folder goes; folders the run made read-only are opened up
// first.
void EmptyFolder(const fs::path& folder) {
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    fs::remove_all(it->path(), ec);
}

void RemoveWork() {
  std::error_code ec;
  Work& w = TheWork();
  EmptyFolder(w.root);
  fs::remove(w.root, ec);
}

std::set<std::string> ListTop(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

// Every path in the work tree must be one it had before the run or lie in the
// destination.
void CheckWorkTree(const Work& w) {
  static const std::set<std::string> kBefore = {"in.vaz", "d1", "d1/d2", "d1/d2/dest"};
  const size_t rootLength = w.root.native().size() + 1;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(w.root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // The iterator's paths are the root's followed by '/' and the rest.
    std::string p = it->path().native().substr(rootLength);
    // Whatever lies in the destination is the run's to make.
    if (p == "d1/d2/dest") it.disable_recursion_pending();
    if (kBefore.count(p) != 0) continue;
    if (p.compare(0, 11, "d1/d2/dest/") != 0) Violation("written outside the destination", p);
  }
  for (const char* folder : {"d1", "d1/d2", "d1/d2/dest"})
    if (!fs::is_directory(w.root / folder, ec) || fs::is_symlink(w.root / folder, ec))
      Violation("a folder of the work tree was changed", folder);
}

LzDecoder& SharedDecoder() {
  static LzDecoder* decoder = [] {
    auto* d = new LzDecoder;
    if (!d->Init()) Violation("no memory for the decoder", "");
    d->filters.vm.instructionBudget = kFuzzVmBudget;
    gMemFailAbove = kFuzzMemoryLimit;
    return d;
  }();
  return *decoder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool installed = false;
  if (!installed) {
    InitLeadByteTable();
    gBlockCipher = {CreateCachedAes, DecryptAes, ReleaseAes};
    installed = true;
  }
  Work& w = TheWork();
  {
    FILE* f = fopen(w.input.c_str(), "wb");
    if (f == nullptr) Violation("cannot write the input", w.input.string());
    if (size > 0) fwrite(data, 1, size, f);
    fclose(f);
  }
  const std::set<std::string> cwdBefore = ListTop(fs::current_path());

  std::unique_ptr<ExtractOptions> options(new ExtractOptions);
  StrCopy(options->command, "X");
  if (!options->fileMasks.AddString("*")) abort();
  if (!options->archiveNames.AddString(w.archive.c_str())) abort();
  StrCopy(options->destPath, w.destPath.c_str());
  options->restoreSecurity = true;
  FuzzHost host;
  ExtractionSession session(&host);
  ExtractAll(*options, session, SharedDecoder());
  options.reset();
  // The run has closed every file it opened, also after a fatal end.
  for (DiskFile* f : gOpenFileTable)
    if (f != nullptr) Violation("a file is still open after the run", f->name);

  CheckWorkTree(w);
  for (const std::string& n : ListTop(fs::current_path()))
    if (cwdBefore.count(n) == 0) Violation("written into the current folder", n);
  // The next run starts from the same empty destination.
  EmptyFolder(w.dest);
  std::error_code ec;
  if (!fs::is_empty(w.dest, ec)) Violation("the destination cannot be emptied", w.dest.string());
  return 0;
}
