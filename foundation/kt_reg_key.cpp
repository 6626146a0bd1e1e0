#include "foundation/kt_reg_key.h"

KTRegKey::~KTRegKey() { close(); }

bool KTRegKey::open(platform::RegistryRoot root, const char* subKey, bool create) {
  close();
  const std::string_view name = subKey ? subKey : "";
  if (!create) return platform::RegistryKey::open(root, name, key_) == platform::kErrorSuccess;
  platform::KeyDisposition disposition{};
  if (platform::RegistryKey::create(root, name, key_, &disposition) != platform::kErrorSuccess) return false;
  return disposition == platform::KeyDisposition::openedExisting;
}

void KTRegKey::readString(const char* valueName, KTString& out) {
  if (!key_.isOpen() || !out.data()) return;
  auto room = static_cast<uint32_t>(out.capacity());
  uint32_t size = room;
  if (key_.queryValue(valueName ? valueName : "", nullptr, out.data(), &size) != platform::kErrorSuccess) return;
  // A value stored without its terminating zero must not run on into older bytes of the buffer:
  // the text ends where the store's data ends (the buffer holds capacity + 1 bytes).
  out.data()[size <= room ? size : room] = 0;
  out.takeLengthFromText();
}

void KTRegKey::close() { key_.close(); }
