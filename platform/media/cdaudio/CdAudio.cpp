#include "platform/media/cdaudio/CdAudio.h"

#include <algorithm>
#include <array>
#include <utility>

#include "mixer/Mixer.h"
#include "mixer/Stream.h"
#include "platform/Platform.h"
#include "platform/media/cdaudio/CdCommand.h"
#include "platform/media/cdaudio/CdTracks.h"

namespace platform {

namespace {

constexpr uint32_t LeadMs = 500;         // queued ahead, so one late idle turn never runs dry
constexpr uint32_t PieceFrames = 2048;   // decoded at a time
constexpr int32_t FillFirst = 4, FillSecond = 12;  // the shell's buffer-fill settings

const char* const NotOpenText = "The CD device is not open.";

}  // namespace

CdAudioDevice::CdAudioDevice(std::filesystem::path programFolder) : folder_(std::move(programFolder)) {}

CdAudioDevice::~CdAudioDevice() { Stop(); }

uint32_t CdAudioDevice::Send(const std::string& command, std::string& reply) {
  reply.clear();
  Service();
  const CdCommand c = ParseCdCommand(command);
  if (c.verb == CdCommand::Unknown) {
    reply = "The CD device does not know this command.";
    return CdUnrecognizedCommand;
  }
  if (c.verb == CdCommand::Open) return Open(reply);
  if (!open_) {
    reply = NotOpenText;
    return MciNoDevice;
  }
  switch (c.verb) {
    case CdCommand::Play: return Play(c.fromTrack, reply);
    case CdCommand::Close: open_ = false; return Stop();
    case CdCommand::Stop: return Stop();
    default: return 0;  // the time format: tracks are always counted from 1
  }
}

uint32_t CdAudioDevice::Open(std::string& reply) {
  if (open_) {
    reply = "The CD device is already open.";
    return MciDeviceOpen;
  }
  tracks_ = FindCdTracks(folder_);
  if (tracks_.empty()) return MciNoDevice;  // no disc: the title says so itself
  open_ = true;
  return 0;
}

uint32_t CdAudioDevice::Play(int track, std::string& reply) {
  if (track == CdCommand::NoTrack) track = tracks_.begin()->first;
  if (tracks_.count(track) == 0) {
    reply = "Track " + std::to_string(track) + " is not on the disc.";
    return CdNoSuchTrack;
  }
  Stop();
  if (MixerOutputRate() == 0) {
    reply = "There is no sound output to play on.";
    return CdCannotPlay;
  }
  if (!StartTrack(track)) {
    reply = "Track " + std::to_string(track) + " cannot be read.";
    return CdCannotPlay;
  }
  MixerOpenDS();
  stream_ = MixerPlayStream();
  if (stream_ == 0) {
    reply = "The sound output has no room for the CD.";
    return CdCannotPlay;
  }
  Feed();
  return 0;
}

uint32_t CdAudioDevice::Stop() {
  if (stream_ != 0) {
    MixerStopStream(stream_);
    MixerCloseDS();
  }
  stream_ = 0;
  return 0;
}

bool CdAudioDevice::StartTrack(int track) {
  track_ = track;
  decodedAll_ = false;
  return decoder_.Open(tracks_.at(track), MixerOutputRate());
}

// On to the next track that can be read; false after the last.
bool CdAudioDevice::NextTrack() {
  for (auto it = tracks_.upper_bound(track_); it != tracks_.end(); ++it) {
    if (StartTrack(it->first)) return true;
  }
  return false;
}

void CdAudioDevice::Service() {
  if (stream_ == 0) return;
  Feed();
  if (stream_ != 0) MixerFillDS(FillFirst, FillSecond);
}

void CdAudioDevice::Feed() {
  const uint32_t lead = static_cast<uint32_t>(MixerOutputRate()) * LeadMs / 1000;
  std::array<int16_t, 2 * PieceFrames> piece{};
  uint32_t queued = MixerStreamQueued(stream_);
  while (!decodedAll_ && queued < lead) {
    const uint32_t want = std::min(PieceFrames, lead - queued);
    const uint32_t got = static_cast<uint32_t>(decoder_.Read(piece.data(), want));
    if (got == 0) {
      decodedAll_ = !NextTrack();
      continue;
    }
    if (MixerQueueStream(stream_, piece.data(), got) == 0 && MixerStreamQueued(stream_) == 0) {
      stream_ = 0;  // the mixer was reopened or its output closed: that ended the stream
      return;
    }
    queued = MixerStreamQueued(stream_);
  }
  if (decodedAll_ && queued == 0) Stop();  // played to the end of the disc
}

CdAudioDevice& SharedCdAudio() {
  // Never destroyed: its sound output must not outlive the host's teardown at exit.
  static CdAudioDevice& device = *new CdAudioDevice;
  return device;
}

void ServiceCdAudio() { SharedCdAudio().Service(); }

}  // namespace platform
