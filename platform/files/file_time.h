// File times as the programs carry them: 100-nanosecond ticks since 1601-01-01 UTC.
// The creation time cannot be set on Linux: it is read where the file system keeps a birth
// time (statx) and is the last-write time elsewhere; setting it has no effect.
#pragma once

#include <time.h>

#include <cstdint>

namespace platform {

using FileTime = uint64_t;

struct FileTimes {
  FileTime creation = 0;
  FileTime lastAccess = 0;
  FileTime lastWrite = 0;
};

FileTime fileTimeFromUnix(const timespec& t);
// The times of a host file as statx(dirFd, path, flags) reports them (AT_EMPTY_PATH with an
// empty path for an open descriptor); false when it cannot be read.
bool hostFileTimes(int dirFd, const char* path, int flags, FileTimes& out);
timespec unixFromFileTime(FileTime t);

// UTC <-> local time with the time zone's offset in force now (not the one at that date), so
// that the two are exact inverses, as the system's own conversions are.
FileTime fileTimeToLocal(FileTime utc);
FileTime localToFileTime(FileTime local);

}  // namespace platform
