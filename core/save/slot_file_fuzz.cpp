// Slot files from outside: the check reads every block, the message window's and the sound's
// included, apart from any window, and changes nothing; a file it finds readable is then read
// into a game, which must not find it damaged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/testing/save_test_support.h"
#include "foundation/kt_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (skipFileOpenErrors = 1, true);
  (void)quiet;
  // One game for the whole run: what it reports once stays off the output. It has no message
  // window, so a read stops after the stage and the font face, where the window's block is
  // applied; the check has read that block and the rest of the file by then.
  static save_test::FakeSound sound;
  static Game reader(GameLinks{nullptr, nullptr, nullptr, &sound});

  std::vector<uint8_t> image(data, data + size);
  KTFile file;
  file.openImage(image.data(), static_cast<uint32_t>(image.size()));
  if (reader.checkState(file) != SaveData::SlotFileCheck::Readable) return 0;
  file.openImage(image.data(), static_cast<uint32_t>(image.size()));
  try {
    reader.readState(file);
  } catch (const KTErrorException&) {
    std::abort();  // the check passed what the reader finds damaged
  }
  return 0;
}
