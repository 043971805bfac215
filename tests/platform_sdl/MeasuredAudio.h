// The desktop sound output with its queue measured around every top-up of the mixer:
// a host whose sound output is the real device, wrapped.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "platform/backends/sdl/SdlAudio.h"
#include "platform/backends/sdl/SdlHost.h"

namespace sdl_test {

// Queue depths around every top-up of the mixer's sound output.
struct DepthLog {
  uint32_t target = 0;            // the queue's target, as the last top-up left it
  uint32_t fills = 0;
  uint32_t driesAfterStart = 0;  // top-ups that found the queue empty, the first one aside
  uint32_t deepest = 0;          // after a write
  uint64_t written = 0;
};

class MeasuredOutput : public platform::AudioOutput {
 public:
  MeasuredOutput(std::unique_ptr<platform::SdlAudioOutput> device, DepthLog& log) : device_(std::move(device)), log_(log) {
    log_.target = device_->TargetFrames();
  }
  uint32_t FramesWanted() override {
    if (log_.fills > 0 && device_->QueuedFrames() == 0) ++log_.driesAfterStart;
    const uint32_t wanted = device_->FramesWanted();
    log_.target = device_->TargetFrames();
    return wanted;
  }
  void Write(const int16_t* frames, uint32_t count) override {
    device_->Write(frames, count);
    ++log_.fills;
    log_.written += count;
    log_.deepest = std::max(log_.deepest, device_->QueuedFrames());
  }

 private:
  std::unique_ptr<platform::SdlAudioOutput> device_;
  DepthLog& log_;
};

class MeasuringHost : public platform::SdlHost {
 public:
  explicit MeasuringHost(DepthLog& log, uint32_t period = platform::SdlAudioOutput::DevicePeriodRequest)
      : log_(log), period_(period) {}
  std::unique_ptr<platform::AudioOutput> OpenAudioOutput(int rate) override {
    std::unique_ptr<platform::SdlAudioOutput> device = platform::SdlAudioOutput::Open(rate, period_);
    if (!device) return nullptr;
    return std::make_unique<MeasuredOutput>(std::move(device), log_);
  }

 private:
  DepthLog& log_;
  uint32_t period_;
};

}  // namespace sdl_test
