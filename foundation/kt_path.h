// KTPath: one path with its folder part, the folder browser and the file copy of the updater.
#pragma once

#include <cstdint>

#include "foundation/kt_string.h"
#include "platform/window/window_handle.h"

class KTAtomicFile;

class KTPath {
 public:
  using Progress = void (*)(uint32_t bytes, void* userData);

  KTPath() = default;
  virtual ~KTPath();

  void assign(const char* path) { path_.assign(path); }
  const KTString& path() const { return path_; }
  // The held path when it ends with "\", else the text before its last "\", else all of it.
  void directory(KTString& out) const;

  // The folder browser over owner, with the title above its list: it comes up captioned
  // "フォルダの指定" with the held path selected when that names a folder, shows the selected
  // folder's path as its status and lets only a file-system folder be confirmed. The confirmed
  // folder replaces the held path; a cancel keeps it.
  void browseForFolder(platform::WindowHandle owner, const char* title);

  // Copies source to target with its times and, unless attributeMask is 0xFFFFFFFF, its
  // attributes AND attributeMask. The data is written to "<target>.tmp" and put in the target's
  // place in one step once it is whole, so the target (read-only or not) holds its old data or
  // the new, never a part. A source that does not open (the file layer's open, with its box
  // unless quiet) leaves the target untouched; an existing target is kept when overwrite is
  // false; a file copied onto itself is left as it is. True when the target ends up holding the
  // source's data; a short write raises KTErrorException and leaves the target as it was.
  // The new file is on the disk, but not yet its name: a caller that copies several files
  // flushes each target folder once afterwards (platform::flushFolder).
  static bool copyFile(const char* source, const char* target, bool overwrite, uint32_t attributeMask,
                       Progress progress, void* userData);
  // copyFile up to its last step: the whole copy, with the source's times and attributes, is
  // left in out (made here for target) for the caller to commit, so that several copies go to
  // the disk together before any takes its target's place. The disk is already writing the
  // copy when this returns. False when it failed, out then holding nothing; true with out not
  // open when there is nothing to commit (a file copied onto itself).
  static bool prepareCopy(const char* source, const char* target, bool overwrite, uint32_t attributeMask,
                          Progress progress, void* userData, KTAtomicFile& out);

 private:
  KTString path_;
};
