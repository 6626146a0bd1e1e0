// Opening a picture through KTFile in folders of 10, 1,000 and 10,000 files: by its name with
// ".*" (as the stage asks for its pictures, every picture type tried) and by its name in the
// wrong case (folder and file), each read whole, beside POSIX open, read and close of the same
// files in the same run. Prints each time / the POSIX time at the same size (aim: at most 1.5)
// and the time at 10,000 files / the time at 10 (aim: at most 1.1). Unless told otherwise each
// runs five times in a random order and the ratios are of the medians.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_ratios.h"
#include "foundation/kt_file.h"
#include "platform/testing/scoped_temp_folder.h"

namespace {

constexpr int kSizes[] = {10, 1000, 10000};
constexpr int kOpened = 10;  // pictures opened per pass, spread over the folder
constexpr size_t kPictureBytes = 2048;

std::string folderName(int files) { return "CG" + std::to_string(files); }

std::string pictureName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "pic%05d", i);
  return name;
}

// The names opened in a folder of `files` files: each picture's name without extension, in the
// form made by spell (folder, picture).
template <typename Spell>
std::vector<std::string> namesOpened(int files, Spell spell) {
  std::vector<std::string> names;
  for (int i = 0; i < kOpened; ++i) names.push_back(spell(folderName(files), pictureName(i * files / kOpened)));
  return names;
}

std::string upper(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return s;
}
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return s;
}

void openAll(benchmark::State& state, const std::vector<std::string>& names) {
  uint8_t data[kPictureBytes];
  for (auto _ : state) {
    for (const std::string& name : names) {
      KTFile f;
      if (!f.open(name.c_str(), 0) || f.read(f.size(), data) != kPictureBytes) {
        state.SkipWithError("an open failed");
        return;
      }
      benchmark::DoNotOptimize(data);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

// The reference: one open, one read of the whole file and one close.
void BM_PosixOpen(benchmark::State& state) {
  const auto names = namesOpened(static_cast<int>(state.range(0)),
                                 [](const std::string& folder, const std::string& pic) { return folder + "/" + pic + ".png"; });
  uint8_t data[kPictureBytes];
  for (auto _ : state) {
    for (const std::string& name : names) {
      const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0 || ::read(fd, data, sizeof data) != static_cast<ssize_t>(sizeof data)) {
        state.SkipWithError("an open failed");
        return;
      }
      ::close(fd);
      benchmark::DoNotOptimize(data);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
}

void BM_AnyTypeOpen(benchmark::State& state) {
  openAll(state, namesOpened(static_cast<int>(state.range(0)),
                             [](const std::string& folder, const std::string& pic) { return folder + "\\" + pic + ".*"; }));
}

void BM_WrongCaseOpen(benchmark::State& state) {
  openAll(state, namesOpened(static_cast<int>(state.range(0)), [](const std::string& folder, const std::string& pic) {
            return lower(folder) + "\\" + upper(pic) + ".PNG";
          }));
}

void BM_ExactOpen(benchmark::State& state) {
  openAll(state, namesOpened(static_cast<int>(state.range(0)),
                             [](const std::string& folder, const std::string& pic) { return folder + "\\" + pic + ".png"; }));
}

BENCHMARK(BM_PosixOpen)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AnyTypeOpen)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WrongCaseOpen)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExactOpen)->Arg(10)->Arg(1000)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  platform::ScopedTempFolder folder;
  const std::string bytes(kPictureBytes, 'p');
  for (int files : kSizes) {
    for (int i = 0; i < files; ++i) platform::ScopedTempFolder::write(folderName(files) + "/" + pictureName(i) + ".png", bytes);
  }
  skipFileOpenErrors = 1;
  // What was just written is listed anew at every look-up until its time stamps have settled.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  std::vector<BenchRatio> ratios;
  for (int files : kSizes) {
    const std::string n = "/" + std::to_string(files);
    ratios.push_back({"BM_AnyTypeOpen" + n, "BM_PosixOpen" + n, "at most 1.5"});
    ratios.push_back({"BM_WrongCaseOpen" + n, "BM_PosixOpen" + n, "at most 1.5"});
    ratios.push_back({"BM_ExactOpen" + n, "BM_PosixOpen" + n, "none: the name as on disk, for comparison"});
  }
  ratios.push_back({"BM_AnyTypeOpen/10000", "BM_AnyTypeOpen/10", "at most 1.1"});
  ratios.push_back({"BM_WrongCaseOpen/10000", "BM_WrongCaseOpen/10", "at most 1.1"});
  std::vector<char*> args = repeatedByDefault(argc, argv);
  return runWithRatios(int(args.size()) - 1, args.data(), std::move(ratios));
}
