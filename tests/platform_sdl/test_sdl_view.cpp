// The framebuffer's place on the screen and mouse positions mapped back to its pixels.
#include <gtest/gtest.h>

#include "platform/backends/sdl/SdlView.h"

using namespace platform;

namespace {

struct FitCase {
  int outWidth, outHeight, fbWidth, fbHeight;
  Rect expected;
};

const FitCase kFits[] = {
    {640, 480, 640, 480, {0, 0, 640, 480}},          // exact
    {1920, 1080, 640, 480, {320, 60, 1600, 1020}},   // whole scale 2, centred
    {2560, 1440, 640, 480, {320, 0, 2240, 1440}},    // scale 3 fills the height
    {1024, 768, 640, 480, {192, 144, 832, 624}},     // scale 1 with a border
    {800, 480, 640, 480, {80, 0, 720, 480}},         // only the width has room
    {320, 240, 640, 480, {0, 0, 320, 240}},          // shrunk, aspect kept
    {480, 480, 640, 480, {0, 60, 480, 420}},         // shrunk, limited by width
    {640, 240, 640, 480, {160, 0, 480, 240}},        // shrunk, limited by height
    {0, 480, 640, 480, {0, 0, 0, 0}},                // a window without area
};

TEST(FitFramebuffer, LargestWholeScaleElseShrunkWithTheAspectKept) {
  for (const FitCase& c : kFits) {
    Rect r = FitFramebuffer(c.outWidth, c.outHeight, c.fbWidth, c.fbHeight);
    EXPECT_EQ(r.left, c.expected.left) << c.outWidth << "x" << c.outHeight;
    EXPECT_EQ(r.top, c.expected.top) << c.outWidth << "x" << c.outHeight;
    EXPECT_EQ(r.right, c.expected.right) << c.outWidth << "x" << c.outHeight;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.outWidth << "x" << c.outHeight;
  }
}

struct PointCase {
  int x, y;
  bool inside;
  int fx, fy;
};

// A 640x480 framebuffer at scale 2 on a 1920x1080 screen: picture at (320,60)-(1600,1020).
const PointCase kPoints[] = {
    {320, 60, true, 0, 0},         {321, 61, true, 0, 0},       {322, 62, true, 1, 1},
    {1599, 1019, true, 639, 479},  {960, 540, true, 320, 240},
    {319, 60, false, 0, 0},        {1600, 500, false, 639, 220}, {10, 1079, false, 0, 479},
    {-5, -5, false, 0, 0},
};

TEST(WindowToFramebuffer, ScaledPositionsMapToPixelsAndOutsideIsClampedAndFlagged) {
  const Rect picture = FitFramebuffer(1920, 1080, 640, 480);
  for (const PointCase& c : kPoints) {
    int fx = -1, fy = -1;
    EXPECT_EQ(WindowToFramebuffer(picture, 640, 480, c.x, c.y, fx, fy), c.inside) << c.x << "," << c.y;
    EXPECT_EQ(fx, c.fx) << c.x << "," << c.y;
    EXPECT_EQ(fy, c.fy) << c.x << "," << c.y;
  }
}

}  // namespace
