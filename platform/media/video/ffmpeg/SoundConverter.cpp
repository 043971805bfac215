#include "platform/media/video/ffmpeg/SoundConverter.h"

#include <algorithm>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace platform::video {

namespace {
constexpr size_t kMostPiece = size_t{1} << 20;  // frames: 4 MB of output
// Above the rates sound is ever recorded at; the rate converter's tables for a claim of
// gigahertz take gigabytes, so such a stream is no sound.
constexpr int kHighestInputRate = 768000;
}

SoundConverter::SoundConverter(int outputRate) : outputRate_(outputRate), block_(av_frame_alloc()) {}

bool SoundConverter::Configure(const AVFrame& block) {
  const Input input{block.format, block.sample_rate, block.ch_layout.nb_channels};
  if (resampler_ && input == input_) return true;
  resampler_.reset();
  input_ = input;
  if (input.rate <= 0 || input.rate > kHighestInputRate || input.channels <= 0) return false;
  AVChannelLayout in{};
  if (block.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&in, &block.ch_layout) < 0) {
    av_channel_layout_default(&in, input.channels);
  }
  AVChannelLayout stereo{};
  av_channel_layout_default(&stereo, 2);
  SwrContext* resampler = nullptr;
  const int made = swr_alloc_set_opts2(&resampler, &stereo, AV_SAMPLE_FMT_S16, outputRate_, &in,
                                       static_cast<AVSampleFormat>(input.format), input.rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&stereo);
  resampler_.reset(resampler);
  if (made < 0 || swr_init(resampler) < 0) resampler_.reset();
  return resampler_ != nullptr;
}

bool SoundConverter::Take(AVFrame& block) {
  if (!block_ || block.nb_samples <= 0 || block.extended_data == nullptr || !Configure(block)) return false;
  av_frame_unref(block_.get());
  av_frame_move_ref(block_.get(), &block);
  used_ = 0;
  return true;
}

std::vector<const uint8_t*> SoundConverter::InputLeft() const {
  const auto format = static_cast<AVSampleFormat>(block_->format);
  const int channels = block_->ch_layout.nb_channels;
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const size_t frameBytes = static_cast<size_t>(av_get_bytes_per_sample(format)) * (planar ? 1 : channels);
  std::vector<const uint8_t*> planes(planar ? channels : 1);
  for (size_t p = 0; p < planes.size(); ++p) {
    planes[p] = block_->extended_data[p] + frameBytes * static_cast<size_t>(used_);
  }
  return planes;
}

size_t SoundConverter::Convert(size_t most, std::vector<int16_t>& out) {
  if (!resampler_ || most == 0) return 0;
  const int capacity = static_cast<int>(std::min(most, kMostPiece));
  for (;;) {
    const int left = block_->extended_data != nullptr ? block_->nb_samples - used_ : 0;
    // The input frames that make about `most` output frames; at least one while any are
    // left. What does not fit the resampler keeps as input and gives later; without new
    // input it gives what it holds, short of its end-of-sound flush, as long as it is
    // handed planes (of no frames).
    const int64_t fitting = static_cast<int64_t>(capacity) * input_.rate / outputRate_;
    const int count = static_cast<int>(std::clamp<int64_t>(fitting, left > 0 ? 1 : 0, left));
    const std::vector<const uint8_t*> in = left > 0 ? InputLeft() : std::vector<const uint8_t*>(1, nullptr);
    used_ += count;
    const size_t made = Run(in.data(), count, capacity, out);
    if (made > 0 || left == 0) return made;
  }
}

size_t SoundConverter::Drain(size_t most, std::vector<int16_t>& out) {
  if (!resampler_) return 0;
  return Run(nullptr, 0, static_cast<int>(std::min<size_t>(most, kMostPiece)), out);
}

size_t SoundConverter::Run(const uint8_t* const* in, int inFrames, int capacity, std::vector<int16_t>& out) {
  if (capacity <= 0) return 0;
  const size_t start = out.size();
  out.resize(start + 2 * static_cast<size_t>(capacity));
  uint8_t* target = reinterpret_cast<uint8_t*>(out.data() + start);
  const int made = swr_convert(resampler_.get(), &target, capacity, const_cast<const uint8_t**>(in), inFrames);
  const size_t frames = made > 0 ? static_cast<size_t>(made) : 0;
  out.resize(start + 2 * frames);
  return frames;
}

}  // namespace platform::video
