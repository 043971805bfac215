// Where the framebuffer shows in the window, and window positions back to its pixels.
#pragma once

#include "platform/Platform.h"

namespace platform {

// The picture's place in an output of outWidth x outHeight: the largest whole scale
// that fits, centred; when even scale 1 does not fit, the largest size that does,
// with the aspect kept. Empty when either size is not positive.
Rect FitFramebuffer(int outWidth, int outHeight, int fbWidth, int fbHeight);

// The framebuffer pixel under window position (x, y) for a picture at `picture`.
// Returns false when the position lies outside the picture; the pixel is then the
// nearest one on its edge.
bool WindowToFramebuffer(const Rect& picture, int fbWidth, int fbHeight, int x, int y, int& fx, int& fy);

}  // namespace platform
