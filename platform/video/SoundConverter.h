// Turns decoded sound of any layout, sample format and rate into interleaved 16-bit
// stereo at the mixer's rate. It sets itself up from the first block and again
// whenever the blocks change their layout, format or rate.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
}

namespace platform::video {

class SoundConverter {
 public:
  explicit SoundConverter(int outputRate) : outputRate_(outputRate) {}
  // Appends the block's frames to `out`; a block that cannot be converted adds nothing.
  void Convert(const AVFrame& block, std::vector<int16_t>& out);
  // Appends what the rate conversion still holds back, at the end of the sound.
  void Drain(std::vector<int16_t>& out);

 private:
  struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
  };
  struct Input {
    int format = -1, rate = 0, channels = 0;
    bool operator==(const Input&) const = default;
  };
  bool Configure(const AVFrame& block);
  void Run(const uint8_t** in, int inFrames, int capacity, std::vector<int16_t>& out);

  int outputRate_;
  Input input_;
  std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
};

}  // namespace platform::video
