// Loading a picture file: the format is recognised by its first bytes.
#include <cstring>

#include "graphics/alpha_surface.h"
#include "graphics/picture_file.h"

PictureFormat recognisePicture(PictureSource& source) {
  static constexpr uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  static constexpr uint8_t kJfif[10] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
  uint8_t head[10] = {};
  size_t n = source.read(head, sizeof head);
  if (n >= 8 && std::memcmp(head, kPng, 8) == 0) {
    return source.seek(8) ? PictureFormat::kPng : PictureFormat::kUnknown;
  }
  PictureFormat format = PictureFormat::kUnknown;
  if (n >= 2 && head[0] == 'B' && head[1] == 'M') {
    format = PictureFormat::kBmp;
  } else if (n == 10 && std::memcmp(head, kJfif, 10) == 0) {
    format = PictureFormat::kJfif;
  }
  return format != PictureFormat::kUnknown && source.seek(0) ? format : PictureFormat::kUnknown;
}

namespace {

// Decodes the recognised format; readPng is the class's own PNG reader.
template <class ReadPng>
void decode(DibImage& picture, PictureSource& source, ReadPng readPng) {
  switch (recognisePicture(source)) {
    case PictureFormat::kPng: readPng(); break;
    case PictureFormat::kBmp: DibImage::readBmp(picture, source); break;
    case PictureFormat::kJfif: DibImage::readJpeg(picture, source); break;
    case PictureFormat::kUnknown: break;
  }
}

}  // namespace

void DibImage::loadFrom(PictureSource& source) {
  release();
  decode(*this, source, [&] { DibImage::readPng(*this, source); });
}

void AlphaSurface::loadFrom(PictureSource& source) {
  release();
  decode(*this, source, [&] { AlphaSurface::readPng(*this, source); });
}

bool DibImage::load(const char* path) {
  release();
  KTFile file;
  if (!file.open(path, 0)) return false;
  FilePictureSource source(file);
  loadFrom(source);
  return true;
}
