/*
 * Opens files through the path mapping and reads, writes, seeks and copies them, setting the
 * platform last error on each failure. A file opened only for reading is held as a bare descriptor
 * with its own position and a 32 KiB buffer, and is read by pread where the file has positions.
 * Any mode that writes gets a C stream whose buffer is set by setvbuf. Both kinds draw on one
 * thread-local spare buffer, which close hands back and the next open on that thread takes.
 * readWholeFile reads a whole file with plain calls and uses no File object.
 */
#include "platform/files/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "platform/error/last_error.h"
#include "platform/files/path_mapping.h"
#include "platform/files/host_calls.h"

namespace platform {

namespace {

// 'w' and 'a' are the modes that make a missing file; "r+" writes but does not create, so open
// refuses it for a missing name.
bool creates(const char* mode) { return mode[0] == 'w' || mode[0] == 'a'; }
bool validMode(const char* mode) { return mode[0] == 'r' || creates(mode); }

// The buffer of the last stream this thread closed, for its next open: files are opened and
// closed by the hundred, and a fresh buffer each time costs more than the open's own work.
thread_local std::unique_ptr<char[]> spareBuffer;

// Packs the fields that tell one version of a file from another, with times in nanoseconds: 3 s
// and 5 ns give 3'000'000'005.
File::Status statusOf(const struct stat& st) {
  auto ns = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return File::Status{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                      static_cast<uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

}  // namespace

File::~File() { close(); }

File::File(File&& other) noexcept { *this = std::move(other); }

// This file is closed first so its own descriptor and buffer are not lost; the source is left
// closed with default position state, so its destructor's close does nothing.
File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close();
    stream_ = std::exchange(other.stream_, nullptr);
    fd_ = std::exchange(other.fd_, -1);
    buffer_ = std::move(other.buffer_);
    writable_ = other.writable_;
    statusAtOpen_ = other.statusAtOpen_;
    statusAsked_ = other.statusAsked_;
    bufferAt_ = std::exchange(other.bufferAt_, 0);
    bufferEnd_ = std::exchange(other.bufferEnd_, 0);
    nextRead_ = std::exchange(other.nextRead_, 0);
    atEnd_ = std::exchange(other.atEnd_, false);
    positional_ = std::exchange(other.positional_, true);
  }
  return *this;
}

bool File::openHost(const std::string& hostPath, const char* mode) { return openHost(hostPath, mode, FoundIn{}); }

bool File::openHost(const std::string& hostPath, const char* mode, const FoundIn& in) {
  close();
  if (!validMode(mode)) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  // "r+" and "a+" also take the stream path, because they write; only a plain read mode such as
  // "rb" gets the bare descriptor.
  const bool writes = creates(mode) || std::strchr(mode, '+') != nullptr;
  struct stat st;
  if (!writes) {
    noteHostCall(HostCall::Open);
    const int folder = in.folder ? in.folder->descriptor() : -1;
    // With an index descriptor, the name is opened relative to that folder; nameAt is where the
    // name starts inside hostPath.
    const int fd = folder >= 0 ? ::openat(folder, hostPath.c_str() + in.nameAt, O_RDONLY | O_CLOEXEC)
                               : ::open(hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      setLastError(errorFromErrno(errno));
      return false;
    }
    // A name its folder's kept index lists as a file is one: only its length is asked, by a
    // seek to its end (cheaper than a status call); the rest of its status when first wanted.
    const off_t length =
        folder >= 0 && in.file ? (noteHostCall(HostCall::Status), ::lseek(fd, 0, SEEK_END)) : off_t{-1};
    // The length path is taken only for a name listed as a file, which makes positional_ true, so
    // reads use pread and the descriptor offset the seek left at the end is never used.
    if (length >= 0) {
      st = {};
      st.st_mode = S_IFREG;
      st.st_size = length;
      statusAtOpen_ = statusOf(st);
      statusAsked_ = false;
    } else {
      noteHostCall(HostCall::Status);
      // On Linux a folder opens for reading, so it is refused here, after the open, and its
      // descriptor is closed.
      if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        noteHostCall(HostCall::Close);
        ::close(fd);
        setLastError(kErrorAccessDenied);
        return false;
      }
      statusAtOpen_ = statusOf(st);
      statusAsked_ = true;
    }
    // Takes this thread's spare buffer if a close left one; otherwise it allocates without
    // zeroing, since buffer bytes are written before they are read.
    buffer_ = spareBuffer ? std::move(spareBuffer) : std::make_unique_for_overwrite<char[]>(kBufferBytes);
    fd_ = fd;
    writable_ = false;
    bufferAt_ = bufferEnd_ = 0;
    nextRead_ = 0;
    atEnd_ = false;
    // Pipes and character devices have no offsets for pread, so readFromFile uses read on them and
    // seek goes through lseek.
    positional_ = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
    return true;
  }
  // Folders never open as files, and the read-only attribute holds even for root: checked
  // before a write mode could truncate.
  if (writes && (noteHostCall(HostCall::Status), stat(hostPath.c_str(), &st) == 0) && (S_ISDIR(st.st_mode) || (st.st_mode & S_IWUSR) == 0)) {
    setLastError(kErrorAccessDenied);
    return false;
  }
  // glibc's "e" flag sets close-on-exec on the stream's descriptor.
  const std::string cMode = std::string(mode) + "e";  // close on exec
  noteHostCall(HostCall::Open);
  FILE* f = fopen(hostPath.c_str(), cMode.c_str());
  if (f == nullptr) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  noteHostCall(HostCall::Status);
  if (fstat(fileno(f), &st) != 0 || S_ISDIR(st.st_mode)) {
    noteHostCall(HostCall::Close);
    fclose(f);
    setLastError(kErrorAccessDenied);
    return false;
  }
  statusAtOpen_ = statusOf(st);
  statusAsked_ = true;
  // A buffer of our own: the stream's default one is sized by a further status call, and at a
  // few kilobytes takes two reads for a save or script file that this one reads in one.
  buffer_ = spareBuffer ? std::move(spareBuffer) : std::make_unique_for_overwrite<char[]>(kBufferBytes);
  // setvbuf has to come before any I/O on the stream, which is why it sits right after fopen; the
  // buffer must outlive the stream, and close keeps to that.
  setvbuf(f, buffer_.get(), _IOFBF, kBufferBytes);
  stream_ = f;
  writable_ = writes;
  return true;
}

bool File::open(std::string_view path, const char* mode) {
  close();
  if (!validMode(mode)) {
    setLastError(kErrorInvalidParameter);
    return false;
  }
  ResolvedPath r = resolvePath(path);
  if (r.state == PathState::Found || (r.state == PathState::LastPartMissing && creates(mode))) {
    return openHost(r.hostPath, mode);
  }
  setLastError(r.error);
  return false;
}

bool File::close() {
  if (!isOpen()) return true;
  noteHostCall(HostCall::Close);
  // For a stream, fclose first puts out pending writes, so a write that fails at that point shows
  // here as false.
  const bool ok = stream_ != nullptr ? fclose(stream_) == 0 : ::close(fd_) == 0;
  if (!ok) setLastError(errorFromErrno(errno));
  stream_ = nullptr;
  fd_ = -1;
  // The buffer is moved only after fclose, because the stream uses it until then. One buffer is
  // kept per thread, and any second one is freed by the reset.
  if (!spareBuffer) spareBuffer = std::move(buffer_);
  buffer_.reset();
  return ok;
}

ssize_t File::readFromFile(char* dst, size_t len) {
  for (;;) {
    // nextRead_ advances after read as well as after pread, so plainPosition stays right on files
    // without positions.
    const ssize_t n = positional_ ? ::pread(fd_, dst, len, nextRead_) : ::read(fd_, dst, len);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) nextRead_ += n;
    return n;
  }
}

// Takes bytes from the buffer first, then refills the buffer or reads directly, until len is met,
// the end is found or a read fails; in either of the last two cases the count is short.
size_t File::readPlain(char* dst, size_t len) {
  size_t done = 0;
  while (done < len) {
    if (bufferAt_ < bufferEnd_) {
      const size_t n = std::min(len - done, bufferEnd_ - bufferAt_);
      std::memcpy(dst + done, buffer_.get() + bufferAt_, n);
      bufferAt_ += n;
      done += n;
      continue;
    }
    // atEnd_ stays set until a seek, so reads past the end make no host call.
    if (atEnd_) break;
    // What would fill the buffer, or reach the end the file had when it was opened, goes
    // straight to the caller.
    const bool direct = len - done >= kBufferBytes ||
                        (positional_ && static_cast<uint64_t>(nextRead_) + (len - done) >= statusAtOpen_.size);
    // A 100-byte file read 100 bytes at a time from 0 gives 0 + 100 >= 100, so the bytes go
    // straight into dst with no copy; the next read gets 0 and sets atEnd_.
    const ssize_t n = direct ? readFromFile(dst + done, len - done) : readFromFile(buffer_.get(), kBufferBytes);
    if (n < 0) {
      setLastError(errorFromErrno(errno));
      break;
    }
    if (n == 0) {
      atEnd_ = true;
      break;
    }
    if (direct) {
      done += static_cast<size_t>(n);
    } else {
      bufferAt_ = 0;
      bufferEnd_ = static_cast<size_t>(n);
    }
  }
  return done;
}

void File::movePlainTo(int64_t at) {
  // A buffer just filled from offset 0 with 32768 bytes gives nextRead_ 32768 and bufferStart 0,
  // so moving to 1000 only sets bufferAt_ to 1000, with no read.
  const int64_t bufferStart = nextRead_ - static_cast<int64_t>(bufferEnd_);
  if (positional_ && at >= bufferStart && at <= nextRead_) {
    bufferAt_ = static_cast<size_t>(at - bufferStart);
  } else {
    // Outside the buffer, or on a file without positions, the buffer is dropped and the next read
    // starts at at.
    bufferAt_ = bufferEnd_ = 0;
    nextRead_ = at;
  }
  atEnd_ = false;
}

size_t File::read(void* dst, size_t len) {
  // A closed file and a zero length both give 0 and leave the last error untouched, so a 0 alone
  // does not tell end from failure.
  if (!isOpen() || len == 0) return 0;
  noteHostCall(HostCall::Read);
  if (fd_ >= 0) return readPlain(static_cast<char*>(dst), len);
  const size_t n = fread(dst, 1, len, stream_);
  // clearerr drops the stream's error flag so the next call tries again instead of failing at
  // once.
  if (n < len && ferror(stream_)) {
    setLastError(errorFromErrno(errno));
    clearerr(stream_);
  }
  return n;
}

size_t File::write(const void* src, size_t len) {
  if (!isOpen()) {
    setLastError(kErrorInvalidHandle);
    return 0;
  }
  if (len == 0) return 0;
  // Files open only for reading have no stream, so this check also keeps fwrite from being given a
  // null stream.
  if (!writable_) {
    setLastError(kErrorAccessDenied);
    return 0;
  }
  noteHostCall(HostCall::Write);
  const size_t n = fwrite(src, 1, len, stream_);
  if (n < len) {
    setLastError(errorFromErrno(errno));
    clearerr(stream_);
  }
  return n;
}

std::optional<size_t> File::copyFrom(File& source, size_t len) {
  if (!isOpen() || !source.isOpen()) {
    setLastError(kErrorInvalidHandle);
    return std::nullopt;
  }
  if (!writable_) {
    setLastError(kErrorAccessDenied);
    return std::nullopt;
  }
  if (len == 0) return 0;
  // Both streams hand their positions to the descriptors, which the kernel copy moves on.
  if (fflush(stream_) != 0) {  // what is buffered goes first, or the copy would land before it
    setLastErrorFromErrno();
    clearerr(stream_);
    return std::nullopt;
  }
  // For a descriptor source, tell gives the position with its unread buffered bytes taken off, so
  // the copy starts at the first byte the caller has not read.
  off_t in = static_cast<off_t>(source.tell()), out = ftello(stream_);
  size_t done = 0;
  if (in >= 0 && out >= 0) {
    while (done < len) {
      noteHostCall(HostCall::Write);
      // Given offset pointers, copy_file_range moves in and out, not the descriptors' own offsets;
      // the positions are set from in and out after the loop.
      const ssize_t n = copy_file_range(source.descriptor(), &in, fileno(stream_), &out, len - done, 0);
      if (n <= 0) {
        // These errors, before any byte is copied, mean the kernel cannot copy between these two
        // files, for instance across filesystems, so the buffered copy below takes over.
        if (n < 0 && done == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                                   errno == EBADF)) break;
        if (n < 0) {
          setLastErrorFromErrno();
          // The stream is placed just past what was copied, so later writes follow those bytes.
          fseeko(stream_, out, SEEK_SET);
          return std::nullopt;
        }
        // A zero count before any byte also reaches the buffered copy, which finds the same end
        // and returns 0.
        break;  // the source ended
      }
      done += static_cast<size_t>(n);
    }
    if (done > 0) {
      if (source.stream_ != nullptr) {
        fseeko(source.stream_, in, SEEK_SET);
      } else {
        // Moves the source's position without a host call; its buffer is kept only when in lies
        // within it.
        source.movePlainTo(in);
      }
      fseeko(stream_, out, SEEK_SET);
      return done;
    }
  }
  // No kernel copy between these files: through a buffer.
  constexpr size_t kBuffer = 65536;
  // nothrow turns a failed allocation into kErrorNotEnoughMemory instead of an exception.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kBuffer]);
  if (!buffer) {
    setLastError(kErrorNotEnoughMemory);
    return std::nullopt;
  }
  while (done < len) {
    const size_t n = source.read(buffer.get(), std::min(kBuffer, len - done));
    if (n == 0) break;
    // write has already set the last error; the bytes copied before the failure are not reported.
    if (write(buffer.get(), n) != n) return std::nullopt;
    done += n;
  }
  return done;
}

bool File::seek(int64_t offset, int origin) {
  if (!isOpen()) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  noteHostCall(HostCall::Seek);
  if (fd_ >= 0) {
    // On a file without positions, lseek itself decides whether the seek works; the buffer is
    // dropped because its bytes came from the old place.
    if (!positional_) {
      const off_t at = lseek(fd_, static_cast<off_t>(offset), origin);
      if (at < 0) {
        setLastError(errorFromErrno(errno));
        return false;
      }
      bufferAt_ = bufferEnd_ = 0;
      nextRead_ = at;
      atEnd_ = false;
      return true;
    }
    int64_t from = 0;
    if (origin == SEEK_CUR) {
      from = plainPosition();
    } else if (origin == SEEK_END) {
      // Unlike size(), this asks for the length now, so bytes another program has added since the
      // open count.
      const off_t end = lseek(fd_, 0, SEEK_END);  // the length now, as a C stream takes it
      if (end < 0) {
        setLastError(errorFromErrno(errno));
        return false;
      }
      from = end;
    } else if (origin != SEEK_SET) {
      setLastError(errorFromErrno(EINVAL));
      return false;
    }
    int64_t at = 0;
    // At position 10, seek(-20, SEEK_CUR) gives -10 and fails with EINVAL, leaving the position
    // unchanged.
    if (__builtin_add_overflow(from, offset, &at) || at < 0) {
      setLastError(errorFromErrno(at < 0 ? EINVAL : EOVERFLOW));
      return false;
    }
    // Makes no host call: only the position moves, and the next read fetches the bytes.
    movePlainTo(at);
    return true;
  }
  if (fseeko(stream_, static_cast<off_t>(offset), origin) != 0) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  return true;
}

int64_t File::tell() {
  // The position is the next read's offset less the unread buffered bytes.
  if (fd_ >= 0) return plainPosition();
  if (stream_ == nullptr) return -1;
  return static_cast<int64_t>(ftello(stream_));
}

std::optional<uint64_t> File::size() {
  if (!isOpen()) return std::nullopt;
  // A read-only file answers from the size recorded at the open, with no call.
  if (!writable_) return statusAtOpen_.size;
  // Buffered writes are put out first, so fstat counts them.
  if (writable_ && (noteHostCall(HostCall::Write), fflush(stream_) != 0)) {
    setLastError(errorFromErrno(errno));
    return std::nullopt;
  }
  struct stat st;
  noteHostCall(HostCall::Status);
  if (fstat(fileno(stream_), &st) != 0) {
    setLastError(errorFromErrno(errno));
    return std::nullopt;
  }
  return static_cast<uint64_t>(st.st_size);
}

const File::Status& File::statusAtOpen() {
  struct stat st;
  // If fstat fails, statusAsked_ stays false and the next call tries again; this call then returns
  // only the size.
  if (!statusAsked_ && isOpen() && (noteHostCall(HostCall::Status), fstat(descriptor(), &st) == 0)) {
    const uint64_t size = statusAtOpen_.size;
    statusAtOpen_ = statusOf(st);
    // Keeps the size from the open, even if the file has grown since.
    statusAtOpen_.size = size;
    statusAsked_ = true;
  }
  return statusAtOpen_;
}

std::optional<File::Status> File::status() {
  if (!isOpen()) return std::nullopt;
  struct stat st;
  noteHostCall(HostCall::Status);
  if (fstat(descriptor(), &st) != 0) {
    setLastError(errorFromErrno(errno));
    return std::nullopt;
  }
  return statusOf(st);
}

bool File::flush() {
  // A closed file gives false and leaves the last error unchanged.
  if (fd_ >= 0) return true;  // nothing written to put out
  if (stream_ == nullptr) return false;
  noteHostCall(HostCall::Write);
  if (fflush(stream_) != 0) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  return true;
}

bool File::sync() {
  if (!flush()) return false;
  noteHostCall(HostCall::Sync);
  // A file open only for reading is also passed to fsync.
  if (fsync(descriptor()) != 0) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  return true;
}

void File::startWriteBack() {
  if (stream_ == nullptr || !writable_) return;
  noteHostCall(HostCall::Write);
  if (fflush(stream_) != 0) {
    clearerr(stream_);
    return;
  }
  noteHostCall(HostCall::Other);
  // Offset 0 with length 0 covers the file to its end; the call does not wait and its result is
  // ignored.
  sync_file_range(fileno(stream_), 0, 0, SYNC_FILE_RANGE_WRITE);
}

std::optional<FileTimes> File::times() {
  if (!isOpen()) return std::nullopt;
  struct statx st;
  noteHostCall(HostCall::Status);
  // An empty name with AT_EMPTY_PATH makes statx describe the descriptor itself.
  if (statx(descriptor(), "", AT_EMPTY_PATH, STATX_ATIME | STATX_MTIME | STATX_BTIME, &st) != 0) {
    setLastError(errorFromErrno(errno));
    return std::nullopt;
  }
  return fileTimesOf(st);
}

bool File::setTimes(const FileTimes& times) {
  if (!isOpen()) {
    setLastError(kErrorInvalidHandle);
    return false;
  }
  // A buffered write put out later would change the last-write time again, undoing the time set
  // here.
  if (writable_ && (noteHostCall(HostCall::Write), fflush(stream_) != 0)) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  noteHostCall(HostCall::Other);
  // futimens takes the access time first and the modification time second.
  const timespec t[2] = {unixFromFileTime(times.lastAccess), unixFromFileTime(times.lastWrite)};
  if (futimens(descriptor(), t) != 0) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  return true;
}

bool readWholeFile(std::string_view path, std::vector<uint8_t>& bytes, uint64_t maxBytes) {
  // Plain calls: the file is taken whole, so a stream and its buffer would only copy it twice.
  // The name as given is the common case: it is opened at once, and looked up only when that
  // fails.
  int fd = -1;
  // If the name has no as-given host form, or that form does not open, the full look-up below
  // decides, and its error is the one reported.
  if (const std::optional<std::string> exact = asGivenHostPath(path)) {
    noteHostCall(HostCall::Open);
    fd = ::open(exact->c_str(), O_RDONLY | O_CLOEXEC);
  }
  if (fd < 0) {
    const ResolvedPath found = resolvePath(path);
    if (found.state != PathState::Found) {
      setLastError(found.error != 0 ? found.error : kErrorFileNotFound);
      return false;
    }
    noteHostCall(HostCall::Open);
    fd = ::open(found.hostPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      setLastError(errorFromErrno(errno));
      return false;
    }
  }
  struct stat st;
  uint32_t error = 0;
  noteHostCall(HostCall::Status);
  if (::fstat(fd, &st) != 0) {
    error = errorFromErrno(errno);
  } else if (S_ISDIR(st.st_mode)) {
    error = kErrorAccessDenied;
  } else if (static_cast<uint64_t>(st.st_size) > maxBytes) {
    error = kErrorNotEnoughMemory;
  } else {
    bytes.resize(static_cast<size_t>(st.st_size));
    size_t done = 0;
    // Only the length fstat gave is read, so bytes added during the read are left out; an empty
    // file reads nothing and succeeds.
    while (done < bytes.size()) {
      noteHostCall(HostCall::Read);
      const ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        // A file cut while it is read is not the whole file.
        error = n < 0 ? errorFromErrno(errno) : kErrorHandleEof;
        break;
      }
      done += static_cast<size_t>(n);
    }
  }
  // The descriptor is closed on every path once it has opened, and the last error is set after the
  // close.
  noteHostCall(HostCall::Close);
  ::close(fd);
  if (error != 0) setLastError(error);
  return error == 0;
}

}  // namespace platform
