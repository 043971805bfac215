/*
 * Computes the picture's rectangle in an output and maps positions back through such a rectangle.
 * Both directions use integers, and the position must be in the same units as the rectangle.
 */
#include "platform/backends/sdl/SdlView.h"

#include <algorithm>
#include <cstdint>

namespace platform {

namespace {

Rect Centred(int outWidth, int outHeight, int width, int height) {
  Rect r;
  r.left = (outWidth - width) / 2;
  r.top = (outHeight - height) / 2;
  r.right = r.left + width;
  r.bottom = r.top + height;
  return r;
}

}  // namespace

Rect FitFramebuffer(int outWidth, int outHeight, int fbWidth, int fbHeight) {
  if (outWidth <= 0 || outHeight <= 0 || fbWidth <= 0 || fbHeight <= 0) return {};
  // The tighter side decides: 640x480 in 1920x1080 gives min(3, 2) = 2, so 1280x960 at (320, 60).
  const int scale = std::min(outWidth / fbWidth, outHeight / fbHeight);
  if (scale >= 1) return Centred(outWidth, outHeight, fbWidth * scale, fbHeight * scale);
  // Shrunk: the side that limits keeps the output's size, the other follows the aspect.
  const int64_t widthAtFullHeight = int64_t(outHeight) * fbWidth / fbHeight;
  // For 640x480 in 500x400, full height would need width 533, so width limits and the height
  // becomes 375.
  if (widthAtFullHeight <= outWidth) {
    return Centred(outWidth, outHeight, std::max<int>(1, int(widthAtFullHeight)), outHeight);
  }
  const int64_t heightAtFullWidth = int64_t(outWidth) * fbHeight / fbWidth;
  return Centred(outWidth, outHeight, outWidth, std::max<int>(1, int(heightAtFullWidth)));
}

bool WindowToFramebuffer(const Rect& picture, int fbWidth, int fbHeight, int x, int y, int& fx, int& fy) {
  if (picture.Width() <= 0 || picture.Height() <= 0) {
    fx = fy = 0;
    return false;
  }
  // Widened before multiplying so the product cannot overflow int. With left 320 and width 1280
  // for 640 pixels, x = 323 gives pixel 1.
  const int64_t px = int64_t(x - picture.left) * fbWidth / picture.Width();
  const int64_t py = int64_t(y - picture.top) * fbHeight / picture.Height();
  // Clamping needs framebuffer sizes of at least 1.
  fx = int(std::clamp<int64_t>(px, 0, fbWidth - 1));
  fy = int(std::clamp<int64_t>(py, 0, fbHeight - 1));
  return picture.Contains(x, y);
}

}  // namespace platform
