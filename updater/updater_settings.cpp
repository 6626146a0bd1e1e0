/*
 * Fills the updater's texts from section "update" of update.ini in the current folder, splits its
 * file list, and finds the install folder. Each text gets its default before the file is read, so
 * a missing key keeps the default. findInstallFolder builds its key from Brand and Name, so it
 * must run after readUpdaterSettings.
 */
#include "foundation/ini_reader.h"
#include "foundation/kt_error_box.h"
#include "foundation/kt_path.h"
#include "foundation/kt_reg_key.h"
#include "updater/updater.h"
#include "updater/updater_texts.h"

KTString updaterName;
KTString updaterBrand;
KTString updaterTitle;
KTString updaterVersion;
KTString installFolder;

namespace {

constexpr char kSection[] = "update";
constexpr char kIniFile[] = "update.ini";

}  // namespace

void readUpdaterSettings() {
  updaterBrand.assign("QuillMarc");
  updaterName.assign("Installer");
  updaterTitle.assign(updater_texts::kDefaultTitle);
  updaterVersion.assign("1.01");
  readIniString(kSection, "Brand", updaterBrand, kIniFile);
  readIniString(kSection, "Name", updaterName, kIniFile);
  readIniString(kSection, "Title", updaterTitle, kIniFile);
  readIniString(kSection, "Version", updaterVersion, kIniFile);
}

std::vector<KTString> readUpdateList() {
  KTString list;
  readIniString(kSection, "file", list, kIniFile);
  std::vector<KTString> names;
  // No key, or an empty value, gives an empty list and never starts the tokenizer.
  if (list.isEmpty()) return names;
  list.setCursor(list.text());
  KTString name;
  while (list.nextToken(";", name) != nullptr) names.push_back(name);
  return names;
}

void findInstallFolder() {
  installFolder.clear();
  KTString subKey;
  subKey.format("SOFTWARE\\%s\\%s", updaterBrand.text(), updaterName.text());
  KTRegKey key;
  if (key.open(platform::RegistryRoot::LocalMachine, subKey.text(), false)) {
    KTString program;
    program.reserve(512);
    key.readString("execute", program);
    KTPath path;
    path.assign(program.text());
    // Keeps the folder of the registered program and drops its name: "C:\Games\Demo\game.exe"
    // gives "C:\Games\Demo".
    path.directory(installFolder);
  }
  key.close();
  // An empty result means the key is missing, or "execute" is missing or empty; each of these
  // falls back alike.
  if (!installFolder.isEmpty()) return;

  KTString text;
  text.format(updater_texts::kNotFound, updaterTitle.text());
  showMessage(platform::MB_OK, nullptr, text.text(), updater_texts::kError);
  // The fallback starts from an empty folder, so a missing ProgramFilesDir leaves installFolder
  // empty.
  installFolder.clear();
  installFolder.reserve(260);
  // Read while the key that holds the value is open.
  if (key.open(platform::RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion", false)) {
    key.readString("ProgramFilesDir", installFolder);
  }
}
