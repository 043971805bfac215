// dubrel-tool inspect on files the program would refuse, on mix files, and on what it
// cannot open: the load result is the message the program shows, and the exit code
// says whether the program would load the file.
#include <algorithm>

#include "tests/tools/test_build_fixture.h"

namespace buildtest {
namespace {

class Inspect : public BuildFolder {
 protected:
  void SetUp() override {
    BuildFolder::SetUp();
    ToolRun run = Build();
    ASSERT_EQ(run.exitCode, 0) << run.out;
    songBytes_ = ReadFile(folder / "out/songs/small.sng");
  }
  // A file of the song's first `size` bytes, with `edit` applied.
  std::string SongVariant(const std::string& name, size_t size, void (*edit)(Bytes&) = nullptr) {
    Bytes bytes(songBytes_.begin(), songBytes_.begin() + std::ptrdiff_t(std::min(size, songBytes_.size())));
    if (edit != nullptr) edit(bytes);
    WriteFile(folder / name, bytes);
    return name;
  }
  Bytes songBytes_;
};

constexpr const char* Incomplete = "Not enough memory to load this song.\nQuit other applications and try again.";

struct RefusedSong {
  const char* name;
  size_t cut;  // bytes taken off the end of the good song
  void (*edit)(Bytes&);
  const char* loadResult;
};
void PrintTo(const RefusedSong& c, std::ostream* out) { *out << c.name; }

const RefusedSong RefusedSongs[] = {
    {"EndsInTheMainTrack", 0, [](Bytes& b) { b.resize(40); }, "Invalid Song Version Number"},
    {"EndsInTheNameTexts", 10, nullptr, "Invalid Song Version Number"},
    // A picture cut short is an unusable picture, which stops the reading silently.
    {"EndsInTheLastPicture", 100, nullptr, Incomplete},
    {"VersionEight", 0, [](Bytes& b) { b[0] = 8; }, "Invalid Song Version Number"},
    {"VersionTen", 0, [](Bytes& b) { b[0] = 10; }, "Invalid Song Version Number"},
};

class RefusedSongFile : public Inspect, public ::testing::WithParamInterface<RefusedSong> {};

TEST_P(RefusedSongFile, GivesTheLoadersMessage) {
  const RefusedSong& c = GetParam();
  json j = InspectJson(folder, "--as song " + SongVariant("bad.sng", songBytes_.size() - c.cut, c.edit), 1);
  EXPECT_EQ(j["kind"], "song");
  EXPECT_EQ(j["loadResult"], c.loadResult);
  EXPECT_EQ(j["loadComplete"], 0);
}

INSTANTIATE_TEST_SUITE_P(Songs, RefusedSongFile, ::testing::ValuesIn(RefusedSongs),
                         [](const ::testing::TestParamInfo<RefusedSong>& p) { return std::string(p.param.name); });

// A picture that cannot be shown stops the reading silently: the loader's message for
// an incomplete song, with what was read up to there.
TEST_F(Inspect, SongWithAnUnusablePictureIsIncomplete) {
  // The first picture's file header follows its two WORDs; "BM" becomes "XM".
  const Bytes bmp = ReadFile(folder / "pic.bmp");
  Bytes bytes = songBytes_;
  auto at = std::search(bytes.begin(), bytes.end(), bmp.begin(), bmp.begin() + 6);
  ASSERT_NE(at, bytes.end());
  *at = 'X';
  WriteFile(folder / "picture.sng", bytes);
  json j = InspectJson(folder, "picture.sng", 1);
  EXPECT_EQ(j["loadResult"], Incomplete);
  EXPECT_EQ(j["loadComplete"], 0);
  EXPECT_EQ(j["samples"].size(), 3u);
  EXPECT_EQ(j["songScreen"]["backgrounds"][0]["valid"], 0);
  EXPECT_TRUE(j["songScreen"]["backgrounds"][1].is_null());
  EXPECT_EQ(j["nameText1"], "unnamed");
}

TEST_F(Inspect, TitleWithTooManySongsIsRefused) {
  WriteFile(folder / "many.imc", Bytes{21, 0, 0});
  json j = InspectJson(folder, "many.imc", 1);
  EXPECT_EQ(j["kind"], "title");
  EXPECT_EQ(j["loadResult"], "Invalid Title Version Number");
}

TEST_F(Inspect, KindComesFromTheContentWhenTheNameSaysNothing) {
  fs::copy_file(folder / "out/drivers/spin.imc", folder / "title.bin");
  fs::copy_file(folder / "out/songs/small.sng", folder / "song.bin");
  EXPECT_EQ(InspectJson(folder, "title.bin")["kind"], "title");
  EXPECT_EQ(InspectJson(folder, "song.bin")["kind"], "song");
  WriteFile(folder / "mix.bin", Smf(0, 480, {{{0, {0x90, 17, 64}}}}));
  EXPECT_EQ(InspectJson(folder, "mix.bin")["kind"], "mix");
}

// The name decides before the content: a damaged song (its version WORD 8 looks like a
// title's song count) is still read as a song, a title or a mix misnamed is read as what
// its name says, and --as rules over the name.
struct NamedKind {
  const char* name;
  const char* from;  // the built file copied, or "" for the version-8 song
  const char* file;
  const char* args;
  const char* kind;
};

const NamedKind NamedKinds[] = {
    {"DamagedSongBySng", "", "damaged.sng", "", "song"},
    {"TitleNamedSng", "out/drivers/spin.imc", "title.sng", "", "song"},
    {"SongNamedImc", "out/songs/small.sng", "song.imc", "", "title"},
    {"UpperCaseMid", "out/songs/small.sng", "SONG.MID", "", "mix"},
    {"AsRulesOverTheName", "out/drivers/spin.imc", "title.sng", "--as title ", "title"},
};

class KindByName : public Inspect, public ::testing::WithParamInterface<NamedKind> {};

TEST_P(KindByName, ComesBeforeTheContent) {
  const NamedKind& c = GetParam();
  if (std::string(c.from).empty()) {
    SongVariant(c.file, songBytes_.size(), [](Bytes& b) { b[0] = 8; });
  } else {
    fs::copy_file(folder / c.from, folder / c.file);
  }
  ToolRun run = Tool(folder, std::string("inspect ") + c.args + c.file);
  json j = json::parse(run.out, nullptr, false);
  ASSERT_FALSE(j.is_discarded()) << run.out;
  EXPECT_EQ(j["kind"], c.kind);
}

INSTANTIATE_TEST_SUITE_P(Inspect, KindByName, ::testing::ValuesIn(NamedKinds),
                         [](const ::testing::TestParamInfo<NamedKind>& p) { return std::string(p.param.name); });

// Read as the mix open reads it: the events, what the engine makes of each on replay,
// and the loop length in whole bars of the file's length.
TEST_F(Inspect, MixFileShowsItsActions) {
  WriteFile(folder / "mix.mid", Smf(0, 480, {{{0, {0x90, 3, 64}}, {500, {0x80, 3, 64}}, {100, {0x90, 22, 64}},
                                              {2400, {0xB0, 7, 100}}}}));
  json j = InspectJson(folder, "mix.mid");
  EXPECT_EQ(j["loadResult"], "ok");
  EXPECT_EQ(j["trackTicks"], 3000);
  EXPECT_EQ(j["mixTrack"]["loopLength"], 1920);
  EXPECT_EQ(j["mixTrack"]["memFile"]["ppq"], 480);
  EXPECT_EQ(j["actions"], json::parse(R"([
    {"time":0,"action":3,"name":"Track3","kind":"KeyPress"},
    {"time":500,"action":3,"name":"Track3","kind":"KeyRelease"},
    {"time":600,"action":22,"name":"Stop","kind":"KeyPress"}])"));
}

TEST_F(Inspect, MixFileOfTwoTracksIsRefused) {
  WriteFile(folder / "two.mid", Smf(1, 480, {{{0, {0x90, 3, 64}}}, {{0, {0x90, 4, 64}}}}));
  json j = InspectJson(folder, "two.mid", 1);
  EXPECT_EQ(j["loadResult"], "More than 1 track in MIDI file.");
}

TEST_F(Inspect, DamagedMixFileIsAParseError) {
  Bytes mix = Smf(0, 480, {{{0, {0x90, 3, 64}}, {10, {0x80, 3, 64}}}});
  mix.resize(mix.size() - 9);
  WriteFile(folder / "cut.mid", mix);
  json j = InspectJson(folder, "cut.mid", 1);
  EXPECT_EQ(j["loadResult"], "Error parsing Midi File");
}

TEST_F(Inspect, WhatCannotBeOpenedIsExitTwo) {
  EXPECT_EQ(Tool(folder, "inspect nowhere.sng").exitCode, 2);
  EXPECT_EQ(Tool(folder, "inspect").exitCode, 2);
  EXPECT_EQ(Tool(folder, "inspect --as picture out/songs/small.sng").exitCode, 2);
}

}  // namespace
}  // namespace buildtest

namespace buildtest {
namespace {

// A song and a mix in a folder whose name the code page cannot spell are read by the
// host's own name, not a '?'-spelled one, by every verb that reads them.
TEST_F(Inspect, FilesInAFolderOutsideTheCodePageAreRead) {
  const std::string folderName = "\xE6\xB7\xB7\xE9\x9F\xB3";  // two CJK characters
  fs::create_directories(folder / folderName);
  fs::copy_file(folder / "out/songs/small.sng", folder / folderName / "small.sng");
  WriteFile(folder / folderName / "mix.mid", Smf(0, 480, {{{0, {0x90, 3, 64}}, {500, {0x80, 3, 64}}}}));
  EXPECT_EQ(InspectJson(folder, folderName + "/small.sng")["loadResult"], "ok");
  EXPECT_EQ(InspectJson(folder, folderName + "/mix.mid")["loadResult"], "ok");
  const ToolRun smf = Tool(folder, "smf '" + folderName + "/mix.mid' 2>&1");
  EXPECT_EQ(smf.exitCode, 0) << smf.out;
  EXPECT_NE(smf.out.find("\"trackResult\": 0"), std::string::npos) << smf.out;
  const ToolRun render = Tool(folder, "render '" + folderName + "/small.sng' --mix '" + folderName +
                                          "/mix.mid' --seconds 1 -o out.wav 2>&1");
  EXPECT_EQ(render.exitCode, 0) << render.out;
  EXPECT_TRUE(fs::exists(folder / "out.wav"));
}

}  // namespace
}  // namespace buildtest
