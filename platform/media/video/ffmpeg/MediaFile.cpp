/*
 * Demuxes a local media file and hands out decoded frames on demand. Next asks a stream's decoder
 * for a frame, and Feed gives that decoder a packet when it wants more, reading on through
 * ReadPacket while the stream's queue is empty. Both streams share one read position, so what is
 * met for the other stream waits in its queue. The time queries index the picture stream unchecked
 * and rely on Open having found one.
 */
#include "platform/media/video/ffmpeg/MediaFile.h"

#include <limits>

namespace platform::video {

namespace {

constexpr AVRational Milliseconds{1, 1000};
constexpr int64_t DefaultPictureMs = 40;

AVFormatContext* OpenFormat(const std::string& hostPath) {
  AVDictionary* options = nullptr;
  // A media file may name other resources (playlists, references); only local files are read.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  AVFormatContext* format = nullptr;
  const std::string url = "file:" + hostPath;  // a ':' in the name never picks a protocol
  const int result = avformat_open_input(&format, url.c_str(), nullptr, &options);
  // The open call leaves the options it did not use in the dictionary, so it is freed on success
  // and failure alike.
  av_dict_free(&options);
  return result < 0 ? nullptr : format;
}

}  // namespace

std::unique_ptr<MediaFile> MediaFile::Open(const std::string& hostPath) {
  av_log_set_level(AV_LOG_FATAL);  // a damaged intro is no video, not a stream of warnings
  std::unique_ptr<MediaFile> file(new MediaFile);
  file->format_.reset(OpenFormat(hostPath));
  if (!file->format_ || avformat_find_stream_info(file->format_.get(), nullptr) < 0) return nullptr;
  // The picture stream is opened first because the search for sound uses its index.
  if (!file->OpenStream(file->picture_, AVMEDIA_TYPE_VIDEO)) return nullptr;
  file->OpenStream(file->sound_, AVMEDIA_TYPE_AUDIO);  // without it the video plays silently
  return file;
}

bool MediaFile::OpenStream(Stream& s, AVMediaType type) {
  const AVCodec* decoder = nullptr;
  // While the picture itself is sought, picture_.index is still -1 and relates to nothing. For
  // sound it makes the search prefer a stream that belongs with the chosen picture.
  const int index = av_find_best_stream(format_.get(), type, -1, picture_.index, &decoder, 0);
  if (index < 0 || decoder == nullptr) return false;
  std::unique_ptr<AVCodecContext, CodecFreer> codec(avcodec_alloc_context3(decoder));
  if (!codec || avcodec_parameters_to_context(codec.get(), format_->streams[index]->codecpar) < 0) return false;
  codec->thread_count = 1;  // the program runs on one thread
  codec->pkt_timebase = format_->streams[index]->time_base;
  if (avcodec_open2(codec.get(), decoder, nullptr) < 0) return false;
  // The stream is filled in only after the decoder has opened, so a failure leaves index -1 and no
  // codec, which HasSound and Next read as no stream.
  s.index = index;
  s.codec = std::move(codec);
  return true;
}

void MediaFile::DropSound() {
  sound_.codec.reset();
  sound_.packets.clear();
  // No packet carries index -1, so ReadPacket now discards sound packets instead of queueing them
  // for a decoder that is gone.
  sound_.index = -1;
}

// True means a packet was read, not that it was kept: one of another stream is freed here and Feed
// simply reads on.
bool MediaFile::ReadPacket() {
  if (fileEnded_) return false;
  PacketPtr packet(av_packet_alloc());
  if (!packet || av_read_frame(format_.get(), packet.get()) < 0) {
    fileEnded_ = true;  // a read error ends the file where it is damaged
    return false;
  }
  if (packet->stream_index == picture_.index) {
    picture_.packets.push_back(std::move(packet));
  } else if (packet->stream_index == sound_.index) {
    sound_.packets.push_back(std::move(packet));
  }
  return true;
}

bool MediaFile::Feed(Stream& s) {
  while (s.packets.empty() && ReadPacket()) {
  }
  if (!s.packets.empty()) {
    PacketPtr packet = std::move(s.packets.front());
    s.packets.pop_front();
    avcodec_send_packet(s.codec.get(), packet.get());  // a damaged packet is skipped
    return true;
  }
  if (s.flushed) return false;
  // The end is sent once; a later call returns false and lets Next finish.
  s.flushed = true;
  avcodec_send_packet(s.codec.get(), nullptr);  // the end: let the decoder give what it holds
  return true;
}

// Frames are taken out until the decoder asks for input, and only then is one packet fed. Any
// other result, the decoder's end included, ends the stream for good.
bool MediaFile::Next(Stream& s, AVFrame& out) {
  while (!s.ended && s.codec) {
    const int result = avcodec_receive_frame(s.codec.get(), &out);
    if (result == 0) return true;
    if (result != AVERROR(EAGAIN) || !Feed(s)) s.ended = true;
  }
  return false;
}

bool MediaFile::NextPicture(AVFrame& out) { return Next(picture_, out); }
bool MediaFile::NextSound(AVFrame& out) { return Next(sound_, out); }

// With a time base of 1/90000, a start of 9000 and a timestamp of 99000, the difference of 90000
// gives 1000 ms.
int64_t MediaFile::PictureTime(const AVFrame& picture) const {
  const AVStream& stream = *format_->streams[picture_.index];
  int64_t t = picture.best_effort_timestamp;
  if (t == AV_NOPTS_VALUE) return -1;
  if (stream.start_time != AV_NOPTS_VALUE) t -= stream.start_time;
  return av_rescale_q(t, stream.time_base, Milliseconds);
}

int64_t MediaFile::PictureDuration() const {
  AVStream* stream = format_->streams[picture_.index];
  const AVRational rate = av_guess_frame_rate(format_.get(), stream, nullptr);
  if (rate.num <= 0 || rate.den <= 0) return DefaultPictureMs;
  // 25/1 gives 40 ms and 30000/1001 gives 33. A rate of 3000/1 would round to 0, so the result is
  // held at 1 or more.
  return std::max<int64_t>(1, av_rescale(1000, rate.den, rate.num));
}

int64_t MediaFile::Duration() const {
  if (format_->duration != AV_NOPTS_VALUE && format_->duration > 0) {
    // The container's duration counts in units of AV_TIME_BASE, so 2500000 becomes 2500 ms. The
    // picture stream's own duration is the fallback.
    return av_rescale(format_->duration, 1000, AV_TIME_BASE);
  }
  const AVStream& stream = *format_->streams[picture_.index];
  if (stream.duration != AV_NOPTS_VALUE && stream.duration > 0) {
    return av_rescale_q(stream.duration, stream.time_base, Milliseconds);
  }
  return -1;
}

}  // namespace platform::video
