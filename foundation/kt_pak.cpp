#include "foundation/kt_pak.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "platform/files/folder_index.h"
#include "platform/files/drive_table.h"
#include "platform/files/file_info.h"
#include "platform/files/find_files.h"
#include "platform/files/path_mapping.h"
#include "platform/text/cp932.h"

KTPakHeader::~KTPakHeader() = default;

namespace {

// "データ解凍に失敗しました。"
constexpr char kInflateFailed[] =
    "\x83\x66\x81\x5b\x83\x5e\x89\xf0\x93\x80\x82\xc9\x8e\xb8\x94\x73\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42";

[[noreturn]] void throwInflateFailed() { throw KTErrorException(kInflateFailed); }

// Deflate cannot expand more than about 1032 to 1: a larger declared size is no zlib stream
// of that many bytes, and must not decide how much memory is taken.
constexpr uint64_t maxUnpacked(uint64_t packed) { return packed * 1032 + 1024; }

bool readWord(KTFile& file, uint32_t& out) {
  uint8_t b[4];
  if (file.read(4, b) != 4) return false;
  out = uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  return true;
}

bool readName(KTFile& file, KTString& name) {
  uint32_t n = 0;
  if (!readWord(file, n) || n > file.bytesLeft() || n > 0x7FFFFF00u) return false;
  name.assign(nullptr, static_cast<int32_t>(n));
  if (n == 0) return true;
  if (name.data() == nullptr || file.read(n, name.data()) != n) return false;
  name.data()[n] = 0;
  name.takeLengthFromText();
  return true;
}

// The request is a prefix of the entry name, without regard to case.
bool nameMatches(std::string_view request, std::string_view entryName) {
  return entryName.size() >= request.size() &&
         platform::cp932::compareNoCase(request, entryName.substr(0, request.size())) == 0;
}

// The bytes compareNoCase sees as equal made equal: ASCII and full-width capitals lowered.
// Lead bytes never change, so a prefix of a text folds to a prefix of its fold.
std::string fold(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i < out.size();) {
    const size_t next = platform::nextCharOffset(out, i);
    const auto b = static_cast<uint8_t>(out[i]);
    if (next == i + 2) {
      const auto t = static_cast<uint8_t>(out[i + 1]);
      if (b == 0x82 && t >= 0x60 && t <= 0x79) out[i + 1] = static_cast<char>(t + 0x21);
    } else if (b >= 'A' && b <= 'Z') {
      out[i] = static_cast<char>(b + 0x20);
    }
    i = next;
  }
  return out;
}

// One archive's index as read, with a sorted view for the prefix look-up.
struct ArchiveIndex {
  std::vector<KTPakEntry> entries;  // index order
  std::vector<std::pair<std::string, uint32_t>> byName;  // folded name, position in entries

  void sort() {
    byName.reserve(entries.size());
    for (uint32_t i = 0; i < entries.size(); ++i) byName.emplace_back(fold(entries[i].name.view()), i);
    std::sort(byName.begin(), byName.end());
  }

  // The first entry in index order whose name starts with request.
  const KTPakEntry* find(std::string_view request) const {
    const std::string key = fold(request);
    const KTPakEntry* best = nullptr;
    for (auto it = std::lower_bound(byName.begin(), byName.end(), std::make_pair(key, uint32_t{0}));
         it != byName.end() && it->first.starts_with(key); ++it) {
      const KTPakEntry& e = entries[it->second];
      if ((best == nullptr || &e < best) && nameMatches(request, e.name.view())) best = &e;
    }
    return best;
  }
};

// Streams kept open for later opens, over all archives.
std::atomic<size_t> gIdleStreams{0};

}  // namespace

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

namespace {

// The archives of one folder as last listed, in collation order of their paths.
struct ArchiveFolder {
  std::shared_ptr<const platform::DriveTable> drives;  // the folder's name was resolved with these
  std::string hostFolder;
  platform::FolderStamp stamp;
  std::vector<std::shared_ptr<PakArchive>> archives;
};

// Per folder, the archive list; per archive, its header, index and idle streams. A folder is
// listed again when its stamp changes (an archive added, removed or replaced) and an archive's
// index read again when the stream that serves an open shows another version of the file, so
// every open gives what a fresh search would. Only settled folders and archives are kept.
class ArchiveCache {
 public:
  static ArchiveCache& instance() {
    static ArchiveCache cache;
    return cache;
  }

  // The archives of a folder named by the programs (no trailing backslash).
  std::shared_ptr<const ArchiveFolder> folder(const KTString& folder) {
    const std::string key(folder.view());
    auto kept = keptFolder(key, nullptr);
    if (kept) return kept;
    const platform::ResolvedPath resolved = platform::resolvePath(folder.view());
    if (resolved.state != platform::PathState::Found) return std::make_shared<ArchiveFolder>();  // no archives
    return list(key, folder, resolved.hostPath);
  }

  // The archives of the current folder. Its stamp is that of ".", which also changes when the
  // current folder does, so a kept list needs no look-up of the folder's name.
  std::shared_ptr<const ArchiveFolder> currentFolder() {
    auto kept = keptFolder(kCurrentKey, ".");
    if (kept) return kept;
    const KTString folder(platform::currentDirectory().c_str(), -1);
    if (folder.length() == 0) return std::make_shared<ArchiveFolder>();
    return list(kCurrentKey, folder, ".");
  }

 private:
  // Not a folder's name: names have no zero byte.
  static inline const std::string kCurrentKey{"\0current", 8};

  std::shared_ptr<const ArchiveFolder> keptFolder(const std::string& key, const char* stampedFolder) {
    std::shared_ptr<const ArchiveFolder> kept;
    {
      std::lock_guard lock(mutex_);
      auto it = folders_.find(key);
      if (it == folders_.end()) return nullptr;
      kept = it->second;
    }
    if (kept->drives != platform::currentDriveTable()) return nullptr;
    const std::optional<platform::FolderStamp> stamp =
        platform::folderStamp(stampedFolder != nullptr ? stampedFolder : kept->hostFolder);
    return stamp && *stamp == kept->stamp ? kept : nullptr;
  }

  // Lists folder's archives anew; stampedFolder is the host folder whose stamp vouches for the list.
  std::shared_ptr<const ArchiveFolder> list(const std::string& key, const KTString& folder,
                                            const std::string& stampedFolder) {
    auto listed = std::make_shared<ArchiveFolder>();
    listed->drives = platform::currentDriveTable();
    const std::optional<platform::FolderStamp> stamp = platform::folderStamp(stampedFolder);
    if (!stamp) return listed;
    listed->hostFolder = stampedFolder;
    listed->stamp = *stamp;  // taken before the listing: a change during it lists again next time

    KTString pattern(folder);
    pattern.append("\\*.pak");
    for (platform::FoundFile& f : platform::findFiles(pattern.view())) {
      if ((f.attributes & platform::kAttributeDirectory) != 0) continue;
      auto archive = std::make_shared<PakArchive>();
      archive->path.format("%s\\%s", folder.text(), f.name.c_str());
      archive->hostPath = std::move(f.hostPath);
      listed->archives.push_back(std::move(archive));
    }
    std::sort(listed->archives.begin(), listed->archives.end(), [](const auto& a, const auto& b) {
      return platform::cp932::collate(a->path.view(), b->path.view()) < 0;
    });

    std::lock_guard lock(mutex_);
    // An archive of the same name keeps its index, checked against its file at the next open;
    // its streams stay behind, since the name may now be another file.
    auto kept = folders_.find(key);
    if (kept != folders_.end()) {
      for (auto& archive : listed->archives) {
        for (const auto& old : kept->second->archives) {
          if (old->hostPath == archive->hostPath && old->status) {
            archive->status = old->status;
            archive->header = old->header;
            archive->index = old->index;
          }
        }
      }
    }
    if (listed->stamp.settled()) {
      if (folders_.size() >= kMaxFolders) folders_.clear();
      folders_[key] = listed;
    } else {
      folders_.erase(key);
    }
    return listed;
  }

 public:
  // A stream open on archive, waiting since an earlier open; closed when there is none.
  platform::File takeIdle(PakArchive& archive) {
    std::lock_guard lock(mutex_);
    if (archive.idle.empty()) return {};
    platform::File f = std::move(archive.idle.back());
    archive.idle.pop_back();
    --gIdleStreams;
    return f;
  }

  bool isKeptVersion(const PakArchive& archive, const platform::File::Status& status) {
    std::lock_guard lock(mutex_);
    return archive.status && *archive.status == status;
  }

  // The kept header and index, when they are of the version status.
  bool kept(const PakArchive& archive, const platform::File::Status& status, KTPakHeader& header,
            std::shared_ptr<const ArchiveIndex>& index) {
    std::lock_guard lock(mutex_);
    if (!archive.status || !(*archive.status == status) || !archive.index) return false;
    header = archive.header;
    index = archive.index;
    return true;
  }

  void keep(PakArchive& archive, const platform::File::Status& status, const KTPakHeader& header,
            std::shared_ptr<const ArchiveIndex> index) {
    if (!platform::stampsSettled(status.modifiedNs, status.changedNs)) return;
    std::lock_guard lock(mutex_);
    archive.status = status;
    archive.header = header;
    archive.index = std::move(index);
  }

  // Keeps the stream for the archive's next open while the archive is kept; else closes it.
  void giveBack(PakArchive& archive, platform::File& stream) {
    {
      std::lock_guard lock(mutex_);
      if (archive.status && archive.idle.size() < kIdlePerArchive && gIdleStreams < kMaxIdleStreams) {
        archive.idle.push_back(std::move(stream));
        ++gIdleStreams;
        return;
      }
    }
    stream.close();
  }

  void clear() {
    std::map<std::string, std::shared_ptr<const ArchiveFolder>> dropped;
    std::lock_guard lock(mutex_);
    dropped.swap(folders_);
    for (auto& [key, folder] : dropped) {
      for (const auto& archive : folder->archives) {
        gIdleStreams -= archive->idle.size();
        archive->idle.clear();
      }
    }
  }

 private:
  static constexpr size_t kMaxFolders = 16;
  static constexpr size_t kIdlePerArchive = 2;
  // Open streams cost file descriptors: a game has a handful of archives.
  static constexpr size_t kMaxIdleStreams = 32;

  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<const ArchiveFolder>> folders_;
};

}  // namespace

bool readPakHeader(KTFile& file, KTPakHeader& header) {
  if (!readWord(file, header.kind)) return false;
  switch (header.kind) {
    case 0:
      return readWord(file, header.count);
    case 1:
      return readWord(file, header.count) && readWord(file, header.unpackedIndexSize) &&
             readWord(file, header.packedIndexSize);
    case 2:
      return readWord(file, header.count) && readWord(file, header.unpackedIndexSize) &&
             readWord(file, header.packedIndexSize) && readWord(file, header.version) &&
             file.read(static_cast<uint32_t>(header.block.size()), header.block.data()) == header.block.size();
    default:
      return true;
  }
}

bool readPakEntry0(KTFile& file, KTPakEntry& entry) {
  uint32_t ignored = 0;
  entry.packed = 0;
  entry.packedSize = 0;
  return readName(file, entry.name) && readWord(file, entry.offset) && readWord(file, ignored) &&
         readWord(file, entry.size);
}

bool readPakEntry(KTFile& file, KTPakEntry& entry) {
  uint32_t ignored = 0;
  return readName(file, entry.name) && readWord(file, entry.offset) && readWord(file, ignored) &&
         readWord(file, entry.size) && readWord(file, entry.packed) && readWord(file, entry.packedSize);
}

void forgetArchiveIndexes() { ArchiveCache::instance().clear(); }

PakArchive::~PakArchive() { gIdleStreams -= idle.size(); }

void KTFile::releaseArchiveStream() {
  std::shared_ptr<PakArchive> archive = std::move(archive_);
  if (archive && stream_.isOpen()) ArchiveCache::instance().giveBack(*archive, stream_);
}

uint32_t KTFile::inflateInto(uint32_t packedSize, void* destination, uint32_t destinationSize) {
  constexpr uint32_t kChunk = 4096;
  uint8_t input[kChunk];
  uint32_t consumed = 0;
  // The next chunk, from the image (the cursor advances) or raw from the stream: an archive
  // entry's packed bytes may run past its unpacked size.
  auto fetch = [&]() -> uint32_t {
    const uint32_t want = std::min(packedSize - consumed, kChunk);
    const uint32_t n = memoryMode_ ? read(want, input) : static_cast<uint32_t>(stream_.read(input, want));
    consumed += n;
    return n;
  };
  if (packedSize == 0 || destination == nullptr) throwInflateFailed();

  z_stream zs{};
  zs.next_in = input;
  zs.avail_in = fetch();
  zs.next_out = static_cast<Bytef*>(destination);
  zs.avail_out = destinationSize;
  if (inflateInit(&zs) != Z_OK) throwInflateFailed();
  int ret = Z_OK;
  while (zs.avail_in > 0) {
    ret = inflate(&zs, Z_NO_FLUSH);
    if (ret == Z_STREAM_END) break;
    if (ret != Z_OK) {
      inflateEnd(&zs);
      throwInflateFailed();
    }
    if (zs.avail_in == 0 && consumed < packedSize) {
      zs.next_in = input;
      zs.avail_in = fetch();
    }
  }
  while (ret != Z_STREAM_END) {
    const uLong before = zs.total_out;
    ret = inflate(&zs, Z_FINISH);
    if (ret == Z_STREAM_END) break;
    if (ret != Z_OK || zs.total_out == before) {
      inflateEnd(&zs);
      throwInflateFailed();
    }
  }
  const auto written = static_cast<uint32_t>(zs.total_out);
  inflateEnd(&zs);
  return written;
}

void KTFile::enterEntry(const KTPakEntry& entry, uint64_t dataStart, uint64_t archiveSize) {
  const uint64_t stored = entry.packed != 0 ? entry.packedSize : entry.size;
  if (dataStart + stored > archiveSize) throwDamagedData();
  if (!stream_.seek(static_cast<int64_t>(dataStart), SEEK_SET)) throwDamagedData();
  entry_ = entry;
  base_ = dataStart;
  inArchive_ = true;
  packed_ = entry.packed != 0;
  if (!packed_) return;

  if (entry.size > maxUnpacked(entry.packedSize)) throwInflateFailed();
  std::unique_ptr<uint8_t[]> image(new (std::nothrow) uint8_t[std::max<uint32_t>(entry.size, 1)]);
  if (!image) throwInflateFailed();
  if (inflateInto(entry.packedSize, image.get(), entry.size) != entry.size) throwInflateFailed();
  ownedImage_ = std::move(image);
  image_ = ownedImage_.get();
  imageLength_ = entry.size;
  cursor_ = 0;
  base_ = 0;
  memoryMode_ = true;
}

namespace {

// Reads the index of the archive file is open on, positioned behind its header.
std::shared_ptr<ArchiveIndex> readIndex(KTFile& file, const KTPakHeader& header) {
  auto index = std::make_shared<ArchiveIndex>();
  KTPakEntry entry;
  if (header.kind == 0) {
    for (uint32_t i = 0; i < header.count && readPakEntry0(file, entry); ++i) index->entries.push_back(entry);
  } else {
    // Kinds other than 1 and 2 carry no sizes: their empty index fails to unpack.
    if (header.packedIndexSize > file.bytesLeft() || header.unpackedIndexSize > maxUnpacked(header.packedIndexSize)) {
      throwInflateFailed();
    }
    // zlib refuses a null buffer, so an empty index still gets one byte.
    const uint32_t room = std::max<uint32_t>(header.unpackedIndexSize, 1);
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[room]);
    if (!buffer) throwInflateFailed();
    if (file.inflateInto(header.packedIndexSize, buffer.get(), header.unpackedIndexSize) !=
        header.unpackedIndexSize) {
      throwInflateFailed();
    }
    KTFile image;
    image.openImage(buffer.get(), header.unpackedIndexSize);
    for (uint32_t i = 0; i < header.count && readPakEntry(image, entry); ++i) index->entries.push_back(entry);
  }
  index->sort();
  return index;
}

}  // namespace

bool KTFile::openInArchives(const char* folderText, const char* nameText) {
  KTString folder(folderText != nullptr ? folderText : "", -1);
  const KTString name(nameText != nullptr ? nameText : "", -1);
  if (endsWithBackslash(folder)) folder = KTString(folder.text(), folder.length() - 1);
  // A drive without a ready volume holds nothing. A folder that does not exist lists no
  // archives below, which is the same answer as asking whether it exists first.
  if (folder.length() >= 2 && folder.text()[0] != '\\' && folder.text()[1] == ':') {
    const char root[] = {folder.text()[0], ':', '\\', 0};
    if (!platform::volumeInformation(root)) return false;
  }

  return openInListedArchives(ArchiveCache::instance().folder(folder)->archives, name);
}

bool KTFile::openInCurrentFolderArchives(const char* nameText) {
  const KTString name(nameText != nullptr ? nameText : "", -1);
  return openInListedArchives(ArchiveCache::instance().currentFolder()->archives, name);
}

bool KTFile::openInListedArchives(const std::vector<std::shared_ptr<PakArchive>>& archives, const KTString& name) {
  ArchiveCache& cache = ArchiveCache::instance();
  for (const std::shared_ptr<PakArchive>& archive : archives) {
    close();
    path_.assign(archive->path);
    // A stream kept from an earlier open while the file is as it was (its buffer holds what
    // the file held), else the file the search found, else the full open (with its box).
    stream_ = cache.takeIdle(*archive);
    std::optional<platform::File::Status> status;
    if (stream_.isOpen() && (!(status = stream_.status()) || !cache.isKeptVersion(*archive, *status))) {
      stream_.close();
    }
    if (!stream_.isOpen()) {
      if (!stream_.openHost(archive->hostPath, "rb") && !open(archive->path, 0)) continue;
      status = stream_.statusAtOpen();
    }
    archive_ = archive;
    try {
      KTPakHeader header;
      std::shared_ptr<const ArchiveIndex> index;
      if (!cache.kept(*archive, *status, header, index)) {
        if (!stream_.seek(0, SEEK_SET)) throwDamagedData();
        readPakHeader(*this, header);
        index = readIndex(*this, header);
        cache.keep(*archive, *status, header, index);
      }
      if (const KTPakEntry* hit = index->find(name.view())) {
        const uint64_t dataStart = header.kind == 0 ? uint64_t{hit->offset}
                                   : uint64_t{header.kind == 1 ? kPakHeaderSize1 : kPakHeaderSize2} +
                                         header.packedIndexSize + hit->offset;
        enterEntry(*hit, dataStart, status->size);
        return true;
      }
    } catch (KTErrorException& e) {
      close();
      // The box names the archive that does not unpack.
      if (e.file().isEmpty()) e.setFile(archive->path);
      throw;
    } catch (...) {
      close();
      throw;
    }
    close();
  }
  return false;
}
