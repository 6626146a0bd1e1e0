// Several threads open loose files and archive entries at once, as the engine, sound and movie
// threads do: the kept archives (indexes and open streams), folder listings and the drive table
// are shared.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/kt_file.h"
#include "foundation/kt_pak.h"
#include "platform/files/host_calls.h"
#include "platform/testing/scoped_stamp_clock.h"
#include "platform/testing/scoped_temp_folder.h"
#include "tools/pakpack/pak_writer.h"

namespace {

TEST(KTFileThreads, ConcurrentOpensSeeTheirOwnData) {
  platform::ScopedTempFolder tmp;
  skipFileOpenErrors = 1;
  forgetArchiveIndexes();
  std::vector<pakpack::Entry> entries;
  for (int i = 0; i < 200; ++i) {
    entries.emplace_back("e" + std::to_string(i) + ".dat", "entry " + std::to_string(i), i % 2 == 0);
    platform::ScopedTempFolder::write("Loose/L" + std::to_string(i) + ".dat", "loose " + std::to_string(i));
  }
  platform::ScopedTempFolder::write("data.pak", pakpack::buildArchive(entries, pakpack::Options{}));
  // Settled at once, so the listings, the index and the archive's streams are kept and shared.
  platform::ScopedStampClock settled(3'600'000'000'000);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t, &wrong] {
      for (int i = t; i < 200; i += 2) {
        const bool loose = (i + t) % 3 == 0;
        const std::string name = loose ? "LOOSE\\l" + std::to_string(i) + ".DAT" : "E" + std::to_string(i) + ".DAT";
        const std::string expected = (loose ? "loose " : "entry ") + std::to_string(i);
        KTFile f;
        std::string got(64, '\0');
        if (!f.open(name.c_str(), 0)) {
          ++wrong;
          continue;
        }
        got.resize(f.read(static_cast<uint32_t>(got.size()), got.data()));
        if (got != expected) ++wrong;
      }
    });
  }
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
  skipFileOpenErrors = 0;
}

}  // namespace
