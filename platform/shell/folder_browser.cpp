/*
 * Runs a modal folder picker: browseForFolder builds the dialog from an in-memory template and
 * hands a stack-held Browser to the dialog layer as its creation parameter. The dialog procedure
 * finds that Browser again on each later message. Every list click, double click and "up" press
 * goes through show (which place is listed), highlight (which row is selected) and announce (the
 * OK rule, then the caller's callback). Those three keep place_, entries_ and highlighted_ in
 * step. parseFolderName separately turns an absolute name into the normal "X:\a\b" form and
 * accepts it only when a folder exists there.
 */
#include "platform/shell/folder_browser.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "platform/dialog/dialog.h"
#include "platform/files/drive_table.h"
#include "platform/files/file_info.h"
#include "platform/files/find_files.h"
#include "platform/files/path_mapping.h"
#include "platform/text/cp932.h"
#include "platform/window/window_messages.h"

namespace platform {

namespace {

// "フォルダの参照", "コンピュータ", "上へ", "キャンセル".
constexpr char kCaption[] = "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xcc\x8e\x51\x8f\xc6";
constexpr char kComputer[] = "\x83\x52\x83\x93\x83\x73\x83\x85\x81\x5b\x83\x5e";
constexpr char kUp[] = "\x8f\xe3\x82\xd6";
constexpr char kCancel[] = "\x83\x4c\x83\x83\x83\x93\x83\x5a\x83\x8b";

// Checks only the shape "?:\" of exactly three characters, not whether the first is a letter:
// "C:\" is true, "C:" and "C:\a" are false.
bool isDriveRoot(std::string_view path) { return path.size() == 3 && path[1] == ':' && path[2] == '\\'; }

// The place above a folder: the folder before its last part, the computer above a drive's root.
ShellFolder placeAbove(const ShellFolder& folder) {
  // An empty ShellFolder is the computer, so a drive root goes up to the computer and the computer
  // stays where it is; a path with no separator also falls back to the computer.
  if (folder.isComputer() || isDriveRoot(folder.path)) return {};
  const size_t last = lastPathSeparator(folder.path);
  if (last == std::string_view::npos) return {};
  // A separator at index 2 is the one right after "X:", so "C:\home" gives "C:\" with its
  // backslash, still a drive root; "C:\home\me" (last separator at 7) gives "C:\home".
  if (last == 2) return {folder.path.substr(0, 3)};
  return {folder.path.substr(0, last)};
}

std::string joined(const std::string& folder, const std::string& name) {
  // A drive root already ends in a backslash: "C:\" with "a" gives "C:\a", while "C:\home" with
  // "a" gives "C:\home\a".
  return isDriveRoot(folder) ? folder + name : folder + "\\" + name;
}

// Row i of the list box shows entries_[i].label. The template sets no sorting style, so rows keep
// the vector's order, and a list index can be used directly as an index into entries_.
struct Entry {
  ShellFolder folder;
  std::string label;
};

// The drives of the computer, or the folders of a folder that are not hidden, in the order the
// file layer lists them.
std::vector<Entry> entriesOf(const ShellFolder& place) {
  std::vector<Entry> out;
  if (place.isComputer()) {
    for (const Drive& drive : currentDriveTable()->drives()) {
      // A drive with label "DATA" on D shows as "DATA (D:)", one without a label as "C:"; either
      // way its folder is the root "D:\".
      std::string label = std::string(1, drive.letter) + ":";
      if (!drive.label.empty()) label = drive.label + " (" + label + ")";
      out.push_back({{std::string(1, drive.letter) + ":\\"}, label});
    }
    return out;
  }
  for (const FoundFile& found : findFiles(joined(place.path, "*"))) {
    // Files and hidden folders are skipped; only folders without the hidden attribute become
    // entries.
    if (!(found.attributes & kAttributeDirectory) || (found.attributes & kAttributeHidden)) continue;
    out.push_back({{joined(place.path, found.name)}, found.name});
  }
  return out;
}

DialogTemplate browserTemplate(uint32_t flags) {
  DialogTemplate t;
  t.id = kFolderBrowserTemplate;
  t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER | DS_SETFONT;
  t.rect = {0, 0, 220, 196};
  t.caption = kCaption;
  const uint32_t shown = WS_VISIBLE;
  t.items = {
      {"STATIC", kFolderBrowserTitle, {7, 7, 213, 23}, "", shown | SS_LEFT, 0},
      {"STATIC", kFolderBrowserPlace, {7, 26, 213, 34}, "", shown | SS_LEFT, 0},
      {"LISTBOX", kFolderBrowserList, {7, 36, 213, 146}, "", shown | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY, 0},
      {"STATIC", kFolderBrowserStatus, {7, 150, 213, 168}, "", ((flags & kBrowseStatusText) ? shown : 0) | SS_LEFT, 0},
      {"BUTTON", kFolderBrowserUp, {7, 174, 57, 188}, kUp, shown | WS_TABSTOP | BS_PUSHBUTTON, 0},
      {"BUTTON", IDC_OK, {109, 174, 159, 188}, "OK", shown | WS_TABSTOP | BS_DEFPUSHBUTTON, 0},
      {"BUTTON", IDC_CANCEL, {163, 174, 213, 188}, kCancel, shown | WS_TABSTOP | BS_PUSHBUTTON, 0},
  };
  return t;
}

// Lives on browseForFolder's stack for the whole modal run; callback_ is a reference, so the
// callback it binds must outlive the dialog.
class Browser final : public FolderBrowser {
 public:
  Browser(std::string title, uint32_t flags, const BrowseCallback& callback)
      : title_(std::move(title)), flags_(flags), callback_(callback) {}

  WindowHandle window() const override { return dialog_; }

  void select(const ShellFolder& wanted) override {
    const ShellFolder folder = wanted;  // may be one of the entries that show replaces
    const ShellFolder above = placeAbove(folder);
    // The computer is listed as itself; any other folder is looked for among the entries of the
    // place above it, e.g. "C:\home\b" lists "C:\home".
    show(folder.isComputer() ? folder : above);
    int32_t at = -1;
    // The comparison ignores case under code page 932; if several entries match, the last match
    // wins.
    for (size_t i = 0; i < entries_.size() && !folder.isComputer(); ++i) {
      if (cp932::compareNoCase(entries_[i].folder.path, folder.path) == 0) at = static_cast<int32_t>(i);
    }
    // When the folder is not among the listed entries (a hidden one, say), it is opened instead
    // and at stays -1, so the opened folder itself becomes the selection through place_.
    if (at < 0 && !folder.isComputer()) show(folder);
    highlight(at);
    // Sets announced_, so a select made from the Initialised callback stops start from announcing
    // a second time.
    announce();
  }

  void enableOk(bool enable) override { enableWindow(getDlgItem(dialog_, IDC_OK), enable); }

  void setStatusText(std::string_view cp932) override { setDlgItemText(dialog_, kFolderBrowserStatus, cp932); }

  const std::optional<ShellFolder>& chosen() const { return chosen_; }

  static intptr_t procedure(WindowHandle dialog, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_INITDIALOG) {
      // The lParam of WM_INITDIALOG carries the Browser pointer from browseForFolder; storing it
      // in DWLP_USER lets every later message find the same object.
      setWindowLong(dialog, DWLP_USER, lParam);
      reinterpret_cast<Browser*>(lParam)->start(dialog);
      return 1;
    }
    auto* self = reinterpret_cast<Browser*>(getWindowLong(dialog, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG, and everything but WM_COMMAND, return 0 and are
    // left to the dialog layer.
    if (self == nullptr || message != WM_COMMAND) return 0;
    // The low word of wParam is the control id and the high word is the notification code.
    self->command(static_cast<intptr_t>(loWord(wParam)), static_cast<uint32_t>(hiWord(wParam)));
    return 1;
  }

 private:
  void start(WindowHandle dialog) {
    // dialog_ must be set first because every control call below goes through it.
    dialog_ = dialog;
    setDlgItemText(dialog_, kFolderBrowserTitle, title_);
    show({});
    highlight(-1);
    // Cleared just before the Initialised callback, so it records whether the callback's own calls
    // already announced a selection.
    announced_ = false;
    // At this point the selection is the computer, since the list is shown with no row
    // highlighted.
    callback_(*this, BrowseEvent::Initialised, selection());
    // The first selection is announced once, whether the callback chose one or not.
    if (!announced_) announce();
  }

  void command(intptr_t id, uint32_t code) {
    switch (id) {
      case kFolderBrowserList: {
        const auto at = static_cast<int32_t>(sendDlgItemMessage(dialog_, kFolderBrowserList, LB_GETCURSEL, 0, 0));
        // LB_GETCURSEL gives -1 when no row is selected; the range check keeps the index inside
        // entries_.
        if (at < 0 || at >= static_cast<int32_t>(entries_.size())) return;
        if (code == LBN_SELCHANGE) {
          highlighted_ = at;
          announce();
        } else if (code == LBN_DBLCLK) {
          const ShellFolder opened = entries_[static_cast<size_t>(at)].folder;  // show replaces the entries
          show(opened);
          // With no row highlighted, the opened folder itself (place_) is the selection.
          highlight(-1);
          announce();
        }
        return;
      }
      case kFolderBrowserUp:
        // The Up button is disabled at the computer anyway; this guard covers commands that still
        // arrive.
        if (place_.isComputer()) return;
        show(placeAbove(place_));
        highlight(-1);
        announce();
        return;
      case IDC_OK: {
        const ShellFolder picked = selection();
        // The enabled state is checked here rather than left to the button, so an IDC_OK command
        // that arrives while OK is disabled, including after the callback's enableOk(false),
        // closes nothing.
        if (!isWindowEnabled(getDlgItem(dialog_, IDC_OK))) return;
        // Checked again so the computer cannot be confirmed under kBrowseFileSystemFoldersOnly
        // even if the callback re-enabled OK.
        if ((flags_ & kBrowseFileSystemFoldersOnly) && picked.isComputer()) return;
        chosen_ = picked;
        // The end code 1 is what browseForFolder reads as confirmed; chosen_ is set before the
        // dialog ends.
        endDialog(dialog_, 1);
        return;
      }
      case IDC_CANCEL:
        // Any end code other than 1 makes browseForFolder return nullopt.
        endDialog(dialog_, 0);
        return;
      default:
        return;
    }
  }

  ShellFolder selection() const {
    // When no row is highlighted, the place being listed is itself the selection.
    return highlighted_ >= 0 ? entries_[static_cast<size_t>(highlighted_)].folder : place_;
  }

  // Lists a place.
  void show(const ShellFolder& place) {
    place_ = place;
    entries_ = entriesOf(place);
    sendDlgItemMessage(dialog_, kFolderBrowserList, LB_RESETCONTENT, 0, 0);
    for (const Entry& e : entries_) {
      sendDlgItemMessage(dialog_, kFolderBrowserList, LB_ADDSTRING, 0, reinterpret_cast<intptr_t>(e.label.c_str()));
    }
    setDlgItemText(dialog_, kFolderBrowserPlace, place.isComputer() ? std::string_view(kComputer) : place.path);
    // Up is disabled only at the computer, which has nothing above it.
    enableWindow(getDlgItem(dialog_, kFolderBrowserUp), !place.isComputer());
  }

  void highlight(int32_t at) {
    highlighted_ = at;
    // The cast through intptr_t sign-extends, so -1 reaches the list as an all-ones wParam and
    // clears its selection.
    sendDlgItemMessage(dialog_, kFolderBrowserList, LB_SETCURSEL, static_cast<uintptr_t>(static_cast<intptr_t>(at)), 0);
  }

  // The browser's own rule for OK, then the callback's word.
  void announce() {
    announced_ = true;
    const ShellFolder now = selection();
    // OK is disabled only when kBrowseFileSystemFoldersOnly is set and the computer is selected;
    // in every other case it is enabled.
    enableOk(!(flags_ & kBrowseFileSystemFoldersOnly) || !now.isComputer());
    callback_(*this, BrowseEvent::SelectionChanged, now);
  }

  const std::string title_;
  const uint32_t flags_;
  const BrowseCallback& callback_;
  WindowHandle dialog_;
  ShellFolder place_;
  std::vector<Entry> entries_;
  // -1 means no row is highlighted, so selection() falls back to place_.
  int32_t highlighted_ = -1;
  bool announced_ = false;
  // Set only by the IDC_OK command.
  std::optional<ShellFolder> chosen_;
};

WindowHandle topLevelOf(WindowHandle window) {
  WindowHandle w = window;
  while (w && (getWindowLong(w, GWL_STYLE) & WS_CHILD)) w = parentOf(w);
  return w;
}

}  // namespace

std::optional<ShellFolder> parseFolderName(std::string_view path) {
  // Needs a drive letter of either case followed by a colon.
  if (path.size() < 2 || path[1] != ':' || !((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    return std::nullopt;
  }
  // "C:" alone is allowed and means the drive's root.
  if (path.size() > 2 && path[2] != '\\' && path[2] != '/') return std::nullopt;  // "X:name" is relative
  std::vector<std::string_view> parts;
  // "." is dropped, and ".." removes the previous part but never climbs past the root: "C:\..\.."
  // gives "C:\".
  for (std::string_view part : pathParts(path.substr(2))) {
    if (part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  // Clearing bit 0x20 turns an ASCII lower-case letter into upper case and leaves an upper-case
  // one as it is: "c:\" gives "C:\".
  std::string normal{static_cast<char>(path[0] & ~0x20), ':', '\\'};
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) normal += '\\';
    normal += parts[i];
  }
  // The name is normalised before the check, so a file or a missing path yields nullopt.
  const uint32_t attributes = fileAttributes(normal);
  if (attributes == kInvalidAttributes || !(attributes & kAttributeDirectory)) return std::nullopt;
  return ShellFolder{normal};
}

std::optional<ShellFolder> browseForFolder(WindowHandle owner, std::string_view title, uint32_t flags,
                                           const BrowseCallback& callback) {
  // Gives the Browser's reference member something to bind when the caller passes no callback;
  // being static, it outlives the dialog.
  static const BrowseCallback none = [](FolderBrowser&, BrowseEvent, const ShellFolder&) {};
  Browser browser(std::string(title), flags, callback ? callback : none);
  // A window of its own, so it is not held to its owner's size; modal over the owner all the same.
  const WindowHandle over = topLevelOf(owner);
  // The owner is disabled only if it was enabled, so only what was changed here is re-enabled
  // afterwards.
  const bool disable = over && isWindowEnabled(over);
  if (disable) enableWindow(over, false);
  // A null owner makes the dialog a top-level window; the Browser's address becomes the lParam of
  // WM_INITDIALOG.
  const intptr_t result = dialogBoxIndirectParam(browserTemplate(flags), nullptr, &Browser::procedure,
                                                 reinterpret_cast<intptr_t>(&browser));
  if (disable) {
    enableWindow(over, true);
    // Activation goes back to the owner once the dialog has closed.
    setActiveWindow(over);
  }
  if (result != 1) return std::nullopt;
  return browser.chosen();
}

}  // namespace platform
