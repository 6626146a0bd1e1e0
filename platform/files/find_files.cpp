#include "platform/files/find_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/error/last_error.h"
#include "platform/files/directory_listing.h"
#include "platform/files/file_info.h"
#include "platform/files/path_mapping.h"
#include "platform/text/cp932.h"
#include "platform/files/host_calls.h"

namespace platform {

namespace {

bool sameChar(std::string_view a, std::string_view b) { return cp932::compareNoCase(a, b) == 0; }

// Characters of a text as byte ranges.
std::vector<std::string_view> chars(std::string_view text) {
  std::vector<std::string_view> out;
  for (size_t i = 0; i < text.size();) {
    const size_t next = nextCharOffset(text, i);
    out.push_back(text.substr(i, next - i));
    i = next;
  }
  return out;
}

// Greedy match with one backtrack point per "*": linear in practice, never exponential.
bool match(const std::vector<std::string_view>& p, const std::vector<std::string_view>& n) {
  size_t pi = 0, ni = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size() && p[pi] == "*") {
      starP = pi++;
      starN = ni;
    } else if (pi < p.size() && (p[pi] == "?" || sameChar(p[pi], n[ni]))) {
      ++pi;
      ++ni;
    } else if (starP != std::string_view::npos) {
      pi = starP + 1;
      ni = ++starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == "*") ++pi;
  return pi == p.size();
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  const auto p = chars(pattern);
  if (match(p, chars(name))) return true;
  return name.find('.') == std::string_view::npos && match(p, chars(std::string(name) + "."));
}

std::vector<FoundFile> findFiles(std::string_view pattern) {
  pattern = pattern.substr(0, std::min(pattern.size(), pattern.find('\0')));
  const size_t sep = lastPathSeparator(pattern);
  const std::string_view folder = sep == std::string_view::npos ? std::string_view() : pattern.substr(0, sep + 1);
  const std::string_view last = sep == std::string_view::npos ? pattern : pattern.substr(sep + 1);

  std::string hostFolder = ".";
  if (!folder.empty()) {
    ResolvedPath r = resolvePath(folder);
    if (r.state != PathState::Found) {
      setLastError(kErrorPathNotFound);
      return {};
    }
    hostFolder = r.hostPath;
  }
  std::vector<FoundFile> found;
  const auto names = listDirectory(hostFolder);
  if (!names) {
    setLastError(kErrorPathNotFound);
    return {};
  }
  for (const std::string& hostName : *names) {
    std::string name = cp932NameOf(hostName);
    if (!matchesWildcard(last, name)) {
      if (name == hostName || !matchesWildcard(last, hostName)) continue;
      name = std::string(hostName);
    }
    FoundFile f;
    f.hostPath = hostFolder == "." ? hostName : hostFolder + "/" + hostName;
    struct statx st;
    noteHostCall(HostCall::Status);
    if (statx(AT_FDCWD, f.hostPath.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) continue;  // vanished
    f.name = std::move(name);
    f.attributes = attributesFromStatus(st.stx_mode, hostName);
    f.size = st.stx_size;
    f.times = fileTimesOf(st);
    found.push_back(std::move(f));
  }
  std::sort(found.begin(), found.end(), [](const FoundFile& a, const FoundFile& b) {
    const int c = cp932::compareNoCase(a.name, b.name);
    if (c != 0) return c < 0;
    if (a.name != b.name) return a.name < b.name;
    return a.hostPath < b.hostPath;
  });
  if (found.empty()) setLastError(kErrorFileNotFound);
  return found;
}

}  // namespace platform
