// Wildcard search in one folder.
//
// The pattern's last part is matched against each name of its folder, without regard to case
// (cp932::compareNoCase per character): "*" matches any run of characters, "?" exactly one (a
// double-byte character counts as one), and a name without a dot is also tried with a dot
// appended, so "bg01.*" and "*.*" match "bg01" as they do on the system the programs were
// written for. A name matches by its CP932 spelling (path_mapping.h) or by its bytes.
// Wildcards in folder parts are not supported. "." and ".." are never listed.
//
// A pattern whose last part starts with characters other than "*" and "?" (the "bg01.*" of a
// picture) finds its matches by a binary search in the folder's index (folder_index.h), so it
// costs the same whatever the folder holds.
//
// Order: by cp932::compareNoCase of the CP932 names, names equal under it by their bytes, so
// "a.pak", "B.pak", "b.pak", "c.pak" come in that order whatever the host folder's order is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/file_time.h"
#include "platform/files/folder_index.h"

namespace platform {

struct FoundFile {
  std::string name;      // CP932 spelling
  std::string hostPath;  // for the platform's own use
  uint32_t attributes = 0;
  uint64_t size = 0;
  FileTimes times;
};

bool matchesWildcard(std::string_view pattern, std::string_view name);

// The matches of a pattern such as "CG\bg01.*"; when none, an empty list with last error 2
// (no match) or 3 (no such folder).
std::vector<FoundFile> findFiles(std::string_view pattern);

struct FoundName {
  std::string name;      // CP932 spelling
  std::string hostPath;  // for the platform's own use
  bool spelledAsOnDisk = false;  // the name is the host name's own bytes
  size_t folderLength = 0;       // the pattern's folder part, through its last separator
  FoundIn in;  // the folder's index, which File::openHost opens it by (let go once it is open)
};

// The first match of findFiles(pattern) that is no folder, found without asking the system
// about the matches before it; none with last error 2 (no such file) or 3 (no such folder).
std::optional<FoundName> findFirstFile(std::string_view pattern);
// The same into out, whose texts keep their room: once they have grown, no allocation. false
// when none (out's host path then undefined).
bool findFirstFile(std::string_view pattern, FoundName& out);

}  // namespace platform
