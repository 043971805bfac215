// Turns decoded sound of any layout, sample format and rate into interleaved 16-bit
// stereo at the mixer's rate. It sets itself up from each block that differs from the
// last in layout, format or rate. A block is converted in pieces of a bounded number of
// frames, so a stream that claims a tiny rate (one frame making seconds of sound) never
// needs more than a piece's memory at once.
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
  explicit SoundConverter(int outputRate);

  // Takes the block's frames (the block is left empty) once the last one is used up;
  // false, taking nothing, for a block that cannot be converted (a rate above any
  // recording's counts as that).
  bool Take(AVFrame& block);
  // Appends up to `most` converted frames to `out`; 0 once the blocks taken are used up.
  size_t Convert(size_t most, std::vector<int16_t>& out);
  // At the end of the sound: appends up to `most` frames of what the rate conversion
  // still holds back; 0 once it holds nothing.
  size_t Drain(size_t most, std::vector<int16_t>& out);

 private:
  struct ResamplerFreer {
    void operator()(SwrContext* s) const { swr_free(&s); }
  };
  struct FrameFreer {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
  };
  struct Input {
    int format = -1, rate = 0, channels = 0;
    bool operator==(const Input&) const = default;
  };
  bool Configure(const AVFrame& block);
  // The block's frames from `used_` on, as the resampler's planes.
  std::vector<const uint8_t*> InputLeft() const;
  size_t Run(const uint8_t* const* in, int inFrames, int capacity, std::vector<int16_t>& out);

  int outputRate_;
  Input input_;
  std::unique_ptr<SwrContext, ResamplerFreer> resampler_;
  std::unique_ptr<AVFrame, FrameFreer> block_;
  int used_ = 0;  // frames of block_ handed to the resampler
};

}  // namespace platform::video
