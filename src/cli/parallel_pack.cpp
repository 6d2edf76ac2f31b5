#include "cli/parallel_pack.h"

#include <errno.h>
#include <stdio.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif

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
  if (f.diskPath != "-") {
    // The listed size, so that the buffer grows once (it is reused for the
    // thread's next files); a file that has grown meanwhile still reads whole.
    if (f.size < kInFlightBytes) data->reserve(size_t(f.size) + 1);
    return ReadWholeFile(f.diskPath, data);
  }
  data->clear();
  u8 buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, stdin)) > 0) data->insert(data->end(), buffer, buffer + n);
  return ferror(stdin) == 0;
}

// The order in which the workers take the files: first the large ones (in
// archive order), then the others in archive order. A large file taken last
// would keep one thread busy while the others have nothing left to do; the
// files above a sixteenth of one thread's share are all started early, so
// that what is left at the end is a run of small files. Results wait for the
// writer, so taking files early costs memory only for these few.
std::vector<size_t> TakingOrder(const std::vector<ScannedFile>& files, int threads) {
  u64 total = 0;
  for (const ScannedFile& f : files) total += f.size;
  const u64 large = total / (u64(threads) * 16) + 1;
  auto isLarge = [&](const ScannedFile& f) { return !f.folder && f.keptIndex < 0 && f.size >= large; };
  std::vector<size_t> order;
  order.reserve(files.size());
  for (size_t i = 0; i < files.size(); i++)
    if (isLarge(files[i])) order.push_back(i);
  for (size_t i = 0; i < files.size(); i++)
    if (!isLarge(files[i])) order.push_back(i);
  return order;
}

// Bytes a file holds in memory while it is packed and waits to be written:
// none for the files the writer streams.
u64 HeldBytes(const ScannedFile& f) { return f.size > kStreamedFileSize && f.diskPath != "-" ? 0 : f.size; }

}  // namespace

bool PackInParallel(const std::vector<ScannedFile>& files, int threads,
                    const std::function<std::unique_ptr<EntryEncoder>()>& makeEncoder,
                    const std::function<bool(size_t, PackedFile&)>& write,
                    const std::function<void(u64)>& progress) {
#ifdef __GLIBC__
  // Each file's buffers are freed on another thread or reused for a file of
  // another size. By default the allocator hands large blocks back to the
  // system at once and maps fresh ones for the next file, and every unmapping
  // interrupts all the threads of the process to flush their address
  // translations; blocks up to the largest threshold stay in the heap instead.
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
  const size_t count = files.size();
  const int n = threads < 1 ? 1 : threads;
  const std::vector<size_t> order = TakingOrder(files, n);
  std::vector<std::unique_ptr<PackedFile>> results(count);
  std::vector<char> taken(count, 0), done(count, 0);
  std::mutex mu;
  // Workers wait on workReady when the limits below hold them back; the
  // writer waits on resultReady for the result of file `written`.
  std::condition_variable workReady, resultReady;
  size_t nextInOrder = 0;  // position in `order` of the next file to take
  size_t lowest = 0;       // the lowest index not yet taken
  size_t written = 0;      // files handed to write
  u64 inFlight = 0;        // bytes of files taken and not yet written
  int waitingWorkers = 0;
  bool stop = false;
  std::atomic<u64> packedBytes{0};
  const size_t ahead = size_t(n) * 4096;

  // Under the lock: the next file to take, or count when none may be taken
  // now. A large file too far ahead of the writer waits, and the files in
  // archive order go on meanwhile; past the byte limit only the file the
  // writer waits for may be taken.
  auto pick = [&]() -> size_t {
    while (nextInOrder < count && taken[order[nextInOrder]]) nextInOrder++;
    if (nextInOrder == count) return count;
    if (inFlight < kInFlightBytes) {
      const size_t i = order[nextInOrder];
      if (i < written + ahead) return i;
      return lowest < written + ahead ? lowest : count;
    }
    return lowest == written ? lowest : count;
  };

  auto worker = [&]() {
    std::unique_ptr<EntryEncoder> encoder = makeEncoder();
    encoder->SetProgress([&](u64 bytes) { packedBytes += bytes; });
    std::vector<u8> data;
    for (;;) {
      size_t i;
      {
        std::unique_lock<std::mutex> lock(mu);
        for (;;) {
          if (stop) return;
          i = pick();
          if (i != count) break;
          if (nextInOrder == count) return;  // every file is taken
          waitingWorkers++;
          workReady.wait(lock);
          waitingWorkers--;
        }
        taken[i] = 1;
        while (lowest < count && taken[lowest]) lowest++;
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
        errno = 0;
        r->read = ReadInput(f, &data);
        r->error = errno != 0 ? errno : EIO;
        if (r->read) {
          r->size = data.size();
          r->crc = Crc32(data.data(), data.size());
          r->encoded = encoder->Encode(data.data(), data.size(), false);
        }
      }
      bool wanted;
      {
        std::lock_guard<std::mutex> lock(mu);
        results[i] = std::move(r);
        done[i] = 1;
        wanted = i == written;
      }
      if (wanted) resultReady.notify_one();
    }
  };

  std::vector<std::thread> pool;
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
      while (!resultReady.wait_for(lock, std::chrono::milliseconds(200), [&] { return done[i] != 0; }))
        if (progress) {
          lock.unlock();
          report();
          lock.lock();
        }
      r = std::move(results[i]);
    }
    ok = write(i, *r);
    r.reset();
    writtenBytes += files[i].size;
    if (progress) report();
    bool wake;
    {
      std::lock_guard<std::mutex> lock(mu);
      written = i + 1;
      inFlight -= HeldBytes(files[i]);
      if (!ok) stop = true;
      wake = waitingWorkers > 0;
    }
    if (wake) workReady.notify_all();
  }
  {
    std::lock_guard<std::mutex> lock(mu);
    stop = true;
  }
  workReady.notify_all();
  for (std::thread& t : pool) t.join();
  return ok;
}
