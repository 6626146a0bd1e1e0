#include "platform/media/media_decoders.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/media/ffmpeg_api.h"

namespace platform {
namespace {

// A grey YUV 4:2:0 picture of the size in buffers of our own, as a decoder hands pictures over.
struct GreyPicture {
  GreyPicture(const FfmpegApi& ff, int width, int height) : ff_(ff) {
    const int chromaWidth = (width + 1) / 2, chromaHeight = (height + 1) / 2;
    luma.assign(size_t(width + 64) * size_t(height + 1), 0x80);
    chroma.assign(size_t(chromaWidth + 64) * size_t(chromaHeight + 1) * 2, 0x80);
    AVFrame* f = ff.av_frame_alloc();
    f->format = AV_PIX_FMT_YUV420P;
    f->width = width;
    f->height = height;
    f->data[0] = luma.data();
    f->linesize[0] = width + 64;
    f->data[1] = chroma.data();
    f->data[2] = chroma.data() + chroma.size() / 2;
    f->linesize[1] = f->linesize[2] = chromaWidth + 64;
    frame.width = width;
    frame.height = height;
    frame.picture = std::shared_ptr<const AVFrame>(f, [this](const AVFrame* p) {
      AVFrame* q = const_cast<AVFrame*>(p);
      ff_.av_frame_free(&q);
    });
  }
  const FfmpegApi& ff_;
  std::vector<uint8_t> luma, chroma;
  VideoFrame frame;
};

// The conversion writes the rows it is given and nothing past them, for every width (the
// scaler's vector code writes whole blocks of pixels) and for a scaled size too, in tight rows
// and in rows with room after them; the first conversions of a size go through rows of the
// converter's own and the later ones straight into the caller's, with the same pixels. So in
// 24-bit and in 32-bit pixels.
TEST(PictureConverter, WritesNothingPastTheRowsItIsGiven) {
  std::string why;
  const FfmpegHold ff = holdFfmpeg(&why);
  ASSERT_TRUE(ff) << why;
  constexpr size_t kGuard = 256;
  constexpr uint8_t kUnwritten = 0x5A;
  PictureConverter converter;
  for (const auto pixels : {PictureConverter::Pixels::kBgr24, PictureConverter::Pixels::kXrgb32}) {
    const int bytes = pixels == PictureConverter::Pixels::kXrgb32 ? 4 : 3;
    for (int width = 1; width <= 70; ++width) {
      for (const int scale : {1, 2}) {
        for (const int room : {0, 5}) {
          SCOPED_TRACE(testing::Message() << width << " wide, scaled " << scale << ", " << room
                                          << " bytes after a row, " << bytes << " bytes a pixel");
          GreyPicture picture(*ff, width, 9);
          const int outWidth = width * scale, outHeight = 9 * scale, stride = outWidth * bytes + room;
          std::vector<uint8_t> first;
          for (int round = 0; round < 4; ++round) {
            std::vector<uint8_t> out(size_t(stride) * size_t(outHeight) + kGuard, kUnwritten);
            ASSERT_TRUE(converter.convert(picture.frame, out.data(), stride, outWidth, outHeight, pixels));
            size_t touched = 0;
            for (size_t i = out.size() - kGuard; i < out.size(); ++i) touched += out[i] != kUnwritten;
            for (int y = 0; y < outHeight; ++y) {
              for (int i = outWidth * bytes; i < stride; ++i) {
                touched += out[size_t(y) * size_t(stride) + size_t(i)] != kUnwritten;
              }
            }
            EXPECT_EQ(touched, 0u) << "round " << round;
            // Grey stays grey.
            EXPECT_NEAR(out[0], 0x80, 8);
            EXPECT_NEAR(out[size_t(stride) * size_t(outHeight - 1) + size_t(outWidth) * bytes - 2], 0x80, 8);
            if (round == 0) {
              first = out;
            } else {
              EXPECT_EQ(out, first) << "round " << round;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace platform
