// The bundled demo, built by the normal build, against the manifests it was built from:
// every value a manifest gives is read back from the title and song files by
// `dubrel-tool inspect`, MIDI parts through `dubrel-tool smf`, samples from the WAV
// headers, pictures from the BMP headers. The manifests are read here with toml++
// directly, not with the builder's reader.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <algorithm>
#include <map>
#include <set>
#include <nlohmann/json.hpp>
#include <string>
#include <sys/wait.h>
#include <toml++/toml.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Expected values come from Sources and the values under test from Out. A path inside a manifest
// is relative to the folder of that manifest, so the helpers below take a `base` folder along with
// the table.
const fs::path Sources = DUBREL_DEMO_SOURCES;
const fs::path Out = DUBREL_DEMO_OUT;

// The arguments are pasted into a shell command line, so callers put paths in single quotes. If
// the pipe cannot be opened, `exitCode` keeps the caller's value, which is why callers start it at
// -1.
json RunJson(const std::string& args, int& exitCode) {
  std::string out;
  FILE* pipe = popen((std::string(DUBREL_TOOL_PATH) + " " + args + " 2>/dev/null").c_str(), "r");
  if (pipe == nullptr) return json();
  std::array<char, 65536> chunk;
  size_t got = 0;
  while ((got = fread(chunk.data(), 1, chunk.size(), pipe)) > 0) out.append(chunk.data(), got);
  const int status = pclose(pipe);
  // A process ended by a signal has no exit code to extract; -1 lies outside 0 to 255 and so fails
  // a check for 0.
  exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  // With exceptions off, output that is not JSON gives a discarded value instead of a throw, so
  // the caller still gets to check the exit code.
  return json::parse(out, nullptr, false);
}

// The exit code is checked with EXPECT because gtest's ASSERT macros need a function that returns
// void. The run goes on after a failure, so the tests that need a loaded file assert `loadResult`
// themselves.
json Inspect(const fs::path& file) {
  int code = -1;
  json j = RunJson("inspect '" + file.string() + "'", code);
  EXPECT_EQ(code, 0) << file;
  return j;
}

// A file that cannot be opened gives an empty vector, not an error. Callers must check the size
// before they read header fields.
std::vector<uint8_t> Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Little-endian, with `at + 3` required to be inside the buffer. The bytes 80 02 00 00 (hex) give
// 128 + 512 = 640. The top byte is widened to unsigned before the shift, since a value of 0x80 or
// more would run into the sign bit of an int.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}

// --- What a manifest value means -----------------------------------------------------

int64_t Int(const toml::table& t, const char* key, int64_t fallback) { return t[key].value_or(fallback); }
// An absent key takes the fallback, so the fallbacks passed by the Expect functions are the
// defaults that the built file must hold.
bool Flag(const toml::table& t, const char* key, bool fallback) { return t[key].value_or(fallback); }

// Turns a name into its position in `names`, so direction = "one-shot" gives 7. A key that holds a
// number is used as it is, and an absent key gives 0.
int Named(const toml::table& t, const char* key, const std::vector<std::string>& names) {
  if (auto name = t[key].value<std::string>()) {
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == *name) return int(i);
    }
    // This records the failure without leaving the function. The integer read below then finds a
    // string and falls back to 0.
    ADD_FAILURE() << "unknown name " << *name;
  }
  return int(Int(t, key, 0));
}

// The position in the list is the number compared with `directionKind`, so the order matters: a
// new name in the middle would shift the ones after it.
const std::vector<std::string> Directions = {"plain",  "chord",       "chord-grid", "chord-window", "chord-window-grid",
                                             "phrase", "phrase-grid", "one-shot",   "one-shot-grid"};
// Ordered by number like the directions, from "none" at 0 to "lead-in-plain" at 5.
const std::vector<std::string> CompanionModes = {"none", "along", "alternate", "silent", "lead-in", "lead-in-plain"};

// The node must be an array. An entry that is not an integer turns into -1, so the result keeps
// its length and the mismatch shows in the comparison.
json Rect(const toml::node_view<const toml::node>& rect) {
  json r = json::array();
  for (const auto& v : *rect.as_array()) r.push_back(v.value_or(int64_t(-1)));
  return r;
}

// A picture's place and size as the file gives them; `valid` 1 for every demo picture.
void ExpectPicture(const toml::node_view<const toml::node>& pic, const fs::path& base, const json& got,
                   const std::string& what) {
  // An ASSERT leaves only this helper, so the caller goes on to its next picture. It also catches
  // an entry the manifest lacks, because indexing past the end of a toml++ view gives an empty
  // view.
  ASSERT_TRUE(pic.is_table()) << what;
  const auto bmp = Bytes(base / pic["bmp"].value_or(std::string()));
  // The height field starts at byte 22 and is four bytes long, so 26 bytes are the least that both
  // reads below need.
  ASSERT_GE(bmp.size(), 26u) << what;
  EXPECT_EQ(got["x"], pic["x"].value_or(int64_t(0))) << what;
  EXPECT_EQ(got["y"], pic["y"].value_or(int64_t(0))) << what;
  EXPECT_EQ(got["width"], Le32(bmp, 18)) << what;
  EXPECT_EQ(got["height"], Le32(bmp, 22)) << what;
  EXPECT_EQ(got["valid"], 1) << what;
}

// The song's ticks. The manifests count 480 a quarter note; a song file may count
// another division (division = "exact"), to which every time and tick value is rescaled.
struct SongTicks {
  // With these defaults the conversion changes nothing. ExpectSong sets `song` from the loaded
  // file and `beatsPerBar` from the manifest before any part is compared.
  int64_t manifest = 480;
  int64_t song = 480;
  int64_t beatsPerBar = 4;
  // Half the divisor is added to round to the nearest tick. With 96 song ticks a quarter, 3
  // manifest ticks are 0.6 of a tick: (288 + 240) / 480 gives 1, where plain division would give
  // 0.
  int64_t operator()(int64_t ticks) const { return (ticks * song + manifest / 2) / manifest; }
  // A looping part without a loop length loops at its length rounded up to whole bars.
  int64_t WholeBars(int64_t length) const {
    const int64_t bar = song * beatsPerBar;
    // Takes and returns song ticks. At 480 ticks and 4 beats a bar is 1920: a length of 1920 stays
    // one bar, 2000 becomes 3840, and 0 still gives one full bar.
    return std::max<int64_t>(1, (length + bar - 1) / bar) * bar;
  }
};

// The events a part holds: the inline list, or what the reader makes of the MIDI file.
json PartEvents(const toml::table& track, const fs::path& base) {
  // A MIDI file wins over an inline list when a part names both. A part with neither holds an
  // empty array, not null, so it can be compared with an empty part in the song file.
  if (auto midi = track["midi"].value<std::string>()) {
    int code = -1;
    json smf = RunJson("smf '" + (base / *midi).string() + "'", code);
    EXPECT_EQ(code, 0) << *midi;
    return smf["events"];
  }
  json events = json::array();
  if (const auto* list = track["events"].as_array()) {
    for (const auto& e : *list) {
      // An inline event is a time followed by three bytes. It is put in the same shape as the
      // events from `smf`, so one comparison serves both sources.
      const auto& a = *e.as_array();
      events.push_back({{"time", a[0].value_or(int64_t(0))},
                        {"bytes", {a[1].value_or(int64_t(0)), a[2].value_or(int64_t(0)), a[3].value_or(int64_t(0))}}});
    }
  }
  return events;
}

// Works on its own copy. Each time is rescaled by itself, so rounding does not add up along the
// part.
json InSongTicks(json events, const SongTicks& ticks) {
  for (json& e : events) e["time"] = ticks(e["time"].get<int64_t>());
  return events;
}

// `demoMix`: the demo mix's loop length says whether the song has one, so it gets no default.
void ExpectTrack(const toml::table& recipe, const json& got, const fs::path& base, const std::string& what,
                 const SongTicks& ticks, bool demoMix = false) {
  const json events = InSongTicks(PartEvents(recipe, base), ticks);
  const bool looping = Flag(recipe, "looping", true);
  int64_t loopLength = ticks(Int(recipe, "loop_length", 0));
  // The events are already in song ticks here, as WholeBars needs, and the last one must be the
  // latest. With 1920 ticks a bar, a last event at 3000 gives an expected loop of 3840. A part
  // without events keeps 0.
  if (loopLength == 0 && looping && !demoMix && !events.empty()) {
    loopLength = ticks.WholeBars(events.back()["time"].get<int64_t>());
  }
  EXPECT_EQ(got["recordLoaded"], 1) << what;
  EXPECT_EQ(got["midiChan"], Int(recipe, "channel", 0)) << what;
  EXPECT_EQ(got["looping"], looping ? 1 : 0) << what;
  EXPECT_EQ(got["loopLength"], loopLength) << what;
  EXPECT_EQ(got["forceChannel"], Flag(recipe, "force_channel", true) ? 1 : 0) << what;
  EXPECT_EQ(got["velocityOffset"], Int(recipe, "velocity_offset", 0)) << what;
  EXPECT_EQ(got["noteOffsRing"], Flag(recipe, "note_offs_ring", false) ? 1 : 0) << what;
  EXPECT_EQ(got["flushRing"], Flag(recipe, "flush_ring", false) ? 1 : 0) << what;
  EXPECT_EQ(got["memFile"]["ppq"], ticks.song) << what;
  // Compares the arrays whole, so an extra, missing or reordered event fails as well as a wrong
  // time or byte.
  EXPECT_EQ(got["memFile"]["events"], events) << what;
}

void ExpectPad(const toml::table& recipe, const json& got, const json& companion, const fs::path& base,
               const SongTicks& ticks) {
  const std::string what = "pad " + std::to_string(Int(recipe, "index", -1));
  ExpectTrack(recipe, got, base, what, ticks);
  EXPECT_EQ(got["name"], recipe["name"].value_or(std::string("unnamed"))) << what;
  EXPECT_EQ(got["directionKind"], Named(recipe, "direction", Directions)) << what;
  EXPECT_EQ(got["companionMode"], Named(recipe, "companion_mode", CompanionModes)) << what;
  // The grid never goes below one tick, even if rescaling rounds it away: at 96 ticks a quarter, 2
  // manifest ticks become 432 / 480 = 0 and are raised to 1.
  EXPECT_EQ(got["gridTicks"], std::max<int64_t>(1, ticks(Int(recipe, "grid_ticks", 240)))) << what;
  EXPECT_EQ(got["holdTime"], ticks(Int(recipe, "hold_time", 240))) << what;
  EXPECT_EQ(got["chordWindow"], ticks(Int(recipe, "chord_window", 120))) << what;
  EXPECT_EQ(got["phraseGap"], ticks(Int(recipe, "phrase_gap", 960))) << what;
  // The manifest lists the linked pads, while the file holds one flag for each of 16 pads. The
  // list [2, 5] becomes sixteen zeros with a 1 at positions 2 and 5.
  json links = json::array();
  for (int i = 0; i < 16; ++i) links.push_back(0);
  if (const auto* list = recipe["links"].as_array()) {
    for (const auto& l : *list) links[size_t(l.value_or(int64_t(0)))] = 1;
  }
  EXPECT_EQ(got["padLinks"], links) << what;
  // A companion is compared only when the recipe has one; otherwise its slot in the file is left
  // unchecked.
  if (const auto* c = recipe["companion"].as_table()) ExpectTrack(*c, companion, base, what + " companion", ticks);
}

void ExpectSamples(const toml::table& song, const json& got, const fs::path& base) {
  const auto* samples = song["sample"].as_array();
  ASSERT_NE(samples, nullptr);
  // The sizes must agree before the loop, which uses the same index for the manifest and the file.
  ASSERT_EQ(got.size(), samples->size());
  std::map<std::string, size_t> index;
  for (size_t i = 0; i < samples->size(); ++i) {
    const toml::table& s = *(*samples)[i].as_table();
    const json& g = got[i];
    const std::string name = s["name"].value_or(std::string());
    // Filled in as the loop goes, so `shares` can only name a sample listed up to this point. A
    // sample must therefore come after the one whose data it uses.
    index[name] = i;
    const auto keys = *s["keys"].as_array();
    EXPECT_EQ(g["channel"], Int(s, "channel", 0)) << name;
    EXPECT_EQ(g["lowKey"], keys[0].value_or(int64_t(-1))) << name;
    EXPECT_EQ(g["highKey"], keys[1].value_or(int64_t(-1))) << name;
    EXPECT_EQ(g["rootKey"], Int(s, "root_key", 60)) << name;
    EXPECT_EQ(g["keyed"], Flag(s, "keyed", false) ? 1 : 0) << name;
    EXPECT_EQ(g["pan"], Int(s, "pan", 0x8000)) << name;
    if (auto shares = s["shares"].value<std::string>()) {
      // Checked first because `operator[]` on the map would add an unknown name with index 0 and
      // compare against the first sample.
      ASSERT_EQ(index.count(*shares), 1u) << name;
      EXPECT_EQ(g["dataSource"], index[*shares]) << name;
      EXPECT_EQ(g["dataLength"], got[index[*shares]]["dataLength"]) << name;
      EXPECT_EQ(g["baseRate"], got[index[*shares]]["baseRate"]) << name;
      // A sharing sample has no WAV to compare with; its length and rate were checked against the
      // sample it points to.
      continue;
    }
    const auto wav = Bytes(base / s["file"].value_or(std::string()));
    // The reads at 24 (sample rate) and 40 (data size) hold for the plain 44-byte header, where
    // the data chunk directly follows a 16-byte format chunk.
    ASSERT_GE(wav.size(), 44u) << name;
    // 0xFFFF marks a sample that brings its own data; other values are the index of the sample it
    // borrows from.
    EXPECT_EQ(g["dataSource"], 0xFFFF) << name;
    EXPECT_EQ(g["baseRate"], Le32(wav, 24)) << name;
    // The sound, then the 64 frames the mixer leaves unplayed.
    EXPECT_EQ(g["dataLength"], Le32(wav, 40) + 128) << name;
  }
}

void ExpectScreen(const toml::table& screen, const json& got, const fs::path& base) {
  const char* backgrounds[] = {"main", "alternate", "menu"};
  for (int i = 0; i < 3; ++i) ExpectPicture(screen[backgrounds[i]], base, got["backgrounds"][size_t(i)], backgrounds[i]);
  // Pairs the manifest's key for each look with the name of the matching array in the tool's
  // output. A pad's `index` picks the slot in that array, so pads may be listed in any order.
  const char* looks[][2] = {{"off", "padOffImages"}, {"on", "padOnImages"}, {"latched", "padLatchedImages"},
                            {"effect", "padEffectImages"}, {"break", "padBreakImages"}};
  for (const auto& pad : *screen["pad"].as_array()) {
    const toml::table& p = *pad.as_table();
    const size_t i = size_t(Int(p, "index", 0));
    for (const auto& look : looks) ExpectPicture(p[look[0]], base, got[look[1]][i], "pad " + std::to_string(i) + " " + look[0]);
  }
  // The counts in these loops are fixed and not taken from the manifest, so a manifest with too
  // few controls fails instead of passing with fewer checks.
  for (size_t i = 0; i < 10; ++i) ExpectPicture(screen["controls"][i], base, got["controlImages"][i], "control");
  for (size_t i = 0; i < 20; ++i) {
    ExpectPicture(screen["meter"][i]["on"], base, got["meterOnImages"][i], "meter on");
    ExpectPicture(screen["meter"][i]["off"], base, got["meterOffImages"][i], "meter off");
  }
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(got["buttonRects"][i], Rect(screen["button"][i]["rect"]));
    ExpectPicture(screen["button"][i]["down"], base, got["buttonDownImages"][i], "button down");
    ExpectPicture(screen["button"][i]["up"], base, got["buttonUpImages"][i], "button up");
  }
  for (size_t i = 0; i < 8; ++i) {
    EXPECT_EQ(got["menuButtonRects"][i], Rect(screen["menu_button"][i]["rect"]));
    ExpectPicture(screen["menu_button"][i]["down"], base, got["menuButtonDownImages"][i], "menu down");
  }
}

void ExpectSong(const fs::path& manifest, const fs::path& file) {
  const toml::table song = toml::parse_file(manifest.string());
  const fs::path base = manifest.parent_path();
  json got = Inspect(file);
  // A song that did not load stops here, before nested fields are read from the output.
  ASSERT_EQ(got["loadResult"], "ok") << file;
  EXPECT_EQ(got["loadComplete"], 1);
  // Small enough for the song pool with room to spare.
  EXPECT_LT(fs::file_size(file), 2u * 1024 * 1024);
  EXPECT_LT(got["poolUsed"].get<uint32_t>(), 3u * 1024 * 1024);
  EXPECT_EQ(got["nameText1"], song["name"].value_or(std::string()));
  EXPECT_EQ(got["nameText2"], song["second_name"].value_or(std::string()));
  EXPECT_EQ(got["tempo"], song["tempo"].value_or(0.0));
  EXPECT_EQ(got["fileTempo"], got["tempo"]);
  EXPECT_EQ(got["beatsPerBar"], Int(song, "beats_per_bar", 4));
  EXPECT_EQ(got["loopBars"], Int(song, "loop_bars", 0));
  // The manifest value is a double, so it is narrowed to float before the comparison, which allows
  // for the last few bits.
  EXPECT_FLOAT_EQ(got["trackGainStep"].get<float>(), float(song["gain_step"].value_or(0.0)));
  EXPECT_EQ(got["mainUntransposed"], Flag(song, "main_untransposed", false) ? 1 : 0);
  SongTicks ticks;
  ticks.beatsPerBar = Int(song, "beats_per_bar", 4);
  // The division comes from the loaded main track because the manifest gives no number for it. It
  // is then held to the rule below, and ExpectTrack requires the same division of every part it
  // checks.
  ticks.song = got["mainTrack"]["memFile"]["ppq"].get<int64_t>();
  // An absent key compares unequal and takes the 480 branch. At 120 BPM a division of 500 passes,
  // as 500 x 120 x 256 / 60000 is 256, while 480 gives 245.76 and fails.
  if (song["division"].value<std::string>() == "exact") {
    // The song clock counts ticks a millisecond in 8.8 fixed point: exact when
    // division x tempo x 256 / 60000 is a whole number.
    EXPECT_EQ(std::fmod(double(ticks.song) * song["tempo"].value_or(0.0) * 256.0, 60000.0), 0.0) << ticks.song;
  } else {
    EXPECT_EQ(ticks.song, 480);
  }
  ExpectTrack(*song["main"].as_table(), got["mainTrack"], base, "main", ticks);
  const toml::table& brk = *song["break"].as_table();
  ExpectTrack(brk, got["breakTrack"], base, "break", ticks);
  EXPECT_EQ(got["breakTrack"]["silencesMain"], Flag(brk, "silences_main", false) ? 1 : 0);
  // Built like the pad links: a list of pad numbers becomes sixteen flags.
  json mask = json::array();
  for (int i = 0; i < 16; ++i) mask.push_back(0);
  for (const auto& p : *brk["silence_pads"].as_array()) mask[size_t(p.value_or(int64_t(0)))] = 1;
  EXPECT_EQ(got["breakTrack"]["silenceMask"], mask);
  for (const auto& pad : *song["pad"].as_array()) {
    const size_t i = size_t(Int(*pad.as_table(), "index", 0));
    ExpectPad(*pad.as_table(), got["padTracks"][i], got["companionTracks"][i], base, ticks);
  }
  ExpectTrack(*song["demo_mix"].as_table(), got["demoMix"], base, "demo mix", ticks, true);
  ExpectSamples(song, got["samples"], base);
  EXPECT_EQ(got["midiDelay"]["pitchEnabled"], Flag(*song["effect"].as_table(), "pitch_enabled", false) ? 1 : 0);
  EXPECT_EQ(got["midiDelay"]["pitch"], Int(*song["effect"].as_table(), "pitch", 0));
  EXPECT_EQ(got["midiDelay"]["filePitch"], got["midiDelay"]["pitch"]);
  ExpectScreen(*song["screen"].as_table(), got["songScreen"], base);
}

// The title file stores song paths with backslashes and is compared with the manifest unchanged.
// Only opening the file needs slashes: `songs\a.sng` becomes `songs/a.sng`.
std::string SongPath(const std::string& titleName) {
  std::string path = titleName;
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

TEST(DemoBuild, TitleFileSaysWhatTheManifestSays) {
  const toml::table manifest = toml::parse_file((Sources / "demo.toml").string());
  json got = Inspect(Out / "drivers" / "spin.imc");
  ASSERT_EQ(got["loadResult"], "ok");
  const auto& songs = *manifest["song"].as_array();
  const toml::table& title = *manifest["title"].as_table();
  EXPECT_EQ(got["titleName"], title["name"].value_or(std::string()));
  ASSERT_EQ(got["songCount"], songs.size());
  // The DemoSong tests below use the indices 0 to 2 of this same list, so it must have at least
  // three songs.
  ASSERT_GE(songs.size(), 3u);
  for (size_t i = 0; i < songs.size(); ++i) {
    const toml::table& s = *songs[i].as_table();
    EXPECT_EQ(got["songFiles"][i], s["file"].value_or(std::string()));
    EXPECT_EQ(got["songRects"][i], Rect(s["rect"]));
    ExpectPicture(s["image"], Sources, got["songImages"][i], "song image");
    ExpectPicture(s["highlight"], Sources, got["songHighlightImages"][i], "song highlight");
  }
  for (size_t i = 0; i < 7; ++i) {
    EXPECT_EQ(got["buttonRects"][i], Rect(title["button"][i]["rect"]));
    ExpectPicture(title["button"][i]["pressed"], Sources, got["buttonPressedImages"][i], "title button");
    ExpectPicture(title["button"][i]["released"], Sources, got["buttonReleasedImages"][i], "title button");
  }
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(got["confirmControlRects"][i], Rect(title["confirm_control"][i]["rect"]));
  ExpectPicture(title["main"], Sources, got["mainScreenImage"], "main screen");
  // The main screen has to be exactly 640 x 480. ExpectPicture alone would accept any size that
  // matches the BMP.
  EXPECT_EQ(got["mainScreenImage"]["width"], 640);
  EXPECT_EQ(got["mainScreenImage"]["height"], 480);
  ExpectPicture(title["alternate"], Sources, got["alternateScreenImage"], "alternate screen");
  ExpectPicture(title["confirm"], Sources, got["confirmScreenImage"], "confirm screen");
  ExpectPicture(title["loading"], Sources, got["loadingImage"], "loading");
}

// The parameter is a song's index in demo.toml, so each song passes or fails as a test of its own.
class DemoSong : public ::testing::TestWithParam<size_t> {};

TEST_P(DemoSong, SongFileSaysWhatItsManifestSays) {
  const toml::table manifest = toml::parse_file((Sources / "demo.toml").string());
  const toml::table& entry = *manifest["song"][GetParam()].as_table();
  ExpectSong(Sources / entry["manifest"].value_or(std::string()), Out / SongPath(entry["file"].value_or(std::string())));
}

// A song added to demo.toml after the third is checked only once its index is added here.
INSTANTIATE_TEST_SUITE_P(EverySong, DemoSong, ::testing::Values(0u, 1u, 2u));

// What the demo is for: together the songs show every direction and companion mode,
// pad links, a break that silences the main track and pads, the pitch effect, loop
// bars, an untransposed main track, shared sample data and a demo mix.
TEST(DemoBuild, SongsTogetherUseEveryFeature) {
  // These collect over all three songs, so a feature counts wherever it appears.
  std::set<int> kinds, modes;
  bool links = false, breakSilences = false, pitch = false, loopBars = false, untransposed = false, shared = false,
       demoMix = false;
  for (const char* name : {"nightbus", "coppersun", "glassgarden"}) {
    json song = Inspect(Out / "songs" / (std::string(name) + ".sng"));
    for (const json& pad : song["padTracks"]) {
      kinds.insert(pad["directionKind"].get<int>());
      modes.insert(pad["companionMode"].get<int>());
      for (const json& l : pad["padLinks"]) links = links || l == 1;
    }
    const json& brk = song["breakTrack"];
    // All three conditions must hold in the same break: it silences the main track, silences at
    // least one pad and has events to play.
    breakSilences = breakSilences || (brk["silencesMain"] == 1 && std::count(brk["silenceMask"].begin(), brk["silenceMask"].end(), 1) > 0 &&
                                      !brk["memFile"]["events"].empty());
    pitch = pitch || (song["midiDelay"]["pitchEnabled"] == 1 && song["midiDelay"]["pitch"] != 0);
    loopBars = loopBars || song["loopBars"] != 0;
    untransposed = untransposed || song["mainUntransposed"] != 0;
    for (const json& s : song["samples"]) shared = shared || s["dataSource"] != 0xFFFF;
    demoMix = demoMix || (song["demoMix"]["loopLength"] != 0 && !song["demoMix"]["memFile"]["events"].empty());
  }
  // Comparing whole sets fails both when a kind is missing and when a number outside the known
  // names turns up.
  EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(modes, (std::set<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_TRUE(links && breakSilences && pitch && loopBars && untransposed && shared && demoMix);
}

}  // namespace
