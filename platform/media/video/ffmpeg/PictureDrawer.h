// Draws decoded pictures into the video's area of the framebuffer: scaled to fit the
// area with the picture's shape kept (its pixel aspect included), centred, the rest of
// the area black, everything outside the framebuffer clipped.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Platform.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace platform::video {

// Where a w x h picture with pixel aspect num:den lands inside an aw x ah area, relative
// to the area's top-left corner. A den or num of 0 counts as square pixels.
Rect FitPicture(int w, int h, int aspectNum, int aspectDen, int aw, int ah);

class PictureDrawer {
 public:
  PictureDrawer(Framebuffer& screen, const Rect& area) : screen_(screen), area_(area) {}
  // False, drawing nothing, when the picture cannot be converted.
  bool Draw(const AVFrame& picture);

 private:
  struct ScalerFreer {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
  };
  bool Scale(const AVFrame& picture, const Rect& fit);
  void CopyToScreen(const Rect& fit);

  Framebuffer& screen_;
  Rect area_;
  std::unique_ptr<SwsContext, ScalerFreer> scaler_;
  std::vector<uint32_t> scaled_;  // the fitted picture, 0xAARRGGBB
};

}  // namespace platform::video
