// Maps the programs' paths (code page 932, "\" separated, drive letters) onto the host file
// system.
//
// - "\" and "/" both separate parts, except a byte that is the trail byte of a double-byte
//   character ("ソ" is 83 5C). Runs of separators count as one.
// - "X:\..." starts at the mount point of drive X (drive_table.h); "X:rest" on the drive that
//   holds the current folder is relative to it, on any other drive relative to its root;
//   "\rest" starts at the root of the current folder's drive ("/" when no drive holds it);
//   anything else is relative to the current folder. "\\server" names are not supported.
// - "." and ".." are applied to the text before anything is looked up, and ".." never climbs
//   above a drive's root, as on the system the programs were written for.
// - Each part is looked up in its folder: first the exact bytes, then the part's UTF-8
//   spelling, then the folder's names in byte order, the first whose spelling (its CP932 form
//   when the name is UTF-8 that CP932 can hold, else its bytes) equals the part without regard
//   to case (cp932::compareNoCase) wins.
// - A part that does not exist is given its UTF-8 spelling, so files the programs create get
//   names a Linux user can read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/folder_index.h"
#include "platform/text/cp932.h"

namespace platform {

// Whether every byte of text is ASCII (a text without lead bytes, whose every byte is a
// character); eight bytes a step.
bool isAscii(std::string_view text);
// Offset of the last separator of path, or npos.
size_t lastPathSeparator(std::string_view path);
// The parts between separators (never an empty part).
std::vector<std::string_view> pathParts(std::string_view path);
// The offset just behind the character that starts at offset i (a lead byte with a following
// byte makes a pair, as cp932::nextChar does).
inline size_t nextCharOffset(std::string_view text, size_t i) {
  return i + 1 < text.size() && cp932::isLeadByte(static_cast<uint8_t>(text[i])) && text[i + 1] != 0 ? i + 2 : i + 1;
}

// The CP932 name the programs see for a name found on disk, and the name on disk for a name
// the programs create.
std::string cp932NameOf(std::string_view hostName);
std::string hostNameOf(std::string_view cp932Name);

enum class PathState {
  Found,            // every part exists
  LastPartMissing,  // the folder exists, the last part does not (error 2)
  ParentMissing,    // a folder on the way is missing or no folder (error 3)
  Invalid,          // no such drive, drive not ready, empty or unsupported path
};

struct ResolvedPath {
  PathState state = PathState::Invalid;
  // The host path: all of it when found; for a missing part, the found folders followed by the
  // UTF-8 spelling of the rest. Relative paths stay relative ("." for the current folder).
  std::string hostPath;
  // The last-error code that a failure with this state reports (0 when found).
  uint32_t error = 0;
  // The mode of what the path names, when the look-up saw it (the path as given named it and
  // it is no symbolic link); else unknown.
  std::optional<uint32_t> mode = std::nullopt;
  // The look-up saw a file (no folder, no symbolic link) where the path leads.
  bool file = false;
  // Found in a kept folder index: that index, whose descriptor opens the last part.
  FoundIn in;
};

ResolvedPath resolvePath(std::string_view path);
// The same into out, whose host path keeps its room: once it has grown, no allocation.
void resolvePath(std::string_view path, ResolvedPath& out);
// The host path of path spelled as given, with no look-up (no part's case or spelling is
// sought); none for a path that can name nothing or names the base folder itself. What opens
// there is what resolvePath finds when the name exists as given.
std::optional<std::string> asGivenHostPath(std::string_view path);
// The same into out; false (out unchanged) for none.
bool asGivenHostPath(std::string_view path, std::string& out);

// The programs' form of an absolute host path (a file dropped on a window): its drive's letter
// and the parts below the drive's mount point in their CP932 spelling, "\" separated. Empty when
// no drive holds it.
std::string programPathOf(std::string_view hostPath);

}  // namespace platform
