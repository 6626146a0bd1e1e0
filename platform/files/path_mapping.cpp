#include "platform/files/path_mapping.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <optional>

#include "platform/error/last_error.h"
#include "platform/files/folder_index.h"
#include "platform/files/drive_table.h"
#include "platform/text/cp932.h"
#include "platform/files/host_calls.h"
#include "platform/files/thread_scratch.h"

namespace platform {

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// Appends part to a host path as join does, in place.
void appendPart(std::string& host, std::string_view part) {
  if (!host.empty() && host.back() != '/') host += '/';
  host += part;
}

std::string join(const std::string& base, std::string_view part) {
  std::string out;
  out.reserve(base.size() + 1 + part.size());
  out = base;
  appendPart(out, part);
  return out;
}

bool nameExists(const std::string& path) {
  struct stat st;
  noteHostCall(HostCall::Status);
  return lstat(path.c_str(), &st) == 0;
}

std::optional<std::string> currentHostFolder() {
  char buf[PATH_MAX];
  noteHostCall(HostCall::Other);
  if (getcwd(buf, sizeof buf) == nullptr) return std::nullopt;
  return std::string(buf);
}

// The name in an index that stands for part: exact bytes, its UTF-8 spelling, then the first
// name in byte order that equals it without regard to case.
std::optional<FolderIndex::Name> findInIndex(const FolderIndex& index, std::string_view part) {
  if (auto found = index.find(part)) return found;
  if (!isAscii(part)) {  // an ASCII name is its own UTF-8 spelling
    if (auto found = index.find(hostNameOf(part))) return found;
  }
  return index.findNoCase(part);
}

// The name in folder that stands for part, in the order of findInIndex; the first two are
// looked up by name (the exact bytes unless already known to be missing), and the folder is
// listed only when neither is there.
std::optional<std::string> findPart(const std::string& folder, std::string_view part, bool exactKnownMissing) {
  if (!exactKnownMissing && nameExists(join(folder, part))) return std::string(part);
  const std::string utf8 = hostNameOf(part);
  if (utf8 != part && nameExists(join(folder, utf8))) return utf8;
  const auto index = folderIndex(folder);
  if (!index) return std::nullopt;
  if (const auto found = index->findNoCase(part)) return std::string(found->host);
  return std::nullopt;
}

// The host path of the missing part at i, where host holds the found folders before it: the
// UTF-8 spelling of the rest.
std::string withMissingRest(std::string host, const std::vector<std::string_view>& parts, size_t i) {
  for (size_t j = i; j < parts.size(); ++j) appendPart(host, hostNameOf(parts[j]));
  return host;
}

// The path looked up in the kept indexes of its folders, when the kernel vouches for each of
// them (no status call at all), into out; false (out's host path then undefined) when one is
// not kept, or the path climbs with "..".
bool resolveInWatchedIndexes(const std::string& base, const std::vector<std::string_view>& parts, ResolvedPath& out) {
  std::string& host = out.hostPath;
  host.assign(base);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (parts[i] == "..") return false;
    auto index = watchedFolderIndex(host, i == 0);
    if (!index) return false;
    const std::optional<FolderIndex::Name> name = findInIndex(*index, parts[i]);
    if (!name) {
      // The folder is known to be there: its index is kept.
      const bool last = i + 1 == parts.size();
      out.state = last ? PathState::LastPartMissing : PathState::ParentMissing;
      host = withMissingRest(std::move(host), parts, i);
      out.error = last ? kErrorFileNotFound : kErrorPathNotFound;
      return true;
    }
    appendPart(host, name->host);
    if (i + 1 == parts.size()) {
      out.state = PathState::Found;
      out.error = 0;
      out.file = name->kind == FolderIndex::Kind::File;
      out.in.nameAt = host.size() - name->host.size();
      out.in.file = out.file;
      out.in.folder = std::move(index);
      return true;
    }
  }
  return false;
}

void fail(ResolvedPath& out, PathState state, uint32_t error) {
  out.state = state;
  out.error = error;
}

}  // namespace

bool isAscii(std::string_view text) {
  size_t i = 0;
  uint64_t high = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t word;
    std::memcpy(&word, text.data() + i, 8);
    high |= word;
  }
  for (; i < text.size(); ++i) high |= static_cast<uint8_t>(text[i]);
  return (high & 0x8080808080808080u) == 0;
}

size_t lastPathSeparator(std::string_view path) {
  const size_t n = path.size();
  // An ASCII path, the common case, has no trail bytes: its last separator is found from the
  // end.
  if (isAscii(path)) {
    for (size_t j = n; j > 0; --j) {
      if (path[j - 1] == '\\' || path[j - 1] == '/') return j - 1;
    }
    return std::string_view::npos;
  }
  size_t last = std::string_view::npos;
  for (size_t i = 0; i < n;) {
    const auto c = static_cast<uint8_t>(path[i]);
    if (c == '\\' || c == '/') last = i;
    i += cp932::isLeadByte(c) && i + 1 < n && path[i + 1] != 0 ? 2 : 1;
  }
  return last;
}

namespace {

// Calls f with each part between separators (never an empty part), in order.
template <typename F>
void forEachPathPart(std::string_view path, F&& f) {
  size_t start = 0;
  const size_t n = path.size();
  for (size_t i = 0; i < n;) {
    const auto c = static_cast<uint8_t>(path[i]);
    if (c == '\\' || c == '/') {
      if (i > start) f(path.substr(start, i - start));
      start = i + 1;
    }
    i = c < 0x80 ? i + 1 : nextCharOffset(path, i);
  }
  if (n > start) f(path.substr(start));
}

}  // namespace

std::vector<std::string_view> pathParts(std::string_view path) {
  std::vector<std::string_view> parts;
  forEachPathPart(path, [&](std::string_view part) { parts.push_back(part); });
  return parts;
}

std::string cp932NameOf(std::string_view hostName) {
  if (isAscii(hostName)) return std::string(hostName);
  if (auto spelled = cp932::tryFromUtf8(hostName)) return *spelled;
  return std::string(hostName);
}

std::string hostNameOf(std::string_view cp932Name) {
  if (isAscii(cp932Name)) return std::string(cp932Name);
  return cp932::toUtf8(cp932Name);
}

namespace {

// The folder a path's parts start from and its parts, "." and ".." taken on the text; or the
// failure of a path that can name nothing.
struct PreparedPath {
  std::string base;
  std::vector<std::string_view> parts;
  PathState failure = PathState::Found;  // Found: none
  uint32_t error = 0;
};

// Fills prepared (whatever it held before) from path.
void preparePath(std::string_view path, PreparedPath& prepared) {
  prepared.base.clear();
  prepared.parts.clear();
  prepared.failure = PathState::Found;
  prepared.error = 0;
  auto failed = [&](PathState state, uint32_t error) {
    prepared.failure = state;
    prepared.error = error;
  };
  path = path.substr(0, std::min(path.size(), path.find('\0')));
  if (path.empty()) return failed(PathState::Invalid, kErrorPathNotFound);
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    return failed(PathState::Invalid, kErrorPathNotFound);  // network names
  }

  // The folder the parts start from, and whether ".." may climb above it.
  bool rooted = false;
  std::string_view rest = path;
  const bool hasDrive = path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
  if (hasDrive || isSeparator(path[0])) {
    const auto table = currentDriveTable();
    // The current folder's drive, needed only for "\rest" and "X:rest".
    auto cwdDrive = [&]() -> const Drive* {
      const auto cwd = currentHostFolder();
      return cwd ? table->driveOfHostPath(*cwd) : nullptr;
    };
    if (hasDrive) {
      const Drive* drive = table->find(path[0]);
      if (drive == nullptr) return failed(PathState::Invalid, kErrorPathNotFound);
      if (drive->mountPoint.empty()) return failed(PathState::Invalid, kErrorNotReady);
      rest = path.substr(2);
      if (!rest.empty() && !isSeparator(rest[0]) && drive == cwdDrive()) {
        prepared.base = "";  // drive-relative on the current drive: the current folder
      } else {
        prepared.base = drive->mountPoint;
        rooted = true;
      }
    } else {
      const Drive* drive = cwdDrive();
      prepared.base = drive != nullptr ? drive->mountPoint : std::string("/");
      rooted = true;
    }
  }

  // "." and ".." first, on the text.
  forEachPathPart(rest, [&](std::string_view part) {
    if (part == ".") return;
    if (part == "..") {
      if (!prepared.parts.empty() && prepared.parts.back() != "..") {
        prepared.parts.pop_back();
      } else if (!rooted) {
        prepared.parts.push_back(part);
      }
      return;
    }
    prepared.parts.push_back(part);
  });
}

struct PreparedTag;

}  // namespace

ResolvedPath resolvePath(std::string_view path) {
  ResolvedPath r;
  resolvePath(path, r);
  return r;
}

void resolvePath(std::string_view path, ResolvedPath& out) {
  out.state = PathState::Invalid;
  out.hostPath.clear();
  out.error = 0;
  out.mode = std::nullopt;
  out.file = false;
  out.in.reset();
  ThreadScratch<PreparedPath, PreparedTag> scratch;
  PreparedPath& prepared = *scratch;
  preparePath(path, prepared);
  if (prepared.failure != PathState::Found) return fail(out, prepared.failure, prepared.error);
  const std::string& base = prepared.base;
  const std::vector<std::string_view>& parts = prepared.parts;
  if (parts.empty()) {
    out.hostPath.assign(base.empty() ? "." : base);
    if (!nameExists(out.hostPath)) return fail(out, PathState::ParentMissing, kErrorPathNotFound);
    out.state = PathState::Found;
    return;
  }

  // Folders whose names are kept and vouched for answer without a status call.
  if (resolveInWatchedIndexes(base, parts, out)) return;
  // The whole path as given is the common case: one look-up.
  std::string& exact = out.hostPath;
  exact.assign(base);
  for (std::string_view part : parts) appendPart(exact, part);
  struct stat seen;
  noteHostCall(HostCall::Status);
  if (lstat(exact.c_str(), &seen) == 0) {
    out.state = PathState::Found;
    if (!S_ISLNK(seen.st_mode)) out.mode = static_cast<uint32_t>(seen.st_mode);
    out.file = S_ISREG(seen.st_mode);
    return;
  }

  std::string host = base;
  bool exactSoFar = true;  // every part so far was found by its own bytes
  for (size_t i = 0; i < parts.size(); ++i) {
    std::optional<std::string> name;
    if (parts[i] == "..") {
      name = "..";
    } else {
      // The whole path failed its look-up: when all before was exact, so is this last part.
      name = findPart(host, parts[i], exactSoFar && i + 1 == parts.size());
      exactSoFar = exactSoFar && name == parts[i];
    }
    if (!name) {
      const bool last = i + 1 == parts.size();
      host = withMissingRest(std::move(host), parts, i);
      bool folderOk = false;
      if (last) {
        struct stat st;
        const std::string folder = host.substr(0, host.size() - hostNameOf(parts[i]).size());
        folderOk =
            folder.empty() || (noteHostCall(HostCall::Status), stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
      }
      out.hostPath = std::move(host);
      if (folderOk) return fail(out, PathState::LastPartMissing, kErrorFileNotFound);
      return fail(out, PathState::ParentMissing, kErrorPathNotFound);
    }
    appendPart(host, *name);
  }
  out.hostPath = std::move(host);
  out.state = PathState::Found;
}

std::optional<std::string> asGivenHostPath(std::string_view path) {
  std::string exact;
  if (!asGivenHostPath(path, exact)) return std::nullopt;
  return exact;
}

bool asGivenHostPath(std::string_view path, std::string& out) {
  path = path.substr(0, std::min(path.size(), path.find('\0')));
  // A relative ASCII path without a ".", the common case: no part is "." or "..", so its parts
  // are joined in place, with no list of them and no drive table.
  if (!path.empty() && !isSeparator(path[0]) && !(path.size() >= 2 && path[1] == ':')) {
    out.assign(path);
    size_t w = 0;
    bool plain = true;
    for (size_t r = 0; r < out.size(); ++r) {
      char c = out[r];
      if (static_cast<unsigned char>(c) >= 0x80 || c == '.') {
        plain = false;
        break;
      }
      if (isSeparator(c)) {
        if (out[w - 1] == '/') continue;  // w > 0: the first byte is no separator
        c = '/';
      }
      out[w++] = c;
    }
    if (plain) {
      if (out[w - 1] == '/') --w;
      out.resize(w);
      return true;
    }
  }
  ThreadScratch<PreparedPath, PreparedTag> scratch;
  PreparedPath& prepared = *scratch;
  preparePath(path, prepared);
  if (prepared.failure != PathState::Found || prepared.parts.empty()) return false;
  out.assign(prepared.base);
  for (std::string_view part : prepared.parts) appendPart(out, part);
  return true;
}

std::string programPathOf(std::string_view hostPath) {
  std::shared_ptr<const DriveTable> table = currentDriveTable();
  const Drive* drive = table ? table->driveOfHostPath(hostPath) : nullptr;
  if (!drive) return {};
  std::string_view mount = drive->mountPoint;
  while (mount.size() > 1 && mount.back() == '/') mount.remove_suffix(1);
  std::string_view rest = hostPath.substr(mount == "/" ? 0 : mount.size());
  std::string out{drive->letter, ':'};
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && rest[i] == '/') ++i;
    const size_t end = std::min(rest.find('/', i), rest.size());
    if (end > i) out += '\\' + cp932NameOf(rest.substr(i, end - i));
    i = end;
  }
  if (out.size() == 2) out += '\\';
  return out;
}

}  // namespace platform
