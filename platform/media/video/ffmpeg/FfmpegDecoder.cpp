// The plugin's decoder: the file's demuxer and decoders, the picture drawer and the
// sound converter behind the FFmpeg-free VideoDecoder, and the entry the program looks up.
#include "platform/media/video/VideoDecoder.h"
#include "platform/media/video/ffmpeg/MediaFile.h"
#include "platform/media/video/ffmpeg/PictureDrawer.h"
#include "platform/media/video/ffmpeg/SoundConverter.h"

namespace platform::video {

namespace {

// The allocation can fail and leave this null, so both users of a new frame test it before
// decoding into it.
FramePtr NewFrame() { return FramePtr(av_frame_alloc()); }

struct FfmpegPicture : Picture {
  FramePtr frame = NewFrame();
};

class FfmpegDecoder : public VideoDecoder {
 public:
  FfmpegDecoder(std::unique_ptr<MediaFile> file, Framebuffer& screen, const Rect& area)
      : file_(std::move(file)), drawer_(screen, area) {}

  int64_t Duration() const override { return file_->Duration(); }
  int64_t PictureDuration() const override { return file_->PictureDuration(); }

  // Each call decodes into a picture of its own, so earlier pictures stay valid while decoding
  // goes on. `time` is written only on success, and is -1 for a frame without a timestamp.
  std::unique_ptr<Picture> NextPicture(int64_t& time) override {
    auto picture = std::make_unique<FfmpegPicture>();
    if (!picture->frame || !file_->NextPicture(*picture->frame)) return nullptr;
    time = file_->PictureTime(*picture->frame);
    return picture;
  }

  // The cast is unchecked: only pictures made by NextPicture may be passed in.
  void Draw(const Picture& picture) override { drawer_.Draw(*static_cast<const FfmpegPicture&>(picture).frame); }

  bool HasSound() const override { return file_->HasSound(); }
  void DropSound() override { file_->DropSound(); }
  void StartSound(int outputRate) override { converter_ = std::make_unique<SoundConverter>(outputRate); }

  // Convert comes first, so a block is used up before the next one replaces it. When no block is
  // left, this and later calls drain the resampler until it too gives 0. Before StartSound there
  // is no converter and the answer is 0.
  size_t ReadSound(size_t most, std::vector<int16_t>& out) override {
    if (!converter_) return 0;
    for (;;) {
      if (const size_t frames = converter_->Convert(most, out)) return frames;
      if (!block_ || !file_->NextSound(*block_)) return converter_->Drain(most, out);
      converter_->Take(*block_);  // a block that cannot be converted is skipped
    }
  }

 private:
  std::unique_ptr<MediaFile> file_;
  PictureDrawer drawer_;
  std::unique_ptr<SoundConverter> converter_;
  FramePtr block_ = NewFrame();  // the decoder's next block of sound
};

}  // namespace

}  // namespace platform::video

extern "C" __attribute__((visibility("default"))) platform::video::VideoDecoder* DUBREL_VIDEO_DECODER_ENTRY(
    const char* hostPath, platform::Framebuffer& screen, const platform::Rect& area) {
  using namespace platform::video;
  // The opened file moves into the decoder, which passes to the caller as a raw pointer. The
  // decoder's drawer keeps a reference to `screen`, so the framebuffer must outlive it.
  std::unique_ptr<MediaFile> media = MediaFile::Open(hostPath);
  return media ? new FfmpegDecoder(std::move(media), screen, area) : nullptr;
}
