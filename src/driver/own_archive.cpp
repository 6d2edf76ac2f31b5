// The archive reader and the extractor behind the run flow's archive access.
#include <new>

#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "driver/run_flow.h"
#include "extract/extractor.h"
#include "platform/memory.h"

namespace {

bool LoadOwnComment(const char* path, ByteBuffer& comment) {
  ArchiveReader reader;
  if (!reader.OpenChecked(path, nullptr)) return false;
  bool loaded = LoadComment(reader, comment);
  reader.Close();
  return loaded;
}

// The extractor is large (decoder tables and buffers): it lives on the heap,
// not on the stack of the dialog procedure that runs the Install sequence.
void ExtractWithExtractor(ExtractOptions& options) {
  void* memory = MemAlloc(sizeof(Extractor));
  if (memory == nullptr) MemoryErrorExit();
  Extractor* extractor = new (memory) Extractor;
  extractor->ExtractAll(options);
  extractor->~Extractor();
  MemFree(memory);
}

}  // namespace

ArchiveAccess gArchive = {LoadOwnComment, ExtractWithExtractor};
