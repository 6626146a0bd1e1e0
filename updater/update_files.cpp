#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/kt_atomic_file.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_exception.h"
#include "foundation/kt_file.h"
#include "foundation/kt_path.h"
#include "platform/files/file_info.h"
#include "platform/files/path_mapping.h"
#include "platform/text/cp932.h"
#include "updater/updater.h"
#include "updater/updater_texts.h"

namespace {

// The text behind the last "." of the name; empty when it has none.
std::string_view extensionOf(const KTString& name) {
  const std::string_view n = name.view();
  const size_t dot = n.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : n.substr(dot + 1);
}

// Where the name goes: installFolder\name.
KTString installedPath(const KTString& name) {
  KTString target;
  target.format("%s\\%s", installFolder.text(), name.text());
  return target;
}

}  // namespace

bool staysInFolder(const KTString& name) {
  const std::string_view n = name.view();
  if (n.empty() || n[0] == '\\' || n[0] == '/') return false;
  if (n.size() >= 2 && n[1] == ':' && std::isalpha(static_cast<unsigned char>(n[0]))) return false;  // a drive
  // The parts as the file layer splits them, so a trail byte of 0x5C ("\x83\x5C") is no separator.
  for (std::string_view part : platform::pathParts(n)) {
    if (part == "..") return false;
  }
  return true;
}

bool isWanted(const KTString& name, const KTString& target) {
  const std::string_view extension = extensionOf(name);
  KTString fresh, installed;
  if (platform::cp932::compareNoCase(extension, "exe") == 0) {
    readFileVersion(name.text(), fresh);
    readFileVersion(target.text(), installed);
  } else if (platform::cp932::compareNoCase(extension, "pak") == 0) {
    readPakVersion(name.text(), fresh);
    readPakVersion(target.text(), installed);
  } else {
    return true;
  }
  if (installed.isEmpty()) return true;
  // Textual on purpose, as installed games expect: "12" sorts before "3". A new file without a
  // version has no cursor and compares lower than any installed version.
  fresh.setCursor(fresh.text());
  return fresh.compareAtCursor(installed.text()) >= 0;
}

namespace {

// Copies that wait for their commit: all are written first and put on the disk together, while
// the disk writes the ones before, and each takes its target's place only once it is on the
// disk, so that an interruption still leaves every installed file old or new.
class PendingCopies {
 public:
  // Before a copy of source to target: when the copy might read or write what a waiting one
  // is to replace (a name listed twice, or a source that is a target), the waiting ones go in
  // place first, so the list is copied as if one name after the other.
  void prepareFor(const KTString& source, const KTString& target) {
    if (copies_.empty()) return;
    const auto read = platform::fileId(source.view());
    bool overlaps = copies_.size() >= kMostWaiting || bytes_ >= kMostBytes || fileExists(temporaryOf(target).text());
    for (const Copy& copy : copies_) overlaps = overlaps || (read && read == copy.replaced);
    if (overlaps) commit();
  }
  // Copies name to target; false when it failed (the target then stays as it was). Raises as
  // KTPath::copyFile does.
  bool add(size_t index, const KTString& name, const KTString& target) {
    auto file = std::make_unique<KTAtomicFile>(target);
    try {
      if (!KTPath::prepareCopy(name.text(), target.text(), true, 0xFFFFFFFE, nullptr, nullptr, *file)) return false;
    } catch (...) {
      file->discard();
      throw;
    }
    if (file->isOpen()) {
      bytes_ += file->file().size();
      copies_.push_back(Copy{index, name, platform::fileId(target.view()), std::move(file)});
    }
    return true;
  }
  // Puts every waiting copy on the disk and in its target's place; the folders whose names
  // changed are kept for one flush each, the names that failed in failures with their place in
  // the list.
  void commit() {
    for (Copy& copy : copies_) {
      if (copy.file->commit(false)) {
        KTPath copied;
        copied.assign(copy.file->path().text());
        KTString folder;
        copied.directory(folder);
        folders.emplace(folder.view());
      } else {
        failures.emplace_back(copy.index, copy.name);
      }
    }
    copies_.clear();
    bytes_ = 0;
  }

  std::set<std::string> folders;
  std::vector<std::pair<size_t, KTString>> failures;

 private:
  // Enough to keep the disk busy, few enough for the open files a process may hold; and no
  // more waiting bytes than a disk nearly full can hold beside the files they replace.
  static constexpr size_t kMostWaiting = 32;
  static constexpr uint64_t kMostBytes = uint64_t{64} << 20;

  struct Copy {
    size_t index;
    KTString name;
    std::optional<platform::FileId> replaced;  // the installed file before the copy
    std::unique_ptr<KTAtomicFile> file;
  };

  static KTString temporaryOf(const KTString& target) {
    KTString temporary(target);
    temporary.append(".tmp");
    return temporary;
  }

  std::vector<Copy> copies_;
  uint64_t bytes_ = 0;
};

}  // namespace

std::vector<KTString> updateListedFiles(const std::vector<KTString>& names) {
  PendingCopies pending;
  for (size_t i = 0; i < names.size(); ++i) {
    const KTString& name = names[i];
    if (!staysInFolder(name)) {
      pending.failures.emplace_back(i, name);
      continue;
    }
    if (!pathExists(name)) continue;
    const KTString target = installedPath(name);
    pending.prepareFor(name, target);
    if (!isWanted(name, target)) continue;
    try {
      if (!pending.add(i, name, target)) pending.failures.emplace_back(i, name);
    } catch (const KTWriteFailedException&) {
      // A full disk or a file too large for it: this file stays as it was, the others are tried.
      pending.failures.emplace_back(i, name);
    } catch (const KTErrorException&) {
      // Abort in the file layer's box: nothing more is copied, and this name and every one not
      // tried that the update would have copied are told as not updated. The copies made
      // before it still take their places.
      pending.commit();
      pending.failures.emplace_back(i, name);
      for (size_t rest = i + 1; rest < names.size(); ++rest) {
        const KTString& other = names[rest];
        if (!staysInFolder(other) || (pathExists(other) && isWanted(other, installedPath(other)))) {
          pending.failures.emplace_back(rest, other);
        }
      }
      break;
    }
  }
  pending.commit();
  // Each copy is on the disk already; one flush a folder puts their names there too, also for
  // the copies made before an Abort.
  for (const std::string& folder : pending.folders) platform::flushFolder(folder);
  // In the order of the list, whichever step found them.
  std::stable_sort(pending.failures.begin(), pending.failures.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<KTString> failures;
  for (auto& failure : pending.failures) failures.push_back(std::move(failure.second));
  return failures;
}

void showUpdateResult(const std::vector<KTString>& failures) {
  KTString caption;
  caption.format(updater_texts::kCaption, updaterTitle.text(), updaterVersion.text());
  if (failures.empty()) {
    showMessage(platform::MB_OK, nullptr, updater_texts::kDone, caption.text());
    return;
  }
  // Never "done" after a failed copy: every name left as it was is listed.
  KTString text(updater_texts::kNotUpdated, -1);
  for (const KTString& name : failures) {
    text.append("\n");
    text.append(name.text());
  }
  showMessage(platform::MB_OK | platform::MB_ICONWARNING, nullptr, text.text(), caption.text());
}
