// KTFile: the only way the programs read and write their data. One object opens a name and
// then reads, writes, seeks and sizes whatever the name resolved to: a loose file, the first
// file matching a wildcard, an archive entry, or a memory image. Beside it: the process-wide
// archive search list, the quiet flag of failed opens, the owner of the library's boxes, and
// the path helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/kt_pak.h"
#include "foundation/kt_string.h"
#include "platform/files/file.h"
#include "platform/files/file_time.h"
#include "platform/msgbox/message_box.h"

class KTFile {
 public:
  KTFile();
  virtual ~KTFile();
  KTFile(const KTFile&) = delete;
  KTFile& operator=(const KTFile&) = delete;

  // Modes: 1 creates or truncates ("w+b"), 2 appends ("a+b"), 0 and 3 read ("rb"). A name
  // that cannot be opened fails quietly when skipFileOpenErrors is set, else asks Abort (raises
  // KTErrorException), Retry or Ignore (returns false).
  bool open(const char* path, int32_t mode);
  bool open(const KTString& path, int32_t mode) { return open(path.text(), mode); }
  void close();

  // Works on a memory image from now on (closing what was open). The image must outlive the
  // object unless it is handed over.
  void openImage(uint8_t* image, uint32_t length);
  void openImage(std::unique_ptr<uint8_t[]> image, uint32_t length);

  // The image's length, an archive entry's size, or the disk file's length; 0 when closed.
  uint32_t size();
  // The bytes delivered, never past the end of an image or an archive entry.
  uint32_t read(uint32_t len, void* dst);
  // Moves on past up to len bytes as read would, delivering none; returns the bytes passed.
  uint32_t skip(uint32_t len);
  // In memory mode, the next len bytes of the image where they lie, the position moved past
  // them; null, moving nothing, when fewer are left or the file is not an image.
  const uint8_t* takeImageBytes(uint32_t len) {
    if (!memoryMode_ || cursor_ < 0 || cursor_ > int64_t{imageLength_}) return nullptr;
    if (static_cast<uint64_t>(int64_t{imageLength_} - cursor_) < len) return nullptr;
    const uint8_t* at = image_ + cursor_;
    cursor_ += len;
    return at;
  }
  // A short write to a disk file raises KTErrorException "ファイル書込に失敗しました。".
  uint32_t write(const void* src, uint32_t len);
  // Copies up to len bytes from source's position to this one's, as read and write would, in
  // the kernel when both are disk files; returns the bytes copied (fewer only when source
  // ended). Writing that fails raises as write does.
  uint32_t copyFrom(KTFile& source, uint32_t len);
  // Puts what was written to a disk file on the disk; false when that failed or no disk file
  // is open for writing.
  bool sync();
  // Starts putting what was written to a disk file on the disk without waiting (a hint for a
  // sync to come); nothing for other files.
  void startWriteBack();
  // Images and archive entries take the offset from their start (origin not used); disk
  // files take SEEK_SET, SEEK_CUR or SEEK_END. 0 on success. After a seek outside an image,
  // reads deliver nothing.
  int32_t seek(int64_t offset, int32_t origin);

  // The open disk file's times in local time; returns 1.
  int32_t getFileTimes(platform::FileTime* creation, platform::FileTime* lastAccess,
                       platform::FileTime* lastWrite);
  // Sets local times on the open disk file (the creation time cannot be set here and is
  // ignored); 1 without a disk file, else whether it worked.
  int32_t setFileTimes(const platform::FileTime* creation, const platform::FileTime* lastAccess,
                       const platform::FileTime* lastWrite);

  // Looks name up in the archives of folder ("*.pak", in cp932::collate order of their paths;
  // the first entry in index order whose name starts with name, without regard to case). On a
  // hit the object is positioned on the entry, a packed one unpacked into memory; the path
  // field is the archive's. Unpacking failures raise "データ解凍に失敗しました。".
  bool openInArchives(const char* folder, const char* name);
  // Unpacks packedSize bytes of zlib data from the position into destination; returns the
  // bytes written. Any failure raises "データ解凍に失敗しました。".
  uint32_t inflateInto(uint32_t packedSize, void* destination, uint32_t destinationSize);

  // The name that was opened (after a wildcard, the file found); the request as made.
  const KTString& path() const { return path_; }
  const KTString& requestedPath() const { return requested_; }
  bool isOpen() const { return stream_.isOpen() || memoryMode_; }
  bool memoryMode() const { return memoryMode_; }
  bool inArchive() const { return inArchive_; }
  bool packed() const { return packed_; }
  // The archive entry the object is positioned on.
  const KTPakEntry& entry() const { return entry_; }
  // Bytes from the position to the end (of the image, the entry or the file).
  uint64_t bytesLeft();

 private:
  // Steps of open after the close; true when something opened. failure gets the last error
  // of the attempt.
  bool lookUp(const KTString& requested, int32_t mode, uint32_t& failure);
  bool openStream(const char* path, int32_t mode);
  // The same for a host path the look-up found.
  bool openHostStream(const std::string& hostPath, int32_t mode, const platform::FoundIn& in = {});
  // Archives of the current folder, then of archiveSearchPaths.
  bool lookUpInArchives(const char* name);
  // Positions the open archive (archiveSize bytes) on entry, whose data starts at dataStart,
  // unpacking a packed one.
  void enterEntry(const KTPakEntry& entry, uint64_t dataStart, uint64_t archiveSize);
  // openInArchives for the current folder, found without asking for its name when nothing
  // changed.
  bool openInCurrentFolderArchives(const char* name);
  bool openInListedArchives(const std::vector<std::shared_ptr<PakArchive>>& archives, const KTString& name);
  // Hands the stream of an archive entry back to the archive it was lent by.
  void releaseArchiveStream();

  platform::File stream_;
  std::shared_ptr<PakArchive> archive_;  // the archive stream_ was lent by
  KTString path_;
  KTString requested_;
  bool packed_ = false;
  bool inArchive_ = false;
  KTPakEntry entry_;
  uint64_t base_ = 0;
  bool memoryMode_ = false;
  uint8_t* image_ = nullptr;
  std::unique_ptr<uint8_t[]> ownedImage_;
  uint32_t imageLength_ = 0;
  int64_t cursor_ = 0;
};

// Folders searched for archives after the current folder, in the order added. Written at
// start-up before other threads read it.
extern std::vector<KTString> archiveSearchPaths;
// When non-zero, failed opens return false without a box.
extern std::atomic<int32_t> skipFileOpenErrors;

void addSearchPath(const char* folder);

// For "X:..." paths: false when drive X has no readable volume; then whether the path exists.
bool pathExists(const char* path);
bool fileExists(const char* path);
// Offset of the last "\" of path (a trail byte 0x5C of a double-byte character is none), or npos.
size_t lastBackslash(std::string_view path);
// A "." behind the last "\" (anywhere in a path without one).
bool hasExtension(const char* path);
// The last character is "\" (a trail byte 0x5C does not count).
bool endsWithBackslash(const char* path);
bool isAbsolutePath(const char* path);
inline bool pathExists(const KTString& path) { return pathExists(path.text()); }
inline bool fileExists(const KTString& path) { return fileExists(path.text()); }
// Reads a file of the disk whole, never an archive entry and without asking: false when it is
// missing, a folder, unreadable, or longer than maxBytes (the last error then says why, 8 for
// the length).
bool readDiskFile(const KTString& path, std::vector<uint8_t>& bytes, uint64_t maxBytes);
inline bool hasExtension(const KTString& path) { return hasExtension(path.text()); }
inline bool endsWithBackslash(const KTString& path) { return endsWithBackslash(path.text()); }
inline bool isAbsolutePath(const KTString& path) { return isAbsolutePath(path.text()); }

// Creates every missing folder of a chain: "SAVE\sub" creates "SAVE", then "SAVE\sub".
void createDirectories(const char* folder);

// The drive scan: from Z (below -1) or below - 1 down to A, the first drive of driveType (0:
// any letter); -1 when none.
int32_t findDrive(uint32_t driveType, int32_t below);

// The readers of an archive's header and index entries (kt_pak.h). Each reads from the file's image or stream; false on a short read (the fields read so far are
// kept). A name length larger than the bytes left is a short read: nothing that large is
// allocated.
bool readPakHeader(KTFile& file, KTPakHeader& header);
bool readPakEntry0(KTFile& file, KTPakEntry& entry);
bool readPakEntry(KTFile& file, KTPakEntry& entry);
