// "save.dat" from outside: damage ends the read with what was read kept; what was read whole
// writes out and reads back to the same globals, read flags, seen pictures and last slot.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/testing/save_test_support.h"
#include "foundation/kt_exception.h"

namespace {

bool sameGlobals(Game& a, Game& b) {
  auto* x = a.variables().globalVariables().head();
  auto* y = b.variables().globalVariables().head();
  for (; x && y; x = x->next, y = y->next) {
    if (x->object->nameText().view() != y->object->nameText().view() ||
        x->object->valueText().view() != y->object->valueText().view()) {
      return false;
    }
  }
  return !x && !y;
}

// Flags are stored as 0 or 1 whatever their value.
bool sameFlags(Game& a, Game& b) {
  if (a.variables().readFlagRegistry().size() != b.variables().readFlagRegistry().size()) return false;
  for (auto x = a.variables().readFlagRegistry().begin(), y = b.variables().readFlagRegistry().begin();
       x != a.variables().readFlagRegistry().end(); ++x, ++y) {
    if (x->first.view() != y->first.view() || x->second.size() != y->second.size()) return false;
    for (size_t i = 0; i < x->second.size(); ++i) {
      if ((x->second[i] != 0) != (y->second[i] != 0)) return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static save_test::FakeSound sound;
  static Game first(GameLinks{nullptr, nullptr, nullptr, &sound});
  static Game second(GameLinks{nullptr, nullptr, nullptr, &sound});

  std::vector<uint8_t> image(data, data + size);
  KTFile file;
  file.openImage(image.data(), static_cast<uint32_t>(image.size()));
  first.readSystemData(file);
  if (first.saveData().systemDataDamaged()) return 0;

  // Bounded by what was read: every record written comes from bytes of the input.
  std::vector<uint8_t> out(size * 2 + 4096);
  KTFile written;
  written.openImage(out.data(), static_cast<uint32_t>(out.size()));
  first.writeSystemData(written);
  out.resize(out.size() - written.bytesLeft());
  written.openImage(out.data(), static_cast<uint32_t>(out.size()));
  second.readSystemData(written);
  if (second.saveData().systemDataDamaged() || !sameGlobals(first, second) || !sameFlags(first, second) ||
      !std::equal(first.variables().seenGraphics().begin(), first.variables().seenGraphics().end(), second.variables().seenGraphics().begin(),
                  second.variables().seenGraphics().end(), [](const KTString& x, const KTString& y) { return x.view() == y.view(); }) || first.saveData().lastSavedSlot() != second.saveData().lastSavedSlot()) {
    std::abort();
  }
  return 0;
}
