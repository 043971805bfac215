// The level render reports, and its normalizing pass, on WAV files made here: the peak
// in dBFS with one decimal, the samples at full scale, and a scale that brings the peak
// to -1 dBFS without touching the header.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tools/RenderLevels.h"

namespace fs = std::filesystem;

namespace {

// A 44-byte header of marker bytes, then the samples.
void WriteWav(const fs::path& file, const std::vector<int16_t>& samples) {
  // No real RIFF header, so these tests hold only for code that takes the samples from byte 44 on
  // without parsing what stands before. The markers also show whether a pass wrote into the
  // header.
  std::string bytes(44, 'H');
  for (int16_t s : samples) {
    // Low byte first, whatever the host's order: -200 is 0xFF38 and is written as 38 FF.
    bytes += static_cast<char>(static_cast<uint16_t>(s) & 0xFF);
    bytes += static_cast<char>(static_cast<uint16_t>(s) >> 8);
  }
  // The temporary stream is closed at the end of the statement, so the bytes are in the file
  // before anything measures it.
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> out;
  // Stops before a last byte that has no partner.
  for (size_t i = 44; i + 1 < bytes.size(); i += 2) {
    // Through uint8_t, or a low byte from 0x80 up would be sign-extended and overwrite the high
    // one.
    out.push_back(static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8)));
  }
  return out;
}

class Levels : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps tests that run at the same time in separate processes off each other's
    // file.
    file_ = fs::temp_directory_path() / ("dubrel-levels-" + std::to_string(::getpid()) + ".wav");
  }
  // Removing a file that is not there is no error, which the test of a missing file relies on.
  void TearDown() override { fs::remove(file_); }
  std::string Line(const std::vector<int16_t>& samples) {
    WriteWav(file_, samples);
    tool::Levels levels;
    std::string error;
    // EXPECT, as ASSERT cannot be used in a function that returns a value.
    EXPECT_TRUE(tool::MeasureWav(file_.string(), levels, error)) << error;
    return tool::LevelsLine(levels);
  }
  fs::path file_;
};

struct LevelCase {
  const char* name;
  std::vector<int16_t> samples;
  const char* line;
};

// Levels are relative to 32768: 16384 is half of it, 20 x log10(0.5) = -6.02, and 3277 is a tenth,
// -20.0. A peak of 32767 lies 0.0003 dB below, hence "-0.0" with nothing clipped for -32767, while
// 32767 and -32768 count as clipped.
const LevelCase LevelCases[] = {
    {"Silence", {0, 0, 0, 0}, "peak -inf dBFS, 0 clipped samples"},
    {"NoSamples", {}, "peak -inf dBFS, 0 clipped samples"},
    {"HalfScaleIsMinusSix", {16384, -100}, "peak -6.0 dBFS, 0 clipped samples"},
    {"NegativePeakCounts", {1000, -3277}, "peak -20.0 dBFS, 0 clipped samples"},
    {"BothEndsOfTheRangeAreClipped", {32767, -32768, 32767, 5}, "peak 0.0 dBFS, 3 clipped samples"},
    {"OneBelowFullScaleIsNotClipped", {32766, -32767}, "peak -0.0 dBFS, 0 clipped samples"},
};

class LevelLine : public Levels, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelLine, SaysPeakAndClipping) { EXPECT_EQ(Line(GetParam().samples), GetParam().line); }

INSTANTIATE_TEST_SUITE_P(Wav, LevelLine, ::testing::ValuesIn(LevelCases),
                         [](const auto& p) { return std::string(p.param.name); });

// Enough samples for several pieces of the pass, each scaled in its place.
TEST_F(Levels, NormalizingBringsThePeakToMinusOneAndKeepsTheShape) {
  std::vector<int16_t> samples(100001);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(std::lround(8000 * std::sin(i * 0.01)));
  // The largest magnitude, and negative. Its index is no multiple of 997, so the loop below passes
  // it by and it gets a check of its own.
  samples[77777] = -9000;
  WriteWav(file_, samples);
  const double gain = tool::NormalizingGain(9000);
  std::string error;
  ASSERT_TRUE(tool::ScaleWav(file_.string(), gain, error)) << error;
  const std::string bytes = ReadAll(file_);
  EXPECT_EQ(bytes.substr(0, 44), std::string(44, 'H'));
  const std::vector<int16_t> scaled = Samples(bytes);
  ASSERT_EQ(scaled.size(), samples.size());
  for (size_t i = 0; i < samples.size(); i += 997) EXPECT_EQ(scaled[i], std::lround(samples[i] * gain)) << i;
  EXPECT_EQ(scaled[77777], -29205);  // 32768 x 10^(-1/20), rounded
  EXPECT_EQ(Line(scaled), "peak -1.0 dBFS, 0 clipped samples");
}

// There is no peak to raise, and dividing by it would give an infinite gain.
TEST_F(Levels, SilenceIsLeftAsItIs) { EXPECT_EQ(tool::NormalizingGain(0), 1.0); }

// A file cut in the middle of a sample: the whole samples count, the odd byte is left.
TEST_F(Levels, AnOddByteAtTheEndIsLeftAlone) {
  WriteWav(file_, {100, -200});
  std::ofstream(file_, std::ios::binary | std::ios::app) << '\x7f';
  std::string error;
  ASSERT_TRUE(tool::ScaleWav(file_.string(), 2.0, error)) << error;
  const std::string bytes = ReadAll(file_);
  ASSERT_EQ(bytes.size(), 44u + 5u);
  EXPECT_EQ(Samples(bytes.substr(0, 48)), (std::vector<int16_t>{200, -400}));
  EXPECT_EQ(bytes.back(), '\x7f');
}

TEST_F(Levels, AMissingFileIsNamed) {
  tool::Levels levels;
  std::string error;
  EXPECT_FALSE(tool::MeasureWav(file_.string(), levels, error));
  EXPECT_EQ(error, "cannot read " + file_.string() + ": No such file or directory");
  // The same string is handed in again, so the second message must replace the first and not
  // follow it.
  EXPECT_FALSE(tool::ScaleWav(file_.string(), 2.0, error));
  EXPECT_EQ(error, "cannot write " + file_.string() + ": No such file or directory");
}

}  // namespace
