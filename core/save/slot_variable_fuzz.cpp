// The save screen's look into a slot file from outside: the value of its first local variable
// of a name, read no further than the variables. Not found gives an empty value; in a file the
// whole reader takes, the answer is that of the local variables the game then holds.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "core/testing/save_test_support.h"
#include "foundation/kt_exception.h"
#include "platform/text/cp932.h"

namespace {

// The first local variable of that name, without regard to case, as a load leaves them.
const ScriptVariable* firstLocal(Game& game, std::string_view name) {
  for (auto* node = game.variables().localVariables().head(); node; node = node->next) {
    if (platform::cp932::compareNoCase(node->object->nameText().view(), name) == 0) return node->object;
  }
  return nullptr;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (skipFileOpenErrors = 1, true);
  (void)quiet;
  static save_test::FakeSound sound;
  static Game reader(GameLinks{nullptr, nullptr, nullptr, &sound});

  std::vector<uint8_t> image(data, data + size);
  KTFile file;
  constexpr std::string_view kNames[] = {"date", "DATE", ""};
  KTString values[std::size(kNames)];
  bool found[std::size(kNames)];
  for (size_t i = 0; i < std::size(kNames); ++i) {
    file.openImage(image.data(), static_cast<uint32_t>(image.size()));
    found[i] = SaveData::readSlotVariable(file, kNames[i], values[i]);
    if (!found[i] && !values[i].isEmpty()) std::abort();
  }
  // Names differing in case only find the same variable.
  if (found[0] != found[1] || values[0].view() != values[1].view()) std::abort();

  file.openImage(image.data(), static_cast<uint32_t>(image.size()));
  if (reader.checkState(file) != SaveData::SlotFileCheck::Readable) return 0;
  file.openImage(image.data(), static_cast<uint32_t>(image.size()));
  try {
    reader.readState(file);
  } catch (const KTErrorException&) {
    std::abort();
  }
  for (size_t i = 0; i < std::size(kNames); ++i) {
    const ScriptVariable* local = firstLocal(reader, kNames[i]);
    if (found[i] != (local != nullptr)) std::abort();
    if (local && local->valueText().view() != values[i].view()) std::abort();
  }
  return 0;
}
