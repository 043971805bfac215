// The command strings the CD-audio device understands, read case-insensitively:
//   open cdaudio [shareable] [wait]
//   set cdaudio time format tmsf [wait]
//   play cdaudio [from TRACK[:MM:SS:FF]] [wait|notify]
//   stop cdaudio [wait]
//   close cdaudio [wait]
// Anything else is Unknown, so the device can refuse it instead of guessing.
#pragma once

#include <string>

namespace platform {

struct CdCommand {
  enum Verb { Unknown, Open, SetTmsf, Play, Stop, Close };
  static constexpr int NoTrack = -1;
  Verb verb = Unknown;
  int fromTrack = NoTrack;  // Play: the track given by "from", any number
};

CdCommand ParseCdCommand(const std::string& text);

}  // namespace platform
