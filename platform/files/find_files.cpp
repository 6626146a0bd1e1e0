#include "platform/files/find_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "platform/error/last_error.h"
#include "platform/files/file_info.h"
#include "platform/files/folder_index.h"
#include "platform/files/host_calls.h"
#include "platform/files/path_mapping.h"
#include "platform/files/thread_scratch.h"
#include "platform/text/cp932.h"

namespace platform {

namespace {

bool isChar(std::string_view text, size_t i, size_t next, char c) { return next == i + 1 && text[i] == c; }

unsigned char foldAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Two characters (one or two bytes each) alike without regard to case; ASCII pairs, the common
// case, without the general comparison.
bool sameCharNoCase(std::string_view a, std::string_view b) {
  if (a.size() == 1 && b.size() == 1) {
    const unsigned char x = static_cast<unsigned char>(a[0]), y = static_cast<unsigned char>(b[0]);
    if (x < 0x80 && y < 0x80) return foldAscii(x) == foldAscii(y);
  }
  return cp932::compareNoCase(a, b) == 0;
}

// Greedy match with one backtrack point per "*": linear in practice, never exponential. Walks
// both texts character by character where they lie.
bool match(std::string_view p, std::string_view n) {
  size_t pi = 0, ni = 0;
  size_t starP = std::string_view::npos, starN = 0;
  while (ni < n.size()) {
    if (pi < p.size()) {
      // Two ASCII characters, the common case, without looking for lead bytes.
      const auto pc = static_cast<unsigned char>(p[pi]), nc = static_cast<unsigned char>(n[ni]);
      if (pc < 0x80 && nc < 0x80 && pc != '*') {
        if (pc == '?' || foldAscii(pc) == foldAscii(nc)) {
          ++pi;
          ++ni;
          continue;
        }
      }
    }
    const size_t pNext = pi < p.size() ? nextCharOffset(p, pi) : pi;
    const size_t nNext = nextCharOffset(n, ni);
    if (pi < p.size() && isChar(p, pi, pNext, '*')) {
      if (pNext == p.size()) return true;  // a last "*" takes the rest, whatever it is
      starP = pi;
      pi = pNext;
      starN = ni;
    } else if (pi < p.size() && (isChar(p, pi, pNext, '?') || sameCharNoCase(p.substr(pi, pNext - pi), n.substr(ni, nNext - ni)))) {
      pi = pNext;
      ni = nNext;
    } else if (starP != std::string_view::npos) {
      pi = nextCharOffset(p, starP);
      starN = nextCharOffset(n, starN);
      ni = starN;
    } else {
      return false;
    }
  }
  while (pi < p.size() && isChar(p, pi, nextCharOffset(p, pi), '*')) pi = nextCharOffset(p, pi);
  return pi == p.size();
}

// The part of a pattern before its first "*" or "?": every name it matches begins with it
// without regard to case (or, for a name without a dot, ends where it ends in ".").
std::string_view fixedPrefix(std::string_view pattern) {
  for (size_t i = 0; i < pattern.size();) {
    const auto c = static_cast<unsigned char>(pattern[i]);
    if (c == '*' || c == '?') return pattern.substr(0, i);  // never a trail byte here
    i = c < 0x80 ? i + 1 : nextCharOffset(pattern, i);
  }
  return pattern;
}

// Whether name begins with prefix without regard to ASCII case (name no shorter than prefix);
// none when a byte compared is not ASCII, which takes the general match. Eight bytes a step.
std::optional<bool> beginsWithNoAsciiCase(std::string_view prefix, std::string_view name) {
  size_t i = 0;
  for (; i + 8 <= prefix.size(); i += 8) {
    uint64_t p, n;
    std::memcpy(&p, prefix.data() + i, 8);
    std::memcpy(&n, name.data() + i, 8);
    if (((p | n) & 0x8080808080808080u) != 0) break;
    if (cp932::foldAsciiWord(p) != cp932::foldAsciiWord(n)) return false;
  }
  for (; i < prefix.size(); ++i) {
    const auto p = static_cast<unsigned char>(prefix[i]), n = static_cast<unsigned char>(name[i]);
    if ((p | n) >= 0x80) return std::nullopt;
    if (foldAscii(p) != foldAscii(n)) return false;
  }
  return true;
}

struct Match {
  std::string_view name;  // the spelling that matched
  FolderIndex::Name entry;
};

// The folder a pattern searches and the matches of its last part in search order; the folder's
// index is null (last error 3) when it is no folder. The thread keeps one (ThreadScratch), so
// that a search allocates nothing once its room has grown; each search empties it before and
// after.
struct Search {
  std::string hostFolder = ".";
  std::string asGiven;  // room for the folder as given
  std::shared_ptr<const FolderIndex> index;
  std::vector<Match> matches;
  size_t folderLength = 0;  // the pattern's folder part

  void reset() {
    hostFolder.clear();
    hostFolder += '.';
    index.reset();  // an index is not kept alive past its search
    matches.clear();
  }
  void hostPathOf(const Match& m, std::string& out) const {
    out.clear();
    if (hostFolder != ".") {
      out.append(hostFolder);
      out += '/';
    }
    out.append(m.entry.host);
  }
};
struct SearchTag;

// Empties the search when it ends.
struct SearchReset {
  Search& search;
  ~SearchReset() { search.reset(); }
};

// The folder as given when it is one (the common case: one status call), else as looked up.
bool openFolder(std::string_view folder, Search& search) {
  if (folder.empty()) {
    search.index = folderIndex(search.hostFolder);
  } else {
    if (asGivenHostPath(folder, search.asGiven)) {
      search.index = folderIndex(search.asGiven);
      if (search.index) search.hostFolder.swap(search.asGiven);
    }
    if (!search.index) {
      ResolvedPath r = resolvePath(folder);
      if (r.state == PathState::Found) {
        search.index = folderIndex(r.hostPath);
        search.hostFolder = std::move(r.hostPath);
      }
    }
  }
  if (!search.index) setLastError(kErrorPathNotFound);
  return search.index != nullptr;
}

bool search(std::string_view pattern, Search& out) {
  pattern = pattern.substr(0, std::min(pattern.size(), pattern.find('\0')));
  const size_t sep = lastPathSeparator(pattern);
  const std::string_view folder = sep == std::string_view::npos ? std::string_view() : pattern.substr(0, sep + 1);
  const std::string_view last = sep == std::string_view::npos ? pattern : pattern.substr(sep + 1);
  out.folderLength = folder.size();
  if (!openFolder(folder, out)) return false;

  const FolderIndex& index = *out.index;
  const std::string_view prefix = fixedPrefix(last);
  // A pattern whose one wildcard is a last "*" (as "name.*") matches the names that begin with
  // its prefix: with the name no shorter, that is all there is to compare.
  const bool prefixThenStar = last.size() == prefix.size() + 1 && last.back() == '*';
  auto matches = [&](std::string_view name) {
    if (prefixThenStar && name.size() >= prefix.size()) {
      if (const std::optional<bool> begins = beginsWithNoAsciiCase(prefix, name)) return *begins;
    }
    return matchesWildcard(last, name);
  };
  auto consider = [&](size_t i) {
    const FolderIndex::Name entry = index.at(i);
    std::string_view name = entry.spelled;
    if (!matches(name)) {
      if (name == entry.host || !matches(entry.host)) return;
      name = entry.host;
    }
    out.matches.push_back(Match{name, entry});
  };
  if (prefix.empty()) {
    for (size_t i = 0; i < index.size(); ++i) consider(i);
  } else {
    thread_local std::vector<uint32_t> candidates;  // kept, so a look-up costs no allocation
    candidates.clear();
    index.withPrefix(prefix, candidates);
    for (uint32_t i : candidates) consider(i);
  }
  // Host paths share the folder, so they order as the host names do.
  std::sort(out.matches.begin(), out.matches.end(), [](const Match& a, const Match& b) {
    const int c = cp932::compareNoCase(a.name, b.name);
    if (c != 0) return c < 0;
    if (a.name != b.name) return a.name < b.name;
    return a.entry.host < b.entry.host;
  });
  if (out.matches.empty()) setLastError(kErrorFileNotFound);
  return true;
}

}  // namespace

bool matchesWildcard(std::string_view pattern, std::string_view name) {
  if (match(pattern, name)) return true;
  if (name.find('.') != std::string_view::npos) return false;
  thread_local std::string dotted;  // kept, so a name costs no allocation
  dotted.assign(name);
  dotted += '.';
  return match(pattern, dotted);
}

std::vector<FoundFile> findFiles(std::string_view pattern) {
  ThreadScratch<Search, SearchTag> scratch;
  Search& s = *scratch;
  s.reset();
  const SearchReset done{s};
  if (!search(pattern, s)) return {};
  std::vector<FoundFile> found;
  for (const Match& m : s.matches) {
    FoundFile f;
    s.hostPathOf(m, f.hostPath);
    struct statx st;
    noteHostCall(HostCall::Status);
    if (statx(AT_FDCWD, f.hostPath.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) continue;  // vanished
    f.name = std::string(m.name);
    f.attributes = attributesFromStatus(st.stx_mode, m.entry.host);
    f.size = st.stx_size;
    f.times = fileTimesOf(st);
    found.push_back(std::move(f));
  }
  if (found.empty()) setLastError(kErrorFileNotFound);
  return found;
}

std::optional<FoundName> findFirstFile(std::string_view pattern) {
  FoundName found;
  if (!findFirstFile(pattern, found)) return std::nullopt;
  return found;
}

bool findFirstFile(std::string_view pattern, FoundName& out) {
  out.in.reset();
  ThreadScratch<Search, SearchTag> scratch;
  Search& s = *scratch;
  s.reset();
  const SearchReset done{s};
  if (!search(pattern, s)) return false;
  for (const Match& m : s.matches) {
    if (m.entry.kind == FolderIndex::Kind::Folder) continue;
    s.hostPathOf(m, out.hostPath);
    if (m.entry.kind == FolderIndex::Kind::Other) {
      struct stat st;
      noteHostCall(HostCall::Status);
      if (stat(out.hostPath.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;  // vanished, or a link to a folder
    }
    out.name.assign(m.name);
    out.spelledAsOnDisk = m.name == m.entry.host;
    out.folderLength = s.folderLength;
    out.in.nameAt = out.hostPath.size() - m.entry.host.size();
    out.in.file = m.entry.kind == FolderIndex::Kind::File;
    out.in.folder = std::move(s.index);  // the search is done with it
    return true;
  }
  setLastError(kErrorFileNotFound);
  return false;
}

}  // namespace platform
