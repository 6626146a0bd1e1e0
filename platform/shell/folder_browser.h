// The folder browser of the shell service: a modal dialog of the dialog layer that lists folders,
// from the computer (its drives) down, for the user to pick one. The caller follows it through a
// callback, as the programs expect of the system's browser: once it is up (Initialised), and each
// time the selection changes (SelectionChanged); from there it may retitle the browser, select a
// folder, enable or disable OK and write the status line.
//
// The browser shows the title above a list of the folders of its current place, which place
// that is, the status line (with kBrowseStatusText), an "up" button, OK and Cancel. A click on a
// folder selects it; a double click opens it (the list then shows its folders and the folder is
// the selection); "up" goes to the place above and selects it. At the top, the computer, the
// list shows the drives; the computer itself is no file-system folder. Hidden folders are not
// listed. The browser is a window of its own, centred on the screen, and its owner is disabled
// while it runs. It runs on the calling thread, which must be the owner's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window/window_handle.h"

namespace platform {

// Flags of browseForFolder, with the system's values.
// Only a file-system folder may be confirmed: OK is disabled while the computer is selected.
constexpr uint32_t kBrowseFileSystemFoldersOnly = 0x0001;
// The browser has a status line for the callback.
constexpr uint32_t kBrowseStatusText = 0x0004;
// Asks the system for computers on a network as well; there are none here, so it changes nothing.
constexpr uint32_t kBrowseForComputer = 0x1000;

// A place of the browser: a file-system folder by its path in the programs' form ("C:\home\me",
// a drive's root "C:\"), or the computer, which has no path.
struct ShellFolder {
  std::string path;
  bool isComputer() const { return path.empty(); }
  bool operator==(const ShellFolder&) const = default;
};

// The folder an absolute path names ("X:\..."), as the desktop folder parses a name: "." and ".."
// applied, separators at the end dropped; nullopt when the path is relative or no folder is
// there.
std::optional<ShellFolder> parseFolderName(std::string_view path);

// What a callback may do to the running browser.
class FolderBrowser {
 public:
  virtual ~FolderBrowser() = default;
  virtual WindowHandle window() const = 0;
  // Shows the folder among those of the place above it, selected (or, when it is not listed
  // there, opens it); the selection change is announced as a user's would be.
  virtual void select(const ShellFolder& folder) = 0;
  virtual void enableOk(bool enable) = 0;
  virtual void setStatusText(std::string_view cp932) = 0;
};

enum class BrowseEvent { Initialised, SelectionChanged };
using BrowseCallback = std::function<void(FolderBrowser& browser, BrowseEvent event, const ShellFolder& selection)>;

// Runs the browser over owner (none: on its own) with the title (code page 932); the folder
// confirmed with OK, or nullopt when the user cancelled or the browser could not be made.
std::optional<ShellFolder> browseForFolder(WindowHandle owner, std::string_view title, uint32_t flags,
                                           const BrowseCallback& callback);

// For responders: the browser's template id and its controls (OK is 1, Cancel 2).
inline constexpr int32_t kFolderBrowserTemplate = -2;
inline constexpr intptr_t kFolderBrowserTitle = 101;
inline constexpr intptr_t kFolderBrowserStatus = 102;
inline constexpr intptr_t kFolderBrowserPlace = 103;
inline constexpr intptr_t kFolderBrowserList = 104;
inline constexpr intptr_t kFolderBrowserUp = 105;

}  // namespace platform
