#include "platform/files/directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/files/host_calls.h"

namespace platform {

namespace {

int64_t ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

constexpr size_t kMaxFolders = 256;

struct Cached {
  FolderStamp version;
  std::shared_ptr<const std::vector<std::string>> names;
};

std::mutex gMutex;
std::map<std::string, Cached> gCache;

}  // namespace

std::optional<FolderStamp> folderStamp(const std::string& hostDir) {
  struct stat st;
  noteHostCall(HostCall::Status);
  if (stat(hostDir.empty() ? "." : hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), ns(st.st_mtim),
                     ns(st.st_ctim)};
}

std::shared_ptr<const std::vector<std::string>> listDirectory(const std::string& hostDir) {
  const std::string dirPath = hostDir.empty() ? "." : hostDir;
  const std::optional<FolderStamp> stamp = folderStamp(dirPath);
  if (!stamp) return nullptr;
  const FolderStamp& version = *stamp;
  {
    std::lock_guard lock(gMutex);
    auto it = gCache.find(dirPath);
    if (it != gCache.end() && it->second.version == version) return it->second.names;
  }

  noteHostCall(HostCall::Open);
  DIR* dir = opendir(dirPath.c_str());
  if (dir == nullptr) return nullptr;
  noteHostCall(HostCall::Read);
  auto names = std::make_shared<std::vector<std::string>>();
  while (dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  noteHostCall(HostCall::Close);
  closedir(dir);
  std::sort(names->begin(), names->end());

  if (version.settled()) {
    std::lock_guard lock(gMutex);
    if (gCache.size() >= kMaxFolders) gCache.clear();
    gCache[dirPath] = Cached{version, names};
  }
  return names;
}

}  // namespace platform
