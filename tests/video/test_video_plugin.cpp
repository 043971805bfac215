// The decoder plugin: looked for in the program's folders in order, a file of its name
// that is no plugin counts as none, and FFmpeg comes into a process only with the
// first video it opens.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdio>
#include <fstream>

#include "platform/media/video/FfmpegVideo.h"
#include "platform/media/video/VideoPlugin.h"
#include "tests/video/VideoFixture.h"

using namespace platform;
using namespace videotest;
namespace fs = std::filesystem;

namespace {

// The library that holds libpng, a shared library without the plugin's entry.
fs::path SomeOtherLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&png_get_libpng_ver), &info) == 0 || info.dli_fname == nullptr) return {};
  return fs::canonical(info.dli_fname);
}

bool Mapped(const std::string& name) {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.find(name) != std::string::npos) return true;
  }
  return false;
}

TEST(VideoPluginTest, TheFirstFolderWhosePluginLoadsGivesTheEntry) {
  ScratchFolder scratch("plugin-folders");
  const fs::path none = scratch.Path() / "none", text = scratch.Path() / "text", other = scratch.Path() / "other";
  for (const fs::path& f : {none, text, other}) fs::create_directories(f);
  std::ofstream(text / video::VideoPluginFile) << "not a library\n";
  const fs::path library = SomeOtherLibrary();
  ASSERT_FALSE(library.empty());
  fs::create_symlink(library, other / video::VideoPluginFile);

  const std::vector<fs::path> programs = video::VideoPluginFolders();
  ASSERT_FALSE(programs.empty());
  EXPECT_EQ(programs[0], fs::read_symlink("/proc/self/exe").parent_path());
  EXPECT_EQ(programs[1], programs[0].parent_path() / "lib" / "dubrel");

  struct Case {
    const char* name;
    std::vector<fs::path> folders;
    bool found;
  };
  const Case cases[] = {
      {"no folders", {}, false},
      {"a folder without it", {none}, false},
      {"a text file of its name", {text}, false},
      {"a library without its entry", {other}, false},
      {"the program's folder after those", {none, text, other, programs[0]}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(video::LoadVideoPlugin(c.folders) != nullptr, c.found);
  }
}

// Run in a fresh process, so that no earlier test has opened a video in it.
void OpensAVideoInAFreshProcess(const fs::path& video) {
  int failed = 0;
  auto check = [&failed](bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "%s\n", what);
    ++failed;
  };
  check(!Mapped("libavcodec") && !Mapped(video::VideoPluginFile), "FFmpeg was there before any video");
  Framebuffer screen;
  screen.Resize(640, 480);
  auto player = OpenFfmpegVideo(video.string(), Rect{0, 0, 640, 480}, [] { return 0u; }, screen);
  check(player != nullptr, "the video did not open");
  check(Mapped(video::VideoPluginFile) && Mapped("libavcodec"), "the video opened without the plugin's FFmpeg");
  player.reset();
  std::error_code ignored;
  fs::remove_all(video.parent_path(), ignored);  // the child's own scratch folder: _Exit skips its destructor
  std::fflush(stderr);
  std::_Exit(failed);
}

TEST(VideoPluginTest, FfmpegIsLoadedWithTheFirstVideoOpened) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ScratchFolder scratch("plugin-load");
  const fs::path video = scratch.Path() / "intro.avi";
  ASSERT_TRUE(MakeVideo(video, VideoRecipe{}));
  EXPECT_EXIT(OpensAVideoInAFreshProcess(video), ::testing::ExitedWithCode(0), "");
}

}  // namespace
