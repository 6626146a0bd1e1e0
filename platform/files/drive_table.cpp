#include "platform/files/drive_table.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/error/last_error.h"
#include "platform/files/host_calls.h"

namespace platform {

namespace {

// /proc/self/mounts writes space, tab, newline and backslash as \ooo.
std::string unescapeMountField(std::string_view field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size() &&
        std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
        std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

std::vector<std::string_view> splitWhitespace(std::string_view line) {
  std::vector<std::string_view> fields;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

bool isOptical(std::string_view fs) { return fs == "iso9660" || fs == "udf"; }

bool isRemote(std::string_view fs) {
  static constexpr std::array<std::string_view, 10> kRemote = {
      "nfs", "nfs4", "cifs", "smb3", "smbfs", "fuse.sshfs", "afs", "ceph", "glusterfs", "9p"};
  return std::find(kRemote.begin(), kRemote.end(), fs) != kRemote.end();
}

bool isRemovableMountPoint(std::string_view mp) {
  return mp.starts_with("/media/") || mp.starts_with("/run/media/");
}

struct Mount {
  std::string device, mountPoint, fileSystem;
};

// The optical drive names of /proc/sys/dev/cdrom/info ("drive name:  sr1  sr0"), by number.
std::vector<std::string> opticalDrives(std::string_view cdromInfo) {
  std::vector<std::string> names;
  for (std::string_view line : lines(cdromInfo)) {
    if (!line.starts_with("drive name:")) continue;
    auto fields = splitWhitespace(line.substr(11));
    for (auto f : fields) names.emplace_back(f);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
  });
  return names;
}

}  // namespace

void DriveTable::add(Drive drive) {
  drive.letter = static_cast<char>(std::toupper(static_cast<unsigned char>(drive.letter)));
  auto it = std::lower_bound(drives_.begin(), drives_.end(), drive.letter,
                             [](const Drive& d, char l) { return d.letter < l; });
  if (it != drives_.end() && it->letter == drive.letter) {
    *it = std::move(drive);
  } else {
    drives_.insert(it, std::move(drive));
  }
}

const Drive* DriveTable::find(char letter) const {
  letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  for (const Drive& d : drives_) {
    if (d.letter == letter) return &d;
  }
  return nullptr;
}

const Drive* DriveTable::driveOfHostPath(std::string_view hostPath) const {
  const Drive* best = nullptr;
  size_t bestLength = 0;
  for (const Drive& d : drives_) {
    std::string_view mp = d.mountPoint;
    if (mp.empty()) continue;
    while (mp.size() > 1 && mp.back() == '/') mp.remove_suffix(1);
    const bool holds = mp == "/" ? hostPath.starts_with('/')
                                 : hostPath.starts_with(mp) &&
                                       (hostPath.size() == mp.size() || hostPath[mp.size()] == '/');
    if (holds && (best == nullptr || mp.size() > bestLength)) {
      best = &d;
      bestLength = mp.size();
    }
  }
  return best;
}

DriveTable DriveTable::fromMountTable(std::string_view mountsText, std::string_view cdromInfo,
                                      const std::map<std::string, std::string>& labels) {
  // A later mount at the same point hides the earlier one; the order of first appearance stays.
  std::vector<Mount> mounts;
  for (std::string_view line : lines(mountsText)) {
    auto f = splitWhitespace(line);
    if (f.size() < 3) continue;
    Mount m{unescapeMountField(f[0]), unescapeMountField(f[1]), std::string(f[2])};
    auto same = std::find_if(mounts.begin(), mounts.end(),
                             [&](const Mount& o) { return o.mountPoint == m.mountPoint; });
    if (same != mounts.end()) {
      *same = std::move(m);
    } else {
      mounts.push_back(std::move(m));
    }
  }
  auto labelOf = [&](const std::string& device) {
    auto it = labels.find(device);
    return it == labels.end() ? std::string() : it->second;
  };

  DriveTable table;
  Drive root{'C', DriveType::Fixed, "/", "", "", ""};
  for (const Mount& m : mounts) {
    if (m.mountPoint == "/") {
      root.fileSystem = m.fileSystem;
      root.device = m.device;
      root.label = labelOf(m.device);
    }
  }
  table.add(root);

  char next = 'D';
  std::vector<const Mount*> used;
  auto take = [&](const Mount* m, Drive d) {
    if (next > 'Z') return;
    d.letter = next++;
    if (m != nullptr) {
      d.mountPoint = m->mountPoint;
      d.fileSystem = m->fileSystem;
      d.device = m->device;
      d.label = labelOf(m->device);
      used.push_back(m);
    }
    table.add(std::move(d));
  };
  auto isUsed = [&](const Mount& m) { return std::find(used.begin(), used.end(), &m) != used.end(); };

  for (const std::string& name : opticalDrives(cdromInfo)) {
    const std::string device = "/dev/" + name;
    const Mount* disc = nullptr;
    for (const Mount& m : mounts) {
      if (m.device == device && m.mountPoint != "/") disc = &m;
    }
    Drive d;
    d.type = DriveType::CdRom;
    d.device = device;
    take(disc, d);
  }
  auto pass = [&](DriveType type, auto&& wanted) {
    for (const Mount& m : mounts) {
      if (m.mountPoint != "/" && !isUsed(m) && wanted(m)) take(&m, Drive{0, type, "", "", "", ""});
    }
  };
  pass(DriveType::CdRom, [](const Mount& m) { return isOptical(m.fileSystem); });
  pass(DriveType::Removable, [](const Mount& m) {
    return !isRemote(m.fileSystem) && isRemovableMountPoint(m.mountPoint);
  });
  pass(DriveType::Remote, [](const Mount& m) { return isRemote(m.fileSystem); });
  return table;
}

namespace {

std::string readAll(int fd) {
  std::string text;
  if (lseek(fd, 0, SEEK_SET) < 0) return text;
  char buf[4096];
  for (;;) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  return text;
}

std::string readFile(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text = readAll(fd);
  close(fd);
  return text;
}

// /dev/disk/by-label names a label with \xNN escapes for unsafe bytes.
std::string unescapeLabel(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
      out += static_cast<char>(std::stoi(std::string(name.substr(i + 2, 2)), nullptr, 16));
      i += 3;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string realPath(const std::string& path) {
  char buf[PATH_MAX];
  return realpath(path.c_str(), buf) != nullptr ? std::string(buf) : path;
}

// Device -> label, under each device's own name and under the name it resolves to.
std::map<std::string, std::string> systemLabels(std::string_view mountsText) {
  std::map<std::string, std::string> byDevice;
  const std::string dir = "/dev/disk/by-label";
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return byDevice;
  std::map<std::string, std::string> byRealDevice;
  while (dirent* e = readdir(d)) {
    if (e->d_name[0] == '.') continue;
    byRealDevice[realPath(dir + "/" + e->d_name)] = unescapeLabel(e->d_name);
  }
  closedir(d);
  for (std::string_view line : lines(mountsText)) {
    auto f = splitWhitespace(line);
    if (f.empty()) continue;
    const std::string device = unescapeMountField(f[0]);
    if (!device.starts_with("/dev/")) continue;
    auto it = byRealDevice.find(realPath(device));
    if (it != byRealDevice.end()) byDevice[device] = it->second;
  }
  return byDevice;
}

class DriveState {
 public:
  static DriveState& instance() {
    static DriveState state;
    return state;
  }

  std::shared_ptr<const DriveTable> table() {
    std::lock_guard lock(mutex_);
    if (installed_) return installed_;
    if (!system_ || mountsChanged()) {
      const std::string mounts = mountsFd_ >= 0 ? readAll(mountsFd_) : std::string();
      system_ = std::make_shared<const DriveTable>(DriveTable::fromMountTable(
          mounts, readFile("/proc/sys/dev/cdrom/info"), systemLabels(mounts)));
    }
    return system_;
  }

  void install(std::optional<DriveTable> table) {
    std::lock_guard lock(mutex_);
    installed_ = table ? std::make_shared<const DriveTable>(std::move(*table)) : nullptr;
  }

 private:
  DriveState() : mountsFd_(open("/proc/self/mounts", O_RDONLY | O_CLOEXEC)) {}
  ~DriveState() {
    if (mountsFd_ >= 0) close(mountsFd_);
  }

  // The kernel flags a mount-table change to poll() with POLLPRI, once per change. Asked at
  // most every 100 ms: path look-ups come in bursts, discs do not.
  bool mountsChanged() {
    if (mountsFd_ < 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - lastPoll_ < std::chrono::milliseconds(100)) return false;
    lastPoll_ = now;
    pollfd p{mountsFd_, POLLPRI, 0};
    noteHostCall(HostCall::Other);
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR)) != 0;
  }

  std::mutex mutex_;
  int mountsFd_;
  std::chrono::steady_clock::time_point lastPoll_;
  std::shared_ptr<const DriveTable> system_;
  std::shared_ptr<const DriveTable> installed_;
};

// The letter of "X:" at the start of a root, or 0.
char rootLetter(std::string_view root) {
  if (root.size() < 2 || root[1] != ':' || !std::isalpha(static_cast<unsigned char>(root[0]))) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(root[0])));
}

}  // namespace

std::shared_ptr<const DriveTable> currentDriveTable() { return DriveState::instance().table(); }

void installDriveTable(std::optional<DriveTable> table) { DriveState::instance().install(std::move(table)); }

DriveType driveType(std::string_view root) {
  const char letter = rootLetter(root);
  if (letter == 0) return DriveType::NoRootDir;
  auto table = DriveState::instance().table();
  const Drive* d = table->find(letter);
  return d == nullptr ? DriveType::NoRootDir : d->type;
}

std::optional<VolumeInformation> volumeInformation(std::string_view root) {
  const char letter = rootLetter(root);
  auto table = DriveState::instance().table();
  const Drive* d = letter == 0 ? nullptr : table->find(letter);
  if (d == nullptr) {
    setLastError(kErrorPathNotFound);
    return std::nullopt;
  }
  struct stat st;
  // The root is always there; any other mount point may have gone with its medium.
  if (d->mountPoint.empty() ||
      (d->mountPoint != "/" && (noteHostCall(HostCall::Status), stat(d->mountPoint.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)))) {
    setLastError(kErrorNotReady);
    return std::nullopt;
  }
  return VolumeInformation{d->label, d->fileSystem};
}

}  // namespace platform
