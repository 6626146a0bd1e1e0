// Picture files: recognition by the first bytes, the PNG writer, and the callbacks the
// readers give libpng and libjpeg. The readers themselves are members of the picture classes
// (DibImage::readPng, readBmp, readJpeg; AlphaSurface::readPng).
#pragma once

#include <cstdint>

#include "graphics/picture_source.h"

class DibImage;

enum class PictureFormat { kUnknown, kPng, kBmp, kJfif };

// Reads the first 10 bytes and places the source where its reader starts: behind the 8-byte
// signature for PNG, at 0 for BMP ("BM") and JFIF (FF D8 FF E0 00 10 "JFIF" exactly, so other
// JPEG files, such as Exif ones, are not recognised).
PictureFormat recognisePicture(PictureSource& source);

// Writes picture as a PNG file: 8 bits per channel, RGBA when it has an alpha plane and RGB
// otherwise, not interlaced, zlib level 9, top row first. False when nothing could be written
// (an empty picture, memory, or a libpng error); a write error of the file layer is raised.
bool writePng(const DibImage& picture, PictureSink& file);
bool writePng(const DibImage& picture, KTFile& file);
