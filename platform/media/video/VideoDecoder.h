// What the intro video player asks of a decoder: pictures in order with their times,
// drawn by the decoder into the area it was opened for, and the sound as 16-bit stereo
// at the mixer's rate. The FFmpeg decoder implements it in a plugin loaded only when a
// video is to be played, so no other process carries FFmpeg's libraries; nothing here
// names FFmpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Platform.h"

namespace platform::video {

// A decoded picture; only the decoder that made it draws it.
class Picture {
 public:
  virtual ~Picture() = default;
};

class VideoDecoder {
 public:
  virtual ~VideoDecoder() = default;

  // The file's length as its headers give it, in milliseconds; -1 when they do not.
  virtual int64_t Duration() const = 0;
  // How long one picture shows, from the stream's frame rate (40 when it gives none).
  virtual int64_t PictureDuration() const = 0;

  // The next picture, its time in milliseconds from the stream's start in `time` (-1
  // when it carries none); null at the stream's end, which a decoding error also is.
  virtual std::unique_ptr<Picture> NextPicture(int64_t& time) = 0;
  // Fills the whole area with the picture fitted in it; nothing when it cannot be converted.
  virtual void Draw(const Picture& picture) = 0;

  virtual bool HasSound() const = 0;
  // Closes the sound decoder; its data is skipped from now on.
  virtual void DropSound() = 0;
  // The rate ReadSound converts to; set once, before the first ReadSound.
  virtual void StartSound(int outputRate) = 0;
  // Appends up to `most` frames of interleaved 16-bit stereo to `out`; 0 once the
  // sound has ended. A long block of sound is handed out a piece at a time.
  virtual size_t ReadSound(size_t most, std::vector<int16_t>& out) = 0;
};

// The plugin's one entry: the decoder for the host file `hostPath`, drawing into `area`
// of `screen` (which outlive it), or null when the file is no video (see OpenFfmpegVideo).
// Its name carries the number of this interface, which changes whenever the classes above
// do, so a plugin left from another build counts as no plugin instead of misbehaving.
using OpenDecoderEntry = VideoDecoder* (*)(const char* hostPath, Framebuffer& screen, const Rect& area);
#define DUBREL_VIDEO_DECODER_ENTRY DubrelOpenVideoDecoder1
#define DUBREL_STRINGIFY_NAME(name) #name
#define DUBREL_NAME_TEXT(name) DUBREL_STRINGIFY_NAME(name)
inline constexpr const char* OpenDecoderSymbol = DUBREL_NAME_TEXT(DUBREL_VIDEO_DECODER_ENTRY);

}  // namespace platform::video
