// Streams between the sources of entry data, the compressors and the archive
// writer, so that an entry of any size is packed and written in bounded memory.
//
// An EntrySource gives the bytes of one entry in order. It knows the size the
// entry is expected to have (a file's size when it was listed; it may differ
// from what is read if the file changes meanwhile) and can start over from its
// first byte, which compressors use for a first pass over the data (the PPM
// escape byte) and the writer for storing an entry that did not shrink. What
// counts is always the last pass: its bytes are what the archive holds.
//
// A PackedSink takes an entry's packed bytes as the compressor makes them.
// Restart forgets what was written for the entry, so that it can be written
// again another way (stored instead of packed).
#pragma once

#include <stddef.h>

#include <vector>

#include "platform/base.h"

class EntrySource {
 public:
  virtual ~EntrySource() = default;
  virtual u64 ExpectedSize() const = 0;
  // Up to n bytes; fewer only at the end of the data or after a read error.
  virtual size_t Read(u8* out, size_t n) = 0;
  // Reads again from the first byte; false when the source cannot.
  virtual bool Rewind() = 0;
  // Up to n bytes at offset, without moving the reading position (samples).
  virtual size_t ReadAt(u64 offset, u8* out, size_t n) = 0;
  // A read failed (the data read is then incomplete).
  virtual bool Failed() const { return false; }
};

// Reads until n bytes or the end; returns the count.
size_t ReadFully(EntrySource& source, u8* out, size_t n);

// Bytes in memory.
class MemoryEntrySource : public EntrySource {
 public:
  MemoryEntrySource(const u8* data, size_t size) : data_(data), size_(size) {}
  u64 ExpectedSize() const override { return size_; }
  size_t Read(u8* out, size_t n) override;
  bool Rewind() override {
    pos_ = 0;
    return true;
  }
  size_t ReadAt(u64 offset, u8* out, size_t n) override;

 private:
  const u8* data_;
  size_t size_;
  size_t pos_ = 0;
};

// The bytes read from `rest` already (`head`) followed by the rest of it.
class HeadSource : public EntrySource {
 public:
  HeadSource(std::vector<u8> head, EntrySource& rest) : head_(std::move(head)), rest_(rest) {}
  u64 ExpectedSize() const override { return rest_.ExpectedSize(); }
  size_t Read(u8* out, size_t n) override;
  bool Rewind() override;
  size_t ReadAt(u64 offset, u8* out, size_t n) override { return rest_.ReadAt(offset, out, n); }
  bool Failed() const override { return rest_.Failed(); }

 private:
  std::vector<u8> head_;
  size_t headPos_ = 0;
  EntrySource& rest_;
};

// Another source with a count of the bytes read since the start (or the
// last Rewind).
class CountedSource : public EntrySource {
 public:
  explicit CountedSource(EntrySource& source) : source_(source) {}
  u64 ExpectedSize() const override { return source_.ExpectedSize(); }
  size_t Read(u8* out, size_t n) override {
    size_t k = source_.Read(out, n);
    count_ += k;
    return k;
  }
  bool Rewind() override {
    count_ = 0;
    return source_.Rewind();
  }
  size_t ReadAt(u64 offset, u8* out, size_t n) override { return source_.ReadAt(offset, out, n); }
  bool Failed() const override { return source_.Failed(); }
  u64 Count() const { return count_; }

 private:
  EntrySource& source_;
  u64 count_ = 0;
};

class PackedSink {
 public:
  virtual ~PackedSink() = default;
  virtual void Write(const u8* data, size_t n) = 0;
  // Drops the entry's bytes written so far; false when that is not possible.
  virtual bool Restart() = 0;
  // Bytes of the entry written since the start (or the last Restart).
  u64 Written() const { return written_; }

 protected:
  u64 written_ = 0;
};

class VectorSink : public PackedSink {
 public:
  explicit VectorSink(std::vector<u8>& out) : out_(out), start_(out.size()) {}
  void Write(const u8* data, size_t n) override {
    out_.insert(out_.end(), data, data + n);
    written_ += n;
  }
  bool Restart() override {
    out_.resize(start_);
    written_ = 0;
    return true;
  }

 private:
  std::vector<u8>& out_;
  size_t start_;
};

// Moves the bytes of `buffer` to the sink and empties it.
inline void Drain(std::vector<u8>& buffer, PackedSink& sink) {
  if (!buffer.empty()) sink.Write(buffer.data(), buffer.size());
  buffer.clear();
}

// Writes the source as it is (the stored method); returns the bytes copied.
u64 CopySource(EntrySource& source, PackedSink& sink);
