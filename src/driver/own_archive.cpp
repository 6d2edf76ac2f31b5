// The archive reader and the extractor behind the run flow's archive access.
#include "archive/archive_reader.h"
#include "archive/comment.h"
#include "driver/module_host.h"
#include "driver/run_flow.h"
#include "extract/extractor.h"
#include "platform/memory.h"

namespace {

bool LoadOwnComment(const char* path, ByteBuffer& comment) {
  ArchiveReader reader(&ModuleSession());
  if (!reader.OpenChecked(path, nullptr)) return false;
  bool loaded = LoadComment(reader, comment);
  reader.Close();
  return loaded;
}

void ExtractWithExtractor(ExtractOptions& options) { ExtractAll(options, ModuleSession()); }

}  // namespace

ArchiveAccess gArchive = {LoadOwnComment, ExtractWithExtractor};
