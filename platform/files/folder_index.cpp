#include "platform/files/folder_index.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <numeric>
#include <unordered_map>

#include "platform/files/host_calls.h"
#include "platform/files/path_mapping.h"
#include "platform/text/cp932.h"

namespace platform {

namespace {

int64_t ns(const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

constexpr size_t kMaxFolders = 256;
// What changes a folder's names: a name made, removed or moved in or out, and the folder itself
// removed or moved (its path may then name another folder, or none).
constexpr uint32_t kWatchedChanges =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

struct Cached {
  std::shared_ptr<const FolderIndex> index;
  int watch = -1;       // the kernel's watch of the folder; -1: checked by its stamp
  FolderStamp version;  // the stamp it was listed at, when it has no watch
  std::vector<int> watches;  // every watch that drops it: the folder's and those of the folders above it
};

// A kept index that a watch drops: on any change of the folder watched (child empty), or, for a
// folder above the index's own, when the name child in it is made, removed or moved, since the
// index's path then leads elsewhere.
struct Dependent {
  std::string path;
  std::string child;
};

// The kept indexes, by the path they were asked for, and the kernel's queue of folder changes.
struct Indexes {
  std::mutex mutex;
  std::unordered_map<std::string, Cached> byPath;
  std::unordered_multimap<int, Dependent> pathsOfWatch;
  int queue = -1;           // the inotify instance; -1 before it is made or when it cannot be
  bool queueTried = false;
  uint64_t changesSeen = 0;  // events read from the queue, every folder's
  int unwatched = 0;         // holders of installUnwatchedFolders
};

// Descriptors held by the indexes alive.
std::atomic<int> descriptorsHeld{0};

// One more descriptor, when the bound allows it.
bool reserveDescriptor() {
  int held = descriptorsHeld.load(std::memory_order_relaxed);
  while (held < kMaxFolderDescriptors) {
    if (descriptorsHeld.compare_exchange_weak(held, held + 1, std::memory_order_relaxed)) return true;
  }
  return false;
}

void releaseDescriptor(int fd) {
  noteHostCall(HostCall::Close);
  close(fd);
  descriptorsHeld.fetch_sub(1, std::memory_order_relaxed);
}

Indexes& indexes() {
  static Indexes* s = new Indexes;  // never destroyed: look-ups may run while the program ends
  return *s;
}

void forgetAllLocked(Indexes& s) {
  for (const auto& [path, cached] : s.byPath) {
    (void)path;
    for (int watch : cached.watches) inotify_rm_watch(s.queue, watch);  // a watch met twice fails: harmless
  }
  s.byPath.clear();
  s.pathsOfWatch.clear();
  ++s.changesSeen;
}

// A process made by fork shares the parent's queue (each would read the other's events) and
// may be given another current folder: it starts with none of the parent's indexes.
void lockBeforeFork() { indexes().mutex.lock(); }
void unlockInParent() { indexes().mutex.unlock(); }
void startAfreshInChild() {
  Indexes& s = indexes();
  if (s.queue >= 0) close(s.queue);
  s.queue = -1;
  s.queueTried = false;
  s.byPath.clear();
  s.pathsOfWatch.clear();
  ++s.changesSeen;
  s.mutex.unlock();
}

int queueLocked(Indexes& s) {
  if (!s.queueTried) {
    s.queueTried = true;
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(lockBeforeFork, unlockInParent, startAfreshInChild); });
    noteHostCall(HostCall::Open);
    s.queue = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  return s.unwatched > 0 ? -1 : s.queue;
}

// Drops the kept index of path, and what its watches say of it.
void dropLocked(Indexes& s, const std::string& path) {
  const auto it = s.byPath.find(path);
  if (it == s.byPath.end()) return;
  for (int watch : it->second.watches) {
    auto [first, last] = s.pathsOfWatch.equal_range(watch);
    while (first != last) first = first->second.path == path ? s.pathsOfWatch.erase(first) : std::next(first);
  }
  s.byPath.erase(it);
}

bool sameNameNoAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto fold = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return fold(x) == fold(y);
         });
}

// Reads what the kernel queued and drops the indexes of every folder that changed. The queue
// is asked how much it holds first: that call costs less than a read that finds it empty, the
// common case.
void readChangesLocked(Indexes& s) {
  if (s.queue < 0) return;
  alignas(inotify_event) char buffer[4096];
  for (;;) {
    noteHostCall(HostCall::Status);  // what stands for the folders' status calls
    int queued = 0;
    if (ioctl(s.queue, FIONREAD, &queued) == 0 && queued <= 0) return;
    const ssize_t n = read(s.queue, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // EAGAIN: nothing more
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      ++s.changesSeen;
      if ((event->mask & IN_Q_OVERFLOW) != 0) {
        forgetAllLocked(s);
        continue;
      }
      // A name is compared without regard to ASCII case, the way of file systems that ignore
      // it: at worst an index is listed again.
      const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
      thread_local std::vector<std::string> dropped;
      dropped.clear();
      auto [first, last] = s.pathsOfWatch.equal_range(event->wd);
      for (auto it = first; it != last; ++it) {
        const Dependent& d = it->second;
        if (d.child.empty() || event->len == 0 || sameNameNoAsciiCase(d.child, name)) dropped.push_back(d.path);
      }
      for (const std::string& path : dropped) dropLocked(s, path);
    }
  }
}

// Whether the kernel reports every change of the folder's names: local file systems, not
// network or user-space ones, whose changes made elsewhere it never sees.
bool changesAreReported(const std::string& dirPath) {
  struct statfs fs;
  noteHostCall(HostCall::Status);
  if (statfs(dirPath.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case OVERLAYFS_SUPER_MAGIC:
    case MSDOS_SUPER_MAGIC:
    case 0x2011BAB0UL:  // exFAT
    case 0x7366746EUL:  // NTFS
      return true;
    default:
      return false;
  }
}

// The folders above dirPath, nearest first, each with the name in it that leads down towards
// dirPath: "a/b" gives ("a", "b") and (".", "a"); "/x" gives ("/", "x"); "." and "/" none. False
// when a part is "." or "..", whose folder the text does not name.
bool foldersAbove(std::string_view dirPath, std::vector<std::pair<std::string, std::string>>& out) {
  out.clear();
  while (dirPath.size() > 1 && dirPath.back() == '/') dirPath.remove_suffix(1);
  if (dirPath == "." || dirPath == "/") return true;
  for (;;) {
    const size_t sep = dirPath.rfind('/');
    const std::string_view child = sep == std::string_view::npos ? dirPath : dirPath.substr(sep + 1);
    if (child == "." || child == "..") return false;
    if (sep == std::string_view::npos) {
      out.emplace_back(".", child);
      return true;
    }
    std::string_view parent = dirPath.substr(0, sep);
    while (!parent.empty() && parent.back() == '/') parent.remove_suffix(1);
    if (parent.empty()) {
      out.emplace_back("/", child);
      return true;
    }
    out.emplace_back(parent, child);
    dirPath = parent;
  }
}

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// A key before its first "." (never a trail byte), all of it when it has none.
std::string_view stemOf(std::string_view key) { return key.substr(0, key.find('.')); }

size_t hashOf(std::string_view key) { return std::hash<std::string_view>{}(key); }

}  // namespace

std::optional<FolderStamp> folderStamp(const std::string& hostDir) {
  struct stat st;
  noteHostCall(HostCall::Status);
  if (stat(hostDir.empty() ? "." : hostDir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return FolderStamp{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                     static_cast<uint64_t>(st.st_size), ns(st.st_mtim), ns(st.st_ctim)};
}

FolderIndex::~FolderIndex() {
  if (folder_ >= 0) releaseDescriptor(folder_);
}

FolderIndex::FolderIndex(std::vector<std::string> hostNames, std::vector<Kind> kinds, int folder) : folder_(folder) {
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

  size_t slots = 16;
  while (slots * 3 < names_.size() * 4) slots *= 2;  // at most three in four slots taken
  slotMask_ = slots - 1;
  hostSlots_.assign(slots, kNoSlot);
  foldedSlots_.assign(slots, kNoSlot);
  auto insert = [&](std::vector<uint32_t>& table, std::string_view key, uint32_t position) {
    size_t at = slotOf(key);
    while (table[at] != kNoSlot) at = (at + 1) & slotMask_;
    table[at] = position;
  };
  // In byte order, so that of the names with one folded key the first is the one kept.
  for (uint32_t i = 0; i < names_.size(); ++i) {
    const Entry& e = names_[i];
    insert(hostSlots_, hostOf(e), i);
    const auto hasFolded = [&](std::string_view key) {
      return [this, key](const Entry& o) { return foldedOf(o) == key || foldedHostOf(o) == key; };
    };
    if (probe(foldedSlots_, foldedOf(e), hasFolded(foldedOf(e))) == kNoSlot) insert(foldedSlots_, foldedOf(e), i);
    if (e.foldedHost != e.folded && probe(foldedSlots_, foldedHostOf(e), hasFolded(foldedHostOf(e))) == kNoSlot) {
      insert(foldedSlots_, foldedHostOf(e), i);
    }
  }
  spelledStems_ = stemSlots(bySpelled_, names_, [this](const Entry& e) { return foldedOf(e); });
  hostStems_ = stemSlots(byHost_, names_, [this](const Entry& e) { return foldedHostOf(e); });
}

template <typename Key>
std::vector<uint32_t> FolderIndex::stemSlots(const std::vector<uint32_t>& order, const std::vector<Entry>& names,
                                             Key key) {
  size_t slots = 16;
  while (slots * 3 < order.size() * 4) slots *= 2;
  std::vector<uint32_t> table(slots, kNoSlot);
  std::string_view last;
  for (uint32_t j = 0; j < order.size(); ++j) {
    const std::string_view stem = stemOf(key(names[order[j]]));
    // A stem met before: in key order, where it was met first holds. Keys of one stem need not
    // stand together ("a", "a-b", "a.png"), so earlier stems are looked for in the table.
    if (j > 0 && stem == last) continue;
    last = stem;
    size_t at = hashOf(stem) & (slots - 1);
    bool seen = false;
    for (; table[at] != kNoSlot; at = (at + 1) & (slots - 1)) {
      if (stemOf(key(names[order[table[at]]])) == stem) {
        seen = true;
        break;
      }
    }
    if (!seen) table[at] = j;
  }
  return table;
}

size_t FolderIndex::slotOf(std::string_view key) const { return hashOf(key) & slotMask_; }

template <typename Has>
uint32_t FolderIndex::probe(const std::vector<uint32_t>& slots, std::string_view key, Has has) const {
  for (size_t at = slotOf(key); slots[at] != kNoSlot; at = (at + 1) & slotMask_) {
    if (has(names_[slots[at]])) return slots[at];
  }
  return kNoSlot;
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

template <typename Key>
void FolderIndex::collectWithBare(const std::vector<uint32_t>& order, const std::vector<uint32_t>& stems, Key key,
                                  std::string_view bare, std::vector<uint32_t>& out) const {
  // The keys that are bare come first, then those that go on with a byte below ".", then
  // those that go on with ".": one search finds both that are wanted. Without a "." in bare,
  // the wanted keys are those whose stem is bare, and the first of them is found by its hash.
  auto it = order.end();
  if (bare.find('.') == std::string_view::npos) {
    const size_t mask = stems.size() - 1;
    for (size_t at = hashOf(bare) & mask; stems[at] != kNoSlot; at = (at + 1) & mask) {
      if (stemOf(key(names_[order[stems[at]]])) == bare) {
        it = order.begin() + stems[at];
        break;
      }
    }
  } else {
    it = std::lower_bound(order.begin(), order.end(), bare,
                          [&](uint32_t i, std::string_view f) { return key(names_[i]) < f; });
  }
  for (; it != order.end(); ++it) {
    const std::string_view k = key(names_[*it]);
    if (!startsWith(k, bare)) break;
    if (k.size() == bare.size() || k[bare.size()] == '.') {
      out.push_back(*it);
    } else if (static_cast<unsigned char>(k[bare.size()]) > '.') {
      break;
    }
  }
}

std::optional<FolderIndex::Name> FolderIndex::findNoCase(std::string_view name) const {
  thread_local std::string folded;  // kept, so a look-up costs no allocation
  folded.clear();
  cp932::foldCase(name, folded);
  const std::string_view key = folded;
  const uint32_t i =
      probe(foldedSlots_, key, [&](const Entry& e) { return foldedOf(e) == key || foldedHostOf(e) == key; });
  if (i == kNoSlot) return std::nullopt;
  return at(i);
}

void FolderIndex::withPrefix(std::string_view prefix, std::vector<uint32_t>& out) const {
  const size_t first = out.size();
  thread_local std::string folded;  // kept, so a look-up costs no allocation
  folded.clear();
  cp932::foldCase(prefix, folded);
  auto spelledKey = [&](const Entry& e) { return foldedOf(e); };
  auto hostKey = [&](const Entry& e) { return foldedHostOf(e); };
  if (!folded.empty() && folded.back() == '.') {
    const std::string_view bare(folded.data(), folded.size() - 1);
    collectWithBare(bySpelled_, spelledStems_, spelledKey, bare, out);
    // Most folders spell every name as on disk: no second search, nor the hash it starts with.
    if (!byHost_.empty()) collectWithBare(byHost_, hostStems_, hostKey, bare, out);
  } else {
    collect(bySpelled_, spelledKey, folded, false, out);
    if (!byHost_.empty()) collect(byHost_, hostKey, folded, false, out);
  }
  std::sort(out.begin() + static_cast<ptrdiff_t>(first), out.end());
  out.erase(std::unique(out.begin() + static_cast<ptrdiff_t>(first), out.end()), out.end());
}

std::optional<FolderIndex::Name> FolderIndex::find(std::string_view name) const {
  const uint32_t i = probe(hostSlots_, name, [&](const Entry& e) { return hostOf(e) == name; });
  if (i == kNoSlot) return std::nullopt;
  return at(i);
}

namespace {
const std::string kCurrentFolder = ".";
}  // namespace

std::shared_ptr<const FolderIndex> watchedFolderIndex(const std::string& hostDir, bool readChanges) {
  const std::string& dirPath = hostDir.empty() ? kCurrentFolder : hostDir;
  Indexes& s = indexes();
  std::lock_guard lock(s.mutex);
  auto watched = [&] {
    auto it = s.byPath.find(dirPath);
    return it != s.byPath.end() && it->second.watch >= 0 ? it->second.index : nullptr;
  };
  // Nothing to ask the kernel about a folder that is not kept.
  if (queueLocked(s) < 0 || !watched()) return nullptr;
  if (!readChanges) return watched();
  readChangesLocked(s);
  return watched();
}

std::shared_ptr<const FolderIndex> folderIndex(const std::string& hostDir) {
  const std::string& dirPath = hostDir.empty() ? kCurrentFolder : hostDir;
  Indexes& s = indexes();
  int queue = -1;
  uint64_t changesBefore = 0;
  bool keptUnwatched = false;  // kept before, checked by its stamp
  {
    std::lock_guard lock(s.mutex);
    queue = queueLocked(s);
    readChangesLocked(s);
    auto it = s.byPath.find(dirPath);
    if (it != s.byPath.end()) {
      if (it->second.watch >= 0 && queue >= 0) return it->second.index;
      keptUnwatched = it->second.watch < 0;
    }
    changesBefore = s.changesSeen;
  }

  // The folder is watched before it is listed, so a change made while it is listed is queued
  // and the listing is not kept.
  int watch = -1;
  if (queue >= 0 && !keptUnwatched && changesAreReported(dirPath)) {
    noteHostCall(HostCall::Other);
    watch = inotify_add_watch(queue, dirPath.c_str(), kWatchedChanges);  // fails when it is no folder
  }
  // A watched folder's descriptor opens its names only while the kernel also reports every
  // change of the names that lead to it: a folder above it moved or replaced sends no event to
  // the folder's own watch, yet its path then names another folder. (Also a folder removed
  // while its descriptor is open is reported to its own watch only once the descriptor closes;
  // its parent's watch says so at once.)
  std::vector<std::pair<int, std::string>> aboveWatches;
  bool everyFolderAboveWatched = false;
  if (watch >= 0) {
    thread_local std::vector<std::pair<std::string, std::string>> above;
    everyFolderAboveWatched = foldersAbove(dirPath, above);
    for (const auto& [folder, child] : above) {
      int aboveWatch = -1;
      if (changesAreReported(folder)) {
        noteHostCall(HostCall::Other);
        aboveWatch = inotify_add_watch(queue, folder.c_str(), kWatchedChanges);
      }
      if (aboveWatch < 0) {
        everyFolderAboveWatched = false;
        break;
      }
      aboveWatches.emplace_back(aboveWatch, child);
    }
    if (!everyFolderAboveWatched) aboveWatches.clear();
  }
  std::optional<FolderStamp> stamp;
  if (watch < 0) {
    stamp = folderStamp(dirPath);
    if (!stamp) return nullptr;
    std::lock_guard lock(s.mutex);
    auto it = s.byPath.find(dirPath);
    if (it != s.byPath.end() && it->second.watch < 0 && it->second.version == *stamp) return it->second.index;
  }

  // The folder is listed through a descriptor: the one the index keeps (a duplicate of it
  // goes to the listing), so what it opens is what was listed.
  noteHostCall(HostCall::Open);
  const int fd = open(dirPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  const int kept = (watch < 0 || everyFolderAboveWatched) && reserveDescriptor() ? fd : -1;
  // Checked by its stamp: kept only when the descriptor names the folder stamped.
  bool sameFolder = true;
  if (watch < 0) {
    struct stat st;
    noteHostCall(HostCall::Status);
    sameFolder = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_dev) == stamp->device &&
                 static_cast<uint64_t>(st.st_ino) == stamp->inode;
  }
  const int listed = kept >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : fd;
  DIR* dir = listed >= 0 ? fdopendir(listed) : nullptr;
  if (dir == nullptr) {
    if (listed >= 0 && listed != fd) close(listed);
    if (kept >= 0) {
      releaseDescriptor(kept);
    } else {
      close(fd);
    }
    return nullptr;
  }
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
  auto index = std::make_shared<const FolderIndex>(std::move(names), std::move(kinds), kept);

  std::lock_guard lock(s.mutex);
  if (watch >= 0) {
    // Kept only when no folder changed while it was listed (which one is not asked: rare).
    readChangesLocked(s);
    if (s.changesSeen != changesBefore || queueLocked(s) != queue) return index;
  } else if (!stamp->settled() || !sameFolder) {
    return index;
  }
  if (s.byPath.size() >= kMaxFolders) forgetAllLocked(s);
  dropLocked(s, dirPath);
  Cached cached{index, watch, stamp.value_or(FolderStamp{}), {}};
  if (watch >= 0) {
    cached.watches.push_back(watch);
    s.pathsOfWatch.emplace(watch, Dependent{dirPath, {}});
  }
  for (auto& [aboveWatch, child] : aboveWatches) {
    cached.watches.push_back(aboveWatch);
    s.pathsOfWatch.emplace(aboveWatch, Dependent{dirPath, std::move(child)});
  }
  s.byPath.emplace(dirPath, std::move(cached));
  return index;
}

void forgetFolderIndexes() {
  Indexes& s = indexes();
  std::lock_guard lock(s.mutex);
  forgetAllLocked(s);
}

void installUnwatchedFolders(bool on) {
  Indexes& s = indexes();
  std::lock_guard lock(s.mutex);
  s.unwatched += on ? 1 : -1;
  forgetAllLocked(s);
}

}  // namespace platform
