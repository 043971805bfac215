// The CD-audio device of both hosts. There is no drive: it plays the ripped tracks found
// beside the program (platform/media/cdaudio/CdTracks.h) through the mixer's stream.
//
// Send takes one command string (platform/media/cdaudio/CdCommand.h) and answers as
// Host::MciSendString does: 0 on success, else an error code with a reply text. Open
// fails with MciNoDevice and no text when there is no track at all, and gives
// MciDeviceOpen while open. Play decodes only about half a second ahead; Service, which
// every Send also runs, tops the stream up and fills the sound output, so no call ever
// waits on a whole track. The host calls ServiceCdAudio on its idle turns, or the
// music stops once that half second has played. A track that ends goes on with the
// next one, as a disc does. Play opens the sound output and stop closes it again.
//
// Single thread, as the mixer is. Nothing throws.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>

#include "platform/media/cdaudio/TrackDecoder.h"

namespace platform {

constexpr uint32_t CdUnrecognizedCommand = 261;  // not a command this device knows
constexpr uint32_t CdCannotPlay = 262;           // the track cannot be read or heard
constexpr uint32_t CdNoSuchTrack = 282;          // the disc has no such track

class CdAudioDevice {
 public:
  // Tracks are looked for in `programFolder` (a relative one counts from the current
  // folder at each open).
  explicit CdAudioDevice(std::filesystem::path programFolder = ".");
  // Ends what plays and closes the sound output it opened.
  ~CdAudioDevice();
  CdAudioDevice(const CdAudioDevice&) = delete;
  CdAudioDevice& operator=(const CdAudioDevice&) = delete;

  uint32_t Send(const std::string& command, std::string& reply);
  // Queues the next piece of the playing track and fills the sound output; does
  // nothing while nothing plays. For the host's idle turns.
  void Service();

  bool IsOpen() const { return open_; }
  // The track being heard, 0 when none.
  int PlayingTrack() const { return stream_ != 0 ? track_ : 0; }

 private:
  uint32_t Open(std::string& reply);
  uint32_t Play(int track, std::string& reply);
  uint32_t Stop();
  bool StartTrack(int track);
  bool NextTrack();
  void Feed();

  std::filesystem::path folder_;
  std::map<int, std::filesystem::path> tracks_;
  bool open_ = false;
  uint16_t stream_ = 0;
  int track_ = 0;
  bool decodedAll_ = false;  // the last track is decoded; the stream plays out
  TrackDecoder decoder_;
};

// The process's one device, on the current folder (start-up makes it the program's).
CdAudioDevice& SharedCdAudio();
// SharedCdAudio().Service(), for the hosts' idle turns.
void ServiceCdAudio();

}  // namespace platform
