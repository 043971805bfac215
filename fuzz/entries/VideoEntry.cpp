// An intro video as the program plays it: opened by the FFmpeg player with the mixer
// open, played by a virtual clock in picture-sized steps to its end, and closed.
#include "fuzz/entries/EntrySupport.h"
#include "fuzz/entries/FuzzEntries.h"
#include "mixer/Mixer.h"
#include "platform/media/video/FfmpegVideo.h"

namespace fuzzentry {

namespace {

constexpr uint32_t StepMs = 40;
constexpr uint32_t LongestPlay = 20000;  // a file claiming hours is followed this far

std::string Play(platform::VideoPlayer& video, uint32_t& clock) {
  video.Play();
  int32_t last = 0;
  for (uint32_t played = 0; played <= LongestPlay; played += StepMs) {
    clock += StepMs;
    const int32_t position = video.Position();
    if (position < last) return "the video's position went back from " + std::to_string(last) + " to " + std::to_string(position);
    last = position;
    if (position >= video.EndPosition()) break;
  }
  return {};
}

}  // namespace

std::string RunIntroVideo(const uint8_t* data, size_t size) {
  InstalledHost installed;
  const std::string path = WriteScratchFile("intro.avi", data, size);
  MixerOpen(8, 22050);
  uint32_t clock = 1000;
  std::string broken;
  auto video = platform::OpenFfmpegVideo(path, platform::Rect{8, 8, 88, 64}, [&clock] { return clock; },
                                         installed.host().Screen());
  if (video) {
    if (video->EndPosition() <= 0) broken = "a video that opened has no length";
    if (broken.empty()) broken = Play(*video, clock);
    video->Close();
  }
  MixerCloseDS();
  return broken;
}

}  // namespace fuzzentry
