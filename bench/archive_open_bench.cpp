// Opening and reading 1,000 different entries of a 5,000-entry kind-1 archive, and the same
// files loose through KTFile, against POSIX open, read and close of the loose files, in one
// run; prints each time / the POSIX time (aim for the archive: at most 2).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "foundation/kt_file.h"
#include "foundation/kt_pak.h"
#include "platform/testing/scoped_temp_folder.h"
#include "tools/pakpack/pak_writer.h"

namespace {

constexpr int kEntries = 5000;
constexpr int kOpened = 1000;

std::string entryName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "file%04d.dat", i);
  return name;
}

std::string entryData(int i) { return std::string(256 + i % 512, static_cast<char>('a' + i % 26)); }

// The names opened: every fifth entry, so the opens spread over the whole index.
std::vector<std::string> namesOpened(const char* prefix) {
  std::vector<std::string> names;
  for (int i = 0; i < kOpened; ++i) names.push_back(prefix + entryName(i * kEntries / kOpened));
  return names;
}

// Each file read whole.
void openAll(benchmark::State& state, const std::vector<std::string>& names) {
  uint8_t data[1024];
  for (auto _ : state) {
    for (const std::string& name : names) {
      KTFile f;
      if (!f.open(name.c_str(), 0) || f.read(f.size(), data) == 0) {
        state.SkipWithError("an open failed");
        return;
      }
      benchmark::DoNotOptimize(data);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

// The reference: one open, one read of the whole file (each is smaller than the buffer) and
// one close.
void BM_PosixOpen(benchmark::State& state) {
  const std::vector<std::string> names = namesOpened("loose/");
  uint8_t data[1024];
  for (auto _ : state) {
    for (const std::string& name : names) {
      const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::read(fd, data, sizeof data) <= 0) {
        state.SkipWithError("an open failed");
        return;
      }
      ::close(fd);
      benchmark::DoNotOptimize(data);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}
void BM_LooseOpen(benchmark::State& state) { openAll(state, namesOpened("loose\\")); }
void BM_ArchiveOpen(benchmark::State& state) { openAll(state, namesOpened("")); }
BENCHMARK(BM_PosixOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LooseOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArchiveOpen)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  platform::ScopedTempFolder folder;
  std::vector<pakpack::Entry> entries;
  for (int i = 0; i < kEntries; ++i) {
    entries.emplace_back(entryName(i), entryData(i));
    platform::ScopedTempFolder::write("loose/" + entryName(i), entryData(i));
  }
  pakpack::Options options;
  options.kind = 1;
  platform::ScopedTempFolder::write("data.pak", pakpack::buildArchive(std::move(entries), options));
  skipFileOpenErrors = 1;
  // What was just written is read anew at every open until its time stamps have settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  return runWithRatios(argc, argv,
                       {{"BM_ArchiveOpen", "BM_PosixOpen", "at most 2"},
                        {"BM_LooseOpen", "BM_PosixOpen", "none: the loose look-up, for comparison"}});
}
