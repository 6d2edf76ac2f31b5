/*
 * Gives access to the bytes of a file or of standard input, in sequence or at an offset.
 * FileSource reads straight from its open file. StdinSource::Open first takes in the whole input,
 * the beginning in head_ and the rest in a temporary file, so that a pipe can be rewound and read
 * at offsets too. In both, error_ keeps a failure, and later reads return 0 once it is set.
 */
#include "cli/file_source.h"

#include <errno.h>
#include <string.h>

#include <filesystem>
#include <string>

#include "pack/name_encoding.h"
#include "platform/text.h"

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <io.h>
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {

FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
  std::u16string wide = Utf8ToWideString(path);
  // Widening the mode one char at a time works because mode strings are plain ASCII.
  std::u16string wideMode(mode, mode + strlen(mode));
  return _wfopen(reinterpret_cast<const wchar_t*>(wide.c_str()), reinterpret_cast<const wchar_t*>(wideMode.c_str()));
#else
  return fopen(path.c_str(), mode);
#endif
}

bool SeekTo(FILE* f, u64 offset) {
#ifdef _WIN32
  return _fseeki64(f, i64(offset), SEEK_SET) == 0;
#else
  return fseeko(f, off_t(offset), SEEK_SET) == 0;
#endif
}

i64 Tell(FILE* f) {
#ifdef _WIN32
  return _ftelli64(f);
#else
  return i64(ftello(f));
#endif
}

// A file that did not exist before (never one planted under the name in a
// shared folder), for reading and writing.
FILE* CreateNew(const std::string& path) {
#ifdef _WIN32
  std::u16string wide = Utf8ToWideString(path);
  int fd = _wopen(reinterpret_cast<const wchar_t*>(wide.c_str()), _O_CREAT | _O_EXCL | _O_RDWR | _O_BINARY,
                  _S_IREAD | _S_IWRITE);
#else
  // O_EXCL makes the call fail if the name exists, even as a link, and 0600 keeps other users from
  // reading the data.
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, 0600);
#endif
  if (fd < 0) return nullptr;
  FILE* f = fdopen(fd, "w+b");
  // After success the FILE owns the descriptor; only on failure does it have to be closed here.
  if (f == nullptr) close(fd);
  return f;
}

}  // namespace

FileSource::~FileSource() {
  if (file_ != nullptr) fclose(file_);
}

bool FileSource::Open(const std::string& path, u64 expectedSize) {
  expected_ = expectedSize;
  file_ = OpenFile(path, "rb");
  return file_ != nullptr;
}

size_t FileSource::Read(u8* out, size_t n) {
  if (file_ == nullptr || error_ != 0) return 0;
  errno = 0;
  size_t k = fread(out, 1, n, file_);
  if (k < n && ferror(file_)) error_ = errno != 0 ? errno : EIO;
  return k;
}

bool FileSource::Rewind() {
  if (file_ == nullptr || error_ != 0) return false;
  clearerr(file_);
  return SeekTo(file_, 0);
}

size_t FileSource::ReadAt(u64 offset, u8* out, size_t n) {
  if (file_ == nullptr || error_ != 0) return 0;
  // The place of the sequential reader is saved and put back, so ReadAt can be mixed with Read. If
  // it cannot be restored, the error is kept, since the next Read would return bytes from the
  // wrong place.
  const i64 at = Tell(file_);
  if (at < 0 || !SeekTo(file_, offset)) return 0;
  size_t k = fread(out, 1, n, file_);
  clearerr(file_);
  if (!SeekTo(file_, u64(at))) error_ = errno != 0 ? errno : EIO;
  return k;
}

StdinSource::~StdinSource() {
  // The file is closed first because Windows may refuse to delete an open one. The error_code form
  // of remove keeps exceptions out of the destructor.
  if (spool_ != nullptr) fclose(spool_);
  if (!spoolPath_.empty()) {
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::u8path(spoolPath_), ignored);
  }
}

bool StdinSource::Open() {
  std::vector<u8> buffer(size_t(1) << 16);
  size_t n;
  errno = 0;
  while ((n = fread(buffer.data(), 1, buffer.size(), stdin)) > 0) {
    size_t keep = head_.size() < kInMemory ? kInMemory - head_.size() : 0;
    if (keep > n) keep = n;
    head_.insert(head_.end(), buffer.begin(), buffer.begin() + ptrdiff_t(keep));
    // Bytes reach the spool only once head_ is full, so spool offset 0 is stream offset
    // head_.size(). With room for 10 of 65536 bytes, 10 go to head_ and 65526 to the spool.
    if (keep < n) {
      if (spool_ == nullptr) {
        std::error_code ec;
        std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
        if (ec) dir = ".";
#ifdef _WIN32
        const long pid = long(_getpid());
#else
        const long pid = long(getpid());
#endif
        for (int k = 0; k < 100 && spool_ == nullptr; k++) {
          std::string name = "vaz-stdin-" + std::to_string(pid) + "-" + std::to_string(k) + ".tmp";
          std::string path = (dir / name).u8string();
          spool_ = CreateNew(path);
          // Recorded only after CreateNew has made the file, so the destructor never removes one
          // that was already there.
          if (spool_ != nullptr) spoolPath_ = path;
        }
        if (spool_ == nullptr) {
          error_ = errno != 0 ? errno : EIO;
          return false;
        }
      }
      if (fwrite(buffer.data() + keep, 1, n - keep, spool_) != n - keep) {
        error_ = errno != 0 ? errno : EIO;
        return false;
      }
    }
    size_ += n;
  }
  if (ferror(stdin)) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  // Brings a write error, such as a full disk, to light now and not during a later read.
  if (spool_ != nullptr && fflush(spool_) != 0) {
    error_ = errno != 0 ? errno : EIO;
    return false;
  }
  return true;
}

size_t StdinSource::FromSpool(u64 offset, u8* out, size_t n) {
  // offset must be at least head_.size(), or the unsigned subtraction would wrap.
  if (spool_ == nullptr || !SeekTo(spool_, offset - head_.size())) return 0;
  size_t k = fread(out, 1, n, spool_);
  if (k < n && ferror(spool_)) error_ = errno != 0 ? errno : EIO;
  return k;
}

size_t StdinSource::ReadAt(u64 offset, u8* out, size_t n) {
  if (offset >= size_ || error_ != 0) return 0;
  // Comparing with the difference avoids an overflow of offset + n. With 100 bytes in head_ and
  // 150 in all, 30 bytes from offset 90 come as 10 from head_ and 20 from spool offset 0.
  if (n > size_ - offset) n = size_t(size_ - offset);
  size_t got = 0;
  if (offset < head_.size()) {
    got = head_.size() - size_t(offset) < n ? head_.size() - size_t(offset) : n;
    memcpy(out, head_.data() + offset, got);
  }
  if (got < n) got += FromSpool(offset + got, out + got, n - got);
  return got;
}

size_t StdinSource::Read(u8* out, size_t n) {
  // pos_ is kept apart from the spool's own position, so calls to ReadAt in between do not disturb
  // it.
  size_t k = ReadAt(pos_, out, n);
  pos_ += k;
  return k;
}

bool StdinSource::Rewind() {
  pos_ = 0;
  return error_ == 0;
}
