#include <array>

#include "foundation/kt_file.h"
#include "foundation/kt_pak.h"
#include "platform/files/file.h"
#include "updater/updater.h"

void readPakVersion(const char* path, KTString& out) {
  // The file at path alone: the file layer's look-up would go on into the archives of the
  // update's folder for a file that is not installed, and a damaged one there would end the run.
  platform::File file;
  if (!file.open(path != nullptr ? path : "", "rb")) return;
  std::array<uint8_t, kPakHeaderSize2> bytes{};
  const size_t length = file.read(bytes.data(), bytes.size());
  KTFile header;
  header.openImage(bytes.data(), static_cast<uint32_t>(length));
  KTPakHeader read;
  readPakHeader(header, read);
  out.appendFormat("%u", read.version);
}
