// dubrel-tool inspect FILE: a title file, song file or mix file as JSON whose keys are
// the objects' own field names, loaded by the program's own classes the way the program
// loads them; when loading fails, "loadResult" holds the message the program shows.
#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "archive/Archive.h"
#include "midi/MidiFile.h"
#include "platform/Platform.h"
#include "song/SongAction.h"
#include "song/Song.h"
#include "title/Title.h"
#include "tools/InputFile.h"
#include "tools/InspectJson.h"
#include "tools/Loading.h"
#include "tools/Verb.h"

namespace tool {
namespace {

constexpr const char* Loaded = "ok";

enum class Kind { Unknown, Title, Song, Mix };

struct Inspection {
  Json json;
  bool loaded = false;
};

// By extension first (.imc, .sng, .mid, in any case), then by content: a mix file
// starts with "MThd"; a song file with its version WORD 9 and its main track's growth
// step of 1024 bytes; a title file with its song count, at most 20.
Kind GuessKind(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (extension == ".imc") return Kind::Title;
  if (extension == ".sng") return Kind::Song;
  if (extension == ".mid") return Kind::Mix;
  std::ifstream in(path, std::ios::binary);
  std::array<unsigned char, 4> head{};
  in.read(reinterpret_cast<char*>(head.data()), head.size());
  if (in.gcount() == 4 && std::equal(head.begin(), head.end(), "MThd")) return Kind::Mix;
  const unsigned first = head[0] | head[1] << 8, second = head[2] | head[3] << 8;
  if (first == CSong::FileVersion && second == CMemMidiFile::GrowSize) return Kind::Song;
  return first <= CTitle::MaxSongs ? Kind::Title : Kind::Song;
}

std::unique_ptr<platform::ReadableFile> Open(const std::string& path) {
  return platform::OpenForReading(platform::NameFromHostPath(path));
}

Inspection InspectTitle(const std::string& path) {
  auto file = Open(path);
  CArchive ar(*file, CArchive::FileLoadBufferSize);
  TitleLoad load = LoadTitle(ar);
  Inspection out;
  out.loaded = load.failure.empty();
  out.json = Json{{"kind", "title"}, {"loadResult", out.loaded ? Loaded : load.failure}};
  out.json.update(TitleJson(*load.title));
  return out;
}

Inspection InspectSong(const std::string& path) {
  SongPoolScope pool;
  auto file = Open(path);
  CArchive ar(*file, CArchive::FileLoadBufferSize);
  SongLoad load = LoadSong(pool, ar);
  Inspection out;
  out.loaded = load.failure.empty();
  out.json = Json{{"kind", "song"}, {"loadResult", out.loaded ? Loaded : load.failure}, {"poolUsed", pool.Used()}};
  if (load.song) out.json.update(SongJson(*load.song));
  return out;
}

std::string ActionName(int code) {
  switch (code) {
    case Latch: return "Latch";
    case Break: return "Break";
    case Effect: return "Effect";
    case Bank: return "Bank";
    case Start: return "Start";
    case Stop: return "Stop";
    case ToggleScreen: return "ToggleScreen";
    case MainTrackOn: return "MainTrackOn";
    case MainTrackOff: return "MainTrackOff";
    default: return code < 16 ? "Track" + std::to_string(code) : "";
  }
}

// What the engine makes of each event on replay: the status's high nibble and data1.
Json ActionsJson(const Json& events) {
  Json actions = Json::array();
  for (const Json& e : events) {
    const int status = e["bytes"][0].get<int>() & 0xF0;
    if (status != 0x90 && status != 0x80) continue;
    const int code = e["bytes"][1].get<int>();
    actions.push_back({{"time", e["time"]}, {"action", code}, {"name", ActionName(code)},
                       {"kind", status == 0x90 ? "KeyPress" : "KeyRelease"}});
  }
  return actions;
}

// Read as the mix-file open reads it: one track only, then the loop length in bars.
Inspection InspectMix(const std::string& path) {
  Inspection out;
  CMidiFile reader;
  out.json = Json{{"kind", "mix"}};
  if (!reader.Open(platform::NameFromHostPath(path))) {
    out.json["loadResult"] = "Can't Open File";
    return out;
  }
  const int16_t header = reader.ReadHeader();
  out.json["headerResult"] = header;
  if (reader.GetNtrks() > 1) {
    out.json["loadResult"] = "More than 1 track in MIDI file.";
    return out;
  }
  CTrack mix;
  mix.memFile.SetFormat(reader.GetFormat());
  mix.memFile.SetNtrks(reader.GetNtrks());
  mix.memFile.SetPpq(reader.GetPpq());
  const int16_t track = reader.ReadTrackInto(mix.memFile);
  reader.Close();
  out.json["trackResult"] = track;
  out.json["trackTicks"] = reader.GetTrackTicks();
  out.loaded = header == 0 && track == 0;
  out.json["loadResult"] = out.loaded ? Loaded : "Error parsing Midi File";
  if (out.loaded) mix.SetLoopFromLength(static_cast<uint32_t>(reader.GetTrackTicks()));
  out.json["mixTrack"] = TrackJson(mix);
  out.json["actions"] = ActionsJson(out.json["mixTrack"]["memFile"]["events"]);
  return out;
}

int RunInspect(const std::vector<std::string>& args) {
  std::string path;
  Kind kind = Kind::Unknown;
  auto app = VerbParser("inspect");
  std::string as;
  app->add_option("--as", as, "read FILE as this kind, whatever its name (default: by its extension, else its content)")
      ->check(CLI::IsMember({"title", "song", "mix"}))
      ->option_text("title|song|mix");
  app->add_option("FILE", path, "the title file (.imc), song file (.sng) or mix file (.mid)")->required()->check(InputFile())->option_text("FILE");
  if (std::optional<int> end = cli::Parse(*app, args)) return *end;
  if (!as.empty()) kind = as == "title" ? Kind::Title : as == "song" ? Kind::Song : Kind::Mix;
  if (!Open(path)) {
    std::cerr << "dubrel-tool inspect: cannot open " << path << "\n";
    return 2;
  }
  if (kind == Kind::Unknown) kind = GuessKind(path);
  const Inspection result = kind == Kind::Mix     ? InspectMix(path)
                            : kind == Kind::Title ? InspectTitle(path)
                                                  : InspectSong(path);
  Json out{{"file", path}};
  out.update(result.json);
  PrintJson(std::cout, out);
  return result.loaded ? 0 : 1;
}

const VerbRegistration inspectVerb({"inspect", "[--as title|song|mix] FILE",
                                    "a title, song or mix file as JSON with the objects' field names "
                                    "(exit 0 loaded, 1 the program would refuse it, 2 cannot open)",
                                    RunInspect});

}  // namespace
}  // namespace tool
