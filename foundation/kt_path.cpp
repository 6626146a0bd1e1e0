#include "foundation/kt_path.h"

#include <algorithm>

#include "foundation/kt_atomic_file.h"
#include "foundation/kt_file.h"
#include "platform/files/file_info.h"
#include "platform/shell/folder_browser.h"
#include "platform/window/window.h"

namespace {

// "フォルダの指定"
constexpr char kBrowserCaption[] = "\x83\x74\x83\x48\x83\x8b\x83\x5f\x82\xcc\x8e\x77\x92\xe8";

}  // namespace

KTPath::~KTPath() = default;

void KTPath::directory(KTString& out) const {
  if (endsWithBackslash(path_)) {
    out.assign(path_);
    return;
  }
  const size_t last = lastBackslash(path_.view());
  if (last == std::string_view::npos) {
    out.assign(path_);
  } else {
    out.assign(path_.text(), static_cast<int32_t>(last));
  }
}

void KTPath::browseForFolder(platform::WindowHandle owner, const char* title) {
  using platform::BrowseEvent;
  // The start is the held path as the desktop folder parses it; none when it names no folder.
  const std::optional<platform::ShellFolder> start = platform::parseFolderName(path_.view());
  const platform::BrowseCallback callback = [&start](platform::FolderBrowser& browser, BrowseEvent event,
                                                     const platform::ShellFolder& selection) {
    if (event == BrowseEvent::Initialised) {
      platform::setWindowText(browser.window(), kBrowserCaption);
      if (start) browser.select(*start);
      return;
    }
    if (selection.isComputer()) {
      browser.enableOk(false);
      return;
    }
    browser.enableOk(true);
    browser.setStatusText(selection.path);
  };
  const std::optional<platform::ShellFolder> chosen = platform::browseForFolder(
      owner, title != nullptr ? title : "",
      platform::kBrowseFileSystemFoldersOnly | platform::kBrowseStatusText | platform::kBrowseForComputer, callback);
  if (chosen && !chosen->isComputer()) path_.assign(chosen->path.c_str());
}

bool KTPath::copyFile(const char* source, const char* target, bool overwrite, uint32_t attributeMask,
                      Progress progress, void* userData) {
  KTAtomicFile out(KTString(target, -1));
  if (!prepareCopy(source, target, overwrite, attributeMask, progress, userData, out)) return false;
  return !out.isOpen() || out.commit(false);
}

bool KTPath::prepareCopy(const char* source, const char* target, bool overwrite, uint32_t attributeMask,
                         Progress progress, void* userData, KTAtomicFile& out) {
  constexpr uint32_t kChunk = 65536;
  KTFile in;
  if (!in.open(source, 0)) return false;
  const bool targetExists = fileExists(target);
  if (targetExists && !overwrite) return false;
  if (targetExists) {
    const auto a = platform::fileId(source);
    if (a && a == platform::fileId(target)) return true;  // the same file: nothing to copy
  }
  // The data goes to a temporary file beside the target, which takes the target's place only
  // once it is whole: an interrupted copy leaves the old file (a read-only one too) as it was.
  if (!out.open()) return false;
  // The chunks a progress callback sees; without one the copy goes in large steps. The disk
  // starts on each step while the next is copied, so the sync at the commit has little left.
  const uint32_t chunk = progress != nullptr ? kChunk : 64 * kChunk;
  for (uint32_t remaining = in.size(); remaining != 0;) {
    const uint32_t n = out.file().copyFrom(in, std::min(remaining, chunk));
    if (n == 0) {  // the source ended early: the target keeps its old data
      out.discard();
      return false;
    }
    remaining -= n;
    out.file().startWriteBack();
    if (progress != nullptr) progress(n, userData);
  }

  platform::FileTime creation = 0, lastAccess = 0, lastWrite = 0;
  in.getFileTimes(&creation, &lastAccess, &lastWrite);
  out.file().setFileTimes(&creation, &lastAccess, &lastWrite);
  if (attributeMask != 0xFFFFFFFF) {
    const uint32_t attributes = platform::fileAttributes(source);
    if (attributes != platform::kInvalidAttributes) {
      platform::setFileAttributes(out.temporaryPath().view(), attributes & attributeMask);
    }
  }
  return true;
}
