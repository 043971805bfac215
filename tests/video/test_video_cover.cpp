// The intro video covers its area like a child window: while it is open a click inside
// the area is the video's; outside it, and once the video is closed or gone, clicks are
// the program's again.
#include <gtest/gtest.h>

#include "platform/media/video/VideoCover.h"

using namespace platform;

namespace {

class StillVideo : public VideoPlayer {
 public:
  int32_t EndPosition() override { return 1000; }
  int32_t Position() override { return 0; }
  void Play() override {}
  void Close() override {}
};

Message Click(uint32_t message, uint32_t x, uint32_t y) { return {message, 0, (y << 16) | x}; }

TEST(VideoCover, AClickInsideAPlayingVideoIsTheVideos) {
  VideoCover cover;
  EXPECT_FALSE(cover.Takes(Click(WM_LBUTTONDOWN, 100, 100))) << "no video yet";
  std::unique_ptr<VideoPlayer> video = cover.Cover(std::make_unique<StillVideo>(), {80, 60, 720, 540});
  for (uint32_t message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}) {
    EXPECT_TRUE(cover.Takes(Click(message, 80, 60))) << message;
    EXPECT_FALSE(cover.Takes(Click(message, 79, 60))) << message << ": beside the video";
  }
  EXPECT_FALSE(cover.Takes({WM_KEYDOWN, VK_RETURN, 1})) << "keys are not the video's";
  video->Close();
  EXPECT_FALSE(cover.Takes(Click(WM_LBUTTONDOWN, 100, 100))) << "closed";

  video = cover.Cover(std::make_unique<StillVideo>(), {0, 0, 10, 10});
  EXPECT_TRUE(cover.Takes(Click(WM_LBUTTONDOWN, 5, 5)));
  video.reset();
  EXPECT_FALSE(cover.Takes(Click(WM_LBUTTONDOWN, 5, 5))) << "gone";
  EXPECT_EQ(cover.Cover(nullptr, {0, 0, 10, 10}), nullptr) << "no player, nothing covered";
  EXPECT_FALSE(cover.Takes(Click(WM_LBUTTONDOWN, 5, 5)));
}

}  // namespace
