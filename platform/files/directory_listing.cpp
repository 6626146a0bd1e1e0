#include "platform/files/directory_listing.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <map>
#include <mutex>

namespace platform {

namespace {

struct Version {
  dev_t device = 0;
  ino_t inode = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const Version&) const = default;
};

int64_t ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

// Well above the granularity of file-system time stamps.
constexpr int64_t kSettledNs = 200'000'000;
constexpr size_t kMaxFolders = 256;

struct Cached {
  Version version;
  std::shared_ptr<const std::vector<std::string>> names;
};

std::mutex gMutex;
std::map<std::string, Cached> gCache;

}  // namespace

std::shared_ptr<const std::vector<std::string>> listDirectory(const std::string& hostDir) {
  const std::string dirPath = hostDir.empty() ? "." : hostDir;
  struct stat st;
  if (stat(dirPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
  const Version version{st.st_dev, st.st_ino, ns(st.st_mtim), ns(st.st_ctim)};
  {
    std::lock_guard lock(gMutex);
    auto it = gCache.find(dirPath);
    if (it != gCache.end() && it->second.version == version) return it->second.names;
  }

  DIR* dir = opendir(dirPath.c_str());
  if (dir == nullptr) return nullptr;
  auto names = std::make_shared<std::vector<std::string>>();
  while (dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name != "." && name != "..") names->emplace_back(name);
  }
  closedir(dir);
  std::sort(names->begin(), names->end());

  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  if (ns(now) - std::max(version.modifiedNs, version.changedNs) > kSettledNs) {
    std::lock_guard lock(gMutex);
    if (gCache.size() >= kMaxFolders) gCache.clear();
    gCache[dirPath] = Cached{version, names};
  }
  return names;
}

}  // namespace platform
