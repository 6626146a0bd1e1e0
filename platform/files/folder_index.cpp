#include "platform/files/folder_index.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <numeric>

#include "platform/files/host_calls.h"
#include "platform/files/path_mapping.h"
#include "platform/text/cp932.h"

namespace platform {

namespace {

int64_t ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

constexpr size_t kMaxFolders = 256;

struct Cached {
  FolderStamp version;
  std::shared_ptr<const FolderIndex> index;
};

std::mutex gMutex;
std::map<std::string, Cached> gCache;

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

std::optional<FolderStamp> folderStamp(const std::string& hostDir) {
  struct stat st;
  noteHostCall(HostCall::Status);
  if (stat(hostDir.empty() ? "." : hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

FolderIndex::FolderIndex(std::vector<std::string> hostNames, std::vector<Kind> kinds) {
  std::vector<uint32_t> order(hostNames.size());
  std::iota(order.begin(), order.end(), 0u);
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return hostNames[a] < hostNames[b]; });
  names_.reserve(order.size());
  for (uint32_t i : order) {
    const std::string& host = hostNames[i];
    const std::string spelled = cp932NameOf(host);
    Entry e{};
    e.kind = kinds[i];
    e.host = static_cast<uint32_t>(text_.size());
    e.hostLength = static_cast<uint32_t>(host.size());
    text_ += host;
    e.spelled = e.host;
    e.spelledLength = static_cast<uint32_t>(spelled.size());
    if (spelled != host) {
      e.spelled = static_cast<uint32_t>(text_.size());
      text_ += spelled;
    }
    e.folded = static_cast<uint32_t>(text_.size());
    cp932::foldCase(spelled, text_);
    e.foldedHost = e.folded;
    if (spelled != host) {
      e.foldedHost = static_cast<uint32_t>(text_.size());
      cp932::foldCase(host, text_);
    }
    names_.push_back(e);
  }
  bySpelled_.resize(names_.size());
  std::iota(bySpelled_.begin(), bySpelled_.end(), 0u);
  std::sort(bySpelled_.begin(), bySpelled_.end(), [&](uint32_t a, uint32_t b) {
    const int c = foldedOf(names_[a]).compare(foldedOf(names_[b]));
    return c != 0 ? c < 0 : a < b;
  });
  for (uint32_t i = 0; i < names_.size(); ++i) {
    if (names_[i].spelled != names_[i].host) byHost_.push_back(i);
  }
  std::sort(byHost_.begin(), byHost_.end(), [&](uint32_t a, uint32_t b) {
    const int c = foldedHostOf(names_[a]).compare(foldedHostOf(names_[b]));
    return c != 0 ? c < 0 : a < b;
  });
}

FolderIndex::Name FolderIndex::at(size_t i) const {
  const Entry& e = names_[i];
  return Name{hostOf(e), spelledOf(e), e.kind};
}

template <typename Key>
void FolderIndex::collect(const std::vector<uint32_t>& order, Key key, std::string_view folded, bool whole,
                          std::vector<uint32_t>& out) const {
  auto it = std::lower_bound(order.begin(), order.end(), folded,
                             [&](uint32_t i, std::string_view f) { return key(names_[i]) < f; });
  for (; it != order.end(); ++it) {
    const std::string_view k = key(names_[*it]);
    if (whole ? k != folded : !startsWith(k, folded)) break;
    out.push_back(*it);
  }
}

std::optional<FolderIndex::Name> FolderIndex::findNoCase(std::string_view name) const {
  std::string folded;
  cp932::foldCase(name, folded);
  std::vector<uint32_t> found;
  collect(bySpelled_, [&](const Entry& e) { return foldedOf(e); }, folded, true, found);
  collect(byHost_, [&](const Entry& e) { return foldedHostOf(e); }, folded, true, found);
  if (found.empty()) return std::nullopt;
  return at(*std::min_element(found.begin(), found.end()));
}

void FolderIndex::withPrefix(std::string_view prefix, std::vector<uint32_t>& out) const {
  const size_t first = out.size();
  std::string folded;
  cp932::foldCase(prefix, folded);
  auto spelledKey = [&](const Entry& e) { return foldedOf(e); };
  auto hostKey = [&](const Entry& e) { return foldedHostOf(e); };
  collect(bySpelled_, spelledKey, folded, false, out);
  collect(byHost_, hostKey, folded, false, out);
  if (!folded.empty() && folded.back() == '.') {
    const std::string_view bare(folded.data(), folded.size() - 1);
    collect(bySpelled_, spelledKey, bare, true, out);
    collect(byHost_, hostKey, bare, true, out);
  }
  std::sort(out.begin() + static_cast<ptrdiff_t>(first), out.end());
  out.erase(std::unique(out.begin() + static_cast<ptrdiff_t>(first), out.end()), out.end());
}

std::shared_ptr<const FolderIndex> folderIndex(const std::string& hostDir) {
  const std::string dirPath = hostDir.empty() ? "." : hostDir;
  const std::optional<FolderStamp> stamp = folderStamp(dirPath);
  if (!stamp) return nullptr;
  const FolderStamp& version = *stamp;
  {
    std::lock_guard lock(gMutex);
    auto it = gCache.find(dirPath);
    if (it != gCache.end() && it->second.version == version) return it->second.index;
  }

  noteHostCall(HostCall::Open);
  DIR* dir = opendir(dirPath.c_str());
  if (dir == nullptr) return nullptr;
  noteHostCall(HostCall::Read);
  std::vector<std::string> names;
  std::vector<FolderIndex::Kind> kinds;
  while (dirent* e = readdir(dir)) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
    kinds.push_back(e->d_type == DT_REG   ? FolderIndex::Kind::File
                    : e->d_type == DT_DIR ? FolderIndex::Kind::Folder
                                          : FolderIndex::Kind::Other);
  }
  noteHostCall(HostCall::Close);
  closedir(dir);
  auto index = std::make_shared<const FolderIndex>(std::move(names), std::move(kinds));

  if (version.settled()) {
    std::lock_guard lock(gMutex);
    if (gCache.size() >= kMaxFolders) gCache.clear();
    gCache[dirPath] = Cached{version, index};
  }
  return index;
}

}  // namespace platform
