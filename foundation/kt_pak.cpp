#include "foundation/kt_pak.h"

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
#include "platform/files/folder_index.h"
#include "platform/files/drive_table.h"
#include "platform/files/file_info.h"
#include "platform/files/find_files.h"
#include "platform/files/path_mapping.h"
#include "platform/text/cp932.h"

KTPakHeader::~KTPakHeader() = default;

namespace {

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

// Streams kept open for later opens, over all archives.
std::atomic<size_t> gIdleStreams{0};

}  // namespace

void ArchiveIndex::sort() {
  byName.reserve(entries.size());
  for (uint32_t i = 0; i < entries.size(); ++i) byName.emplace_back(fold(entries[i].name.view()), i);
  std::sort(byName.begin(), byName.end());
}

const KTPakEntry* ArchiveIndex::find(std::string_view request) const {
  const std::string key = fold(request);
  const KTPakEntry* best = nullptr;
  for (auto it = std::lower_bound(byName.begin(), byName.end(), std::make_pair(key, uint32_t{0}));
       it != byName.end() && it->first.starts_with(key); ++it) {
    const KTPakEntry& e = entries[it->second];
    if ((best == nullptr || &e < best) && nameMatches(request, e.name.view())) best = &e;
  }
  return best;
}

namespace {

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

std::shared_ptr<const ArchiveFolder> pak_cache::folder(const KTString& folder) {
  return ArchiveCache::instance().folder(folder);
}
std::shared_ptr<const ArchiveFolder> pak_cache::currentFolder() { return ArchiveCache::instance().currentFolder(); }
platform::File pak_cache::takeIdle(PakArchive& archive) { return ArchiveCache::instance().takeIdle(archive); }
bool pak_cache::isKeptVersion(const PakArchive& archive, const platform::File::Status& status) {
  return ArchiveCache::instance().isKeptVersion(archive, status);
}
bool pak_cache::kept(const PakArchive& archive, const platform::File::Status& status, KTPakHeader& header,
                     std::shared_ptr<const ArchiveIndex>& index) {
  return ArchiveCache::instance().kept(archive, status, header, index);
}
void pak_cache::keep(PakArchive& archive, const platform::File::Status& status, const KTPakHeader& header,
                     std::shared_ptr<const ArchiveIndex> index) {
  ArchiveCache::instance().keep(archive, status, header, std::move(index));
}
void pak_cache::giveBack(PakArchive& archive, platform::File& stream) { ArchiveCache::instance().giveBack(archive, stream); }

void forgetArchiveIndexes() { ArchiveCache::instance().clear(); }

PakArchive::~PakArchive() { gIdleStreams -= idle.size(); }
