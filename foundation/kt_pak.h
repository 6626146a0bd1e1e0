// .pak archives: a header, an index of named entries (plain, or packed with zlib) and the
// entries' data (each plain or packed). All numbers are unsigned 32-bit little-endian; names
// are CP932 bytes without terminator.
//
//   kind 0:  kind, count; the index follows directly; data offsets count from the file start.
//            entry: name length, name, offset, (ignored), size
//   kind 1:  kind, count, unpacked index size, packed index size; the zlib-packed index;
//            the data area. entry: name length, name, offset, (ignored), size, packed flag,
//            packed size; offsets count from the data area (16 + packed index size).
//   kind 2:  as kind 1 with a version number and a 256-byte block after the sizes; the data
//            area starts at 276 + packed index size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/kt_string.h"
#include "platform/files/drive_table.h"
#include "platform/files/file.h"
#include "platform/files/folder_index.h"

constexpr uint32_t kPakHeaderSize1 = 16;
constexpr uint32_t kPakHeaderSize2 = 276;

class KTPakHeader {
 public:
  virtual ~KTPakHeader();

  uint32_t kind = 0;
  uint32_t count = 0;
  uint32_t unpackedIndexSize = 0;
  uint32_t packedIndexSize = 0;
  uint32_t version = 0;
  std::array<uint8_t, 256> block{};
};

struct KTPakEntry {
  KTString name;
  uint32_t offset = 0;
  uint32_t size = 0;  // unpacked size for a packed entry
  uint32_t packed = 0;
  uint32_t packedSize = 0;
};

// What is kept of the archives between opens (each folder's archive list, each archive's
// header, index and open streams) holds while the folder's and the archive's stamps stay the
// same; this drops it all.
void forgetArchiveIndexes();

// One archive's index as read, with a sorted view for the prefix look-up.
struct ArchiveIndex {
  std::vector<KTPakEntry> entries;                       // index order
  std::vector<std::pair<std::string, uint32_t>> byName;  // folded name, position in entries

  void sort();
  // The first entry in index order whose name starts with request, without regard to case.
  const KTPakEntry* find(std::string_view request) const;
};

// One archive of a folder's listing. Its header and index are kept for the version of the
// file they were read from, and streams open on it wait here between the opens they serve.
struct PakArchive {
  ~PakArchive();

  KTString path;  // "folder\name.pak" as the programs see it
  std::string hostPath;
  // Guarded by the cache's lock.
  std::optional<platform::File::Status> status;  // the version the header and index are of
  KTPakHeader header;
  std::shared_ptr<const ArchiveIndex> index;
  std::vector<platform::File> idle;
};

// The archives of one folder as last listed, in collation order of their paths.
struct ArchiveFolder {
  std::shared_ptr<const platform::DriveTable> drives;  // the folder's name was resolved with these
  std::string hostFolder;
  platform::FolderStamp stamp;
  std::vector<std::shared_ptr<PakArchive>> archives;
};

// What is kept of the archives between opens. A folder is listed again when its stamp changes
// (an archive added, removed or replaced) and an archive's index read again when the stream that
// serves an open shows another version of the file, so every open gives what a fresh search
// would. Only settled folders and archives are kept.
namespace pak_cache {
// The archives of a folder named by the programs (no trailing backslash), or of the current one.
std::shared_ptr<const ArchiveFolder> folder(const KTString& folder);
std::shared_ptr<const ArchiveFolder> currentFolder();
// A stream open on archive, waiting since an earlier open; closed when there is none.
platform::File takeIdle(PakArchive& archive);
bool isKeptVersion(const PakArchive& archive, const platform::File::Status& status);
// The kept header and index, when they are of the version status.
bool kept(const PakArchive& archive, const platform::File::Status& status, KTPakHeader& header,
          std::shared_ptr<const ArchiveIndex>& index);
void keep(PakArchive& archive, const platform::File::Status& status, const KTPakHeader& header,
          std::shared_ptr<const ArchiveIndex> index);
// Keeps the stream for the archive's next open while the archive is kept; else closes it.
void giveBack(PakArchive& archive, platform::File& stream);
}  // namespace pak_cache

