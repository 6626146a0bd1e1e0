// Slot files from outside: the check reads every block without changing the game, and a file it
// finds readable is then read into a game, which must not find it damaged.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/save_test_support.h"
#include "foundation/kt_exception.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (skipFileOpenErrors = 1, true);
  (void)quiet;
  // One game of each kind for the whole run: what they report once stays off the output.
  static save_test::FakeSound sound;
  static MessageWindow window;  // its block is checked, never loaded
  static MessageWindowLink link(window, nullptr);
  static Game checker(GameLinks{nullptr, &link, nullptr, &sound});
  static Game reader(GameLinks{nullptr, nullptr, nullptr, &sound});

  std::vector<uint8_t> image(data, data + size);
  KTFile file;
  file.openImage(image.data(), static_cast<uint32_t>(image.size()));
  if (checker.checkState(file) != Game::SlotFileCheck::Readable) return 0;
  // The reader has no message window, so it stops in front of that block.
  file.openImage(image.data(), static_cast<uint32_t>(image.size()));
  try {
    reader.readState(file);
  } catch (const KTErrorException&) {
    std::abort();  // the check passed what the reader finds damaged
  }
  return 0;
}
