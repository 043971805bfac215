// dubrel-tool smf FILE.mid: what the Standard MIDI File reader makes of a file, read the
// way the mix-file open reads it, as JSON.
#include <iostream>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "archive/Exceptions.h"
#include "midi/MemMidiFile.h"
#include "midi/MidiFile.h"
#include "platform/Platform.h"
#include "tools/InputFile.h"
#include "tools/Verb.h"

namespace tool {
namespace {

// Takes the image by non-const reference because reading moves its position. The list ends at the
// first nonzero result from ReadEvent, and the events read up to then are kept.
nlohmann::ordered_json EventsOf(CMemMidiFile& image) {
  nlohmann::ordered_json events = nlohmann::ordered_json::array();
  uint32_t time = 0;
  MidiMessage message;
  if (image.Rewind() != 0) return events;
  while (image.ReadEvent(time, message) == 0) {
    // The JSON library makes an object of a list of pairs that start with a string, while the
    // three plain numbers become an array.
    events.push_back({{"time", time}, {"bytes", {message.status, message.data1, message.data2}}});
  }
  return events;
}

// Highest byte first: 00 00 01 02 gives 258. An image too short to hold the field gives 0.
uint32_t LengthFieldOf(const CMemMidiFile& image) {
  if (image.GetLength() < 4) return 0;
  const uint8_t* b = image.GetBuffer();
  return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
}

// Header, the one-track rule (reported, not enforced), then the track into a fresh image.
nlohmann::ordered_json ReadAsMixOpen(CMidiFile& reader) {
  nlohmann::ordered_json out;
  // The result is only noted. The track is read even after a failed header, so the output shows
  // both results.
  int16_t headerResult = reader.ReadHeader();
  out["format"] = reader.GetFormat();
  out["ntrks"] = reader.GetNtrks();
  out["ppq"] = reader.GetPpq();
  out["headerResult"] = headerResult;
  out["moreThanOneTrack"] = reader.GetNtrks() > 1;
  CMemMidiFile image;
  image.SetFormat(reader.GetFormat());
  image.SetNtrks(reader.GetNtrks());
  image.SetPpq(reader.GetPpq());
  int16_t trackResult = reader.ReadTrackInto(image);
  reader.Close();
  out["trackResult"] = trackResult;
  out["trackTicks"] = reader.GetTrackTicks();
  out["lengthField"] = LengthFieldOf(image);
  out["events"] = EventsOf(image);
  return out;
}

// One line per header item and per event, so that files diff well line by line.
void Print(const nlohmann::ordered_json& out) {
  std::cout << "{\n";
  // Written by hand because an indented dump would spread each event over several lines. Items
  // come in the order they were added, and each can end in a comma since the events always follow.
  for (const auto& [key, value] : out.items()) {
    if (key == "events") continue;
    std::cout << " \"" << key << "\": " << value.dump() << ",\n";
  }
  std::cout << " \"events\": [";
  // `out` must already hold "events", as a const lookup cannot add a missing key.
  const auto& events = out["events"];
  for (size_t i = 0; i < events.size(); ++i) {
    std::cout << (i == 0 ? "\n  " : ",\n  ") << events[i].dump();
  }
  // An empty list closes on its own line, as "events": [].
  std::cout << (events.empty() ? "]\n}\n" : "\n ]\n}\n");
}

int RunSmf(const std::vector<std::string>& args) {
  std::string path;
  auto app = VerbParser("smf");
  app->add_option("FILE.mid", path, "the MIDI file")->required()->check(InputFile())->option_text("FILE.mid");
  if (std::optional<int> end = cli::Parse(*app, args)) return *end;
  CMidiFile reader;
  if (!reader.Open(platform::NameFromHostPath(path))) {
    std::cerr << "dubrel-tool smf: Can't Open File: " << path << "\n";
    return 2;
  }
  try {
    // Everything is read before anything is printed, so running out of memory while reading leaves
    // stdout empty.
    nlohmann::ordered_json out = ReadAsMixOpen(reader);
    Print(out);
    // A parse error still prints what was read, and only the exit code changes to 1.
    return out["headerResult"] == 0 && out["trackResult"] == 0 ? 0 : 1;
  } catch (const CMemoryException&) {
    std::cerr << "dubrel-tool smf: out of memory reading " << path << "\n";
    return 2;
  }
}

// An object at namespace scope, so the verb is registered by its construction, without a call from
// elsewhere.
const VerbRegistration smfVerb({"smf", "FILE.mid",
                                "what the Standard MIDI File reader makes of a file, as JSON "
                                "(exit 0 read, 1 parse error, 2 cannot open)",
                                RunSmf});

}  // namespace
}  // namespace tool
