#include "platform/media/video/FfmpegVideo.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "mixer/Mixer.h"
#include "mixer/Stream.h"
#include "platform/media/video/VideoDecoder.h"
#include "platform/media/video/VideoPlugin.h"

namespace platform {

namespace {

using video::Picture;
using video::VideoDecoder;

constexpr int64_t NoEnd = std::numeric_limits<int32_t>::max();
// How far ahead of the picture the sound is decoded, so the output never runs dry
// between two idle turns.
constexpr int64_t SoundLeadMs = 250;
// The shell's buffer-fill settings; the mixer fills by the output's demand.
constexpr int32_t FillFirst = 4, FillSecond = 12;
// Frames of sound converted at a time: 100 ms at 44100 Hz.
constexpr size_t SoundPieceFrames = 4410;

class FfmpegVideo : public VideoPlayer {
 public:
  FfmpegVideo(std::unique_ptr<VideoDecoder> decoder, VideoClock clock)
      : decoder_(std::move(decoder)), clock_(std::move(clock)) {
    const int64_t length = decoder_->Duration();
    end_ = length > 0 ? std::min(length, NoEnd) : NoEnd;
    pictureMs_ = decoder_->PictureDuration();
  }
  ~FfmpegVideo() override { Close(); }

  // The first picture, decoded before the player is handed out; false when it is not there.
  bool TakeFirstPicture() { return (pending_ = NextPicture()) != nullptr; }

  int32_t EndPosition() override { return static_cast<int32_t>(end_); }

  int32_t Position() override {
    if (closed_) return static_cast<int32_t>(end_);
    if (!playing_) return 0;
    const int64_t now = static_cast<uint32_t>(clock_() - started_);
    if (!soundDecided_) StartSound(now);
    Advance(now);
    return static_cast<int32_t>(RanOut(now) ? end_ : std::min(now, NoEnd));
  }

  void Play() override {
    if (playing_ || closed_) return;
    playing_ = true;
    started_ = clock_();
    ShowDuePictures(0);
  }

  void Close() override {
    if (closed_) return;
    closed_ = true;
    if (stream_ != 0) {
      MixerStopStream(stream_);
      MixerCloseDS();
      stream_ = 0;
    }
    pending_.reset();
    shown_.reset();
    decoder_.reset();
  }

 private:
  void Advance(int64_t now) {
    ShowDuePictures(now);
    if (stream_ == 0) return;
    FeedSound(now + SoundLeadMs);
    MixerFillDS(FillFirst, FillSecond);
  }

  std::unique_ptr<Picture> NextPicture() {
    int64_t t = -1;
    std::unique_ptr<Picture> picture = decoder_->NextPicture(t);
    if (!picture) return nullptr;
    pendingAt_ = t >= 0 ? t : (shown_ ? shownAt_ + pictureMs_ : 0);
    return picture;
  }

  void ShowDuePictures(int64_t now) {
    bool changed = false;
    while (pending_ && pendingAt_ <= now) {
      shown_ = std::move(pending_);
      shownAt_ = pendingAt_;
      changed = true;
      pending_ = NextPicture();
    }
    if (changed) decoder_->Draw(*shown_);
  }

  // Sound before `now` has passed already and is skipped, so it stays with the pictures.
  void StartSound(int64_t now) {
    soundDecided_ = true;
    const int32_t rate = MixerOutputRate();
    if (decoder_->HasSound() && rate > 0) {
      MixerOpenDS();
      stream_ = MixerPlayStream();
      if (stream_ == 0) MixerCloseDS();
    }
    if (stream_ == 0) {
      decoder_->DropSound();
      return;
    }
    decoder_->StartSound(rate);
    rate_ = rate;
    skipFrames_ = now * rate / 1000;
  }

  // Converted a piece at a time, never more than the lead asks for plus one piece, so
  // a block of seconds or hours of sound takes no more memory than a piece.
  void FeedSound(int64_t untilMs) {
    const int64_t wanted = untilMs * rate_ / 1000;
    while (!soundEnded_ && decodedFrames_ < wanted) {
      samples_.clear();
      if (decoder_->ReadSound(SoundPieceFrames, samples_) == 0) soundEnded_ = true;
      Queue();
    }
  }

  void Queue() {
    const int64_t frames = static_cast<int64_t>(samples_.size() / 2);
    decodedFrames_ += frames;
    const int64_t skipped = std::min(skipFrames_, frames);
    skipFrames_ -= skipped;
    // A stream that is full drops the rest; with the short lead it never fills.
    MixerQueueStream(stream_, samples_.data() + 2 * skipped, static_cast<uint32_t>(frames - skipped));
  }

  // Every picture shown for its time and all sound played.
  bool RanOut(int64_t now) const {
    const bool picturesDone = !pending_ && (!shown_ || now >= shownAt_ + pictureMs_);
    const bool soundDone = stream_ == 0 || (soundEnded_ && MixerStreamQueued(stream_) == 0);
    return picturesDone && soundDone;
  }

  std::unique_ptr<VideoDecoder> decoder_;
  VideoClock clock_;
  int64_t end_ = NoEnd;
  int64_t pictureMs_ = 40;
  bool playing_ = false;
  bool closed_ = false;
  uint32_t started_ = 0;

  std::unique_ptr<Picture> pending_;  // the next picture, not yet due
  int64_t pendingAt_ = 0;
  std::unique_ptr<Picture> shown_;
  int64_t shownAt_ = 0;

  bool soundDecided_ = false;
  uint16_t stream_ = 0;
  int64_t rate_ = 0;
  int64_t skipFrames_ = 0;
  int64_t decodedFrames_ = 0;  // at the output rate, from the start of the sound
  bool soundEnded_ = false;
  std::vector<int16_t> samples_;
};

}  // namespace

std::unique_ptr<VideoPlayer> OpenFfmpegVideo(const std::string& file, const Rect& area, VideoClock clock,
                                             Framebuffer& screen) {
  std::unique_ptr<VideoDecoder> decoder = video::OpenVideoDecoder(HostPath(file), screen, area);
  if (!decoder) return nullptr;
  auto player = std::make_unique<FfmpegVideo>(std::move(decoder), std::move(clock));
  if (!player->TakeFirstPicture()) return nullptr;
  return player;
}

}  // namespace platform
