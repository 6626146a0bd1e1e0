#include "foundation/kt_pak.h"

#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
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

class IndexCache {
 public:
  static IndexCache& instance() {
    static IndexCache cache;
    return cache;
  }
  // Time stamps move in coarse steps: an archive written just before its index was read could
  // be written again with the same size and time, so only settled archives are kept.
  static bool settled(const platform::File::Status& status) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
    return nowNs - std::max(status.modifiedNs, status.changedNs) > 200'000'000;
  }

  std::shared_ptr<const ArchiveIndex> find(const std::string& path, const platform::File::Status& status) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(path);
    if (it == entries_.end() || !(it->second.status == status)) return nullptr;
    return it->second.index;
  }
  void store(const std::string& path, const platform::File::Status& status, std::shared_ptr<const ArchiveIndex> index) {
    if (!settled(status)) return;
    std::lock_guard lock(mutex_);
    if (entries_.size() >= kMaxArchives) entries_.clear();
    entries_[path] = Entry{status, std::move(index)};
  }
  void clear() {
    std::lock_guard lock(mutex_);
    entries_.clear();
  }

 private:
  static constexpr size_t kMaxArchives = 64;
  struct Entry {
    platform::File::Status status;
    std::shared_ptr<const ArchiveIndex> index;
  };
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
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

void forgetArchiveIndexes() { IndexCache::instance().clear(); }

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

  KTString pattern(folder);
  pattern.append("\\*.pak");
  struct Archive {
    KTString path;
    std::string hostPath;
  };
  std::vector<Archive> archives;
  for (platform::FoundFile& f : platform::findFiles(pattern.view())) {
    if ((f.attributes & platform::kAttributeDirectory) != 0) continue;
    KTString path;
    path.format("%s\\%s", folder.text(), f.name.c_str());
    archives.push_back(Archive{std::move(path), std::move(f.hostPath)});
  }
  std::sort(archives.begin(), archives.end(), [](const Archive& a, const Archive& b) {
    return platform::cp932::collate(a.path.view(), b.path.view()) < 0;
  });

  for (const Archive& archive : archives) {
    // The file the search found, straight away; the full open (with its box) when that fails.
    close();
    path_.assign(archive.path);
    if (!stream_.openHost(archive.hostPath, "rb") && !open(archive.path, 0)) continue;
    try {
      KTPakHeader header;
      readPakHeader(*this, header);
      const std::string host = stream_.hostPath();
      const platform::File::Status status = stream_.statusAtOpen();
      std::shared_ptr<const ArchiveIndex> index = IndexCache::instance().find(host, status);
      if (!index) {
        index = readIndex(*this, header);
        IndexCache::instance().store(host, status, index);
      }
      if (const KTPakEntry* hit = index->find(name.view())) {
        const uint64_t dataStart = header.kind == 0 ? uint64_t{hit->offset}
                                   : uint64_t{header.kind == 1 ? kPakHeaderSize1 : kPakHeaderSize2} +
                                         header.packedIndexSize + hit->offset;
        enterEntry(*hit, dataStart, status.size);
        return true;
      }
    } catch (...) {
      close();
      throw;
    }
    close();
  }
  return false;
}
