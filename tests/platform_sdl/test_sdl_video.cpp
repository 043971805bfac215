// The desktop host's intro video: the shared decoder drawing into the host's own
// framebuffer on the host's clock.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "platform/backends/sdl/SdlHost.h"
#include "tests/platform_sdl/XvfbDisplay.h"

namespace fs = std::filesystem;
using namespace platform;

namespace {

// Lossy MPEG-4 coding and the colour conversion may shift pure red a little, so the channels get a
// tolerance: 0xFFFE0000 passes, black 0xFF000000 fails on r.
bool Reddish(uint32_t pixel) {
  const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
  return r > 200 && g < 60 && b < 60;
}

TEST(DesktopVideo, OpenVideoPlaysTheFileIntoItsAreaOfTheScreenAndAMissingFileIsNone) {
  // The process id keeps test runs going on at the same time from sharing a clip.
  const fs::path file = fs::temp_directory_path() / ("dubrel-sdl-video-" + std::to_string(getpid()) + ".avi");
  const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i color=c=red:s=64x48:d=1 -c:v mpeg4 " +
                           file.string() + " 2>/dev/null";
  if (std::system(make.c_str()) != 0) GTEST_SKIP() << "ffmpeg cannot make the test video here";

  SdlHost host;
  EXPECT_EQ(host.OpenVideo("no-such-video.avi", {0, 0, 64, 48}), nullptr);

  // Edges, not sizes: 164 - 100 = 64 and 128 - 80 = 48, the clip's own dimensions.
  const Rect area{100, 80, 164, 128};
  // Declared after host, so the player is destroyed before the host whose framebuffer it draws
  // into.
  std::unique_ptr<VideoPlayer> video = host.OpenVideo(file.string(), area);
  ASSERT_NE(video, nullptr);
  video->Play();
  const Framebuffer& screen = host.Screen();
  // screen is a reference, so each poll reads the current pixel, here ten in from the area's left
  // and top edges.
  EXPECT_TRUE(sdl_test::WaitUntil([&] { return video->Position() >= 0 && Reddish(screen.At(110, 90)); }, 5));
  EXPECT_EQ(screen.At(99, 90), 0xFF000000u);  // beside the area the screen is untouched
  EXPECT_GT(video->EndPosition(), 0);
  video->Close();
  fs::remove(file);
}

}  // namespace
