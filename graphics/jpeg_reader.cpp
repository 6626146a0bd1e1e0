// The JFIF reader over libjpeg. Errors are silent: the decode ends where the error came and the
// picture keeps what was filled so far.
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "graphics/codec_handlers.h"
#include "graphics/dib_image.h"
#include "graphics/picture_source.h"

namespace {

struct JpegSourceManager {
  jpeg_source_mgr base;
  PictureSource* file;
  bool started;
  JOCTET buffer[4096];
};

void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr d) {
  auto* src = reinterpret_cast<JpegSourceManager*>(d->src);
  size_t n = 0;
  try {
    n = src->file->read(src->buffer, sizeof src->buffer);
  } catch (...) {
    n = 0;
  }
  if (n == 0) {
    if (!src->started) ERREXIT(d, JERR_INPUT_EMPTY);
    // A truncated file: end it with an end-of-image marker, as libjpeg's own readers do.
    WARNMS(d, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    n = 2;
  }
  src->started = true;
  src->base.next_input_byte = src->buffer;
  src->base.bytes_in_buffer = n;
  return TRUE;
}

void skipInputData(j_decompress_ptr d, long count) {
  jpeg_source_mgr* src = d->src;
  while (count > static_cast<long>(src->bytes_in_buffer)) {
    count -= static_cast<long>(src->bytes_in_buffer);
    fillInputBuffer(d);
  }
  if (count > 0) {
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
  }
}

void termSource(j_decompress_ptr) {}

void keepMessage(j_common_ptr decoder) {
  auto* err = reinterpret_cast<JpegErrorManager*>(decoder->err);
  (*decoder->err->format_message)(decoder, err->message);
}

// Everything a decode holds, on the heap so that it keeps its values across the jump back.
struct JpegReader {
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&decompress);
  }
  jpeg_decompress_struct decompress{};
  JpegErrorManager error{};
  JpegSourceManager source{};
  bool created = false;
  std::vector<uint8_t> row;
};

// Runs between setjmp and any jump back; holds nothing that needs destroying.
void decode(JpegReader& r, DibImage& picture) {
  jpeg_decompress_struct& d = r.decompress;
  jpeg_read_header(&d, TRUE);
  d.out_color_space = JCS_RGB;
  jpeg_calc_output_dimensions(&d);
  // A picture over the size limit stays empty; check before libjpeg allocates for it.
  if (DibImage::rowBytesFor(d.output_width, d.output_height, 24) < 0) return;
  jpeg_start_decompress(&d);
  if (d.output_components != 3) return;
  bool haveRow = true;
  try {
    r.row.resize(size_t{d.output_width} * 3);
  } catch (const std::bad_alloc&) {
    haveRow = false;
  }
  if (!haveRow) return;
  if (!picture.create(static_cast<int32_t>(d.output_width), static_cast<int32_t>(d.output_height),
                      24)) {
    return;
  }
  JSAMPROW row = r.row.data();
  while (d.output_scanline < d.output_height) {
    JDIMENSION y = d.output_scanline;
    if (jpeg_read_scanlines(&d, &row, 1) != 1) break;
    uint8_t* out = picture.pixelAddress(0, static_cast<int32_t>(y));
    const uint8_t* in = r.row.data();
    for (JDIMENSION x = 0; x < d.output_width; ++x, in += 3, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  jpeg_finish_decompress(&d);
}

}  // namespace

void jpegErrorExit(j_common_ptr decoder) {
  (*decoder->err->output_message)(decoder);
  std::longjmp(reinterpret_cast<JpegErrorManager*>(decoder->err)->returnPoint, 1);
}

void DibImage::readJpeg(DibImage& picture, PictureSource& file) {
  if (!file.seek(0)) return;
  auto reader = std::make_unique<JpegReader>();
  JpegReader& r = *reader;
  r.decompress.err = jpeg_std_error(&r.error.base);
  r.error.base.error_exit = jpegErrorExit;
  r.error.base.output_message = keepMessage;
  if (setjmp(r.error.returnPoint)) return;  // the reader's destructor frees the decoder
  r.created = true;  // destroying a decoder that failed half-way through its creation is safe
  jpeg_create_decompress(&r.decompress);
  // Bounds libjpeg's own buffers (a progressive file keeps every coefficient in memory).
  r.decompress.mem->max_memory_to_use = 512L << 20;
  r.source.base.init_source = initSource;
  r.source.base.fill_input_buffer = fillInputBuffer;
  r.source.base.skip_input_data = skipInputData;
  r.source.base.resync_to_restart = jpeg_resync_to_restart;
  r.source.base.term_source = termSource;
  r.source.file = &file;
  r.decompress.src = &r.source.base;
  decode(r, picture);
}
