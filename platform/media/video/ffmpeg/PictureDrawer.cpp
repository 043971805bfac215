/*
 * Scales a decoded picture to the largest size that fits the area, then copies it to the
 * framebuffer with black around it. Draw computes the rectangle with FitPicture, Scale fills
 * scaled_ at exactly that size, and CopyToScreen reads it back with the same rectangle, so all
 * three must agree on it. The scaler and buffer are kept between pictures.
 */
#include "platform/media/video/ffmpeg/PictureDrawer.h"

#include <algorithm>
#include <cmath>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace platform::video {

namespace {

constexpr uint32_t Black = 0xFF000000u;
// Bit-exact scaling, so a headless run shows the same pixels on every processor.
constexpr int ScaleFlags = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_BITEXACT;

}  // namespace

// Full width is tried first, then full height if that is too tall. In a 640x480 area, 1920x1080
// with square pixels becomes 640x360 with top 60; 400x400 would need height 640, so it becomes
// 480x480 with left 80.
Rect FitPicture(int w, int h, int aspectNum, int aspectDen, int aw, int ah) {
  const double pixelAspect = aspectNum > 0 && aspectDen > 0 ? double(aspectNum) / aspectDen : 1.0;
  const double shape = double(w) * pixelAspect / double(h);
  int fw = aw;
  int fh = static_cast<int>(std::lround(aw / shape));
  if (fh > ah) {
    fh = ah;
    fw = static_cast<int>(std::lround(ah * shape));
  }
  // A very flat or narrow picture can round to 0, which the scaler could not use: 10000x1 at width
  // 640 gives height 0, raised to 1.
  fw = std::clamp(fw, 1, aw);
  fh = std::clamp(fh, 1, ah);
  Rect fit;
  fit.left = (aw - fw) / 2;
  fit.top = (ah - fh) / 2;
  fit.right = fit.left + fw;
  fit.bottom = fit.top + fh;
  return fit;
}

bool PictureDrawer::Draw(const AVFrame& picture) {
  if (picture.width <= 0 || picture.height <= 0 || area_.Width() <= 0 || area_.Height() <= 0) return false;
  const Rect fit = FitPicture(picture.width, picture.height, picture.sample_aspect_ratio.num,
                              picture.sample_aspect_ratio.den, area_.Width(), area_.Height());
  if (!Scale(picture, fit)) return false;
  CopyToScreen(fit);
  return true;
}

bool PictureDrawer::Scale(const AVFrame& picture, const Rect& fit) {
  // The call either returns the old context or frees it and makes a new one, so ownership is
  // released to it first; keeping it here as well would free it twice.
  scaler_.reset(sws_getCachedContext(scaler_.release(), picture.width, picture.height,
                                     static_cast<AVPixelFormat>(picture.format), fit.Width(), fit.Height(),
                                     AV_PIX_FMT_RGB32, ScaleFlags, nullptr, nullptr, nullptr));
  if (!scaler_) return false;
  scaled_.resize(static_cast<size_t>(fit.Width()) * static_cast<size_t>(fit.Height()));
  uint8_t* planes[4] = {reinterpret_cast<uint8_t*>(scaled_.data()), nullptr, nullptr, nullptr};
  // Rows are packed at 4 bytes a pixel without padding, as CopyToScreen's indexing expects.
  const int strides[4] = {fit.Width() * 4, 0, 0, 0};
  return sws_scale(scaler_.get(), picture.data, picture.linesize, 0, picture.height, planes, strides) > 0;
}

// The whole area is drawn, bars included, as a child window covers its own rectangle.
void PictureDrawer::CopyToScreen(const Rect& fit) {
  const int top = std::max(area_.top, 0), bottom = std::min(area_.bottom, screen_.height);
  const int left = std::max(area_.left, 0), right = std::min(area_.right, screen_.width);
  for (int y = top; y < bottom; ++y) {
    // Rows and columns count from the area's corner, not the clipped one: with area_.top at -10
    // the first visible row is 10.
    const int row = y - area_.top;
    for (int x = left; x < right; ++x) {
      const int column = x - area_.left;
      uint32_t pixel = Black;
      if (fit.Contains(column, row)) {
        pixel |= scaled_[static_cast<size_t>(row - fit.top) * fit.Width() + (column - fit.left)];
      }
      screen_.At(x, y) = pixel;
    }
  }
}

}  // namespace platform::video
