// A video file opened with FFmpeg's demuxer: its picture stream and, when it has one
// that decodes, its sound stream. Packets are read as either stream asks for more and
// kept per stream until its decoder takes them, so pictures and sound can be decoded
// at their own pace from one interleaved file.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace platform::video {

struct FormatCloser {
  void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFreer {
  void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFreer {
  void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFreer {
  void operator()(AVPacket* p) const { av_packet_free(&p); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFreer>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFreer>;

class MediaFile {
 public:
  // Null when the file cannot be read as media or has no picture stream whose decoder
  // opens. Reads local files only.
  static std::unique_ptr<MediaFile> Open(const std::string& hostPath);

  // The next decoded picture or block of sound; false at the stream's end, which a
  // read or decoding error also is.
  bool NextPicture(AVFrame& out);
  bool NextSound(AVFrame& out);

  bool HasSound() const { return sound_.codec != nullptr; }
  // Closes the sound decoder; its packets are skipped from now on.
  void DropSound();

  // Milliseconds from the picture stream's start; -1 when the frame carries no time.
  int64_t PictureTime(const AVFrame& picture) const;
  // How long one picture shows, from the stream's frame rate (40 when it gives none).
  int64_t PictureDuration() const;
  // The file's length as its headers give it; -1 when they do not.
  int64_t Duration() const;

 private:
  struct Stream {
    int index = -1;
    std::unique_ptr<AVCodecContext, CodecFreer> codec;
    std::deque<PacketPtr> packets;
    bool flushed = false;  // the end was sent to the decoder
    bool ended = false;
  };

  MediaFile() = default;
  bool OpenStream(Stream& s, AVMediaType type);
  bool ReadPacket();    // false at the end of the file
  bool Feed(Stream& s); // false when nothing is left to give the decoder
  bool Next(Stream& s, AVFrame& out);

  std::unique_ptr<AVFormatContext, FormatCloser> format_;
  Stream picture_;
  Stream sound_;
  bool fileEnded_ = false;
};

}  // namespace platform::video
