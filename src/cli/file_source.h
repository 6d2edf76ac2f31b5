// Where `vaz a` reads the data of a file it adds: the file on disk, read as it
// is packed, or standard input.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

#include "pack/entry_stream.h"

class FileSource : public EntrySource {
 public:
  FileSource() = default;
  ~FileSource() override;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens the file; false (with errno set) when it cannot be opened.
  // expectedSize: its size when it was listed.
  bool Open(const std::string& path, u64 expectedSize);
  u64 ExpectedSize() const override { return expected_; }
  size_t Read(u8* out, size_t n) override;
  bool Rewind() override;
  size_t ReadAt(u64 offset, u8* out, size_t n) override;
  bool Failed() const override { return error_ != 0; }
  // errno of the failed read.
  int Error() const { return error_; }

 private:
  FILE* file_ = nullptr;
  u64 expected_ = 0;
  int error_ = 0;
};

// Standard input, read once and kept so that it can be read again: the first
// kInMemory bytes in memory, the rest in a temporary file.
class StdinSource : public EntrySource {
 public:
  static constexpr size_t kInMemory = size_t(4) << 20;

  StdinSource() = default;
  ~StdinSource() override;
  StdinSource(const StdinSource&) = delete;
  StdinSource& operator=(const StdinSource&) = delete;

  // Reads all of standard input; false (with errno set) on a read error or
  // when the temporary file cannot be written.
  bool Open();
  u64 ExpectedSize() const override { return size_; }
  size_t Read(u8* out, size_t n) override;
  bool Rewind() override;
  size_t ReadAt(u64 offset, u8* out, size_t n) override;
  bool Failed() const override { return error_ != 0; }
  int Error() const { return error_; }

 private:
  size_t FromSpool(u64 offset, u8* out, size_t n);

  std::vector<u8> head_;
  FILE* spool_ = nullptr;
  std::string spoolPath_;
  u64 size_ = 0, pos_ = 0;
  int error_ = 0;
};
