/*
 * Converts between Unix timespec values and FileTime ticks since 1601 UTC, builds FileTimes from a
 * statx result, and shifts FileTimes between UTC and local time by the offset the zone has now.
 */
#include "platform/files/file_time.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace platform {

namespace {

constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kSecondsFrom1601To1970 = 11'644'473'600;

// Seconds east of UTC from tm_gmtoff, in ticks; 0 when localtime_r fails, which leaves the
// conversions unchanged.
int64_t currentOffsetTicks() {
  const time_t now = time(nullptr);
  tm local{};
  if (localtime_r(&now, &local) == nullptr) return 0;
  return static_cast<int64_t>(local.tm_gmtoff) * kTicksPerSecond;
}

}  // namespace

FileTime fileTimeFromUnix(const timespec& t) {
  const int64_t seconds = static_cast<int64_t>(t.tv_sec) + kSecondsFrom1601To1970;
  // A time before 1601 clamps to 0.
  if (seconds < 0) return 0;
  return static_cast<FileTime>(seconds) * kTicksPerSecond + static_cast<FileTime>(t.tv_nsec / 100);
}

timespec unixFromFileTime(FileTime t) {
  timespec out{};
  out.tv_sec = static_cast<time_t>(static_cast<int64_t>(t / kTicksPerSecond) - kSecondsFrom1601To1970);
  out.tv_nsec = static_cast<long>(t % kTicksPerSecond) * 100;
  return out;
}

FileTimes fileTimesOf(const struct statx& st) {
  auto toFileTime = [](const statx_timestamp& t) {
    return fileTimeFromUnix(timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)});
  };
  FileTimes out;
  out.lastAccess = toFileTime(st.stx_atime);
  out.lastWrite = toFileTime(st.stx_mtime);
  // Without a birth time from statx, creation reads as the last write.
  out.creation = (st.stx_mask & STATX_BTIME) != 0 ? toFileTime(st.stx_btime) : out.lastWrite;
  return out;
}

FileTime fileTimeToLocal(FileTime utc) { return utc + static_cast<FileTime>(currentOffsetTicks()); }

FileTime localToFileTime(FileTime local) { return local - static_cast<FileTime>(currentOffsetTicks()); }

}  // namespace platform
