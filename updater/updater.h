// The updater: a program of its own, run from the folder of an update, that brings an installed
// game up to date. It reads "update.ini", finds the install folder in the registry, lets the
// user confirm or change it, and copies each listed file over the installed one unless the
// installed copy is newer: program files ("exe") by their version record, archives ("pak") by
// the version in their header, other files always. It stands on the class library alone.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/file_version.h"
#include "foundation/kt_string.h"
#include "platform/window/window_handle.h"

class KTDialog;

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

// Appends the decimal version number of the header of the archive file at path to out ("0" for
// kinds without one); out is unchanged when there is no such file (an archive entry of that name
// does not count). Never shows a box.
void readPakVersion(const char* path, KTString& out);

// Whether name (in the current folder) is to be copied over target: always, unless it is an
// "exe" or a "pak" whose installed version compares higher, as texts without regard to case,
// than the new one ("10" is lower than "9"), or the new one has no version and the old one has.
bool isWanted(const KTString& name, const KTString& target);
// Whether a listed name stays inside the folders it is taken from and copied into: a relative
// name (no drive, no leading separator) without a ".." part. Any other name could reach files
// outside the game's folder.
bool staysInFolder(const KTString& name);
// Copies each listed name that exists in the current folder and is wanted over
// installFolder\name, with its times, without the read-only attribute, and then flushes each
// folder it copied into. A name that does not stay in its folder (staysInFolder) is neither
// looked up nor copied and counts as not updated. Returns the names that were not updated; each
// of those installed files
// is left as it was. A copy that fails, a short write among them, is one such name and the
// others are still tried; Abort in the file layer's box stops the copies, and the names not
// tried that would have been copied are returned too.
std::vector<KTString> updateListedFiles(const std::vector<KTString>& names);
// The box that closes a run that got to the copies: "アップデートが終了しました。", or the list of
// the names that could not be updated.
void showUpdateResult(const std::vector<KTString>& failures);

// Whether folder holds the installed game the listed names update: "game.ini", loose or in one
// of the folder's archives, or an installed copy of a listed name that the update (the current
// folder) holds. True when the update holds none of them, as nothing would be written.
bool holdsTheGame(const KTString& folder, const std::vector<KTString>& names);

// The record of the running dialog, stored by its procedure when the dialog starts.
extern KTDialog* currentDialog;
// The procedure of dialog 102, whose record's parameter is the list of names: it shows the
// caption "<Title> Version <Version> アップデート" and installFolder in edit 1000. OK (1) takes the
// edit's folder into installFolder and ends the dialog with 1, unless the folder holds no game
// (holdsTheGame), which is said in a box while the dialog stays. Cancel (2) and close (8) end it
// with 0. "参照..." (1001) runs the folder browser from installFolder and shows what it holds then
// (installFolder again after a cancelled browse).
intptr_t updateDialogProc(platform::WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam);

// The updater's run, in the update's folder: settings, one instance per "Name" (a second run of
// the same name ends at once), the install folder, dialog 102, the copies and the closing box. A
// KTErrorException on the way ends the run with the error box. Always 0. Dialog 102 must be among
// the module's resources.
int32_t updaterMain();
