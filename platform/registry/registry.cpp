/*
 * Keeps the registry in one mutex-guarded store that caches, per root, the parsed tree of its text
 * file and the file's device, inode, size and modification time. Reads and writes first call
 * refresh, which rereads the file only when that identity changed. Writes go through mutate, which
 * holds an exclusive flock on the root's .lock file, applies the change to a copy and has persist
 * replace the file by a synced temporary and a rename. RegistryKey holds only a root and a split
 * path.
 */
#include "platform/registry/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "platform/error/last_error.h"
#include "platform/registry/registry_text.h"
#include "platform/text/cp932.h"

namespace platform {

namespace {

// A root file larger than this is taken as damage rather than read into memory; a change that
// would make the file larger is refused.
constexpr size_t kMaxFileBytes = 64u << 20;

// Owns one descriptor for its scope; a negative value from a failed open is kept but never closed,
// so callers test get() first.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }
  // Closes now and reports the error close found (a delayed write error shows up here).
  int release() {
    const int rc = ::close(fd_);
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Any difference in these fields since the last read makes refresh read the file again.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modifiedNs = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identityOf(const struct stat& st) {
  return {st.st_dev, st.st_ino, st.st_size, int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

// A non-zero readError makes open, queryValue and mutate return it; damaged makes the next persist
// copy the old file aside.
struct RootState {
  bool known = false;    // the file was looked at since the last reload
  bool present = false;  // it existed then
  FileIdentity identity;
  bool damaged = false;        // some lines of it could not be read
  uint32_t readError = 0;      // it exists but cannot be read: nothing may replace it
  RegistryTree tree;
};

// Every member is read or written only with mutex held.
struct Store {
  std::mutex mutex;
  bool resolved = false;
  std::filesystem::path directory;
  std::array<RootState, 3> roots;
  RegistryWriteHook hook;
};

Store& store() {
  static Store instance;
  return instance;
}

// Order: the environment override, an absolute XDG_CONFIG_HOME, then HOME, the password entry or
// /tmp; e.g. HOME=/home/u gives /home/u/.config/vnplayer/registry.
std::filesystem::path resolveDirectory() {
  if (const char* dir = std::getenv("VNPLAYER_REGISTRY_DIR"); dir && *dir) return dir;
  std::filesystem::path config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') {
    config = xdg;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const struct passwd* pw = getpwuid(getuid());
      home = pw ? pw->pw_dir : "/tmp";
    }
    config = std::filesystem::path(home) / ".config";
  }
  return config / "vnplayer" / "registry";
}

const std::filesystem::path& directoryLocked(Store& s) {
  if (!s.resolved) {
    s.directory = resolveDirectory();
    s.resolved = true;
  }
  return s.directory;
}

std::filesystem::path rootFile(Store& s, RegistryRoot root) {
  return directoryLocked(s) / (std::string(registryRootName(root)) + ".txt");
}

RootState& stateOf(Store& s, RegistryRoot root) { return s.roots[static_cast<size_t>(root)]; }

// Brings the state up to the file on disk; reads it again only when it was replaced.
void refresh(Store& s, RegistryRoot root) {
  RootState& state = stateOf(s, root);
  const std::filesystem::path file = rootFile(s, root);
  struct stat st;
  if (::stat(file.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) {
      // A missing file or folder is an empty root; a vanished file drops the cached tree.
      if (!state.known || state.present) state = RootState{};
      state.known = true;
      return;
    }
    // Other failures leave known false, so the next call stats again; the error blocks reads and
    // writes meanwhile.
    state = RootState{};
    state.readError = errorFromErrno(errno);
    return;
  }
  if (state.known && state.present && state.identity == identityOf(st)) return;

  state = RootState{};
  FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  // The identity comes from fstat on the open descriptor, so it matches the bytes read even if the
  // file is replaced between stat and open.
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
    state.readError = errorFromErrno(errno);
    return;
  }
  state.known = true;
  state.present = true;
  state.identity = identityOf(st);
  // A non-regular file is reported as access denied and, since mutate stops on readError, never
  // replaced.
  if (!S_ISREG(st.st_mode)) {
    state.readError = kErrorAccessDenied;
    return;
  }
  // The tree stays empty; being damaged and present, the file is copied to .damaged before the
  // next write replaces it.
  if (static_cast<uint64_t>(st.st_size) > kMaxFileBytes) {
    std::fprintf(stderr, "registry: %s is too large to be a registry file; it is kept as .damaged on the next change\n",
                 file.c_str());
    state.damaged = true;
    return;
  }
  std::string text(static_cast<size_t>(st.st_size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      state.readError = errorFromErrno(errno);
      return;
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  RegistryParseResult parsed = parseRegistryText(text);
  for (const std::string& error : parsed.errors) {
    std::fprintf(stderr, "registry: %s %s, skipped\n", file.c_str(), error.c_str());
  }
  // Unreadable lines are dropped but mark the root damaged.
  state.damaged = !parsed.errors.empty();
  state.tree = std::move(parsed.tree);
}

// Loops over partial writes and retries on EINTR; returns the system code of the first failing
// write.
uint32_t writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errorFromErrno(errno);
    text.remove_prefix(static_cast<size_t>(n));
  }
  return kErrorSuccess;
}

// Writes tree as the root's new file: temporary file, sync, rename, sync of the folder.
uint32_t persist(Store& s, RegistryRoot root, const RegistryTree& tree) {
  RootState& state = stateOf(s, root);
  const std::filesystem::path file = rootFile(s, root);
  const std::string text = formatRegistryText(tree, registryRootName(root));
  if (text.size() > kMaxFileBytes) return kErrorNotEnoughMemory;

  std::filesystem::path temporary = file;
  temporary += ".tmp";
  {
    // O_TRUNC overwrites a temporary left by an interrupted write.
    FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (fd.get() < 0) return errorFromErrno(errno);
    uint32_t rc = writeAll(fd.get(), text);
    // Synced before the rename, so the name never points at data not yet on disk; any failure
    // removes the temporary and leaves the old file.
    if (rc == kErrorSuccess && ::fsync(fd.get()) != 0) rc = errorFromErrno(errno);
    if (fd.release() != 0 && rc == kErrorSuccess) rc = errorFromErrno(errno);
    if (rc != kErrorSuccess) {
      ::unlink(temporary.c_str());
      return rc;
    }
  }
  if (s.hook) s.hook(temporary);

  if (state.present && state.damaged) {
    // Lines that could not be read would be lost with the old file: keep it for a person to mend.
    std::filesystem::path keep = file;
    keep += ".damaged";
    std::error_code ec;
    std::filesystem::copy_file(file, keep, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      ::unlink(temporary.c_str());
      return errorFromErrno(ec.value());
    }
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    const uint32_t rc = errorFromErrno(errno);
    ::unlink(temporary.c_str());
    return rc;
  }
  FileDescriptor dir(::open(file.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());  // the rename is in place either way; this makes it durable

  struct stat st;
  // Rebuilt from the tree just written with a fresh stat, so the next refresh does not reread this
  // process's own file; damaged clears as the new file holds only parsed lines.
  state = RootState{};
  state.known = true;
  if (::stat(file.c_str(), &st) == 0) {
    state.present = true;
    state.identity = identityOf(st);
  }
  state.tree = tree;
  return kErrorSuccess;
}

// Applies change to the newest state of the root and writes the result. change returns the
// operation's result and sets changed when the tree must be written.
template <typename Change>
uint32_t mutate(RegistryRoot root, Change change) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  const std::filesystem::path& dir = directoryLocked(s);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return errorFromErrno(ec.value());

  // Other processes write the same files: hold the root's lock from reading to renaming.
  const std::filesystem::path lockPath = dir / (std::string(registryRootName(root)) + ".lock");
  // A separate lock file, because the root file is replaced by rename and a lock on its old inode
  // would not exclude a writer opening the new one; lockFd's close after persist releases it.
  FileDescriptor lockFd(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
  if (lockFd.get() < 0) return errorFromErrno(errno);
  while (::flock(lockFd.get(), LOCK_EX) != 0) {
    if (errno != EINTR) return errorFromErrno(errno);
  }

  // Refreshed under the lock, so the change applies to the newest file of any process.
  refresh(s, root);
  RootState& state = stateOf(s, root);
  if (state.readError) return state.readError;
  // A copy, so a refused change or failed write leaves the cache untouched.
  RegistryTree next = state.tree;
  bool changed = false;
  const uint32_t rc = change(next, changed);
  // E.g. setting a value to the bytes it already has writes nothing.
  if (rc != kErrorSuccess || !changed) return rc;
  return persist(s, root, next);
}

// Splits a key path at "\", never at a trail byte; a single trailing "\" is allowed.
std::optional<std::vector<std::string>> splitKeyPath(std::string_view path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  std::string part;
  size_t i = 0;
  while (i < path.size()) {
    const auto b = static_cast<uint8_t>(path[i]);
    // A lead byte with a valid trail byte is taken as a pair, so a trail byte 0x5C never
    // separates; a lone lead byte counts as one byte.
    if (cp932::isLeadByte(b) && i + 1 < path.size() && cp932::isTrailByte(static_cast<uint8_t>(path[i + 1]))) {
      part.append(path.substr(i, 2));
      i += 2;
    } else if (b == '\\') {
      if (part.empty()) return std::nullopt;  // a leading or doubled separator
      parts.push_back(std::move(part));
      part.clear();
      ++i;
    } else {
      part += static_cast<char>(b);
      ++i;
    }
  }
  if (!part.empty()) parts.push_back(std::move(part));
  return parts;
}

}  // namespace

const char* registryRootName(RegistryRoot root) {
  switch (root) {
    case RegistryRoot::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case RegistryRoot::CurrentUser:
      return "HKEY_CURRENT_USER";
    case RegistryRoot::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
  }
  return "HKEY_CURRENT_USER";
}

// The moved-from key is closed, so it reports isOpen() false.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : root_(other.root_), path_(std::move(other.path_)), open_(other.open_) {
  other.close();
}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
  if (this != &other) {
    root_ = other.root_;
    path_ = std::move(other.path_);
    open_ = other.open_;
    other.close();
  }
  return *this;
}

void RegistryKey::close() {
  open_ = false;
  path_.clear();
}

uint32_t RegistryKey::open(RegistryRoot root, std::string_view subKey, RegistryKey& key) {
  key.close();
  auto path = splitKeyPath(subKey);
  if (!path) return kErrorBadPathname;
  Store& s = store();
  std::lock_guard lock(s.mutex);
  // Existence is checked only now; if the key is removed later, its calls return kErrorKeyDeleted.
  refresh(s, root);
  const RootState& state = stateOf(s, root);
  if (state.readError) return state.readError;
  if (!state.tree.find(*path)) return kErrorFileNotFound;
  key.root_ = root;
  key.path_ = std::move(*path);
  key.open_ = true;
  return kErrorSuccess;
}

uint32_t RegistryKey::create(RegistryRoot root, std::string_view subKey, RegistryKey& key,
                             KeyDisposition* disposition) {
  key.close();
  auto path = splitKeyPath(subKey);
  if (!path) return kErrorBadPathname;
  bool created = false;
  // False for an existing key, so nothing is written.
  const uint32_t rc = mutate(root, [&](RegistryTree& tree, bool& changed) -> uint32_t {
    created = tree.create(*path);
    changed = created;
    return kErrorSuccess;
  });
  if (rc != kErrorSuccess) return rc;
  if (disposition) *disposition = created ? KeyDisposition::createdNew : KeyDisposition::openedExisting;
  key.root_ = root;
  key.path_ = std::move(*path);
  key.open_ = true;
  return kErrorSuccess;
}

uint32_t RegistryKey::queryValue(std::string_view name, uint32_t* type, void* data, uint32_t* size) const {
  if (!open_) return kErrorInvalidHandle;
  if (data && !size) return kErrorInvalidParameter;
  Store& s = store();
  std::lock_guard lock(s.mutex);
  refresh(s, root_);
  const RootState& state = stateOf(s, root_);
  if (state.readError) return state.readError;
  const RegistryValues* values = state.tree.find(path_);
  if (!values) return kErrorKeyDeleted;
  auto it = values->find(name);
  if (it == values->end()) return kErrorFileNotFound;
  const RegistryValue& value = it->second;
  if (type) *type = value.type;
  const auto needed = static_cast<uint32_t>(value.data.size());
  if (data) {
    // E.g. a 4-byte value with *size 2 sets *size to 4 and returns kErrorMoreData, leaving data
    // unwritten.
    if (*size < needed) {
      *size = needed;
      return kErrorMoreData;
    }
    std::memcpy(data, value.data.data(), needed);
  }
  if (size) *size = needed;
  return kErrorSuccess;
}

uint32_t RegistryKey::setValue(std::string_view name, uint32_t type, const void* data, uint32_t size) {
  if (!open_) return kErrorInvalidHandle;
  if (!data && size) return kErrorInvalidParameter;
  const NamedRegistryValue value{name, type, std::string_view(static_cast<const char*>(data), data ? size : 0)};
  return setValues(std::span(&value, 1));
}

uint32_t RegistryKey::setValues(std::span<const NamedRegistryValue> values) {
  if (!open_) return kErrorInvalidHandle;
  return mutate(root_, [&](RegistryTree& tree, bool& changed) -> uint32_t {
    // A key removed by another process gives kErrorKeyDeleted and writes nothing.
    RegistryValues* stored = tree.find(path_);
    if (!stored) return kErrorKeyDeleted;
    for (const NamedRegistryValue& v : values) {
      RegistryValue value{v.type, std::string(v.data)};
      // A repeated name ends with its last value; only a new name or a different type or bytes
      // sets changed.
      auto [it, inserted] = stored->try_emplace(std::string(v.name), value);
      if (inserted || !(it->second == value)) changed = true;
      it->second = std::move(value);
    }
    return kErrorSuccess;
  });
}

uint32_t RegistryKey::setDword(std::string_view name, uint32_t value) {
  // Little-endian whatever the host: 0x12345678 is stored as 78 56 34 12.
  const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
  return setValue(name, REG_DWORD, bytes, 4);
}

uint32_t RegistryKey::setString(std::string_view name, std::string_view text) {
  std::string data(text);
  // E.g. "ab" is stored as 3 bytes.
  data += '\0';
  return setValue(name, REG_SZ, data.data(), static_cast<uint32_t>(data.size()));
}

std::filesystem::path registryDirectory() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  return directoryLocked(s);
}

void reloadRegistry() {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  // The next call resolves the folder again and reads every file anew; the hook stays.
  s.resolved = false;
  s.roots = {};
}

void installRegistryWriteHook(RegistryWriteHook hook) {
  Store& s = store();
  std::lock_guard lock(s.mutex);
  // Replaces any earlier hook; an empty function turns it off, since persist tests it before
  // calling.
  s.hook = std::move(hook);
}

}  // namespace platform
