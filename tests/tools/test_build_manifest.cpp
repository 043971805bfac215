// dubrel-tool build on a small good manifest: what the builder does to the files it is
// given (rescaled and merged MIDI parts, mixed-down sounds, shared sound data, filled
// picture slots) as the program's classes read it back through dubrel-tool inspect.
#include <algorithm>

#include "tests/tools/test_build_fixture.h"

namespace buildtest {
namespace {

json Events(std::initializer_list<std::array<int, 4>> events) {
  json out = json::array();
  for (const auto& e : events) out.push_back({{"time", e[0]}, {"bytes", {e[1], e[2], e[3]}}});
  return out;
}

class GoodManifest : public BuildFolder {
 protected:
  void SetUp() override {
    BuildFolder::SetUp();
    ToolRun run = Build();
    ASSERT_EQ(run.exitCode, 0) << run.out;
    song_ = InspectJson(folder, "out/songs/small.sng");
    ASSERT_EQ(song_["loadResult"], "ok");
  }
  json song_;
};

TEST_F(GoodManifest, WritesTheTitleAndTheSongWhereTheTitleNamesIt) {
  json t = InspectJson(folder, "out/drivers/spin.imc");
  EXPECT_EQ(t["kind"], "title");
  EXPECT_EQ(t["songFiles"], json::array({"songs\\small.sng"}));
  EXPECT_EQ(t["songRects"], json::parse("[[0,0,100,30]]"));
  EXPECT_EQ(t["songImages"][0]["x"], 5);
  EXPECT_EQ(t["songImages"][0]["y"], 6);
  EXPECT_EQ(t["songImages"][0]["valid"], 1);
  // A button's picture given as a path stands at its rectangle's corner.
  EXPECT_EQ(t["buttonPressedImages"][0]["destRect"], json::parse("[10,20,16,24]"));
  EXPECT_TRUE(t["buttonReleasedImages"][0].is_object());
  EXPECT_EQ(t["buttonReleasedImages"][0]["valid"], 0);
  EXPECT_EQ(t["buttonRects"][1], json::parse("[0,0,0,0]"));
}

TEST_F(GoodManifest, PartsKeepTheirEventsInTheMainTracksTicks) {
  EXPECT_EQ(song_["mainTrack"]["memFile"]["events"], Events({{0, 0x99, 36, 100}, {480, 0x89, 36, 64}}));
  EXPECT_EQ(song_["mainTrack"]["looping"], 0);
  // fast.mid counts 96 ticks a quarter note.
  EXPECT_EQ(song_["breakTrack"]["memFile"]["events"], Events({{0, 0x93, 50, 80}, {480, 0x83, 50, 64}}));
  // two.mid's two tracks, merged.
  EXPECT_EQ(song_["padTracks"][0]["memFile"]["events"],
            Events({{0, 0x90, 60, 100}, {240, 0x90, 67, 90}, {480, 0x80, 60, 64}, {720, 0x80, 67, 64}}));
  for (const json& track : {song_["mainTrack"], song_["breakTrack"], song_["padTracks"][0], song_["padTracks"][5]}) {
    EXPECT_EQ(track["memFile"]["ppq"], 480);
    EXPECT_EQ(track["recordLoaded"], 1);
  }
}

TEST_F(GoodManifest, PadAndBreakSettings) {
  const json& pad = song_["padTracks"][0];
  EXPECT_EQ(pad["directionKind"], 6);
  EXPECT_EQ(pad["companionMode"], 1);
  EXPECT_EQ(pad["gridTicks"], 960);
  EXPECT_EQ(pad["midiChan"], 2);
  EXPECT_EQ(pad["padLinks"], json::parse("[0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"));
  EXPECT_EQ(pad["padIndex"], 0);
  EXPECT_EQ(song_["companionTracks"][0]["memFile"]["events"], Events({{0, 0x92, 64, 90}, {240, 0x82, 64, 0}}));
  EXPECT_EQ(song_["padTracks"][1]["velocityOffset"], 5);
  EXPECT_EQ(song_["padTracks"][1]["flushRing"], 1);
  EXPECT_EQ(song_["padTracks"][2]["memFile"]["events"], json::array());
  EXPECT_EQ(song_["padTracks"][2]["padIndex"], 2);
  EXPECT_EQ(song_["breakTrack"]["silencesMain"], 1);
  EXPECT_EQ(song_["breakTrack"]["silenceMask"], json::parse("[0,1,0,0,0,0,0,0,0,0,0,0,0,0,0,0]"));
  EXPECT_EQ(song_["demoMix"]["loopLength"], 7680);
  EXPECT_EQ(song_["loopBars"], 2);
  EXPECT_FLOAT_EQ(song_["trackGainStep"].get<float>(), 0.05f);
  EXPECT_EQ(song_["midiDelay"]["pitchEnabled"], 1);
  EXPECT_EQ(song_["midiDelay"]["pitch"], -12);
}

TEST_F(GoodManifest, SoundsAreMixedDownAndShared) {
  const json& s = song_["samples"];
  ASSERT_EQ(s.size(), 3u);
  // 300 frames of 16 bits, then the 64 silent frames the mixer does not play.
  EXPECT_EQ(s[0]["dataLength"], (300 + 64) * 2);
  EXPECT_EQ(s[0]["blockSize"], 300 + (300 + 64) * 2);
  EXPECT_EQ(s[0]["baseRate"], 22050);
  EXPECT_EQ(s[0]["dataSource"], 0xFFFF);
  // 24-bit stereo at 44100 Hz becomes 16-bit mono at its own rate.
  EXPECT_EQ(s[1]["dataLength"], (200 + 64) * 2);
  EXPECT_EQ(s[1]["baseRate"], 44100);
  EXPECT_EQ(s[1]["lowKey"], 40);
  EXPECT_EQ(s[1]["highKey"], 50);
  // Only a header of its own: the data is the first sample's.
  EXPECT_EQ(s[2]["dataSource"], 0);
  EXPECT_EQ(s[2]["blockSize"], 300);
  EXPECT_EQ(s[2]["dataLength"], s[0]["dataLength"]);
  EXPECT_EQ(s[2]["baseRate"], 22050);
  EXPECT_EQ(s[2]["keyed"], 1);
  EXPECT_EQ(s[2]["rootKey"], 60);
  EXPECT_EQ(s[2]["pan"], 1000);
  EXPECT_EQ(s[0]["pan"], 0x8000);
}

// A 16-bit mono sound is stored bit for bit.
TEST_F(GoodManifest, SoundDataIsTheFilesAudio) {
  const Bytes file = ReadFile(folder / "out/songs/small.sng");
  const Bytes wav = ReadFile(folder / "tone.wav");
  const Bytes pcm(wav.begin() + 44, wav.end());
  EXPECT_NE(std::search(file.begin(), file.end(), pcm.begin(), pcm.end()), file.end());
}

TEST_F(GoodManifest, EverySongPictureIsShownIncludingTheFilledOnes) {
  const json& screen = song_["songScreen"];
  for (const auto& [slot, pictures] : screen.items()) {
    if (!pictures.is_array() || (slot.find("Images") == std::string::npos && slot != "backgrounds")) continue;
    for (const json& p : pictures) EXPECT_EQ(p["valid"], 1) << slot;
  }
  EXPECT_EQ(screen["buttonRects"][0], json::parse("[100,200,150,230]"));
  EXPECT_EQ(screen["buttonDownImages"][0]["x"], 100);
  EXPECT_EQ(screen["buttonUpImages"][0]["x"], 0);
}

TEST_F(GoodManifest, BuildingAgainGivesTheSameBytes) {
  const Bytes first = ReadFile(folder / "out/songs/small.sng");
  const Bytes titleFile = ReadFile(folder / "out/drivers/spin.imc");
  ASSERT_EQ(Tool(folder, "build title.toml -o again").exitCode, 0);
  EXPECT_EQ(ReadFile(folder / "again/songs/small.sng"), first);
  EXPECT_EQ(ReadFile(folder / "again/drivers/spin.imc"), titleFile);
}

}  // namespace
}  // namespace buildtest
