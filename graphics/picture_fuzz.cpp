// Feeds arbitrary bytes to the picture readers (PNG, BMP and JFIF, recognised by their first
// bytes) with and without the alpha plane. A damaged PNG may raise KTErrorException; nothing
// may crash, leak or read outside its buffers.
#include <cstddef>
#include <cstdint>

#include "foundation/kt_exception.h"
#include "graphics/alpha_surface.h"
#include "graphics/picture_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::span<const uint8_t> bytes(data, size);
  AlphaSurface withAlpha;
  DibImage colour;
  for (DibImage* picture : {static_cast<DibImage*>(&withAlpha), &colour}) {
    MemoryPictureSource source(bytes);
    try {
      picture->loadFrom(source);
    } catch (const KTErrorException&) {
    }
    // Touch the first and last byte of every row the picture claims.
    const int64_t rowBytes = (int64_t{picture->width()} * picture->bitsPerPixel() + 7) / 8;
    for (int32_t y = 0; y < picture->height(); ++y) {
      const uint8_t* row = picture->pixelAddress(0, y);
      volatile uint8_t first = row[0], last = row[rowBytes - 1];
      (void)first;
      (void)last;
      if (picture->hasAlpha()) {
        volatile uint8_t a = *picture->alphaAddress(picture->width() - 1, y);
        (void)a;
      }
    }
  }
  return 0;
}
