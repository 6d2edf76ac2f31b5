/*
 * Collects lines in one fixed buffer and hands them out through a callback. A caller asks Fits,
 * calls Drain when the line has no room, then Add, and calls Drain again when Add answers true;
 * Drain restarts the interval and empties the buffer.
 */
#include "ui/log_batch.h"

#include "platform/memory.h"
#include "platform/text.h"

namespace {

u32 StoredLength(const char* line) {
  u32 length = u32(StrLen(line));
  return length > LogBatch::kCapacity - 2 ? LogBatch::kCapacity - 2 : length;
}

}  // namespace

bool LogBatch::Fits(const char* line) const { return size + StoredLength(line) + 2 <= kCapacity; }

bool LogBatch::Add(bool isError, const char* line, u32 now) {
  u32 length = StoredLength(line);
  if (size + length + 2 > kCapacity) return true;  // the caller did not drain first
  pending[size] = isError ? 'E' : 'N';
  MemCopy(pending + size + 1, line, length);
  pending[size + 1 + length] = 0;
  size += length + 2;
  // Unsigned subtraction keeps the interval right when the tick count wraps to zero.
  return now - lastDrain >= kInterval;
}

void LogBatch::Drain(EmitRun emit, void* context, u32 now) {
  lastDrain = now;
  u32 runSize = 0;
  for (u32 at = 0; at < size;) {
    bool isError = pending[at] == 'E';
    const char* line = pending + at + 1;
    u32 length = u32(StrLen(line));
    at += length + 2;
    if (isError) {
      if (runSize > 0) {
        run[runSize] = 0;
        emit(context, false, run);
        runSize = 0;
      }
      emit(context, true, line);
      continue;
    }
    // A line adds length + 2 bytes here, as many as it occupies in pending, so run cannot
    // overflow.
    MemCopy(run + runSize, line, length);
    runSize += length;
    run[runSize++] = '\r';
    run[runSize++] = '\n';
  }
  if (runSize > 0) {
    run[runSize] = 0;
    emit(context, false, run);
  }
  size = 0;
}
