// What the program's window process carries: on a machine without a GPU (no render
// node) the window is drawn by SDL's software renderer, so Mesa's OpenGL with its
// compiler stays out, and with no intro video FFmpeg stays out too.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform_sdl/XvfbDisplay.h"

namespace fs = std::filesystem;

namespace {

const std::string kProgram = std::string(DUBREL_BINARY_DIR) + "/app/dubrel";
const std::string kDemo = std::string(DUBREL_BINARY_DIR) + "/demo/out";

// With the error_code form a missing /dev/dri gives an empty loop instead of an exception, and so
// the answer false.
bool HasRenderNode() {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/dev/dri", error)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

// Has to be called while the process lives: the text is empty when the file cannot be opened.
std::string Maps(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(SdlLibrariesTest, AWindowWithoutGpuOrVideoMapsNeitherOpenGlNorFfmpeg) {
  if (HasRenderNode()) GTEST_SKIP() << "a GPU is there: OpenGL draws the window";
  if (!fs::exists(kDemo + "/drivers/spin.imc")) GTEST_SKIP() << "the demo is not built in " << kDemo;
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is missing";
  sdl_test::XvfbDisplay display;
  if (!display.Start(640, 480)) GTEST_SKIP() << "Xvfb cannot be started here";

  const pid_t pid = fork();
  if (pid == 0) {
    // These settings of the caller could send the window to another display or choose another way
    // of drawing, and the maps would then answer a different question.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_RENDER_DRIVER");
    unsetenv("SDL_FRAMEBUFFER_ACCELERATION");
    setenv("DISPLAY", display.Name().c_str(), 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::freopen("/dev/null", "w", stderr);
    execl(kProgram.c_str(), kProgram.c_str(), "--windowed", "--data", kDemo.c_str(), static_cast<char*>(nullptr));
    // Leaves without running destructors: the child has its own copy of display, whose destructor
    // would end the server the parent still uses.
    _exit(127);
  }
  const bool shown = sdl_test::WaitUntil(
      [&] { return !display.Run("xdotool search --onlyvisible --pid " + std::to_string(pid)).empty(); }, 60);
  // Read after the window showed, when its renderer has been loaded, and before the kill, which
  // takes the maps away. The process is ended ahead of the assertions because a failed ASSERT
  // returns at once and would leave it running.
  const std::string maps = Maps(pid);
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);

  ASSERT_TRUE(shown) << "the window did not show";
  // Without this check empty maps would pass the loop below, which only looks for names that are
  // absent.
  ASSERT_NE(maps.find("libSDL2"), std::string::npos) << "the maps of the window's process were read";
  for (const char* library : {"libGL", "libEGL", "libLLVM", "swrast_dri", "libavcodec", "dubrel-video-ffmpeg"}) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library;
  }
}

}  // namespace
