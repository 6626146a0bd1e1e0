/*
 * Answers questions about paths and changes them through the path mapping. Each call resolves its
 * program path with resolvePath, returns the look-up's error when that fails, and otherwise acts
 * on the host path with plain system calls, setting the last error from errno when they fail.
 * Attributes come from the mode bits and the name. programPath turns a host path back into the
 * drive-letter form the programs use.
 */
#include "platform/files/file_info.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/error/last_error.h"
#include "platform/files/drive_table.h"
#include "platform/files/path_mapping.h"
#include "platform/files/thread_scratch.h"
#include "platform/files/folder_index.h"
#include "platform/files/host_calls.h"

namespace platform {

namespace {

// The host path of an existing name, or nullopt with the last error set.
std::optional<std::string> existing(std::string_view path) {
  ResolvedPath r = resolvePath(path);
  if (r.state != PathState::Found) {
    setLastError(r.error);
    return std::nullopt;
  }
  return std::move(r.hostPath);
}

// Flushes the folder that holds a host file; failures are left unreported.
void flushHostFolder(const std::string& hostPath) {
  const size_t slash = hostPath.rfind('/');
  // "save.dat" gives ".", "/save.dat" gives "/", and "/g/s/save.dat" gives "/g/s".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : hostPath.substr(0, slash);
  const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    noteHostCall(HostCall::Sync);
    fsync(dir);
    close(dir);
  }
}

std::string_view baseName(std::string_view hostPath) {
  const size_t slash = hostPath.rfind('/');
  return slash == std::string_view::npos ? hostPath : hostPath.substr(slash + 1);
}

}  // namespace

uint32_t attributesFromStatus(mode_t mode, std::string_view hostName) {
  uint32_t a = 0;
  if ((mode & S_IWUSR) == 0) a |= kAttributeReadOnly;
  // ".profile" is hidden; "." and ".." are not.
  if (hostName.size() > 1 && hostName[0] == '.' && hostName != "..") a |= kAttributeHidden;
  a |= S_ISDIR(mode) ? kAttributeDirectory : kAttributeArchive;
  return a == 0 ? kAttributeNormal : a;
}

namespace {

uint32_t attributesOf(ResolvedPath r, std::string& hostPath) {
  if (r.state != PathState::Found) {
    setLastError(r.error);
    return kInvalidAttributes;
  }
  // The look-up's own status serves when it saw the file itself, not a link to it.
  mode_t mode = r.mode.value_or(0);
  // Without a mode from the look-up, stat follows any link to its target, so the attributes are
  // the target's.
  if (!r.mode) {
    struct stat st;
    noteHostCall(HostCall::Status);
    if (stat(r.hostPath.c_str(), &st) != 0) {
      setLastError(errorFromErrno(errno));
      return kInvalidAttributes;
    }
    mode = st.st_mode;
  }
  hostPath = std::move(r.hostPath);
  return attributesFromStatus(mode, baseName(hostPath));
}

}  // namespace

uint32_t fileAttributes(std::string_view path, std::string& hostPath) {
  return attributesOf(resolvePath(path), hostPath);
}

bool exists(std::string_view path, std::string& hostPath, FoundIn* in) {
  struct ResolvedTag;
  ThreadScratch<ResolvedPath, ResolvedTag> r;
  resolvePath(path, *r);
  FoundIn found = std::move(r->in);  // the scratch keeps no index alive
  r->in.reset();
  if (in != nullptr) in->reset();
  // A file the look-up saw needs no attribute call; anything else goes through attributesOf, which
  // counts a folder as existing too.
  if (r->state == PathState::Found && r->file) {
    hostPath.assign(r->hostPath);  // into the room hostPath has
    if (in != nullptr) *in = std::move(found);
    return true;
  }
  return attributesOf(*r, hostPath) != kInvalidAttributes;
}

uint32_t fileAttributes(std::string_view path) {
  std::string hostPath;
  return fileAttributes(path, hostPath);
}

bool setFileAttributes(std::string_view path, uint32_t attributes) {
  auto host = existing(path);
  if (!host) return false;
  struct stat st;
  noteHostCall(HostCall::Status);
  if (stat(host->c_str(), &st) != 0) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  mode_t mode = st.st_mode & 07777;
  // 0644 with read-only set becomes 0444, and 0444 with it cleared becomes 0644; group and other
  // write bits are cleared but never set, and chmod runs only when the mode changes.
  mode = (attributes & kAttributeReadOnly) != 0 ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (mode != (st.st_mode & 07777) && (noteHostCall(HostCall::Other), chmod(host->c_str(), mode) != 0)) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  return true;
}

bool createDirectory(std::string_view path) {
  ResolvedPath r = resolvePath(path);
  // An existing name fails with kErrorAlreadyExists; any other failed look-up, such as a missing
  // parent, passes on the look-up's error.
  if (r.state == PathState::Found) {
    setLastError(kErrorAlreadyExists);
    return false;
  }
  if (r.state != PathState::LastPartMissing) {
    setLastError(r.error);
    return false;
  }
  noteHostCall(HostCall::Other);
  // The process umask narrows 0777.
  if (mkdir(r.hostPath.c_str(), 0777) != 0) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  return true;
}

bool replaceFile(std::string_view from, std::string_view to, bool flush) {
  auto source = existing(from);
  if (!source) return false;
  ResolvedPath target = resolvePath(to);
  if (target.state != PathState::Found && target.state != PathState::LastPartMissing) {
    setLastError(target.error);
    return false;
  }
  struct stat st;
  // The target is stat'ed only to check for a folder, so a missing target passes.
  if (stat(source->c_str(), &st) != 0 || S_ISDIR(st.st_mode) ||
      (stat(target.hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
    setLastError(kErrorAccessDenied);
    return false;
  }
  // rename replaces an existing target in one step, which is what lets readers see either the old
  // file or the new one.
  if (rename(source->c_str(), target.hostPath.c_str()) != 0) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  // The new file is in place either way; the flush makes the change survive a power cut.
  if (flush) flushHostFolder(target.hostPath);
  return true;
}

bool flushFolder(std::string_view path) {
  auto host = existing(path);
  if (!host) return false;
  const int dir = open(host->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    setLastErrorFromErrno();
    return false;
  }
  noteHostCall(HostCall::Sync);
  const bool flushed = fsync(dir) == 0;
  if (!flushed) setLastErrorFromErrno();
  close(dir);
  return flushed;
}

bool deleteFile(std::string_view path) {
  auto host = existing(path);
  if (!host) return false;
  struct stat st;
  // A failed stat does not stop the delete; unlink then reports its own error.
  if (stat(host->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    setLastError(kErrorAccessDenied);
    return false;
  }
  if (unlink(host->c_str()) != 0) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  return true;
}

std::string currentDirectory() {
  char buf[PATH_MAX];
  noteHostCall(HostCall::Other);
  if (getcwd(buf, sizeof buf) == nullptr) {
    setLastError(errorFromErrno(errno));
    return {};
  }
  // A failed getcwd gives an empty string with the last error set.
  return programPath(buf);
}

std::string programPath(std::string_view host) {
  const auto table = currentDriveTable();
  const Drive* drive = table->driveOfHostPath(host);
  std::string out;
  std::string_view rest = host;
  if (drive != nullptr) {
    out += drive->letter;
    out += ':';
    // Trailing slashes are trimmed so "/mnt/d/" and "/mnt/d" cut the same prefix; a mount at "/"
    // cuts nothing, so the leading slash becomes the first separator.
    std::string_view mp = drive->mountPoint;
    while (mp.size() > 1 && mp.back() == '/') mp.remove_suffix(1);
    rest.remove_prefix(mp == "/" ? 0 : mp.size());
  }
  // Host names split at "/" only: a "\" inside a Linux name is part of the name.
  size_t start = 0;
  while (start < rest.size()) {
    size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) {
      out += '\\';
      out += cp932NameOf(rest.substr(start, end - start));
    }
    start = end + 1;
  }
  // A drive root leaves "C:" and host "/" with no drive leaves "", and both end as a root: "C:\"
  // and "\".
  if (out.empty() || out.back() == ':') out += '\\';
  return out;
}

bool setCurrentDirectory(std::string_view path) {
  auto host = existing(path);
  if (!host) return false;
  if (chdir(host->c_str()) != 0) {
    setLastError(errorFromErrno(errno));
    return false;
  }
  forgetFolderIndexes();  // kept by the paths they were asked for
  return true;
}

std::optional<FileId> fileId(std::string_view path) {
  auto host = existing(path);
  if (!host) return std::nullopt;
  struct stat st;
  noteHostCall(HostCall::Status);
  if (stat(host->c_str(), &st) != 0) {
    setLastError(errorFromErrno(errno));
    return std::nullopt;
  }
  return FileId{st.st_dev, st.st_ino};
}

}  // namespace platform
