/*
 * Moves entry bytes between sources, memory and sinks in pieces, with a read of 0 bytes taken as
 * the end.
 */
#include "pack/entry_stream.h"

#include <string.h>

size_t ReadFully(EntrySource& source, u8* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    size_t k = source.Read(out + got, n - got);
    if (k == 0) break;
    got += k;
  }
  return got;
}

size_t MemoryEntrySource::Read(u8* out, size_t n) {
  size_t k = size_ - pos_ < n ? size_ - pos_ : n;
  // Nothing is copied for 0 bytes, when data_ may be null.
  if (k) memcpy(out, data_ + pos_, k);
  pos_ += k;
  return k;
}

size_t MemoryEntrySource::ReadAt(u64 offset, u8* out, size_t n) {
  // Tested first, since the unsigned subtraction below would wrap for an offset past the end.
  if (offset >= size_) return 0;
  size_t k = size_ - size_t(offset) < n ? size_ - size_t(offset) : n;
  memcpy(out, data_ + offset, k);
  return k;
}

size_t HeadSource::Read(u8* out, size_t n) {
  if (headPos_ < head_.size()) {
    size_t k = head_.size() - headPos_ < n ? head_.size() - headPos_ : n;
    memcpy(out, head_.data() + headPos_, k);
    headPos_ += k;
    return k;
  }
  return rest_.Read(out, n);
}

bool HeadSource::Rewind() {
  // The rest starts again from its first byte and delivers these bytes itself, so keeping them
  // would give them twice.
  head_.clear();
  headPos_ = 0;
  return rest_.Rewind();
}

u64 CopySource(EntrySource& source, PackedSink& sink) {
  std::vector<u8> buffer(size_t(1) << 16);
  u64 total = 0;
  for (;;) {
    size_t n = source.Read(buffer.data(), buffer.size());
    if (n == 0) break;
    sink.Write(buffer.data(), n);
    total += n;
  }
  return total;
}
