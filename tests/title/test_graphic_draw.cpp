// Where each drawing operation puts a picture into a 640 x 480 framebuffer. Every pixel
// of the probe picture has its own colour, so each framebuffer pixel tells which source
// pixel landed there.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "tests/title/BmpFixtures.h"

namespace {

using platform::Framebuffer;

// One picture, where it is stored, the call to make and where it should land. The call gets a
// const picture, so one helper can check every kind of drawing.
struct DrawCase {
  const char* name;
  int w, h;
  uint16_t x, y;
  std::function<void(const CGraphic&, Framebuffer&)> draw;
  RECT dest;  // where the whole picture lands, before clipping
};

void PrintTo(const DrawCase& c, std::ostream* out) { *out << c.name; }

// Every pixel inside the clipped destination shows the nearest source pixel; every other
// pixel keeps the fill colour.
void ExpectLandsIn(const Framebuffer& fb, const RECT& dest, int w, int h) {
  for (int py = 0; py < fb.height; ++py) {
    for (int px = 0; px < fb.width; ++px) {
      uint32_t want = FillColour;
      if (dest.Contains(px, py)) {
        // Multiplying before dividing keeps the fraction until the end: with 320 source pixels
        // across 640, framebuffer x 101 shows source 101 * 320 / 640 = 50. Contains has already
        // ruled out negative offsets, so the division rounds down.
        want = ProbeColour(int(int64_t(px - dest.left) * w / dest.Width()),
                           int(int64_t(py - dest.top) * h / dest.Height()));
      }
      ASSERT_EQ(fb.At(px, py), want) << "at " << px << ", " << py;
    }
  }
}

class Drawing : public testing::TestWithParam<DrawCase> {};

TEST_P(Drawing, FillsItsRectangleAndLeavesThePictureWhereItWas) {
  const DrawCase& c = GetParam();
  const auto g = ProbePicture(c.w, c.h, c.x, c.y);
  ASSERT_TRUE(g->IsValid());
  // A copy, because the drawing calls work with a shifted or scaled rectangle and must not write
  // it back to the picture.
  const RECT before = g->destRect;
  Framebuffer fb = FilledScreen();
  c.draw(*g, fb);
  // The whole framebuffer is compared, so a pixel drawn outside the destination fails as surely as
  // one missing inside it.
  ExpectLandsIn(fb, c.dest, c.w, c.h);
  EXPECT_EQ(g->x, c.x);
  EXPECT_EQ(g->y, c.y);
  EXPECT_EQ(g->destRect.left, before.left);
  EXPECT_EQ(g->destRect.top, before.top);
  EXPECT_EQ(g->destRect.right, before.right);
  EXPECT_EQ(g->destRect.bottom, before.bottom);
}

const DrawCase drawCases[] = {
    {"DrawAtStoredPosition", 30, 20, 7, 9, [](const CGraphic& g, Framebuffer& fb) { g.Draw(fb); }, {7, 9, 37, 29}},
    {"DrawAtShiftsWithoutStretching", 100, 50, 5, 5,
     [](const CGraphic& g, Framebuffer& fb) { g.DrawAt(fb, 20, 40); }, {25, 45, 125, 95}},
    {"CentredInTheWindow", 600, 400, 10, 10, [](const CGraphic& g, Framebuffer& fb) { g.DrawCentered(fb); },
     {20, 40, 620, 440}},
    {"TooWideForCentringKeepsStoredX", 700, 400, 7, 10,
     [](const CGraphic& g, Framebuffer& fb) { g.DrawCentered(fb); }, {7, 40, 707, 440}},
    {"StretchedByTwo", 320, 240, 0, 0, [](const CGraphic& g, Framebuffer& fb) { g.DrawStretched(fb); },
     {0, 0, 640, 480}},
    {"StretchedUnevenly", 320, 200, 0, 0, [](const CGraphic& g, Framebuffer& fb) { g.DrawStretched(fb); },
     {0, 0, 640, 480}},
    {"LargerThanTheWindowIsNotShrunk", 800, 600, 0, 0,
     [](const CGraphic& g, Framebuffer& fb) { g.DrawStretched(fb); }, {0, 0, 800, 600}},
    {"ScaledByOneIsDraw", 30, 20, 7, 9, [](const CGraphic& g, Framebuffer& fb) { g.DrawScaled(fb, 1.0f, 1.0f); },
     {7, 9, 37, 29}},
    {"ScaledScalesPositionAndSize", 10, 10, 4, 6,
     [](const CGraphic& g, Framebuffer& fb) { g.DrawScaled(fb, 2.0f, 1.5f); }, {8, 9, 28, 24}},
    {"ScaledProductsTruncate", 10, 10, 3, 3,
     [](const CGraphic& g, Framebuffer& fb) { g.DrawScaled(fb, 1.25f, 1.25f); }, {3, 3, 16, 16}},
    {"ScaledBeyondTheCoordinateRangeIsHeldAtItsEnd", 10, 10, 0, 0,
     [](const CGraphic& g, Framebuffer& fb) { g.DrawScaled(fb, 1e30f, 1e30f); }, {0, 0, 2147483520, 2147483520}},
    {"ClippedAtTopLeft", 10, 10, 0, 0, [](const CGraphic& g, Framebuffer& fb) { g.DrawAt(fb, -5, -7); },
     {-5, -7, 5, 3}},
    {"ClippedAtBottomRight", 10, 10, 0, 0, [](const CGraphic& g, Framebuffer& fb) { g.DrawAt(fb, 635, 476); },
     {635, 476, 645, 486}},
    {"EntirelyOutside", 10, 10, 0, 0, [](const CGraphic& g, Framebuffer& fb) { g.DrawAt(fb, 640, 0); },
     {640, 0, 650, 10}},
};

INSTANTIATE_TEST_SUITE_P(Cases, Drawing, testing::ValuesIn(drawCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(DrawCentered, ReturnsThePositionItUsed) {
  Framebuffer fb = FilledScreen();
  const DrawPosition centred = ProbePicture(600, 400, 10, 10)->DrawCentered(fb);
  EXPECT_EQ(centred.x, 20);
  EXPECT_EQ(centred.y, 40);
  // A height equal to the window's counts as not fitting: y stays at the stored 9, where centring
  // would have given 0.
  const DrawPosition wide = ProbePicture(700, 480, 7, 9)->DrawCentered(fb);
  EXPECT_EQ(wide.x, 7);
  EXPECT_EQ(wide.y, 9);
}

TEST(DrawStretched, ReturnsTheFactorsAtLeastOne) {
  Framebuffer fb = FilledScreen();
  const ScaleFactors doubled = ProbePicture(320, 240)->DrawStretched(fb);
  EXPECT_EQ(doubled.sx, 2.0f);
  EXPECT_EQ(doubled.sy, 2.0f);
  const ScaleFactors larger = ProbePicture(800, 600)->DrawStretched(fb);
  EXPECT_EQ(larger.sx, 1.0f);
  EXPECT_EQ(larger.sy, 1.0f);
  const ScaleFactors uneven = ProbePicture(320, 200)->DrawStretched(fb);
  EXPECT_EQ(uneven.sy, 2.4f);
}

// A picture without a bitmap still has its rectangle and answers where it would go.
TEST(PictureWithoutBitmap, DrawsNothingButStillPlacesAndHitTests) {
  // Direct colour with no table loads but does not convert, which is how this picture comes to
  // have a size and no bitmap. A row is 100 * 3 = 300 bytes, already a multiple of four, so the
  // data needs no padding.
  BmpRecipe direct;
  direct.width = 100;
  direct.height = 50;
  direct.bitCount = 24;
  direct.pixels.assign(300 * 50, 0x7F);
  const auto g = LoadPicture(PictureRecord(5, 5, MakeBmp(direct)));
  ASSERT_FALSE(g->IsValid());
  Framebuffer fb = FilledScreen();
  g->Draw(fb);
  g->DrawAt(fb, 3, 3);
  g->DrawScaled(fb, 2.0f, 2.0f);
  const DrawPosition at = g->DrawCentered(fb);
  const ScaleFactors f = g->DrawStretched(fb);
  EXPECT_EQ(std::count(fb.pixels.begin(), fb.pixels.end(), FillColour), 640 * 480);
  // Centring still works from the picture's size: (640 - 100) / 2 = 270 and (480 - 50) / 2 = 215.
  EXPECT_EQ(at.x, 270);
  EXPECT_EQ(at.y, 215);
  // The stretch divides by the right edge, 5 + 100 = 105, and not by the width; the two agree only
  // for a picture stored at x 0.
  EXPECT_EQ(f.sx, 640.0f / 105.0f);
  EXPECT_TRUE(g->HitTest(5, 5));
}

// A 100 x 50 picture at (5, 5) covers x 5 to 104 and y 5 to 54. The points sit on both sides of
// each edge, so an edge moved by one pixel shows up.
TEST(HitTest, LeftAndTopInsideRightAndBottomOutside) {
  const auto g = ProbePicture(100, 50, 5, 5);
  const struct {
    int x, y;
    bool hit;
  } points[] = {{5, 5, true}, {104, 54, true}, {105, 5, false}, {5, 55, false}, {4, 5, false}, {5, 4, false}};
  for (const auto& p : points) EXPECT_EQ(g->HitTest(p.x, p.y), p.hit) << p.x << ", " << p.y;
}

}  // namespace
