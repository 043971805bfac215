/*
 * Resamples decoded blocks to interleaved 16-bit stereo, appending to the caller's vector. Convert
 * has Configure prepare the resampler for the block's format, and Run does the conversion; Drain
 * uses Run without input to fetch the tail. Drain belongs after the last block.
 */
#include "platform/video/SoundConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/samplefmt.h>
}

namespace platform::video {

bool SoundConverter::Configure(const AVFrame& block) {
  const Input input{block.format, block.sample_rate, block.ch_layout.nb_channels};
  // An unchanged input keeps its resampler, which carries samples held back from one block into
  // the next.
  if (resampler_ && input == input_) return true;
  resampler_.reset();
  input_ = input;
  if (input.rate <= 0 || input.channels <= 0) return false;
  AVChannelLayout in{};
  // A block that names only a channel count gets the default layout for it, such as stereo for 2.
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

void SoundConverter::Convert(const AVFrame& block, std::vector<int16_t>& out) {
  if (block.nb_samples <= 0 || !Configure(block)) return;
  // An upper bound that includes what the resampler already holds, so the output fits.
  const int capacity = swr_get_out_samples(resampler_.get(), block.nb_samples);
  Run(const_cast<const uint8_t**>(block.extended_data), block.nb_samples, capacity, out);
}

void SoundConverter::Drain(std::vector<int16_t>& out) {
  if (!resampler_) return;
  Run(nullptr, 0, swr_get_out_samples(resampler_.get(), 0), out);
}

void SoundConverter::Run(const uint8_t** in, int inFrames, int capacity, std::vector<int16_t>& out) {
  if (capacity <= 0) return;
  // Room is made for the worst case and then cut back: capacity 1000 adds 2000 values, and 900
  // frames made leave 1800. An error leaves `out` at its old length.
  const size_t start = out.size();
  out.resize(start + 2 * static_cast<size_t>(capacity));
  uint8_t* target = reinterpret_cast<uint8_t*>(out.data() + start);
  const int made = swr_convert(resampler_.get(), &target, capacity, in, inFrames);
  out.resize(start + 2 * static_cast<size_t>(made > 0 ? made : 0));
}

}  // namespace platform::video
