// The FFmpeg player on its own: pictures in the area by the clock, scaling, sound
// through the mixer, and files that count as no video.
#include <gtest/gtest.h>

#include <map>

#include "mixer/Mixer.h"
#include "mixer/Stream.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "platform/media/video/FfmpegVideo.h"
#include "tests/mixer/SignalMeasure.h"
#include "tests/video/VideoFixture.h"

using namespace platform;
using namespace videotest;
namespace fs = std::filesystem;

namespace {

// Green is far from Red, Blue and the black of the bars, so an untouched pixel cannot pass for a
// drawn one.
constexpr uint32_t Marker = 0xFF00FF00u;  // what the screen held before the player drew

// The folder and its two videos are made once and shared by all the tests, while each test gets
// its own screen and a clock at 0. The player reads clock_ through a lambda that holds the
// fixture's pointer, so a test moves time by assigning clock_, and a player must not outlive its
// fixture.
class FfmpegVideoTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The folder comes first because Video() builds its paths from it.
    folder_ = new ScratchFolder("player");
    ASSERT_TRUE(MakeVideo(Video("two-colours"), VideoRecipe{}));
    VideoRecipe silent;
    silent.toneHz = 0;
    ASSERT_TRUE(MakeVideo(Video("silent"), silent));
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  static fs::path Video(const std::string& name) { return folder_->Path() / (name + ".avi"); }

  void SetUp() override {
    screen_.Resize(800, 600);
    std::fill(screen_.pixels.begin(), screen_.pixels.end(), Marker);
  }
  // The right and bottom edges lie outside the area: the default is 640 x 480, and its last pixel
  // is (719, 539).
  std::unique_ptr<VideoPlayer> Open(const fs::path& path, const Rect& area = Rect{80, 60, 720, 540}) {
    return OpenFfmpegVideo(path.string(), area, [this] { return clock_; }, screen_);
  }
  bool Shows(int x, int y, uint32_t rgb) const { return Near(screen_.At(x, y), rgb); }

  static ScratchFolder* folder_;
  Framebuffer screen_;
  uint32_t clock_ = 0;
};

ScratchFolder* FfmpegVideoTest::folder_ = nullptr;

TEST_F(FfmpegVideoTest, ShowsThePictureDueAtTheTimeSincePlayInsideItsAreaOnly) {
  // A start other than 0 shows that positions count from Play and not from the clock's zero: at
  // 1200 the position is 1200 - 700 = 500.
  clock_ = 700;
  auto video = Open(Video("two-colours"));
  ASSERT_NE(video, nullptr);
  // At 25 pictures a second, 40 ms is the length of one picture.
  EXPECT_NEAR(video->EndPosition(), 2000, 40);
  EXPECT_EQ(video->Position(), 0);
  EXPECT_EQ(screen_.At(400, 300), Marker) << "nothing is drawn before Play";

  video->Play();
  EXPECT_TRUE(Shows(400, 300, Red));
  // After each move of the clock, Position() is called before the screen is examined; no other
  // call reaches the player in between.
  clock_ = 1200;
  EXPECT_EQ(video->Position(), 500);
  EXPECT_TRUE(Shows(80, 60, Red));
  EXPECT_TRUE(Shows(719, 539, Red));
  clock_ = 2200;
  EXPECT_EQ(video->Position(), 1500);
  EXPECT_TRUE(Shows(400, 300, Blue));
  // One pixel just beyond each of the four edges.
  for (auto [x, y] : {std::pair{79, 300}, {720, 300}, {400, 59}, {400, 540}}) {
    EXPECT_EQ(screen_.At(x, y), Marker) << x << "," << y;
  }
  // 2750 - 700 = 2050, which is past the end even with the 40 ms allowed above.
  clock_ = 2750;
  EXPECT_GE(video->Position(), video->EndPosition());
  EXPECT_TRUE(Shows(400, 300, Blue)) << "the last picture stays";
}

// A picture of another size or shape fills the area as far as its shape allows, centred,
// with black bars; the area keeps its place.
TEST_F(FfmpegVideoTest, OtherSizesAreScaledToTheAreaWithTheirShapeKept) {
  struct Case {
    int width, height;
    const char* pixelAspect;
    Rect fit;  // in area coordinates
  };
  // The smaller of the two scale factors decides. 320 x 120 could grow 2 times in width and 4 in
  // height, so it becomes 640 x 240 and leaves (480 - 240) / 2 = 120 rows above and below. 240 x
  // 480 already has the full height and leaves (640 - 240) / 2 = 200 columns at each side. With
  // 2/1 pixels, 320 x 240 has the shape of 640 x 240 and fits like the first.
  const Case cases[] = {
      {320, 120, "1/1", {0, 120, 640, 360}},
      {240, 480, "1/1", {200, 0, 440, 480}},
      {1280, 960, "1/1", {0, 0, 640, 480}},
      {320, 240, "2/1", {0, 120, 640, 360}},  // wide pixels
  };
  const Rect area{80, 60, 720, 540};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.pixelAspect);
    VideoRecipe recipe;
    recipe.width = c.width;
    recipe.height = c.height;
    recipe.pixelAspect = c.pixelAspect;
    recipe.colours = {Red};
    recipe.toneHz = 0;
    const fs::path path = folder_->Path() / "sized.avi";
    ASSERT_TRUE(MakeVideo(path, recipe));
    // Called again by hand to wipe the previous case's picture, as all cases share one screen.
    SetUp();
    auto video = Open(path, area);
    ASSERT_NE(video, nullptr);
    video->Play();
    // Area coordinates become screen coordinates, with r and b the last pixels inside: the first
    // case gives l = 80, t = 180, r = 719, b = 419.
    const int l = area.left + c.fit.left, t = area.top + c.fit.top;
    const int r = area.left + c.fit.right - 1, b = area.top + c.fit.bottom - 1;
    // The corner probes stay two pixels inside, which leaves room for blending at the picture's
    // edge.
    for (auto [x, y] : {std::pair{l + 2, t + 2}, {r - 2, b - 2}, {(l + r) / 2, (t + b) / 2}}) {
      EXPECT_TRUE(Shows(x, y, Red)) << "picture at " << x << "," << y;
    }
    // Only cases with a bar on that side are probed; the mask leaves the top byte out of the
    // comparison with black.
    if (c.fit.top > 0) {
      EXPECT_EQ(screen_.At(400, t - 1) & 0xFFFFFF, 0u) << "bar above";
    }
    if (c.fit.left > 0) {
      EXPECT_EQ(screen_.At(l - 1, 300) & 0xFFFFFF, 0u) << "bar at the left";
    }
    EXPECT_EQ(screen_.At(79, 300), Marker);
  }
}

TEST_F(FfmpegVideoTest, FilesThatDoNotDecodeAreNoVideo) {
  const std::vector<uint8_t> good = ReadBytes(Video("two-colours"));
  std::vector<uint8_t> garbage(64 * 1024);
  // A fixed formula gives the same bytes on every run: i = 1 gives 7919 >> 3 = 989, stored as 221.
  for (size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 7919 >> 3);
  const std::map<std::string, std::vector<uint8_t>> files = {
      {"empty", {}},
      {"garbage", garbage},
      {"cut after its first kilobyte", std::vector<uint8_t>(good.begin(), good.begin() + 1024)},
  };
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const fs::path path = folder_->Path() / "bad.avi";
    WriteBytes(path, bytes);
    EXPECT_EQ(Open(path), nullptr);
  }
  ASSERT_TRUE(MakeSoundOnlyVideo(folder_->Path() / "sound-only.avi"));
  EXPECT_EQ(Open(folder_->Path() / "sound-only.avi"), nullptr) << "sound without pictures";
  EXPECT_EQ(Open(folder_->Path() / "missing.avi"), nullptr);
  // None of the refused files may have touched the screen.
  EXPECT_EQ(screen_.At(400, 300), Marker);
}

// A file damaged after its start plays what it holds and then ends, whatever length its
// headers claim.
TEST_F(FfmpegVideoTest, AVideoWhoseDataRunsOutEndsThere) {
  std::vector<uint8_t> bytes = ReadBytes(Video("two-colours"));
  // The last three fifths become zeros while the file keeps its size, so the headers at its start
  // still claim the full two seconds.
  std::fill(bytes.begin() + static_cast<long>(bytes.size() * 2 / 5), bytes.end(), 0);
  const fs::path path = folder_->Path() / "damaged.avi";
  WriteBytes(path, bytes);
  auto video = Open(path);
  ASSERT_NE(video, nullptr);
  EXPECT_NEAR(video->EndPosition(), 2000, 40) << "what the headers claim";
  video->Play();
  clock_ = 300;
  EXPECT_EQ(video->Position(), 300);
  EXPECT_TRUE(Shows(400, 300, Red));
  // Only 1500 of the claimed 2000 ms have passed, so reaching the end here comes from the missing
  // data and not from the clock.
  clock_ = 1500;
  EXPECT_GE(video->Position(), video->EndPosition());
}

// Plays `path` on a headless host writing a WAV, by the host's clock in 5 ms steps,
// until the player reports its end; returns the end time.
uint32_t PlayToTheEnd(const fs::path& path, const fs::path& wav, Framebuffer& screen) {
  HeadlessOptions options;
  options.audioOutPath = wav.string();
  HeadlessHost host(options);
  InstallHost(&host);
  MixerOpen(20, 44100);
  auto video = OpenFfmpegVideo(path.string(), Rect{0, 0, 640, 480}, [&host] { return host.TimeGetTime(); }, screen);
  // Zero stands for no end seen: it is returned when the video does not open or is still running
  // after 5000 ms.
  uint32_t end = 0;
  if (video) {
    video->Play();
    for (uint32_t t = 0; t <= 5000 && end == 0; t += 5) {
      host.SetTime(t);
      if (video->Position() >= video->EndPosition()) end = t;
    }
    video->Close();
  }
  // The host is a local object, so its pointer is taken back before it is destroyed.
  InstallHost(nullptr);
  return end;
}

TEST_F(FfmpegVideoTest, ItsSoundPlaysThroughTheMixerInStepWithThePictures) {
  const fs::path wav = folder_->Path() / "sound.wav";
  const uint32_t end = PlayToTheEnd(Video("two-colours"), wav, screen_);
  EXPECT_NEAR(end, 2000, 50);
  const std::vector<int16_t> frames = ReadWavFrames(wav);
  // The vector holds two values per stereo frame, hence the halving; two seconds are 88200 frames,
  // give or take 2205.
  EXPECT_NEAR(double(frames.size() / 2), 2.0 * 44100, 0.05 * 44100);
  using namespace signal_measure;
  const std::vector<double> left = Channel(frames, 0), right = Channel(frames, 1);
  const std::vector<double> start(left.begin(), left.begin() + 2205);  // its first 50 ms
  EXPECT_GT(Rms(start), 1000) << "the tone starts with the pictures";
  // From 0.1 s to 1.8 s, clear of the sound's start and end.
  const std::vector<double> middle(left.begin() + 4410, left.begin() + 4410 * 18);
  EXPECT_NEAR(Frequency(middle, 44100), 1000, 5);
  EXPECT_GT(Rms(middle), 1000);
  EXPECT_EQ(left, right) << "mono sound on both sides";

  // The mixer is still open here, so it can be asked directly for 64 more stereo frames, 128
  // values.
  int16_t after[2 * 64];
  MixerRender(after, 64);
  EXPECT_EQ(std::count(std::begin(after), std::end(after), 0), 128) << "Close stopped the stream";
}

TEST_F(FfmpegVideoTest, AVideoWithoutSoundPlaysSilently) {
  const fs::path wav = folder_->Path() / "silent.wav";
  EXPECT_NEAR(PlayToTheEnd(Video("silent"), wav, screen_), 2000, 50);
  EXPECT_TRUE(Shows(320, 240, Blue));
  const std::vector<int16_t> frames = ReadWavFrames(wav);
  // Compared with the recording's own size, so each value must be zero whatever its length.
  EXPECT_EQ(std::count(frames.begin(), frames.end(), 0), static_cast<long>(frames.size()));
}

}  // namespace
