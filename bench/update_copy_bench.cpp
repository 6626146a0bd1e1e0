// The updater's copy step over a 200 MiB update (an archive of 120 MiB, a 60 MiB movie and twenty
// 1 MiB voices), against three references measured in the same run, with the ratio to each:
// - the same durable work with plain calls (copy_file_range, futimens, fchmod, fsync, rename),
//   the disk started on each file while the next is copied: the aim, at most 1.2, is held to it;
// - `cp -p` followed by fsync of every copy and of both folders: the same work by hand, each
//   fsync waiting for what cp left in the page cache;
// - `cp -p` of the same files alone: the figure a user who copies the update by hand would
//   compare with. Each file of the update is written to a
// temporary name, put on the disk and renamed into place, so that a crash or a power cut leaves
// every installed file old or new; `cp` returns with its copies still in the page cache, so the
// ratio to plain `cp` mostly measures the disk's write-back of 200 MiB, which no copy that is to
// survive a power cut can leave out. That ratio is printed beside it, with no aim.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_ratios.h"
#include "foundation/kt_file.h"
#include "platform/files/file_info.h"
#include "platform/testing/scoped_temp_folder.h"
#include "tools/pakpack/pak_writer.h"
#include "updater/updater.h"

namespace {

constexpr size_t kMiB = size_t{1} << 20;

std::vector<std::string> hostNames;  // the update's files, "/" separated
std::vector<KTString> listed;        // the same as "update.ini" lists them

std::string bytes(size_t size, uint32_t seed) {
  std::string s(size, '\0');
  uint32_t x = seed;
  for (size_t i = 0; i < size; i += 4) {
    x = x * 1664525u + 1013904223u;
    for (size_t k = 0; k < 4 && i + k < size; ++k) s[i + k] = static_cast<char>(x >> (8 * k));
  }
  return s;
}

void makeUpdate() {
  pakpack::Options options;
  options.kind = 2;
  options.version = 2;
  const std::string archive = pakpack::buildArchive({pakpack::Entry("CG\\all.bin", bytes(120 * kMiB, 1))}, options);
  platform::ScopedTempFolder::write("game.pak", archive);
  options.version = 1;
  platform::ScopedTempFolder::write("install/game.pak",
                                    pakpack::buildArchive({pakpack::Entry("CG\\all.bin", "old")}, options));
  platform::ScopedTempFolder::write("movie.dat", bytes(60 * kMiB, 2));
  hostNames = {"game.pak", "movie.dat"};
  for (int i = 0; i < 20; ++i) {
    const std::string name = "Data/voice" + std::to_string(i) + ".dat";
    platform::ScopedTempFolder::write(name, bytes(kMiB, 3 + i));
    hostNames.push_back(name);
  }
  for (std::string name : hostNames) {
    for (char& c : name) c = c == '/' ? '\\' : c;
    listed.emplace_back(name.c_str(), -1);
  }
  installFolder.assign(platform::programPath(std::filesystem::absolute("install").string()).c_str());
}

bool runCp() {
  std::vector<std::string> args = {"cp", "-p", "--parents"};
  args.insert(args.end(), hostNames.begin(), hostNames.end());
  args.push_back("by-cp");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, "cp", nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool syncPath(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// The same durable work with plain calls, in the fastest order found: the files copied whole
// into "<name>.tmp" beside their places with copy_file_range, the disk started on each 4 MiB
// (sync_file_range), the times and mode set; then, once 64 MiB wait (the updater's bound) and
// at the end, each one fsync'd and renamed over the copy cp made; then both folders.
bool plainCopy() {
  constexpr off_t kStep = off_t{4} << 20;
  constexpr off_t kMostBytes = off_t{64} << 20;
  std::vector<std::pair<int, std::string>> waiting;
  off_t waitingBytes = 0;
  bool ok = true;
  auto commit = [&] {
    for (auto& [fd, target] : waiting) {
      ok = ok && ::fsync(fd) == 0 && ::rename((target + ".tmp").c_str(), target.c_str()) == 0;
      ::close(fd);
    }
    waiting.clear();
    waitingBytes = 0;
  };
  for (const std::string& name : hostNames) {
    if (waitingBytes >= kMostBytes) commit();
    const std::string target = "by-cp/" + name;
    const int in = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open((target + ".tmp").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    struct stat st {};
    ok = ok && in >= 0 && out >= 0 && ::fstat(in, &st) == 0;
    for (off_t done = 0; ok && done < st.st_size;) {
      const ssize_t n = copy_file_range(in, nullptr, out, nullptr, std::min(kStep, st.st_size - done), 0);
      ok = n > 0;
      if (ok) sync_file_range(out, done, n, SYNC_FILE_RANGE_WRITE);
      done += n;
    }
    const timespec times[2] = {st.st_atim, st.st_mtim};
    ok = ok && ::futimens(out, times) == 0 && ::fchmod(out, st.st_mode & 07777) == 0;
    if (in >= 0) ::close(in);
    if (out >= 0) waiting.emplace_back(out, target);
    waitingBytes += st.st_size;
  }
  commit();
  return ok && syncPath("by-cp") && syncPath("by-cp/Data");
}

void BM_UpdateCopy(benchmark::State& state) {
  for (auto _ : state) {
    if (!updateListedFiles(listed).empty()) {
      state.SkipWithError("a copy failed");
      return;
    }
  }
}

void BM_Cp(benchmark::State& state) {
  std::filesystem::create_directories("by-cp");
  for (auto _ : state) {
    if (!runCp()) {
      state.SkipWithError("cp failed");
      return;
    }
  }
}

void BM_CpAndSync(benchmark::State& state) {
  std::filesystem::create_directories("by-cp");
  for (auto _ : state) {
    bool ok = runCp();
    for (const std::string& name : hostNames) ok = ok && syncPath("by-cp/" + name);
    ok = ok && syncPath("by-cp") && syncPath("by-cp/Data");
    if (!ok) {
      state.SkipWithError("cp or fsync failed");
      return;
    }
  }
}

void BM_PlainCopy(benchmark::State& state) {
  std::filesystem::create_directories("by-cp/Data");
  for (auto _ : state) {
    if (!plainCopy()) {
      state.SkipWithError("a plain copy failed");
      return;
    }
  }
}

BENCHMARK(BM_UpdateCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Cp)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_CpAndSync)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  platform::ScopedTempFolder folder;
  skipFileOpenErrors = 0;
  makeUpdate();
  // The update's own files go on the disk first, so that their write-back does not fall into
  // whichever run comes first.
  ::sync();
  const std::string suffix = "/iterations:3/real_time";
  return runWithRatios(argc, argv,
                       {{"BM_UpdateCopy" + suffix, "BM_PlainCopy" + suffix, "at most 1.2"},
                        {"BM_UpdateCopy" + suffix, "BM_CpAndSync" + suffix, "none: cp copies each file before any fsync"},
                        {"BM_UpdateCopy" + suffix, "BM_Cp" + suffix, "none: cp leaves its copies in the page cache"}});
}
