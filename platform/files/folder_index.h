// The names in a host folder, indexed for the path mapping and the wildcard search.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files/host_calls.h"

namespace platform {

// What identifies one state of a host folder: it changes when a name in it is added, removed
// or renamed, and when the folder itself is replaced.
struct FolderStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modifiedNs = 0, changedNs = 0;
  bool operator==(const FolderStamp&) const = default;
  bool settled() const { return stampsSettled(modifiedNs, changedNs); }
};

// The stamp of hostDir ("" is the current folder); nullopt when it is no folder.
std::optional<FolderStamp> folderStamp(const std::string& hostDir);

// The names of one folder (without "." and ".."), each once, with the CP932 spelling the
// programs see (cp932NameOf) and both spellings folded the way look-ups compare them
// (cp932::foldCase), so that a name as on disk and a name in another case are found by a hash
// of it, and the names that begin with a prefix by binary search.
class FolderIndex {
 public:
  enum class Kind : uint8_t { File, Folder, Other };  // Other: a link, or the system did not say
  struct Name {
    std::string_view host;     // the bytes on disk
    std::string_view spelled;  // the CP932 spelling; host when that is the same
    Kind kind;
  };

  // Builds the index of names (any order; the index keeps them in byte order). folder is a
  // descriptor of the folder they were listed from, or -1; the index closes it when it goes.
  FolderIndex(std::vector<std::string> hostNames, std::vector<Kind> kinds, int folder = -1);
  ~FolderIndex();
  FolderIndex(const FolderIndex&) = delete;
  FolderIndex& operator=(const FolderIndex&) = delete;

  // The descriptor of the folder listed, which opens its names relative to it (openat) with no
  // walk of the folder's path; -1 when the index holds none.
  int descriptor() const { return folder_; }

  size_t size() const { return names_.size(); }
  // The i-th name in byte order of the host names.
  Name at(size_t i) const;
  // The first name in byte order whose host name or CP932 spelling equals name without regard
  // to case (cp932::compareNoCase); none when no name does.
  std::optional<Name> findNoCase(std::string_view name) const;
  // The name whose host bytes are name; none when the folder holds no such name.
  std::optional<Name> find(std::string_view name) const;
  // Appends to out, in no particular order and each at most once, the positions of the names
  // whose host name or CP932 spelling begins with prefix without regard to case, or equals
  // prefix without its last character when that is "." (a name without a dot that ".*"
  // matches); every name a pattern starting with prefix can match is among them.
  void withPrefix(std::string_view prefix, std::vector<uint32_t>& out) const;

 private:
  struct Entry {
    uint32_t host, hostLength, spelled, spelledLength, folded, foldedHost;  // offsets in text_
    Kind kind;
  };
  std::string_view hostOf(const Entry& e) const { return {text_.data() + e.host, e.hostLength}; }
  std::string_view spelledOf(const Entry& e) const { return {text_.data() + e.spelled, e.spelledLength}; }
  // The folded CP932 spelling, and the folded host name where it differs from the spelling.
  std::string_view foldedOf(const Entry& e) const { return {text_.data() + e.folded, e.spelledLength}; }
  std::string_view foldedHostOf(const Entry& e) const { return {text_.data() + e.foldedHost, e.hostLength}; }
  // The range of positions in order (sorted by key) whose key begins with prefix (or, with
  // whole, equals it).
  template <typename Key>
  void collect(const std::vector<uint32_t>& order, Key key, std::string_view folded, bool whole,
               std::vector<uint32_t>& out) const;
  // The same for the keys that equal bare or begin with bare and "."; stems is the table of
  // stemSlots for order.
  template <typename Key>
  void collectWithBare(const std::vector<uint32_t>& order, const std::vector<uint32_t>& stems, Key key,
                       std::string_view bare, std::vector<uint32_t>& out) const;
  // Of each stem (a key before its first "."), the offset in order of the first key with it, by
  // a hash of the stem (as the slots below); kNoSlot: free.
  template <typename Key>
  static std::vector<uint32_t> stemSlots(const std::vector<uint32_t>& order, const std::vector<Entry>& names, Key key);
  // Open addressing over positions (kNoSlot: free), at least four slots to three names. A
  // position is found at or after the slot of its key's hash.
  static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
  size_t slotOf(std::string_view key) const;
  // The position in slots whose entry has; kNoSlot when none.
  template <typename Has>
  uint32_t probe(const std::vector<uint32_t>& slots, std::string_view key, Has has) const;

  int folder_ = -1;
  std::string text_;                   // every name's bytes, spelling and folds
  std::vector<Entry> names_;           // in byte order of the host names
  std::vector<uint32_t> bySpelled_;    // positions by folded spelling, then position
  std::vector<uint32_t> byHost_;       // the names spelled otherwise than on disk, by folded host name
  size_t slotMask_ = 0;
  std::vector<uint32_t> hostSlots_;    // every name by its host bytes
  std::vector<uint32_t> foldedSlots_;  // each folded spelling and folded host name once, by the first name of it
  std::vector<uint32_t> spelledStems_, hostStems_;  // stemSlots of bySpelled_ and byHost_
};

// Where a look-up found a name: the index of its folder and the offset in the host path at which
// the name begins. A file found there is opened relative to the index's descriptor, which names
// the very folder the index lists: were the path's folder (or a folder above it) replaced since,
// the index is dropped and the look-up that finds a name in it is never served from it. A holder
// keeps the index (and its descriptor) alive, so it lets it go once the file is opened.
struct FoundIn {
  std::shared_ptr<const FolderIndex> folder;
  size_t nameAt = 0;
  bool file = false;  // the index lists the name as a file (no folder, no link)
  void reset() {
    folder.reset();
    file = false;
  }
};

// The index of hostDir ("" is the current folder); null when it cannot be read. An index is kept
// while nothing in the folder changed, so a name added, removed or renamed is seen at the next
// look-up whoever changed it: on a local file system the kernel says when a folder changes (one
// read of its queue per look-up, no status call); elsewhere, or when it cannot watch a folder,
// the folder's identity, size and times are compared at each look-up, and as time stamps move
// in coarse steps, a folder that changed just before it was listed is listed again next time
// rather than trusted. A new index holds a descriptor of its folder (close-on-exec) while fewer
// than kMaxFolderDescriptors indexes alive hold one, and, for a watched folder, only when every
// folder above it on its path is watched too.
constexpr int kMaxFolderDescriptors = 64;
std::shared_ptr<const FolderIndex> folderIndex(const std::string& hostDir);

// The kept index of hostDir when the kernel vouches that the folder has not changed since it
// was listed; null otherwise. It lists no folder and makes no status call. Without
// readChanges, what the kernel queued is not read: for the later folders of one look-up, which
// the first one's read has vouched for.
std::shared_ptr<const FolderIndex> watchedFolderIndex(const std::string& hostDir, bool readChanges = true);

// Drops every kept index. Indexes are kept by the path they were asked for, so whatever changes
// the current folder calls it: setCurrentDirectory does, and code that changes it by other
// means must (a process made by fork starts with none of them).
void forgetFolderIndexes();

// While one holder or more has asked (on: one more, off: one fewer), folders are not watched and
// every index is checked by its stamp, the way of file systems the kernel does not watch. Every
// change drops the kept indexes.
void installUnwatchedFolders(bool on);

}  // namespace platform
