// Packing the files of an archive on several threads.
//
// Each worker thread has an entry encoder of its own and packs whole files
// (read, CRC-32, encode) taken in the archive's order; the calling thread gets
// the results in that same order and writes them. Every file starts a stream
// of its own, so this is for archives that are not solid: a file's packed
// bytes then depend on the file alone, and the archive is the same byte for
// byte whatever the number of threads.
//
// Memory: the workers run at most 4096 files per thread ahead of the writer
// (so that one large file does not hold the others back), and
// stop taking new files while the files read but not yet written hold more
// than kInFlightBytes (one file is always taken). Files larger than
// kStreamedFileSize are not read by the workers at all: the writer packs them
// as it reads them (PackedFile::streamed), in the memory of one encoder.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "cli/file_scan.h"
#include "pack/entry_encoder.h"

struct PackedFile {
  bool read = false;  // the file could be read (folders, kept entries: always)
  // A file larger than kStreamedFileSize: not read by the workers; the
  // writer packs it as it reads it, in bounded memory.
  bool streamed = false;
  int error = 0;      // errno of the failed read
  EncodedEntry encoded;
  u64 size = 0;
  u32 crc = 0;
};

constexpr u64 kInFlightBytes = u64(512) << 20;
constexpr u64 kStreamedFileSize = u64(64) << 20;

// The threads `vaz a` uses without -mt: the number of processors.
int DefaultThreads();

// Packs the data of files[i] (folders and entries kept from an old archive
// get an empty result) on `threads`
// workers with encoders made by makeEncoder, and calls write(i, result) for
// i = 0, 1, ... on the calling thread; a false answer stops the run (the
// workers finish their current file). progress(done) reports the bytes packed
// so far from the calling thread, a few times a second. Returns false when
// write stopped it.
bool PackInParallel(const std::vector<ScannedFile>& files, int threads,
                    const std::function<std::unique_ptr<EntryEncoder>()>& makeEncoder,
                    const std::function<bool(size_t, PackedFile&)>& write,
                    const std::function<void(u64)>& progress);
