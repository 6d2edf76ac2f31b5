// Fuzz target for the block header reader: the input is a file that may hold
// an archive (also after a module prefix). It is opened, identified and walked
// block by block; comments and small sub blocks are unpacked. Headers marked
// encrypted are read through an identity cipher so that their framing (salts,
// padding to 16 bytes) is exercised too. Any exit of the process counts as a
// failure. The seed corpus in corpus/header was made by our archive writer.
#include <setjmp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "archive/archive_reader.h"
#include "archive/block_cipher.h"
#include "archive/comment.h"
#include "driver/error_state.h"
#include "platform/text.h"

namespace {

void* IdentityCreate(const char*, const u8*, bool) { return malloc(1); }
void IdentityDecrypt(void*, u8*, u32) {}
void IdentityRelease(void* state) { free(state); }

void DropLine(bool, const char*) {}
[[noreturn]] void UnexpectedExit(int code) {
  fprintf(stderr, "header fuzz: the reader ended the process with code %d\n", code);
  abort();
}

std::string TempPath() {
  static std::string path;
  if (path.empty()) {
    char name[] = "/tmp/vaz-header-fuzz-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path = name;
    atexit([] { unlink(path.c_str()); });
  }
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static bool ready = false;
  if (!ready) {
    ready = true;
    InitLeadByteTable();
    gErrorHooks.appendLogLine = DropLine;
    gErrorHooks.exitProcess = UnexpectedExit;
    gBlockCipher = {IdentityCreate, IdentityDecrypt, IdentityRelease};
  }
  std::string path = TempPath();
  FILE* f = fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  if (size > 0) fwrite(data, 1, size, f);
  fclose(f);

  BeginArchiveWork();
  ReaderSettings settings;
  StrCopy(settings.password, "fuzz");
  ArchiveSession session(nullptr);
  ArchiveReader reader(&session, &settings);
  if (!reader.Open(path.c_str(), nullptr)) return 0;
  if (!reader.Identify(true) || !reader.IsOpen()) return 0;
  ByteBuffer comment;
  LoadComment(reader, comment);
  for (int blocks = 0; blocks < 2000 && reader.IsOpen(); blocks++) {
    if (reader.ReadHead() == 0) break;
    // Sub blocks continued in another volume are not followed: the input is
    // one file.
    if (reader.lastType == kBlockSub && reader.sub.unpackedSize <= (1u << 20) &&
        (reader.sub.flags & kFileSplitAfter) == 0) {
      ByteBuffer subData;
      reader.UnpackSubBlock(&subData, nullptr);
      if (!reader.IsOpen()) break;
    }
    if (reader.lastType == kBlockFile) {
      reader.IsFolderEntry();
      reader.IsVolumeLabel();
      reader.NormalizeForeignAttributes();
    }
    reader.SkipToNextBlock();
  }
  return 0;
}
