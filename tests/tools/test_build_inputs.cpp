// What the build reads: only regular files of a sane size, whatever stands at a path,
// and sounds sized by the frames they decode to, whatever their headers claim.
#include <sys/stat.h>

#include "tests/tools/test_build_fixture.h"

namespace buildtest {
namespace {

// --- Paths that are not regular files -----------------------------------------------------

struct OddPath {
  const char* name;
  const char* line;   // of the song manifest
  const char* bad;    // what it becomes
  const char* says;
};

// Each used to crash the tool, read for ever or hang.
const OddPath OddPaths[] = {
    {"PictureIsAFolder", "fill = \"pic.bmp\"", "fill = \"art\"", "screen.fill: cannot read the picture art: is a folder"},
    {"SoundIsAFifo", "file = \"tone.wav\"", "file = \"pipe.wav\"", "sample[0].file: cannot read the sound pipe.wav: is a FIFO"},
    {"SoundIsADevice", "file = \"wide.wav\"", "file = \"/dev/zero\"", "cannot read the sound /dev/zero: is a device"},
    {"MidiIsADevice", "midi = \"fast.mid\"", "midi = \"/dev/zero\"", "break.midi: cannot read the MIDI file /dev/zero: is a device"},
    {"MidiIsAFifo", "midi = \"two.mid\"", "midi = \"pipe.wav\"", "pad[0].midi: cannot read the MIDI file pipe.wav: is a FIFO"},
    {"PictureTooLarge", "fill = \"pic.bmp\"", "fill = \"huge.bmp\"", "cannot read the picture huge.bmp: is 65.0 MB, more than the 64.0 MB"},
};

class OddInput : public BuildFolder, public ::testing::WithParamInterface<OddPath> {
 protected:
  void SetUp() override {
    BuildFolder::SetUp();
    fs::create_directories(folder / "art");
    ASSERT_EQ(::mkfifo((folder / "pipe.wav").c_str(), 0644), 0);
    std::ofstream(folder / "huge.bmp").close();
    fs::resize_file(folder / "huge.bmp", 65u << 20);  // sparse: nothing is stored
  }
};

TEST_P(OddInput, IsAnErrorAtItsLineAndNothingIsWritten) {
  const size_t line = Replace(song, GetParam().line, GetParam().bad);
  const ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1) << run.out;
  EXPECT_NE(run.out.find("song.toml:" + std::to_string(line) + ": "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find(GetParam().says), std::string::npos) << run.out;
  EXPECT_FALSE(fs::exists(folder / "out"));
}

INSTANTIATE_TEST_SUITE_P(NotARegularFile, OddInput, ::testing::ValuesIn(OddPaths),
                         [](const ::testing::TestParamInfo<OddPath>& p) { return std::string(p.param.name); });

TEST_F(BuildFolder, AManifestThatIsAFolderCannotBeOpened) {
  WriteManifests();
  fs::create_directories(folder / "dir.toml");
  const ToolRun run = Tool(folder, "build dir.toml -o out");
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("dir.toml: cannot open the manifest: is a folder"), std::string::npos) << run.out;
}

// --- Sounds whose headers lie ----------------------------------------------------------------

// A FLAC file made by sox, its stream information then made to claim `claimed` frames.
Bytes LyingFlac(const fs::path& folder, uint64_t claimed) {
  const fs::path file = folder / "made.flac";
  WriteFile(folder / "made.wav", Wav(22050, 1, 16, 300));
  const std::string command = "sox '" + (folder / "made.wav").string() + "' '" + file.string() + "' 2>/dev/null";
  if (std::system(command.c_str()) != 0) return {};
  Bytes flac = ReadFile(file);
  // "fLaC", the block header, then at byte 18: 20 bits of rate, 3 of channels, 5 of
  // bits per sample and 36 of the frame count, big-endian.
  if (flac.size() < 26 || flac[0] != 'f' || flac[1] != 'L') return {};
  uint64_t packed = 0;
  for (int i = 0; i < 8; ++i) packed = packed << 8 | flac[size_t(18 + i)];
  packed = (packed & ~((uint64_t(1) << 36) - 1)) | (claimed & ((uint64_t(1) << 36) - 1));
  for (int i = 7; i >= 0; --i, packed >>= 8) flac[size_t(18 + i)] = uint8_t(packed);
  return flac;
}

class LyingSound : public BuildFolder, public ::testing::WithParamInterface<uint64_t> {};

// A 300-frame sound claiming 2^29 frames took 4 GB; claiming 2^36 it crashed the tool.
TEST_P(LyingSound, IsSizedByTheFramesItDecodesTo) {
  const Bytes flac = LyingFlac(folder, GetParam());
  if (flac.empty()) GTEST_SKIP() << "sox cannot write FLAC here";
  WriteFile(folder / "liar.flac", flac);
  Replace(song, "file = \"wide.wav\"", "file = \"liar.flac\"");
  const ToolRun run = Build();
  ASSERT_EQ(run.exitCode, 0) << run.out;
  const json built = InspectJson(folder, "out/songs/small.sng");
  EXPECT_EQ(built["samples"][1]["dataLength"], (300 + 64) * 2);
}

INSTANTIATE_TEST_SUITE_P(ClaimedFrames, LyingSound, ::testing::Values(uint64_t(1) << 29, (uint64_t(1) << 36) - 1),
                         [](const ::testing::TestParamInfo<uint64_t>& p) {
                           return "TwoToThe" + std::to_string(p.param == (uint64_t(1) << 29) ? 29 : 36);
                         });

// More frames than the whole song memory holds: decoding stops there.
TEST_F(BuildFolder, ASoundLargerThanTheSongMemoryIsRefused) {
  WriteFile(folder / "long.wav", Wav(44100, 1, 16, 2100000));
  const size_t line = Replace(song, "file = \"wide.wav\"", "file = \"long.wav\"");
  const ToolRun run = Build();
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_NE(run.out.find("song.toml:" + std::to_string(line) + ": sample[1].file: the sound long.wav holds more than "
                         "2097152 frames"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace buildtest
