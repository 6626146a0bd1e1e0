// File times as the programs carry them: 100-nanosecond ticks since 1601-01-01 UTC.
// The creation time cannot be set on Linux: it is read where the file system keeps a birth
// time (statx) and is the last-write time elsewhere; setting it has no effect.
#pragma once

#include <sys/stat.h>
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
// The times in a statx result (asked for STATX_ATIME, STATX_MTIME and STATX_BTIME).
FileTimes fileTimesOf(const struct statx& st);
timespec unixFromFileTime(FileTime t);

// UTC <-> local time with the time zone's offset in force now (not the one at that date), so
// that the two are exact inverses, as the system's own conversions are.
FileTime fileTimeToLocal(FileTime utc);
FileTime localToFileTime(FileTime local);

}  // namespace platform
