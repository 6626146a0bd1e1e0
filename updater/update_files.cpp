#include <cctype>
#include <set>
#include <string>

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

std::vector<KTString> updateListedFiles(const std::vector<KTString>& names) {
  std::vector<KTString> failures;
  std::set<std::string> folders;
  for (auto it = names.begin(); it != names.end(); ++it) {
    const KTString& name = *it;
    if (!staysInFolder(name)) {
      failures.push_back(name);
      continue;
    }
    if (!pathExists(name)) continue;
    const KTString target = installedPath(name);
    if (!isWanted(name, target)) continue;
    try {
      if (!KTPath::copyFile(name.text(), target.text(), true, 0xFFFFFFFE, nullptr, nullptr)) {
        failures.push_back(name);
        continue;
      }
    } catch (const KTWriteFailedException&) {
      // A full disk or a file too large for it: this file stays as it was, the others are tried.
      failures.push_back(name);
      continue;
    } catch (const KTErrorException&) {
      // Abort in the file layer's box: nothing more is copied, and this name and every one not
      // tried that the update would have copied are told as not updated.
      failures.push_back(name);
      for (auto rest = it + 1; rest != names.end(); ++rest) {
        if (!staysInFolder(*rest) || (pathExists(*rest) && isWanted(*rest, installedPath(*rest)))) {
          failures.push_back(*rest);
        }
      }
      break;
    }
    KTPath copied;
    copied.assign(target.text());
    KTString folder;
    copied.directory(folder);
    folders.emplace(folder.view());
  }
  // Each copy is on the disk already; one flush a folder puts their names there too, also for
  // the copies made before an Abort.
  for (const std::string& folder : folders) platform::flushFolder(folder);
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
