// KTAtomicFile: writes a file whole or not at all. The bytes go to a temporary file beside the
// target ("<name>.tmp" in the same folder), which commit puts on the disk and renames over the
// target in one step before it flushes the folder. A reader, or the next run after a crash or
// a power cut, finds the old file or the new one, never a part of either; a failure at any
// step leaves the old file as it was.
#pragma once

#include <cstdint>

#include "foundation/kt_file.h"
#include "foundation/kt_string.h"

class KTAtomicFile {
 public:
  explicit KTAtomicFile(const KTString& path);
  // Deletes the temporary file unless it was committed.
  ~KTAtomicFile();
  KTAtomicFile(const KTAtomicFile&) = delete;
  KTAtomicFile& operator=(const KTAtomicFile&) = delete;

  // Creates the temporary file (and the target's folder) for writing; false, with the file
  // layer's last error, when it cannot be made.
  bool open();
  // Where the bytes are written. Its writes raise KTErrorException on a short write.
  KTFile& file() { return file_; }
  // Puts the bytes on the disk and closes the temporary file, without renaming it: a writer of
  // several files puts them all on the disk before it renames any. False when it failed; the
  // temporary file is then gone.
  bool putOnDisk();
  // Puts the bytes on the disk (unless putOnDisk did) and the file in the target's place, and
  // with flushFolder the folder's change too. False when any step failed; the target is then
  // untouched and the temporary file gone.
  bool commit(bool flushFolder = true);

  // The temporary file exists and is neither committed nor discarded.
  bool isOpen() const { return pending_; }
  // Deletes the temporary file unless it was committed; the target stays as it was.
  void discard();

  const KTString& path() const { return path_; }
  const KTString& temporaryPath() const { return temporary_; }

 private:

  KTString path_;
  KTString temporary_;
  KTFile file_;
  bool pending_ = false;  // the temporary file exists and is not renamed
  bool onDisk_ = false;
};
