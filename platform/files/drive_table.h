// Drive letters over the host's mounts.
//
// The system table is built from /proc/self/mounts (re-read whenever the kernel reports that
// the mounts changed) and /proc/sys/dev/cdrom/info:
//   C:  "/" (fixed)
//   D:… one letter per optical drive the kernel knows (sr0, sr1, ... in that order), with the
//       mount point of the disc in it, or none while the drive is empty (not ready); then
//       other optical mounts (iso9660, udf: loop-mounted images) in mount-table order;
//       then removable media (mounts under /media/ and /run/media/), then network file
//       systems (nfs, cifs, sshfs, ...), each in mount-table order, until Z.
// Volume labels come from /dev/disk/by-label. Tests install a table of their own.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The drive types of the programs' drive scan, with the system's numbers.
enum class DriveType : uint32_t {
  Unknown = 0,
  NoRootDir = 1,  // no such drive
  Removable = 2,
  Fixed = 3,
  Remote = 4,
  CdRom = 5,
};

struct Drive {
  char letter = 0;         // 'A'..'Z'
  DriveType type = DriveType::Unknown;
  std::string mountPoint;  // host folder; empty while no medium is in the drive
  std::string fileSystem;  // "iso9660", "ext4", ...
  std::string device;      // "/dev/sr0", ...
  std::string label;       // volume label, empty when unknown
};

class DriveTable {
 public:
  // Adds a drive, replacing one with the same letter. Letters are kept upper case.
  void add(Drive drive);
  const Drive* find(char letter) const;
  const std::vector<Drive>& drives() const { return drives_; }
  // The drive whose mount point holds the host path (the deepest such mount point), or null.
  // An absolute host path is expected.
  const Drive* driveOfHostPath(std::string_view hostPath) const;

  // The table for these texts in the formats of /proc/self/mounts and
  // /proc/sys/dev/cdrom/info; labels maps a device to its volume label.
  static DriveTable fromMountTable(std::string_view mounts, std::string_view cdromInfo = {},
                                   const std::map<std::string, std::string>& labels = {});

 private:
  std::vector<Drive> drives_;  // sorted by letter
};

// The table in force: the installed one, else the system's.
std::shared_ptr<const DriveTable> currentDriveTable();
// Installs a table (tests); nullopt goes back to the system's.
void installDriveTable(std::optional<DriveTable> table);

// The type of the drive of a root such as "D:\" (NoRootDir when there is no such drive).
DriveType driveType(std::string_view root);

struct VolumeInformation {
  std::string label;
  std::string fileSystem;
};
// The volume of a root such as "D:\"; nullopt with last error 3 for no such drive and 21
// (not ready) when no medium is mounted.
std::optional<VolumeInformation> volumeInformation(std::string_view root);

}  // namespace platform
