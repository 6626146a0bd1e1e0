// A buffered file stream opened through the path mapping, with the behaviour the file layer
// relies on: C stream modes ("rb", "w+b", "a+b", ...), folders never open as files (access
// denied, 5), a read-only file never opens for writing (5, also for root), a missing file 2 and
// a missing folder 3 in the last error.
//
// A file opened only for reading is read with plain calls at a position of its own (one read
// per buffer, no seek call), as a C stream would read it: the end, once reached, holds until
// a seek. Files that are written go through a C stream.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_time.h"
#include "platform/files/folder_index.h"

namespace platform {

class File {
 public:
  File() = default;
  ~File();
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Closes what is open, then opens path; the mode is a C stream mode.
  bool open(std::string_view path, const char* mode);
  // The same for a host path the platform gave out (FoundFile::hostPath).
  bool openHost(const std::string& hostPath, const char* mode);
  // The same for a name a look-up found in a kept folder index: opened for reading relative to
  // the index's descriptor when it holds one, else (and for writing) by the host path.
  bool openHost(const std::string& hostPath, const char* mode, const FoundIn& in);
  // Flushes and closes; false when the flush failed.
  bool close();
  bool isOpen() const { return stream_ != nullptr || fd_ >= 0; }

  size_t read(void* dst, size_t len);
  // A short count means failure; the last error then says why.
  size_t write(const void* src, size_t len);
  // origin SEEK_SET, SEEK_CUR or SEEK_END; true on success.
  bool seek(int64_t offset, int origin);
  // Copies up to len bytes from source's position to this file's position, in the kernel where
  // it can, and moves both positions on. The bytes copied (fewer only when source ended), or
  // nullopt when writing failed (the last error then says why).
  std::optional<size_t> copyFrom(File& source, size_t len);
  int64_t tell();
  // The length, buffered writes included; the position does not move. A file open only for
  // reading gives its length when it was opened (what another program writes to it since is
  // not counted).
  std::optional<uint64_t> size();
  bool flush();
  // Writes the buffered bytes and has the system put them on the disk; false when either failed.
  bool sync();
  // Has the system start writing what was written so far to the disk, without waiting for it,
  // so that a later sync finds little left to do. Only a hint: a failure shows at the sync.
  void startWriteBack();

  // What identifies this version of the file: it changes when the file is replaced or written.
  struct Status {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t modifiedNs = 0, changedNs = 0;
    bool operator==(const Status&) const = default;
  };
  // As it was when the file was opened; for a file opened where a kept folder index found it,
  // its size as at the open and the rest as when this is first asked.
  const Status& statusAtOpen();
  // As it is now (the file may have been written since it was opened).
  std::optional<Status> status();

  std::optional<FileTimes> times();
  // Access and last-write times; the creation time is not settable here and is ignored.
  // Buffered data is written first, so the times set are the ones the file keeps.
  bool setTimes(const FileTimes& times);

 private:
  static constexpr size_t kBufferBytes = 32 * 1024;

  int descriptor() const { return stream_ != nullptr ? fileno(stream_) : fd_; }
  // Reads of a file open only for reading.
  size_t readPlain(char* dst, size_t len);
  // One read of the file at nextRead_ (or where it stands, when it has no positions); the
  // system's count, -1 with errno on failure.
  ssize_t readFromFile(char* dst, size_t len);
  int64_t plainPosition() const { return nextRead_ - static_cast<int64_t>(bufferEnd_ - bufferAt_); }
  // Moves the position to at, with no call (the buffer kept when at lies in it).
  void movePlainTo(int64_t at);

  FILE* stream_ = nullptr;  // a file that is written
  int fd_ = -1;             // a file open only for reading
  std::unique_ptr<char[]> buffer_;  // the stream's
  bool writable_ = false;
  Status statusAtOpen_;
  bool statusAsked_ = true;  // statusAtOpen_ holds more than the size
  // Of fd_: the unread bytes of buffer_, where the next read starts, whether a read found the
  // end, and whether the file has positions (pread works).
  size_t bufferAt_ = 0, bufferEnd_ = 0;
  int64_t nextRead_ = 0;
  bool atEnd_ = false;
  bool positional_ = true;
};

// Reads a file whole with plain calls (open, status, read, close), through the path mapping:
// false when it is missing, a folder, unreadable, cut while read or longer than maxBytes (the
// last error then says why: 2 or 3, 5, the system's, 38, 8).
bool readWholeFile(std::string_view path, std::vector<uint8_t>& bytes, uint64_t maxBytes);

}  // namespace platform
