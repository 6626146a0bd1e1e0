// What the programs ask of a path besides its contents: attributes, times, folders, the
// current folder. Paths are code page 932 and go through the path mapping (path_mapping.h).
// Every call sets the platform last error on failure.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

struct FoundIn;

// Attribute bits, with the system's values (callers mask them as numbers).
constexpr uint32_t kAttributeReadOnly = 0x01;
constexpr uint32_t kAttributeHidden = 0x02;
constexpr uint32_t kAttributeDirectory = 0x10;
constexpr uint32_t kAttributeArchive = 0x20;
constexpr uint32_t kAttributeNormal = 0x80;
constexpr uint32_t kInvalidAttributes = 0xFFFFFFFF;

// Attributes from a host file's status: read-only when the owner may not write (the write bits
// are off); hidden for names that start with "."; directory for folders; archive for every
// other file (a freshly written file carries it on the system the programs were written for),
// normal only when nothing else is set.
uint32_t attributesFromStatus(mode_t mode, std::string_view hostName);

// kInvalidAttributes when the path does not exist.
uint32_t fileAttributes(std::string_view path);
// The same, and the host path of what exists into hostPath (File::openHost opens it).
uint32_t fileAttributes(std::string_view path, std::string& hostPath);
// Whether the path names something, as fileAttributes says, and its host path into hostPath;
// without asking for the attributes when the look-up saw a file. With in, also where a file
// was found (File::openHost opens it by that), else in is let go.
bool exists(std::string_view path, std::string& hostPath, FoundIn* in = nullptr);
// Only the read-only bit has an effect: set, it clears every write bit; cleared, it gives the
// owner the write bit. Hidden, archive and normal cannot be stored here and are ignored.
bool setFileAttributes(std::string_view path, uint32_t attributes);

// Puts the file from in the place of the file to (which need not exist) in one step, so a
// reader sees the old file or the new one and never a part of either; then, with flush, asks
// the system to put the folder's change on the disk. from must be in the folder of to. False
// (nothing changed) when from is missing or either name is a folder.
bool replaceFile(std::string_view from, std::string_view to, bool flush = true);
// Puts the changes to a folder's names (files made, renamed, removed) on the disk.
bool flushFolder(std::string_view path);
// Deletes a file (not a folder).
bool deleteFile(std::string_view path);

// Creates one folder; fails with 183 when the name exists and 3 when its parent is missing.
bool createDirectory(std::string_view path);

// The current folder as the programs see it: "C:\home\user\game" (the drive whose mount point
// holds it, the rest in CP932 spelling); "C:\" for a drive's root; "\..." when no drive holds it.
std::string currentDirectory();
// An absolute host path in the same form as currentDirectory gives.
std::string programPath(std::string_view hostPath);
bool setCurrentDirectory(std::string_view path);

// Identity of the file a path names, to tell whether two paths are the same file.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId&) const = default;
};
std::optional<FileId> fileId(std::string_view path);

}  // namespace platform
