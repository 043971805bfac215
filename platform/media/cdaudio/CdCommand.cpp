/*
 * Turns one command string into a CdCommand by splitting it into lower-case words, checking that
 * the second names the device, and letting the first decide how the rest is read. Parsing is all
 * or nothing: a word out of place gives a default CdCommand, whose verb is Unknown, so a caller
 * never gets half a command. No state is kept between calls.
 */
#include "platform/media/cdaudio/CdCommand.h"

#include <cctype>
#include <charconv>
#include <sstream>
#include <vector>

namespace platform {

namespace {

std::vector<std::string> LowerWords(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) {
    for (char& c : w) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    words.push_back(w);
  }
  return words;
}

// "2" or "2:00:00:00" (track:minutes:seconds:frames, from the start of the track only);
// NoTrack when the word is not such a position.
int ParseTrackPosition(const std::string& word) {
  int track = 0;
  const char* end = word.data() + word.size();
  auto [rest, error] = std::from_chars(word.data(), end, track);
  // from_chars accepts no leading plus and reports a number too large for int as an error, so such
  // words end here. Zero passes: whether the track exists is not checked.
  if (error != std::errc() || track < 0) return CdCommand::NoTrack;
  // After the number only colons and zeros may follow: "2:00:00:00" gives 2, while "2:00:10:00"
  // stops at the 1 and "2x" at the x.
  for (const char* p = rest; p != end; ++p) {
    if (*p != ':' && *p != '0') return CdCommand::NoTrack;  // a position inside the track is not offered
  }
  return track;
}

bool IsWaitFlag(const std::string& word) { return word == "wait" || word == "notify"; }

// The words after the device name: only flags that change nothing here may remain.
bool OnlyFlags(const std::vector<std::string>& w, size_t from, bool shareable = false) {
  for (size_t i = from; i < w.size(); ++i) {
    if (!IsWaitFlag(w[i]) && !(shareable && w[i] == "shareable")) return false;
  }
  return true;
}

CdCommand ParsePlay(const std::vector<std::string>& w) {
  CdCommand c{CdCommand::Play, CdCommand::NoTrack};
  size_t next = 2;
  if (next < w.size() && w[next] == "from") {
    if (next + 1 >= w.size()) return {};
    c.fromTrack = ParseTrackPosition(w[next + 1]);
    if (c.fromTrack == CdCommand::NoTrack) return {};
    next += 2;
  }
  return OnlyFlags(w, next) ? c : CdCommand{};
}

CdCommand ParseSet(const std::vector<std::string>& w) {
  const bool tmsf = w.size() >= 5 && w[2] == "time" && w[3] == "format" && w[4] == "tmsf";
  return tmsf && OnlyFlags(w, 5) ? CdCommand{CdCommand::SetTmsf} : CdCommand{};
}

CdCommand::Verb Simple(const std::string& verb) {
  if (verb == "open") return CdCommand::Open;
  if (verb == "stop") return CdCommand::Stop;
  if (verb == "close") return CdCommand::Close;
  return CdCommand::Unknown;
}

}  // namespace

CdCommand ParseCdCommand(const std::string& text) {
  const std::vector<std::string> w = LowerWords(text);
  if (w.size() < 2 || w[1] != "cdaudio") return {};
  if (w[0] == "play") return ParsePlay(w);
  if (w[0] == "set") return ParseSet(w);
  const CdCommand::Verb verb = Simple(w[0]);
  // "shareable" passes for open alone. An unknown first word gives Unknown here whether or not the
  // flags fit.
  return OnlyFlags(w, 2, verb == CdCommand::Open) ? CdCommand{verb} : CdCommand{};
}

}  // namespace platform
