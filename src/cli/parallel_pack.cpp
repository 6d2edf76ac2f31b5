#include "cli/parallel_pack.h"

#include <errno.h>
#include <stdio.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "crypto/crc32.h"

int DefaultThreads() {
  const unsigned n = std::thread::hardware_concurrency();
  return n == 0 ? 1 : n > 64 ? 64 : int(n);
}

namespace {

bool ReadInput(const ScannedFile& f, std::vector<u8>* data) {
  if (f.diskPath != "-") return ReadWholeFile(f.diskPath, data);
  u8 buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, stdin)) > 0) data->insert(data->end(), buffer, buffer + n);
  return ferror(stdin) == 0;
}

// Bytes a file holds in memory while it is packed and waits to be written.
u64 HeldBytes(const ScannedFile& f) { return f.size > kStreamedFileSize && f.diskPath != "-" ? 0 : f.size; }

}  // namespace

bool PackInParallel(const std::vector<ScannedFile>& files, int threads,
                    const std::function<std::unique_ptr<EntryEncoder>()>& makeEncoder,
                    const std::function<bool(size_t, PackedFile&)>& write,
                    const std::function<void(u64)>& progress) {
  const size_t count = files.size();
  std::vector<std::unique_ptr<PackedFile>> results(count);
  std::vector<bool> done(count, false);
  std::mutex mu;
  std::condition_variable changed;
  size_t next = 0;     // the next file a worker takes
  size_t written = 0;  // files handed to write
  u64 inFlight = 0;    // bytes of files taken and not yet written
  bool stop = false;
  std::atomic<u64> packedBytes{0};
  const size_t ahead = size_t(threads) * 4096;

  auto worker = [&]() {
    std::unique_ptr<EntryEncoder> encoder = makeEncoder();
    encoder->SetProgress([&](u64 n) { packedBytes += n; });
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mu);
        changed.wait(lock, [&] {
          return stop || next == count ||
                 (next < written + ahead && (inFlight < kInFlightBytes || next == written));
        });
        if (stop || next == count) return;
        i = next++;
        inFlight += HeldBytes(files[i]);
      }
      std::unique_ptr<PackedFile> r(new PackedFile);
      const ScannedFile& f = files[i];
      if (f.folder || f.keptIndex >= 0) {
        r->read = true;
      } else if (HeldBytes(f) == 0 && f.size != 0) {
        r->read = true;
        r->streamed = true;
      } else {
        std::vector<u8> data;
        errno = 0;
        r->read = ReadInput(f, &data);
        r->error = errno != 0 ? errno : EIO;
        if (r->read) {
          r->size = data.size();
          r->crc = Crc32(data.data(), data.size());
          r->encoded = encoder->Encode(data.data(), data.size(), false);
        }
      }
      {
        std::lock_guard<std::mutex> lock(mu);
        results[i] = std::move(r);
        done[i] = true;
      }
      changed.notify_all();
    }
  };

  std::vector<std::thread> pool;
  const int n = threads < 1 ? 1 : threads;
  for (int t = 0; t < n; t++) pool.emplace_back(worker);
  bool ok = true;
  u64 writtenBytes = 0;
  auto report = [&]() {
    const u64 hooked = packedBytes;
    progress(hooked > writtenBytes ? hooked : writtenBytes);
  };
  for (size_t i = 0; i < count && ok; i++) {
    std::unique_ptr<PackedFile> r;
    {
      std::unique_lock<std::mutex> lock(mu);
      while (!changed.wait_for(lock, std::chrono::milliseconds(200), [&] { return bool(done[i]); }))
        if (progress) {
          lock.unlock();
          report();
          lock.lock();
        }
      r = std::move(results[i]);
    }
    ok = write(i, *r);
    writtenBytes += files[i].size;
    if (progress) report();
    {
      std::lock_guard<std::mutex> lock(mu);
      written = i + 1;
      inFlight -= HeldBytes(files[i]);
      if (!ok) stop = true;
    }
    changed.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    stop = true;
  }
  changed.notify_all();
  for (std::thread& t : pool) t.join();
  return ok;
}
