// The updater: a program of its own, run from the folder of an update, that brings an installed
// game up to date. It reads "update.ini", finds the install folder in the registry, lets the
// user confirm or change it, and copies each listed file over the installed one unless the
// installed copy is newer: program files ("exe") by their version record, archives ("pak") by
// the version in their header, other files always. It stands on the class library alone.
#pragma once

#include <vector>

#include "foundation/file_version.h"
#include "foundation/kt_string.h"

// "Name", "Brand", "Title" and "Version" of "update.ini", and the folder that receives the
// copies. Empty until readUpdaterSettings and findInstallFolder fill them.
extern KTString updaterName;
extern KTString updaterBrand;
extern KTString updaterTitle;
extern KTString updaterVersion;
extern KTString installFolder;

// The four texts get their defaults ("Installer", "QuillMarc", "アップデート", "1.01") and then
// the values of section "update" of "update.ini" (the file layer's box for each key when the
// file cannot be found; Abort raises KTErrorException).
void readUpdaterSettings();
// The names of key "file", split at ";" (runs of ";" skipped, spaces kept), in order.
std::vector<KTString> readUpdateList();
// installFolder := the folder of the value "execute" of HKEY_LOCAL_MACHINE
// "SOFTWARE\<brand>\<name>". When that gives nothing, the not-found box is shown and the value
// "ProgramFilesDir" of "SOFTWARE\Microsoft\Windows\CurrentVersion" is taken instead.
void findInstallFolder();

// Appends the decimal version number of an archive's header to out ("0" for kinds without
// one); out is unchanged when the file cannot be opened. Never shows a box.
void readPakVersion(const char* path, KTString& out);

// Whether name (in the current folder) is to be copied over target: always, unless it is an
// "exe" or a "pak" whose installed version compares higher, as texts without regard to case,
// than the new one ("10" is lower than "9"), or the new one has no version and the old one has.
bool isWanted(const KTString& name, const KTString& target);
// Copies each listed name that exists in the current folder and is wanted over
// installFolder\name, with its times, without the read-only attribute. Returns the names whose
// copy failed (the installed file is then left as it was). A short write raises
// KTErrorException.
std::vector<KTString> updateListedFiles(const std::vector<KTString>& names);
// The box that closes a run that got to the copies: "アップデートが終了しました。", or the list of
// the names that could not be updated.
void showUpdateResult(const std::vector<KTString>& failures);
