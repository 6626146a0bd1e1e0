// Saving a full game state into a slot (thumbnail, comment, slot file and "save.dat", each put
// on the disk and renamed into place) and loading it again, against the same durable work done
// with plain POSIX calls: each of the four files' bytes written to a temporary file beside it,
// put on the disk and renamed over it, and the folder put on the disk after the slot's three
// files and after "save.dat", as the save does; and against reading back the bytes of the file
// a load reads (open, read, close): the slot file (the script it names is the one loaded, which
// keeps its records). Prints ours / plain for both (aim: at most 3).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/bench_ratios.h"
#include "core/testing/save_test_support.h"
#include "platform/testing/scoped_temp_folder.h"

namespace {

constexpr int32_t kSlot = 3;
// A long game: the backlog holds its 300 entries.
constexpr int kBacklogEntries = 300;

save_test::SaveRig* rig = nullptr;
std::vector<size_t> fileSizes;  // the four files of one save

const char* const kFiles[] = {"SAVE/save03", "SAVE/comm03.txt", "SAVE/save03.dat", "SAVE/save.dat"};
const char kScriptFile[] = "Script/main.txt";

void BM_SaveSlot(benchmark::State& state) {
  for (auto _ : state) {
    if (!rig->game.saveSlot(kSlot, nullptr)) {
      state.SkipWithError("the save failed");
      return;
    }
  }
}

void BM_PlainWrite(benchmark::State& state) {
  std::vector<std::vector<char>> bytes;
  for (size_t n : fileSizes) bytes.emplace_back(n, 'x');
  const int folder = ::open("SAVE", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    state.SkipWithError("the folder did not open");
    return;
  }
  auto replace = [](const std::string& name, const std::vector<char>& data) {
    const std::string temporary = name + ".tmp";
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    const bool synced = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) && ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced && ::rename(temporary.c_str(), name.c_str()) == 0;
  };
  for (auto _ : state) {
    for (size_t i = 0; i < bytes.size(); ++i) {
      // The folder goes on the disk after the slot's three files and after "save.dat".
      if (!replace("SAVE/plain" + std::to_string(i), bytes[i]) || (i >= 2 && ::fsync(folder) != 0)) {
        state.SkipWithError("a plain write failed");
        break;
      }
    }
  }
  ::close(folder);
}

void BM_LoadSlot(benchmark::State& state) {
  for (auto _ : state) {
    if (!rig->game.loadSlot(kSlot)) {
      state.SkipWithError("the load failed");
      return;
    }
  }
}

void BM_PlainRead(benchmark::State& state) {
  std::vector<char> bytes(fileSizes[2]);
  for (auto _ : state) {
    const int fd = ::open(kFiles[2], O_RDONLY | O_CLOEXEC);
    if (fd < 0 || ::read(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      state.SkipWithError("a plain read failed");
      return;
    }
    ::close(fd);
    benchmark::DoNotOptimize(bytes.data());
  }
}

BENCHMARK(BM_SaveSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadSlot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  platform::ScopedTempFolder folder;
  platform::ScopedTempFolder::write(kScriptFile, save_test::kScript);
  skipFileOpenErrors = 1;
  auto owned = std::make_unique<save_test::SaveRig>();
  rig = owned.get();
  save_test::fillFullState(rig->game, rig->window, rig->sound);
  for (int i = 0; i < kBacklogEntries; ++i) {
    rig->window.appendText(save_test::sj("今日は晴れ。明日も晴れるといいけれど、どうだろう。" + std::to_string(i)),
                           true);
  }
  if (!rig->game.saveSlot(kSlot, nullptr)) {
    std::fprintf(stderr, "the first save failed\n");
    return 1;
  }
  for (const char* file : kFiles) fileSizes.push_back(std::filesystem::file_size(file));
  std::printf("bytes of one save: thumbnail %zu, comment %zu, slot %zu, save.dat %zu\n", fileSizes[0], fileSizes[1],
              fileSizes[2], fileSizes[3]);

  return runWithRatios(argc, argv,
                       {{"BM_SaveSlot", "BM_PlainWrite", "at most 3"}, {"BM_LoadSlot", "BM_PlainRead", "at most 3"}});
}
