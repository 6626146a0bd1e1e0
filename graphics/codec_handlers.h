// The error and warning callbacks the picture readers give libpng and libjpeg. A library error
// never unwinds through the library: the callback records the message and jumps back to the
// reader's own frame, which frees what it holds and only then raises (PNG) or stops (JFIF).
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <png.h>

#include <jpeglib.h>

#include <jerror.h>

// libpng's error callback: formats "%s : %s\n" from the reader's title text and the message
// into the reader's record and jumps back to the reader.
void pngErrorHandler(png_structp png, png_const_charp message);
// libpng's warning callback: the warning is formatted "Warning : %s\n" and discarded.
void pngWarningHandler(png_structp png, png_const_charp message);

// libjpeg's error manager of the JFIF reader, with its return point.
struct JpegErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf returnPoint;
  char message[JMSG_LENGTH_MAX];
};

// libjpeg's error exit: lets libjpeg format its message (kept in the error manager, never
// shown) and returns to the reader's return point.
void jpegErrorExit(j_common_ptr decoder);
