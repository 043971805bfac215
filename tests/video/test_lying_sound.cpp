// Intro videos whose sound stream lies about its rate: they play, or are refused, in
// bounded memory. Each plays in a child process, so its memory peak is its own and a
// runaway allocation cannot take the machine's memory (the child's address space is
// capped).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <fstream>

#include "mixer/Mixer.h"
#include "platform/backends/headless/HeadlessHost.h"
#include "platform/media/video/FfmpegVideo.h"
#include "tests/video/VideoFixture.h"

using namespace platform;
using namespace videotest;
namespace fs = std::filesystem;

namespace {

constexpr long kBoundKB = 64 * 1024;  // beyond the pictures, however the file lies

// The address sanitizer reserves terabytes of address space and keeps freed memory in
// quarantine: there the files are played for its checks, without the cap or the bound.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
constexpr bool kSanitized = __has_feature(address_sanitizer);
#else
constexpr bool kSanitized = false;
#endif

// The video's first sound format record (PCM, mono) made to claim `rate` frames a second.
bool ClaimSoundRate(const fs::path& path, uint32_t rate) {
  std::vector<uint8_t> bytes = ReadBytes(path);
  const uint8_t pcmMono[] = {'s', 't', 'r', 'f', 16, 0, 0, 0, 1, 0, 1, 0};
  const auto at = std::search(bytes.begin(), bytes.end(), std::begin(pcmMono), std::end(pcmMono));
  if (at == bytes.end()) return false;
  const size_t rateAt = static_cast<size_t>(at - bytes.begin()) + sizeof pcmMono;
  for (int i = 0; i < 4; ++i) {
    bytes[rateAt + i] = static_cast<uint8_t>(rate >> (8 * i));            // frames a second
    bytes[rateAt + 4 + i] = static_cast<uint8_t>((rate * 2) >> (8 * i));  // bytes a second
  }
  WriteBytes(path, bytes);
  return true;
}

long ResidentKB() {
  std::ifstream statm("/proc/self/statm");
  long size = 0, resident = 0;
  statm >> size >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Outcome {
  long growthKB = -1;  // the peak resident memory above what the child started with
  int shownBlue = 0;   // the second second's picture reached the screen
  int opened = 0;
};

// Opens and plays `path` for three seconds of the virtual clock.
Outcome PlayInChild(const fs::path& path) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeEnds[0]);
    rlimit space{};
    space.rlim_cur = space.rlim_max = rlim_t{2} << 30;
    if (!kSanitized) ::setrlimit(RLIMIT_AS, &space);
    Outcome o;
    const long before = ResidentKB();
    Framebuffer screen;
    screen.Resize(640, 480);
    HeadlessHost host{HeadlessOptions{}};
    InstallHost(&host);
    MixerOpen(20, 44100);
    auto video = OpenFfmpegVideo(path.string(), Rect{0, 0, 640, 480}, [&host] { return host.TimeGetTime(); }, screen);
    o.opened = video != nullptr;
    if (video) {
      video->Play();
      for (uint32_t t = 0; t <= 3000; t += 5) {
        host.SetTime(t);
        video->Position();
      }
      o.shownBlue = Near(screen.At(320, 240), Blue);
      video->Close();
    }
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    o.growthKB = usage.ru_maxrss - before;
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[1], &o, sizeof o);
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  Outcome o;
  if (child < 0 || ::read(pipeEnds[0], &o, sizeof o) != static_cast<ssize_t>(sizeof o)) o = {};
  ::close(pipeEnds[0]);
  if (child > 0) ::waitpid(child, nullptr, 0);
  return o;
}

struct LyingRate {
  const char* label;
  uint32_t rate;
};

void PrintTo(const LyingRate& c, std::ostream* out) { *out << c.label; }

class LyingSoundTest : public ::testing::TestWithParam<LyingRate> {};

TEST_P(LyingSoundTest, PlaysWithinBoundedMemory) {
  ScratchFolder folder(std::string("lying-") + GetParam().label);
  const fs::path video = folder.Path() / "intro.avi";
  ASSERT_TRUE(MakeVideo(video, VideoRecipe{}));
  ASSERT_TRUE(ClaimSoundRate(video, GetParam().rate));
  const Outcome o = PlayInChild(video);
  ASSERT_GE(o.growthKB, 0) << "the child did not finish: it died playing";
  EXPECT_EQ(o.opened, 1);
  EXPECT_EQ(o.shownBlue, 1) << "the pictures play on";
  RecordProperty("peakGrowthKB", std::to_string(o.growthKB));
  if (!kSanitized) {
    EXPECT_LT(o.growthKB, kBoundKB);
  }
}

INSTANTIATE_TEST_SUITE_P(Video, LyingSoundTest,
                         ::testing::Values(LyingRate{"OneHertz", 1}, LyingRate{"SevenHertz", 7},
                                           LyingRate{"TrueRate", 22050}, LyingRate{"TwoGigahertz", 2000000000}),
                         [](const ::testing::TestParamInfo<LyingRate>& c) { return std::string(c.param.label); });

}  // namespace
